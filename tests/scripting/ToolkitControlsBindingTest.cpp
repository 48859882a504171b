/*
 * Tests buttons, labels, progress bars, click notifications and event lists as scripts use them.
 * The fixture builds a button with a child label and a separate bar under an event camera, runs a
 * frame and hands the button and the bar to Lua as globals. Tests then act from both sides:
 * scripts call the bindings, while Tap sends pointer input through the camera and C++ checks what
 * changed. Script errors gather in reported.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/lua/Lua.h"
#include "scripting/EngineBinding.h"
#include "scripting/ToolkitBinding.h"
#include "tests/support/LuaEval.h"
#include "tests/ui/toolkit/EventCameraFixture.h"
#include "ui/toolkit/UIButton.h"
#include "ui/toolkit/UILabel.h"
#include "ui/toolkit/UIProgressBar.h"
#include "ui/toolkit/UiTools.h"

namespace kez::testing {
namespace {

class ToolkitControlsBindingTest : public EventCameraTest {
protected:
    void SetUp() override {
        EventCameraTest::SetUp();
        state = std::make_unique<engine::LuaState>();
        state->SetReporter([this](const std::string& m, const std::string&) { reported.push_back(m); });
        RegisterEngineClasses(*state);
        RegisterToolkit(*state);
        UIWidget* w = Target("button", 0, 0, 200, 100, 0);
        button = w->gameObject()->AddComponent<UIButton>();
        label = Child(w->gameObject(), "button_label")->AddComponent<UILabel>();
        bar = Child(rootObject, "bar")->AddComponent<UIProgressBar>();
        Step();
        Push("button", button);
        Push("bar", bar);
    }
    void TearDown() override {
        // The click delegate is set through a static function and can hold a Lua function, so it
        // is cleared while the state that owns that function still exists.
        UiTools::SetUICameraOnClickDelegate(nullptr);
        state.reset();
        EventCameraTest::TearDown();
    }
    // T selects the Lua class the object is pushed as, so the pointer's static type decides which
    // members a script sees.
    template <class T>
    void Push(const char* name, T* object) {
        engine::LuaStack<T*>::Push(state->L(), object);
        lua_setglobal(state->L(), name);
    }
    bool Run(const std::string& code) { return state->DoString(code); }
    std::string Eval(const std::string& expr) { return test::EvalText(*state, expr); }

    std::unique_ptr<engine::LuaState> state;
    std::vector<std::string> reported;
    UIButton* button = nullptr;
    UILabel* label = nullptr;
    UIProgressBar* bar = nullptr;
};

TEST_F(ToolkitControlsBindingTest, ButtonsLabelsAndBars) {
    // After the C++ and Lua escapes, SetText receives a backslash followed by the letter n, and it
    // turns the pair into a line break. The true argument gives the label its shadow effect.
    ASSERT_TRUE(Run("button:SetText('Go\\\\nNow', true)"));
    EXPECT_EQ(label->text(), "Go\nNow");
    EXPECT_EQ(label->effectStyle(), UILabel::Effect::Shadow);
    EXPECT_EQ(Eval("button:GetLabel().text"), "Go\nNow");
    // The button was built with a label child and no sprite, and the missing one reaches the
    // script as nil.
    EXPECT_EQ(Eval("tostring(button:GetSprite())"), "nil");
    // A nil text is taken as the empty string and raises no error.
    ASSERT_TRUE(Run("button:GetLabel().text = nil"));
    EXPECT_EQ(label->text(), "");
    ASSERT_TRUE(Run("button:SetEnabled(false)"));
    EXPECT_EQ(Eval("tostring(button.isEnabled)"), "false");
    ASSERT_TRUE(Run("bar:Set(0.25, false) v = bar.value"));
    EXPECT_EQ(Eval("v"), "0.25");
    EXPECT_TRUE(reported.empty());
}

TEST_F(ToolkitControlsBindingTest, GlobalClickNotificationAndTheEventCamera) {
    ASSERT_TRUE(
        Run("clicked = {} UiTools.SetUICameraOnClickDelegate(function(go) clicked[#clicked + 1] = go.name end)"));
    Tap(Screen(0, 0));
    EXPECT_EQ(Eval("table.concat(clicked, ',')"), "button");
    EXPECT_EQ(Eval("UICamera.selectedObject.name"), "button");
    // The tap has already been released, so the object stays selected without being pressed.
    EXPECT_EQ(Eval("tostring(UICamera.IsPressed(UICamera.selectedObject))"), "false");
    ASSERT_TRUE(Run("UiTools.SetUICameraOnClickDelegate(nil)"));
    // With the delegate removed, the second tap leaves the count at 1.
    Tap(Screen(0, 0));
    EXPECT_EQ(Eval("#clicked"), "1");
}

TEST_F(ToolkitControlsBindingTest, EventListsTakeScriptFunctions) {
    ASSERT_TRUE(Run(R"(
        n, once = 0, 0
        function count() n = n + 1 end
        EventDelegate.Add(button.onClick, count)
        EventDelegate.Add(button.onClick, count)
        EventDelegate.Add(button.onClick, function() once = once + 1 end, true)
    )"));
    // Three adds give two entries, because adding the same function again does not create another.
    EXPECT_EQ(Eval("button.onClick.Count"), "2");
    Tap(Screen(0, 0));
    Tap(Screen(0, 0));
    // The first tap runs both entries and drops the one-shot; the second runs count alone. That
    // makes n 2 and once 1.
    EXPECT_EQ(Eval("n .. ',' .. once"), "2,1");
    ASSERT_TRUE(Run("removed = EventDelegate.Remove(button.onClick, count)"));
    // The one-shot is already gone, so removing count empties the list, and an empty list is not
    // valid.
    EXPECT_EQ(Eval("tostring(removed) .. ',' .. tostring(EventDelegate.IsValid(button.onClick))"), "true,false");
    // A list outlives nothing: once its control is gone it is empty.
    ASSERT_TRUE(Run("changes = bar.onChange EventDelegate.Set(changes, count)"));
    // The true argument asks for the notification, which takes n from 2 to 3.
    bar->Set(0.5f, true);
    EXPECT_EQ(Eval("n"), "3");
    engine::Object::DestroyImmediate(bar);
    // The script still holds the list of the destroyed bar. Adding to it is ignored without an
    // error, and its count reads 0.
    ASSERT_TRUE(Run("EventDelegate.Add(changes, count) c = changes.Count"));
    EXPECT_EQ(Eval("c"), "0");
    EXPECT_TRUE(reported.empty());
}

}  // namespace
}  // namespace kez::testing

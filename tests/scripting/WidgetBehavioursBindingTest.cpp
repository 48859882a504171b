// The widget behaviours from Lua: a progress-bar tween started and read, a
// chat input dropped, and a click classifier calling a script function.
#include <gtest/gtest.h>

#include <string>

#include "platform/scene/GameObject.h"
#include "scripting/ToolkitBinding.h"
#include "scripting/WidgetBehavioursBinding.h"
#include "tests/scripting/BindingFixture.h"
#include "ui/behaviours/ChatInput.h"
#include "ui/behaviours/ClickTypeDistinguish.h"
#include "ui/toolkit/UIInput.h"
#include "ui/toolkit/UILabel.h"
#include "ui/toolkit/UIProgressBar.h"

namespace kez {
namespace {

// Checks that Lua can drive the widget behaviours and the text input, with the results confirmed
// from C++ as well. Each test builds its objects in C++, steps a frame, then runs one chunk that
// finds them by name and leaves what it saw in uppercase globals for Eval to read. Calls also go
// the other way, when C++ fires a message or delegate that ends in a Lua function.
class WidgetBehavioursBindingTest : public test::BindingFixture {
protected:
    void SetUp() override {
        BindingFixture::SetUp();
        RegisterToolkit(*state_);
        RegisterWidgetBehaviours(*state_);
    }
    void Run(const std::string& script) {
        // A failed chunk is recorded with the latest script error, but the test carries on.
        EXPECT_TRUE(state_->DoString(script)) << (reported_.empty() ? "" : reported_.back());
    }
};

TEST_F(WidgetBehavioursBindingTest, ScriptsDriveTheBehaviours) {
    engine::GameObject::Create("Bar")->AddComponent<UIProgressBar>();
    auto* chat = engine::GameObject::Create("Chat")->AddComponent<ChatInput>();
    auto* world = engine::GameObject::Create("World")->AddComponent<ClickTypeDistinguish>();
    world->_type = ClickTypeDistinguish::PlayerClickType::World;
    engine::PlayerLoop::Step(0.02);
    chat->SetSelected(true);
    // Makes the later null check meaningful: without a selection here, Deselect would have nothing
    // to undo.
    ASSERT_EQ(UIInput::selection(), chat);

    // Values are formatted to two digits because a float such as 0.8 widened to a Lua number is
    // not exactly 0.8.
    Run(R"(
        local bar = GameObject.Find('Bar'):GetComponent('UIProgressBar')
        tween = TweenProgressBar.Begin(bar, 0, 0.2, 0.8)
        VALUE = string.format('%.2f', tween.value)
        SAME = tween.cachedProgress == bar
        tween.to = 0.4
        FROM = string.format('%.2f', tween.from)
        GameObject.Find('Chat'):GetComponent('ChatInput'):Deselect()
        local world = GameObject.Find('World'):GetComponent('ClickTypeDistinguish')
        world.clickDelegate = ClickTypeDistinguish.ClickTypeDelegate(function(go, kind)
            CLICK = go.name .. ' ' .. tostring(kind == PlayerClickType.World)
        end)
    )");
    // A duration of 0 puts the tween at its end value at once, with no frame stepped.
    EXPECT_EQ(Eval("VALUE"), "0.80");
    EXPECT_EQ(Eval("SAME"), "true");
    // Read after the script changed tween.to, which must leave the start value alone.
    EXPECT_EQ(Eval("FROM"), "0.20");
    EXPECT_EQ(UIInput::selection(), nullptr);
    // The kind that the Lua function receives is the _type set on the component above.
    world->SendMessage("OnClickTypeDistinguish", world->gameObject());
    EXPECT_EQ(Eval("CLICK"), "World true");
    EXPECT_TRUE(reported_.empty()) << reported_.front();
}

TEST_F(WidgetBehavioursBindingTest, TheTextInputsMembers) {
    auto* go = engine::GameObject::Create("Input");
    auto* label = engine::GameObject::Create("Label")->AddComponent<UILabel>();
    auto* input = go->AddComponent<UIInput>();
    input->label = label;
    engine::PlayerLoop::Step(0.02);
    Run(R"(
        local input = GameObject.Find('Input'):GetComponent('UIInput')
        input.isSupportArabic = true
        HIDDEN = tostring(input.inputShouldBeHidden)
        input.hideInput = true
        input.characterLimit = 4
        input.validation = 1
        VALID = input:Validate('-12a345')
        input.validation = 0
        input.onValidate = function(text, index, c) if c == 120 then return 0 end return c end
        input:SetForce('axbxc', false)
        input.selectionStart = -3
        input.selectionEnd = 99
        SEL = input.selectionStart .. ':' .. input.selectionEnd
        input.onUpArrow = function() UP = true end
        input.defaultText = 'hint'
        LABEL = input.label.text
        SELECTED = tostring(UIInput.selection == nil)
    )");
    // Read before hideInput was set; supporting Arabic alone does not hide the input.
    EXPECT_EQ(Eval("HIDDEN"), "false");
    EXPECT_TRUE(input->inputShouldBeHidden());
    // The letter is dropped and does not count towards the limit of 4, so '-', 1, 2 and 3 fit and
    // 45 is cut off.
    EXPECT_EQ(Eval("VALID"), "-123");
    // Character 120 is 'x', and returning 0 drops it. Had the limit of 4 cut 'axbxc' first, only
    // 'ab' would be left.
    EXPECT_EQ(input->value(), "abc");
    // Both ends are clamped to the text: -3 becomes 0 and 99 becomes 3, the length of 'abc'.
    EXPECT_EQ(Eval("SEL"), "0:3");
    ASSERT_TRUE(input->onUpArrow);
    input->onUpArrow();
    EXPECT_EQ(Eval("UP"), "true");
    // The default text must not replace the label of an input that already holds a value.
    EXPECT_EQ(Eval("LABEL"), "abc");
    EXPECT_EQ(Eval("SELECTED"), "true");
    EXPECT_TRUE(reported_.empty()) << reported_.front();
}

}  // namespace
}  // namespace kez

// The drop-down list, the style presets and the interface utility
// operations as the scripts use them.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/loop/PlayerLoop.h"
#include "platform/lua/Lua.h"
#include "platform/scene/GameObject.h"
#include "scripting/EngineBinding.h"
#include "scripting/KEZUIUtilsBinding.h"
#include "scripting/KEZUtilsBinding.h"
#include "scripting/ToolkitBinding.h"
#include "scripting/UIPopupListBinding.h"
#include "tests/support/LuaEval.h"
#include "tests/ui/toolkit/FixedFont.h"
#include "ui/popup/UIPopupListAdvanced.h"
#include "ui/styles/KezStyle.h"
#include "ui/toolkit/UILabel.h"
#include "ui/toolkit/UIPanel.h"

namespace kez {
namespace {

// Fixture for the popup list, the style presets and the utility functions. It publishes one popup
// list as the global "popup"; tests add their own objects with Set. Script errors are collected in
// reported_.
class PopupScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::PlayerLoop::Reset();
        state_ = std::make_unique<engine::LuaState>();
        state_->SetReporter([this](const std::string& m, const std::string&) { reported_.push_back(m); });
        RegisterEngineClasses(*state_);
        RegisterKEZUtils(*state_);
        RegisterToolkit(*state_);
        RegisterUIPopupList(*state_);
        RegisterKEZUIUtils(*state_);
        engine::GameObject* go = engine::GameObject::Create("Source");
        popup_ = go->AddComponent<UIPopupListAdvanced>();
        Set("popup", popup_);
    }
    void TearDown() override {
        // The state is released before the loop is reset, because its globals still refer to the
        // popup and to the objects the tests created.
        state_.reset();
        engine::PlayerLoop::Reset();
    }
    // T names the Lua class the object is pushed as. Naming a base class explicitly exposes an
    // object through that class's binding.
    template <class T>
    void Set(const char* name, T* value) {
        engine::LuaStack<T*>::Push(state_->L(), value);
        lua_setglobal(state_->L(), name);
    }
    // A failed assertion in here returns from this helper and not from the test that called it, so
    // the checks after a failed Run still execute.
    void Run(const std::string& code) { ASSERT_TRUE(state_->DoString(code)) << code; }
    std::string Eval(const std::string& expr) { return test::EvalText(*state_, expr); }

    std::unique_ptr<engine::LuaState> state_;
    std::vector<std::string> reported_;
    UIPopupListAdvanced* popup_ = nullptr;
};

// Covers the three forms of AddItem: text alone, text with a callback, and text with data and a
// callback.
TEST_F(PopupScriptTest, ScriptsFillTheItemsAndHearTheChoice) {
    Run(R"(
        log = {}
        popup:AddItem("a")
        popup:AddItem("b", function() log[#log + 1] = "b's own" end)
        popup:AddItem("c", {id = 3}, function() log[#log + 1] = "c's own" end)
        EventDelegate.Add(popup.onChange, function() log[#log + 1] = "changed to " .. popup.value end)
        popup.keepValue = true
        popup.value = "c"
    )");
    // The list's onChange entries run before the callback of the chosen item, and popup.value
    // already holds the new choice when they do.
    EXPECT_EQ(Eval("table.concat(log, ', ')"), "changed to c, c's own");
    EXPECT_EQ(Eval("popup.data.id"), "3");
    // The data list stays as long as the item list: an item added without data gets its own text
    // as data, hence "a" in the first place.
    EXPECT_EQ(Eval("#popup.items .. ' ' .. #popup.itemData .. ' ' .. popup.itemData[1]"), "3 3 a");
    // The index is not derived from the value: it is -1 although the value is "c".
    EXPECT_EQ(Eval("popup:GetCurrentIndex()"), "-1");
    // The table read back from popup.data is recognised as the data "c" was added with, so "c"
    // goes. Removing "a" by its text leaves "b".
    Run("popup:RemoveItemByData(popup.data) popup:RemoveItem('a')");
    EXPECT_EQ(popup_->items, (std::vector<std::string>{"b"}));
    // The lists are written whole, each on its own.
    Run("popup.items = {'x', 'y', 'z'} popup.itemData = {'x'}");
    EXPECT_EQ(popup_->items.size(), 3u);
    EXPECT_EQ(popup_->itemData.size(), 1u);
    // "z" is the third item while itemData has one entry. The missing data and callback read as
    // nil instead of raising an error.
    Run("popup.value = 'z'");
    EXPECT_EQ(Eval("popup.data"), "nil");
    EXPECT_EQ(Eval("popup.callback"), "nil");
}

TEST_F(PopupScriptTest, EnumerationsFlagsAndTheOpenNotice) {
    // Enumeration values are set through their Lua tables and compared with the C++ ones. The
    // delegate is made by passing a script function to UIPopupListAdvanced.onActiveChange.
    Run(R"(
        popup.position = UIPopupListAdvanced.Position.Above
        popup.dropListAlignment = UIPopupListAdvanced.DropListAlignment.Right
        popup.openOn = UIPopupListAdvanced.OpenOn.Manual
        popup.selection = UIPopupListAdvanced.Selection.OnClick
        popup.padding = Vector2(3, 7)
        popup.labelHeight = 50
        popup.isAnimated = false
        opened = {}
        popup.activeChangeDelegate = UIPopupListAdvanced.onActiveChange(function(open) opened[#opened + 1] = open end)
    )");
    EXPECT_EQ(popup_->position, UIPopupListAdvanced::Position::Above);
    EXPECT_EQ(popup_->dropListAlignment, UIPopupListAdvanced::DropListAlignment::Right);
    EXPECT_EQ(popup_->openOn, UIPopupListAdvanced::OpenOn::Manual);
    EXPECT_EQ(popup_->selection, UIPopupListAdvanced::Selection::OnClick);
    // The script assigns a Vector2, and the field holds whole numbers.
    EXPECT_EQ(popup_->padding, engine::Vector2Int(3, 7));
    EXPECT_EQ(popup_->labelHeight, 50);
    ASSERT_TRUE(popup_->activeChangeDelegate);
    // C++ calls the script function directly. This tests the delegate alone: no list is opened, so
    // isOpen remains false.
    popup_->activeChangeDelegate(true);
    EXPECT_EQ(Eval("tostring(opened[1]) .. ' ' .. tostring(UIPopupListAdvanced.isOpen)"), "true false");
    // The source object was created without a collider, and the flag reads false.
    EXPECT_EQ(Eval("tostring(popup.isColliderEnabled)"), "false");
    EXPECT_EQ(Eval("tostring(UIPopupListAdvanced.current)"), "nil");
    Run("UIPopupListAdvanced.current = popup");
    EXPECT_EQ(UIPopupListAdvanced::current(), popup_);
    // Close clears the current list even though it was set by hand and not by opening.
    Run("UIPopupListAdvanced.Close()");
    EXPECT_EQ(UIPopupListAdvanced::current(), nullptr);
}

TEST_F(PopupScriptTest, StylePresetsShowTheirStyleAndThePopSize) {
    auto* button = engine::GameObject::Create("Button")->AddComponent<KezStyleButton>();
    auto* pop = engine::GameObject::Create("Pop")->AddComponent<KezStylePop>();
    // The button is pushed as KezStyleBase, so IsFirst and Style are reached through the base
    // class's binding. The popup style is pushed as its own class, which adds Size.
    Set<KezStyleBase>("button", button);
    Set("pop", pop);
    // The defaults are read before the script changes them.
    EXPECT_EQ(Eval("tostring(button.IsFirst) .. ' ' .. button.Style"), "true 0");
    Run("button.IsFirst = false button.Style = 4 pop.Style = 2 pop.Size = Vector2(640, 960)");
    EXPECT_FALSE(button->IsFirst);
    EXPECT_EQ(button->Style, 4);
    EXPECT_EQ(pop->Style, 2);
    EXPECT_EQ(pop->Size, engine::Vector2(640, 960));
    EXPECT_EQ(Eval("pop.Size.x .. ' ' .. tostring(pop.IsFirst)"), "640 true");
}

TEST_F(PopupScriptTest, UtilityOperationsFromScripts) {
    engine::GameObject* window = engine::GameObject::Create("Window");
    // The panels are created out of depth order, so the renumbering below cannot pass by following
    // the order of the children.
    for (int depth : {5, 2, 9}) {
        engine::GameObject* go = engine::GameObject::Create("p" + std::to_string(depth));
        go->transform()->SetParent(window->transform(), false);
        go->AddComponent<UIPanel>()->SetDepth(depth);
    }
    Set("window", window);
    Run("KEZUtils.SetTargetMinPanel(window, 100)");
    // Renumbering keeps the order of the depths and closes the gaps: 2, 5 and 9 become 100, 101
    // and 102. Shifting them all by the same amount would have given 107 for the highest.
    EXPECT_EQ(Eval("KEZUtils.GetMaxTargetDepth(window, true)"), "102");
    // The panel named p2 had the lowest depth before the change and still has it, now at 100. The
    // false argument asks for the lowest, not the highest.
    EXPECT_EQ(Eval("KEZUtils.GetPanelDepthMaxMin(window, false, true).name"), "p2");
    // The window was created without a parent, so there is no parent panel to find and the result
    // is nil.
    EXPECT_EQ(Eval("tostring(KEZUtils.GetParentPanelDepthMaxMin(window, true, true))"), "nil");

    UILabel* label = engine::GameObject::Create("Label")->AddComponent<UILabel>();
    label->SetBitmapFont(testing::MakeFixedFont());
    label->SetFontSize(20);
    label->SetDimensions(100, 20);
    Set("label", label);
    // The twelve letters do not fit the label's width of 100. The cut keeps seven and adds the
    // three dots, which makes ten characters with the suffix counted in.
    Run("KEZUtils.CutTextWithEllipsis(label, 'abcdefghijkl', '...')");
    EXPECT_EQ(label->text(), "abcdefg...");
    // A nil text with a nil suffix empties the label. A nil label is passed over without a script
    // error, as the check on reported_ at the end confirms.
    Run("KEZUtils.CutTextWithEllipsis(label, nil, nil) KEZUtils.CutTextWithEllipsis(nil, 'x', '...')");
    EXPECT_EQ(label->text(), "");

    // The same local f is used to add and to remove, because two closures written out separately
    // would be different functions to Lua. The last assignment comes after the removal.
    Run(R"(
        calls = 0
        local f = function() calls = calls + 1 end
        KEZUtils.AddEventDelegate(popup.onChange, f, true)
        KEZUtils.AddEventDelegate(popup.onChange, f)
        popup:AddItem("a")
        popup.value = "a"
        popup.value = "a"
        KEZUtils.RemoveEventDelegate(popup.onChange, f)
        popup.value = "a"
    )");
    EXPECT_EQ(Eval("calls"), "2");
    EXPECT_TRUE(reported_.empty());
}

}  // namespace
}  // namespace kez

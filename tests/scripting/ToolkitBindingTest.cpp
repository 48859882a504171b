/*
 * Drives the Arabic members of widgets and labels from Lua and checks the results on the C++
 * objects. The fixture turns Arabic mode on through a hook, then publishes one label and one
 * widget as the globals "label" and "widget", so scripts and assertions work on the same objects.
 * The first test covers text conversion and its base level, the second the mirroring of a widget
 * and of glyph vertices.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/loop/PlayerLoop.h"
#include "platform/lua/Lua.h"
#include "platform/scene/GameObject.h"
#include "scripting/EngineBinding.h"
#include "scripting/ToolkitBinding.h"
#include "tests/support/LuaEval.h"
#include "tests/ui/toolkit/FixedFont.h"
#include "ui/toolkit/ToolkitHooks.h"
#include "ui/toolkit/UILabel.h"

namespace kez {
namespace {

// The right-to-left members of widgets and labels from a script, in Arabic mode.
class ToolkitBindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::PlayerLoop::Reset();
        // The hook is installed with the fixture as its key; TearDown removes it with the same
        // key, or Arabic mode would carry over into later tests.
        ToolkitHooks::Get().IsArabic.Install(this, [] { return true; });
        state_ = std::make_unique<engine::LuaState>();
        RegisterEngineClasses(*state_);
        RegisterToolkit(*state_);
        label_ = engine::GameObject::Create("Label")->AddComponent<UILabel>();
        label_->SetBitmapFont(testing::MakeFixedFont());
        label_->SetFontSize(20);
        // The 100 x 20 size matters to the vertex test, whose text origin is half of it.
        label_->SetDimensions(100, 20);
        widget_ = engine::GameObject::Create("Widget")->AddComponent<UIWidget>();
        engine::LuaStack<UILabel*>::Push(state_->L(), label_);
        lua_setglobal(state_->L(), "label");
        engine::LuaStack<UIWidget*>::Push(state_->L(), widget_);
        lua_setglobal(state_->L(), "widget");
    }
    void TearDown() override {
        state_.reset();
        ToolkitHooks::Get().IsArabic.Remove(this);
        engine::PlayerLoop::Reset();
    }
    std::string Eval(const std::string& expr) { return test::EvalText(*state_, expr); }

    std::unique_ptr<engine::LuaState> state_;
    UILabel* label_ = nullptr;
    UIWidget* widget_ = nullptr;
};

// Two Arabic letters give base level 1. With the conversion off and the text processed again the
// level is 0 and the letters come out as they were set. The switches are bound to plain members,
// so the script calls ProcessText itself before reading the result.
TEST_F(ToolkitBindingTest, ScriptsSwitchTheConversionAndReadTheLevel) {
    label_->SetText("\xD9\x85\xD8\xB1");  // meem, reh
    EXPECT_EQ(Eval("label.baseLevel"), "1");
    EXPECT_EQ(Eval("label.AutoFixArabic and label.considerEast and not label.separateText"), "true");
    ASSERT_TRUE(state_->DoString("label.AutoFixArabic = false label.separateText = true label:ProcessText()"));
    EXPECT_FALSE(label_->AutoFixArabic);
    EXPECT_TRUE(label_->separateText);
    EXPECT_EQ(Eval("label.baseLevel"), "0");
    EXPECT_EQ(label_->processedText(), "\xD9\x85\xD8\xB1");
    EXPECT_FALSE(state_->DoString("label.baseLevel = 1"));  // read-only
}

TEST_F(ToolkitBindingTest, ScriptsMirrorWidgetsAndVertices) {
    // The second call must not mirror the widget back: the x scale stays -1.
    ASSERT_TRUE(state_->DoString("widget.isArabicFlip = true widget:StartArabicInit() widget:StartArabicInit()"));
    EXPECT_EQ(widget_->transform()->localScale(), engine::Vector3(-1, 1, 1));

    // Pivot at the centre: the text origin is (-50, 10) and the mirror is x -> -x.
    label_->SetText("ab");
    // The start index 1 counts from 0, so the first vertex keeps (1, 2). The second moves by the
    // origin to (10 - 50, 0 + 10) = (-40, 10) and is mirrored to (40, 10). The script's own table
    // is changed in place.
    ASSERT_TRUE(state_->DoString(R"(
        label.isflipVert = true
        verts = { Vector3.New(1, 2, 3), Vector3.New(10, 0, 0) }
        pivot = label:ApplyOffset(verts, 1, true)
    )"));
    EXPECT_EQ(Eval("verts[1].x .. ',' .. verts[1].y"), "1,2");
    EXPECT_EQ(Eval("verts[2].x .. ',' .. verts[2].y"), "40,10");
    EXPECT_EQ(Eval("pivot.x .. ',' .. pivot.y"), "0.5,0.5");
    // With false as the last argument the vertex is moved but not mirrored, although isflipVert is
    // still set: 10 - 50 = -40.
    ASSERT_TRUE(state_->DoString("verts = { Vector3.New(10, 0, 0) } label:ApplyOffset(verts, 0, false)"));
    EXPECT_EQ(Eval("verts[1].x"), "-40");
}

}  // namespace
}  // namespace kez

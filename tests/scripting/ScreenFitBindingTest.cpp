// The screen-fit values and the adaptive widget's delegate from the scripts.

#include "platform/app/Screen.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"
#include "scripting/ScreenFitBinding.h"
#include "scripting/ToolkitBinding.h"
#include "tests/scripting/BindingFixture.h"
#include "ui/screen/ScreenFitWidgets.h"
#include "ui/screen/UIRootFitInitializer.h"
#include "ui/toolkit/UIRoot.h"
#include "ui/toolkit/UIWidget.h"

namespace kez {
namespace {

class ScreenFitBindingTest : public test::BindingFixture {
protected:
    void SetUp() override {
        BindingFixture::SetUp();
        // The toolkit is registered too because the delegate script reads the width of a UIWidget.
        RegisterToolkit(*state_);
        RegisterScreenFit(*state_);
    }
};

TEST_F(ScreenFitBindingTest, ScriptsReadAndWriteTheValuesAndSetTheDelegate) {
    // These values are static and shared by both sides, so one is written in C++ and read in Lua,
    // and the other goes the opposite way. They outlast the objects of a test.
    UIRootFitInitializer::FIXED_WIDTH = 1440;
    EXPECT_EQ(Eval("UIRootFitInitializer.FIXED_WIDTH"), "1440");
    ASSERT_TRUE(state_->DoString("UIRootFitInitializer.NOTCH_FIXED_TOP = 90"));
    EXPECT_EQ(UIRootFitInitializer::NOTCH_FIXED_TOP, 90);

    // The delegate is set on the class and not on one widget, and it has to be there before the
    // frame that runs the widget.
    ASSERT_TRUE(state_->DoString(
        "calls = {} AdaptiveWidget.adaptiveDelegate = AdaptiveWidget.AdaptiveDelegate(function(t, w, a)"
        " calls[#calls + 1] = t .. ' ' .. w.width .. ' ' .. a end)"));
    engine::Screen::SetResolution(1080, 1920, true);
    engine::GameObject* rootObject = engine::GameObject::Create("Ui");
    rootObject->AddComponent<UIRoot>()->manualHeight = 1920;
    engine::GameObject* go = engine::GameObject::Create("wide");
    go->transform()->SetParent(rootObject->transform(), false);
    go->AddComponent<UIWidget>()->SetDimensions(300, 100);
    auto* adaptive = go->AddComponent<AdaptiveWidget>();
    // The script sets the enum as a plain number: 3 becomes WidthUp.
    ASSERT_TRUE(state_->DoString("GameObject.Find('wide'):GetComponent('AdaptiveWidget').type = 3"));
    EXPECT_EQ(adaptive->type, AdaptiveWidgetType::WidthUp);
    engine::PlayerLoop::Step(0.25);
    // A single entry shows that one frame called the delegate once, with type 3, the widget's
    // width of 300 and 1920.
    EXPECT_EQ(Eval("table.concat(calls, ',')"), "3 300 1920");
}

}  // namespace
}  // namespace kez

// Screen fitting on real interface roots, the screen set by the test: the
// fit values, the adaptive widgets and the automatic scales.

#include <cmath>
#include <random>

#include "platform/app/Preferences.h"
#include "platform/app/Screen.h"
#include "platform/host/HostBridge.h"
#include "platform/log/Debug.h"
#include "tests/ui/toolkit/ToolkitFixture.h"
#include "ui/screen/ScreenFitWidgets.h"
#include "ui/screen/UIRootFitInitializer.h"
#include "ui/toolkit/UIRoot.h"

namespace kez {
namespace {

using F = UIRootFitInitializer;

// Test fixture that counts error log lines while a test runs and builds interface roots for a
// chosen screen. The fit results are static values on F, so a newly fitted root overwrites those
// of the one before.
class ScreenFitTest : public testing::ToolkitTest {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        ToolkitTest::SetUp();
        errors_ = 0;
        // The listener captures this fixture, so its id is kept for TearDown to take it off again.
        // Warnings and plain messages pass by uncounted.
        listener_ = engine::Debug::AddListener([this](const std::string&, const std::string&, engine::LogType t) {
            if (t == engine::LogType::Error) ++errors_;
        });
    }
    void TearDown() override {
        // Removed before the base tear-down, so nothing logged from there on reaches a fixture
        // that is about to be destroyed.
        engine::Debug::RemoveListener(listener_);
        ToolkitTest::TearDown();
    }
    // A new root on the screen with a fit component, as the templates carry it.
    UIRoot* FittedRoot(int w, int h, int notchPixels = 0) {
        // The screen and the notch height have to be in place before the fit component is added.
        // The tests read the fit values right after this method, with no Step between, so the fit
        // must be done by the time AddComponent returns.
        engine::Screen::SetResolution(w, h, true);
        engine::HostBridge::SetResult("getNotchHeight", notchPixels);
        engine::GameObject* go = engine::GameObject::Create("Ui");
        go->SetTag("Ui");
        auto* r = go->AddComponent<UIRoot>();
        go->AddComponent<F>();
        return r;
    }
    engine::LogListenerId listener_ = 0;
    int errors_ = 0;
};

// Checks the fit against a design of 1080 x 1920. A screen at least as tall in proportion keeps
// the width of 1080 and gains height; a wider one keeps the height of 1920 and gains width.
TEST_F(ScreenFitTest, FitValuesOfTypicalScreens) {
    struct Case {
        int w, h, notch;
        bool fitWidth;
        int active, fullW, fullH, fixedW, notchTop, notchH, notchCY;
    };
    // At 1080 x 2340 the height becomes 1080 * 2340 / 1080 = 2340, and a notch of 90 leaves 2250
    // with its centre at -45. A notch of 45 gives -22, the half dropped. At 1800 x 2000 the full
    // width is 1920 * 1800 / 2000 = 1728, but the fixed width stops at 1440. A negative notch
    // counts as 0.
    const Case cases[] = {
        {1080, 1920, 0, true, 1920, 1080, 1920, 1080, 0, 1920, 0},
        {1080, 2340, 90, true, 2340, 1080, 2340, 1080, 90, 2250, -45},
        {1080, 2340, 45, true, 2340, 1080, 2340, 1080, 45, 2295, -22},
        // The host's pixels become interface units: 120 pixels at 0.75.
        {1440, 3120, 120, true, 2340, 1080, 2340, 1080, 90, 2250, -45},
        {1536, 2048, 0, false, 1920, 1440, 1920, 1440, 0, 1920, 0},
        {1800, 2000, 0, false, 1920, 1728, 1920, 1440, 0, 1920, 0},
        // The design ratio exactly: fit width.
        {720, 1280, -5, true, 1920, 1080, 1920, 1080, 0, 1920, 0},
        {1, 1, 0, false, 1920, 1920, 1920, 1440, 0, 1920, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        UIRoot* root = FittedRoot(c.w, c.h, c.notch);
        EXPECT_EQ(root->fitWidth, c.fitWidth);
        EXPECT_EQ(root->fitHeight, !c.fitWidth);
        EXPECT_EQ(root->activeHeight(), c.active);
        EXPECT_EQ(F::FULL_WIDTH, c.fullW);
        EXPECT_EQ(F::FULL_HEIGHT, c.fullH);
        EXPECT_EQ(F::FIXED_WIDTH, c.fixedW);
        // The fixed height is compared with the full height on purpose: the cap of 1440 applies to
        // widths, and heights have none.
        EXPECT_EQ(F::FIXED_HEIGHT, c.fullH);
        EXPECT_EQ(F::NOTCH_FIXED_WIDTH, c.fixedW);
        EXPECT_EQ(F::NOTCH_FIXED_TOP, c.notchTop);
        EXPECT_EQ(F::NOTCH_FIXED_BOTTOM, 0);
        EXPECT_EQ(F::NOTCH_FIXED_HEIGHT, c.notchH);
        EXPECT_EQ(F::NOTCH_FIXED_CENTER_Y, c.notchCY);
        // A notch moves the centre of the notch area alone; the full and fixed areas stay centred
        // on 0.
        EXPECT_EQ(F::FULL_CENTER_Y, 0);
        EXPECT_EQ(F::FIXED_CENTER_Y, 0);
    }
    EXPECT_EQ(errors_, 0);
}

// The first root leaves 2340 and 1080 in the static values. A 1000 x 1000 screen fitted to the
// usual design would give 1920 for both, so finding the old numbers shows that the refused fit
// wrote nothing.
TEST_F(ScreenFitTest, ADesignSizeOfZeroOrLessKeepsTheValuesWithOneErrorLine) {
    FittedRoot(1080, 2340);
    // The engine refuses a screen of 0 pixels; the preferences are the scripts'.
    for (auto [dw, dh] : {std::pair{0, 1920}, std::pair{-4, 1920}, std::pair{1080, 0}}) {
        SCOPED_TRACE(std::to_string(dw) + "x" + std::to_string(dh));
        engine::Preferences::SetInt("__screen_standard_width__", dw);
        engine::Preferences::SetInt("__screen_standard_height__", dh);
        // Cleared for each pair, so that one error line is demanded of each bad size and not of
        // the three together.
        errors_ = 0;
        FittedRoot(1000, 1000);
        EXPECT_EQ(errors_, 1);
        EXPECT_EQ(F::FULL_HEIGHT, 2340);
        EXPECT_EQ(F::FULL_WIDTH, 1080);
    }
    // Takes the bad sizes out again, so that a root fitted later is not measured by them.
    engine::Preferences::DeleteKey("__screen_standard_width__");
    engine::Preferences::DeleteKey("__screen_standard_height__");
}

// Compares the integer fit with exact arithmetic on 2000 screens. The fixed seed repeats the same
// screens from run to run, so a failure can be reproduced.
TEST_F(ScreenFitTest, RandomScreensStayNearTheExactWidths) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> side(1, 5000);
    for (int i = 0; i < 2000; ++i) {
        const int w = side(rng), h = side(rng);
        UIRoot* root = FittedRoot(w, h);
        const double a = root->activeHeight();
        // Rounding costs less than one unit here. For 7 x 20 the height is 1080 * 20 / 7 = 3085.7;
        // stored as 3085 it gives an exact width of 1079.75, and as 3086 it gives 1080.1.
        ASSERT_LE(std::fabs(F::FULL_WIDTH - a * w / h), 1.0) << w << "x" << h;
        ASSERT_LE(F::FIXED_WIDTH, 1441) << w << "x" << h;
        ASSERT_LE(F::FIXED_WIDTH, F::FULL_WIDTH);
        // Destroyed in each round, so that 2000 roots do not pile up in the scene.
        engine::Object::DestroyImmediate(root->gameObject());
    }
}

TEST_F(ScreenFitTest, AdaptiveWidgetsCoverTheScreen) {
    engine::Screen::SetResolution(1080, 1920, true);
    struct Case {
        AdaptiveWidgetType type;
        int w, h;
        int expectW, expectH;
        float scale;
    };
    // FullScreen changes the dimensions and leaves the scale at 1, while ScaleUp does the reverse.
    // ScaleUp takes the larger of the two ratios, so that no edge stays bare: 960 x 960 needs 1080
    // / 960 = 1.125 across and 1920 / 960 = 2 down, hence 2. It never shrinks: 2000 x 3000 would
    // give 0.64 and stays at 1.
    const Case cases[] = {
        {AdaptiveWidgetType::FullScreen, 100, 100, 1080, 1920, 1},
        {AdaptiveWidgetType::ScaleUp, 540, 960, 540, 960, 2},
        {AdaptiveWidgetType::ScaleUp, 960, 960, 960, 960, 2},
        {AdaptiveWidgetType::ScaleUp, 2000, 3000, 2000, 3000, 1},  // covers it already
        {AdaptiveWidgetType::WidthUp, 100, 100, 100, 100, 1},      // only a delegate handles it
    };
    for (const Case& c : cases) {
        // Puts type and width into one number for the failure message: FullScreen is 1, so its
        // case shows as 10100.
        SCOPED_TRACE(int(c.type) * 10000 + c.w);
        engine::GameObject* go = Child(rootObject, "adaptive");
        go->transform()->SetLocalPosition({30, 40, 7});
        auto* w = go->AddComponent<UIWidget>();
        w->SetDimensions(c.w, c.h);
        // The type is set after the component is added but before Step, in time for the
        // component's work in that frame.
        go->AddComponent<AdaptiveWidget>()->type = c.type;
        Step();
        EXPECT_EQ(w->width(), c.expectW);
        EXPECT_EQ(w->height(), c.expectH);
        EXPECT_FLOAT_EQ(go->transform()->localScale().x, c.scale);
        engine::Object::DestroyImmediate(go);
    }
    std::vector<std::string> calls;
    AdaptiveWidget::adaptiveDelegate = [&](int type, UIWidget* w, float a) {
        // The cast to int makes the third argument print as 1920 instead of 1920.000000.
        calls.push_back(std::to_string(type) + " " + w->gameObject()->name() + " " + std::to_string(int(a)));
    };
    engine::GameObject* go = Child(rootObject, "delegated");
    go->AddComponent<UIWidget>()->SetDimensions(100, 100);
    go->AddComponent<AdaptiveWidget>()->type = AdaptiveWidgetType::FullScreen;
    Step();
    EXPECT_EQ(calls, std::vector<std::string>{"1 delegated 1920"});
    EXPECT_EQ(go->GetComponent<UIWidget>()->width(), 100);  // the delegate's alone
}

TEST_F(ScreenFitTest, ResizeToFullScreenKeepsTheWidgetsProportions) {
    engine::Screen::SetResolution(1080, 1920, true);
    rootObject->SetTag("Ui");
    struct Case {
        int w, h, expectW, expectH;
    };
    // The larger ratio scales both sides. For 100 x 200 it is 1080 / 100 = 10.8, which gives 1080
    // x 2160; for 200 x 100 it is 1920 / 100 = 19.2, which gives 3840 x 1920. One side fits
    // exactly and the other overhangs.
    for (const Case c : {Case{100, 200, 1080, 2160}, Case{200, 100, 3840, 1920}}) {
        SCOPED_TRACE(c.w);
        engine::GameObject* go = Child(rootObject, "backdrop");
        auto* w = go->AddComponent<UIWidget>();
        w->SetDimensions(c.w, c.h);
        go->AddComponent<ResizeToFullScreen>();
        Step();
        EXPECT_EQ(w->width(), c.expectW);
        EXPECT_EQ(w->height(), c.expectH);
        engine::Object::DestroyImmediate(go);
    }
}

TEST_F(ScreenFitTest, AutoScaleFollowsTheScreenRatio) {
    struct Case {
        int w, h;
        float aspect, toAspect, scale;
    };
    // The ratio is height over width, and the scale runs linearly from 1 at aspect to toScale at
    // toAspect. For 1000 x 1750 the ratio 1.75 lies halfway between 2 and 1.5, so the scale is
    // halfway between 1 and 0.5. Equal aspects would divide by zero, so that case must leave the
    // node alone.
    const Case cases[] = {
        {1000, 1500, 2, 1.5f, 0.5f}, {1000, 1750, 2, 1.5f, 0.75f},
        {1000, 2000, 2, 1.5f, 1},    {1000, 3000, 2, 1.5f, 1},  // clamped at maxScale
        {1000, 1000, 2, 1.5f, 0},                               // clamped at minScale
        {1000, 3000, 1.5f, 1.5f, 3},                            // no range: the node keeps its scale
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.h);
        engine::Screen::SetResolution(c.w, c.h, true);
        engine::GameObject* go = Child(rootObject, "scaled");
        // A starting scale of 3 is none of the computed results, so a node left untouched can be
        // told from one that was written.
        go->transform()->SetLocalScale({3, 3, 3});
        auto* s = go->AddComponent<UIAutoScale>();
        s->aspect = c.aspect;
        s->toAspect = c.toAspect;
        s->toScale = 0.5f;
        Step();
        EXPECT_FLOAT_EQ(go->transform()->localScale().x, c.scale);
        engine::Object::DestroyImmediate(go);
    }
}

TEST_F(ScreenFitTest, ParticleScaleFollowsItsWidgetEveryFrame) {
    engine::GameObject* target = Child(rootObject, "target");
    auto* w = target->AddComponent<UIWidget>();
    w->SetDimensions(540, 960);
    engine::GameObject* fx = Child(rootObject, "fx");
    auto* p = fx->AddComponent<UIParticleScale>();
    p->widgetTarget = engine::Ref<UIWidget>(w);
    p->type = UIParticleScale::UpdateType::Update;
    Step();
    // The scale is the widget's size over a design size of 1080 x 1920: 540 / 1080 and 960 / 1920
    // both give 0.5. The z scale stays 1.
    EXPECT_EQ(fx->transform()->localScale(), engine::Vector3(0.5f, 0.5f, 1));
    w->SetDimensions(1080, 480);
    Step();
    EXPECT_EQ(fx->transform()->localScale(), engine::Vector3(1, 0.25f, 1));
    // A zero here would be a divisor. The widget is resized as well, since otherwise an unchanged
    // scale would prove nothing: 270 x 480 would have given 0.25 on both axes.
    p->defaultX = 0;  // no design size: nothing
    w->SetDimensions(270, 480);
    Step();
    EXPECT_EQ(fx->transform()->localScale(), engine::Vector3(1, 0.25f, 1));
}

}  // namespace
}  // namespace kez

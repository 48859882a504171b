/*
 * Drives progress bars and sliders in two ways: by calling Set directly, and by feeding touches
 * and keys through the input system. Set cleans the value, moves the visuals at once and then
 * decides whether to call the change handlers, so most checks need no frame after it. Touches and
 * keys act only when a Step handles them. The handlers capture locals by reference and must not
 * run once the test body has ended.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/ui/toolkit/EventCameraFixture.h"
#include "ui/toolkit/UISlider.h"

namespace kez::testing {
namespace {

class UIProgressBarTest : public EventCameraTest {};

TEST_F(UIProgressBarTest, SetTable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float start;
        // Each of these four blocks the callback when false, but none of them stops the value from
        // being stored.
        bool started, notify, active, handler;
        // 0 means no rounding. With 5 steps the stops lie at quarters: 0.55 * 4 = 2.2 rounds to 2
        // and gives 0.5, which is no change, while 0.65 * 4 = 2.6 rounds to 3 and gives 0.75.
        int steps;
        float set, expected;
        int calls;
        bool logged;
    } cases[] = {
        {"plain", 0.5f, true, true, true, true, 0, 0.25f, 0.25f, 1, false},
        {"nan becomes 0", 0.5f, true, true, true, true, 0, nan, 0, 1, true},
        {"clamped low", 0.5f, true, true, true, true, 0, -3, 0, 1, false},
        {"clamped high", 0.5f, true, true, true, true, 0, 7, 1, 1, false},
        {"equal: nothing", 0.5f, true, true, true, true, 0, 0.5f, 0.5f, 0, false},
        {"not started", 0.5f, false, true, true, true, 0, 0.25f, 0.25f, 0, false},
        {"no notify", 0.5f, true, false, true, true, 0, 0.25f, 0.25f, 0, false},
        {"inactive", 0.5f, true, true, false, true, 0, 0.25f, 0.25f, 0, false},
        {"no valid handler", 0.5f, true, true, true, false, 0, 0.25f, 0.25f, 0, false},
        {"same step", 0.5f, true, true, true, true, 5, 0.55f, 0.5f, 0, false},
        {"next step", 0.5f, true, true, true, true, 5, 0.65f, 0.75f, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh log for each row keeps the message of the NaN row out of the counts of later
        // rows.
        ErrorLog errors;
        engine::GameObject* go = Child(rootObject, "bar");
        UIWidget* fg = Child(go, "fg")->AddComponent<UIWidget>();
        auto* bar = go->AddComponent<UIProgressBar>();
        bar->foregroundWidget = fg;
        bar->numberOfSteps = c.steps;
        // The start value is set silently and before the handler is added, so calls counts only
        // the Set under test.
        bar->Set(c.start, false);
        if (c.started) Step();
        int calls = 0;
        UIProgressBar* seen = nullptr;
        // A default-made delegate stands for a handler that is present but not valid.
        EventDelegate::Add(bar->onChange, c.handler ? EventDelegate([&] {
                               ++calls;
                               seen = UIProgressBar::current();
                           })
                                                    : EventDelegate());
        // Switched off only after the first frame, so the bar has started and being inactive is
        // the only thing that can block the callback.
        if (!c.active) go->SetActive(false);
        bar->Set(c.set, c.notify);
        EXPECT_FLOAT_EQ(bar->value(), c.expected);
        EXPECT_EQ(calls, c.calls);
        if (calls) {
            EXPECT_EQ(seen, bar);
        }
        // The current bar is set only while handlers run; it must be null again afterwards, even
        // when none was called.
        EXPECT_EQ(UIProgressBar::current(), nullptr);
        EXPECT_EQ(errors.Count("[UIProgressBar] Set(), val is NaN, GameObject: "), c.logged ? 1 : 0);
        if (c.logged) {
            EXPECT_EQ(errors.lines[0], "[UIProgressBar] Set(), val is NaN, GameObject: /UI Root/bar");
        }
        // The foreground draws the shown part.
        EXPECT_FLOAT_EQ(fg->drawRegion().z, c.expected);
        engine::Object::DestroyImmediate(go);
    }
}

TEST_F(UIProgressBarTest, FilledSpriteAndThumbFollowTheValue) {
    UISprite* fg = AddSprite(rootObject, MakeAtlas("a", {"fill"}), "fill", 0);
    fg->SetType(UIBasicSprite::Type::Filled);
    fg->SetDimensions(200, 20);
    engine::GameObject* thumb = Child(rootObject, "thumb");
    auto* bar = rootObject->AddComponent<UIProgressBar>();
    bar->foregroundWidget = fg;
    bar->thumb = thumb->transform();
    // A filled sprite shows the direction by inverting its fill, where a plain widget has its draw
    // region cut.
    bar->fillDirection = UIProgressBar::FillDirection::RightToLeft;
    Step();
    bar->Set(0.25f, false);
    EXPECT_FLOAT_EQ(fg->fillAmount(), 0.25f);
    EXPECT_TRUE(fg->invert());
    // From the right end a quarter of the way: x = 100 - 50.
    EXPECT_NEAR(rootObject->transform()->InverseTransformPoint(thumb->transform()->position()).x, 50, 1e-3);
}

TEST_F(UIProgressBarTest, SliderFollowsThePointerAndFinishesDrags) {
    // The track runs from x = -200 to 200, so a touch at -100 gives 100 / 400 = 0.25 and one at
    // 100 gives 0.75. A touch at 900 is past the end and is held at 1.
    UIWidget* bg = Target("slider", 0, 0, 400, 40, 0);
    auto* slider = bg->gameObject()->AddComponent<UISlider>();
    slider->backgroundWidget = bg;
    slider->foregroundWidget = Child(bg->gameObject(), "fg")->AddComponent<UIWidget>();
    int finished = 0;
    // The handlers add 1 and 10, so a total of 11 proves that both ran, and each just once.
    slider->onDragFinished.push_back([&] { ++finished; });
    slider->onDragFinished.push_back([&] { finished += 10; });
    Step();
    engine::Input::BeginTouch(0, Screen(-100, 0));
    Step();
    EXPECT_FLOAT_EQ(slider->value(), 0.25f);
    engine::Input::MoveTouch(0, Screen(100, 5));
    Step();
    EXPECT_FLOAT_EQ(slider->value(), 0.75f);
    engine::Input::MoveTouch(0, Screen(900, 5));
    Step();
    EXPECT_FLOAT_EQ(slider->value(), 1);
    EXPECT_EQ(finished, 0);
    engine::Input::EndTouch(0);
    Step();
    EXPECT_EQ(finished, 11);
    // Selected by the press: the arrow keys step it.
    slider->numberOfSteps = 5;
    // With 5 steps one key press moves the value by a quarter, from 1 to 0.75.
    engine::Input::PressKey(engine::KeyCode::LeftArrow);
    Step();
    EXPECT_FLOAT_EQ(slider->value(), 0.75f);
}

}  // namespace
}  // namespace kez::testing

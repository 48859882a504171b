/*
 * Runs tweens of alpha, colour, scale and position with frames of chosen length and checks the
 * widget after them. Begin starts a tween on the object from its present value; fields such as
 * method, delay or style are set afterwards, before the next frame samples them. A finished tween
 * disables itself, and UITweener::current() names the tween only while its callback runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/loop/Time.h"
#include "tests/ui/toolkit/ToolkitFixture.h"
#include "ui/toolkit/TweenAlpha.h"
#include "ui/toolkit/TweenColor.h"
#include "ui/toolkit/TweenPosition.h"
#include "ui/toolkit/TweenScale.h"

namespace kez::testing {
namespace {

using engine::Vector3;

class UITweenerTest : public ToolkitTest {
protected:
    // Runs exactly one frame of the given length, so progress can be worked out by hand.
    static void Frame(double seconds) { engine::PlayerLoop::Run(1, seconds); }
    UIWidget* widget = nullptr;
    void SetUp() override {
        ToolkitTest::SetUp();
        widget = Child(rootObject, "w")->AddComponent<UIWidget>();
        Step();
    }
};

TEST_F(UITweenerTest, AlphaFrameByFrameThenFinished) {
    int finished = 0;
    TweenAlpha* t = TweenAlpha::Begin(widget->gameObject(), 1, 0);
    // The callback sees its own tween as current; once the frames are over, current() is null
    // again.
    EventDelegate::Add(t->onFinished, [&] {
        ++finished;
        EXPECT_EQ(UITweener::current(), t);
    });
    std::vector<float> alphas;
    for (int i = 0; i < 5; ++i) {
        Frame(0.25);
        alphas.push_back(widget->alpha());
    }
    // Each frame covers a quarter of the way from 1 to 0. The fifth changes nothing, and the
    // callback does not run a second time.
    EXPECT_EQ(alphas, (std::vector<float>{0.75f, 0.5f, 0.25f, 0, 0}));
    EXPECT_FALSE(t->enabled());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(UITweener::current(), nullptr);
}

TEST_F(UITweenerTest, DurationZeroGivesTheEndValueAndDisables) {
    // No frame runs before the checks: with a duration of zero or below, Begin itself applies the
    // end value.
    TweenColor* c = TweenColor::Begin(widget->gameObject(), 0, engine::Color::red());
    EXPECT_EQ(widget->color(), engine::Color::red());
    EXPECT_FALSE(c->enabled());
    TweenScale* s = TweenScale::Begin(widget->gameObject(), -1, {2, 2, 2});
    EXPECT_EQ(widget->transform()->localScale(), Vector3(2, 2, 2));
    EXPECT_FALSE(s->enabled());
    Frame(0.25);
    EXPECT_EQ(widget->transform()->localScale(), Vector3(2, 2, 2));
}

TEST_F(UITweenerTest, EaseOutAndAMovingEnd) {
    TweenPosition* p = TweenPosition::Begin(widget->gameObject(), 1, {100, 0, 0});
    p->method = UITweener::Method::EaseOut;
    Frame(0.5);
    // Half the time eased out is sin(pi / 4), about 0.707, so x is near 70.7 and not 50.
    EXPECT_NEAR(widget->transform()->localPosition().x, 100 * std::sin(std::numbers::pi / 4), 1e-3);
    // The end changed while running: the rest of the way goes there.
    p->to = {0, 200, 0};
    Frame(0.5);
    // At full progress the position is the new end alone, so x returns to 0 and nothing of the old
    // target remains.
    EXPECT_NEAR(widget->transform()->localPosition().y, 200, 1e-3);
    EXPECT_NEAR(widget->transform()->localPosition().x, 0, 1e-3);
    EXPECT_FALSE(p->enabled());
    // Begin restarts from where it is.
    TweenPosition::Begin(widget->gameObject(), 1, {0, 0, 0})->method = UITweener::Method::Linear;
    // The start is the position reached by the previous tween. A quarter of the way from 200 to 0
    // is 150.
    EXPECT_EQ(p->from, Vector3(0, 200, 0));
    Frame(0.25);
    EXPECT_NEAR(widget->transform()->localPosition().y, 150, 1e-3);
}

TEST_F(UITweenerTest, ClocksDelayAndStyles) {
    // Scaled time stops with the time scale; unscaled time does not.
    TweenScale* s = TweenScale::Begin(widget->gameObject(), 1, {3, 1, 1});
    // Only the scale tween is tied to scaled time; the alpha tween keeps its default and goes on
    // while the time scale is 0.
    s->ignoreTimeScale = false;
    TweenAlpha* a = TweenAlpha::Begin(widget->gameObject(), 1, 0);
    engine::Time::SetTimeScale(0);
    Frame(0.5);
    EXPECT_EQ(widget->transform()->localScale().x, 1);
    EXPECT_FLOAT_EQ(widget->alpha(), 0.5f);
    engine::Time::SetTimeScale(1);

    // A delay holds the start; ping-pong turns back at the end.
    a = TweenAlpha::Begin(widget->gameObject(), 1, 1);
    // Begin took the current alpha of 0.5 as the start, so it is replaced here. A sample at the
    // new start would show 0, which is how the check below can tell that the delay still holds.
    a->from = 0;
    a->delay = 0.5f;
    a->style = UITweener::Style::PingPong;
    Frame(0.25);  // starts the clock
    Frame(0.25);
    EXPECT_FLOAT_EQ(widget->alpha(), 0.5f);  // not yet sampled
    Frame(0.5);
    EXPECT_FLOAT_EQ(widget->alpha(), 0.5f);
    Frame(0.75);
    // Progress is 0.5 + 0.75 = 1.25; the 0.25 past the end is folded back to 0.75, and the tween
    // keeps running in reverse.
    EXPECT_FLOAT_EQ(widget->alpha(), 0.75f);
    EXPECT_TRUE(a->enabled());
    EXPECT_EQ(a->direction(), UITweener::Direction::Reverse);
}

}  // namespace
}  // namespace kez::testing

/*
 * Advances a factor between 0 and 1 over time, bends it through an easing curve and passes the
 * result to the derived tween's OnUpdate. The sign of the stored rate is the direction, so Play
 * and Toggle work by changing that sign. Begin in the header restarts a tween through Restart,
 * after which the caller sets its values and calls FinishIfInstant. Update then does the stepping,
 * wrapping and finishing.
 */
#include "ui/toolkit/UITweener.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/loop/ResetList.h"
#include "platform/loop/Time.h"

namespace kez {
namespace {

UITweener* gCurrent = nullptr;
const bool kResetRegistered = engine::ResetList::Add("UITweener", [] { gCurrent = nullptr; });

constexpr float kPi = std::numbers::pi_v<float>;

// Four parabola pieces joined end to end, with low points at 0, 0.75, 0.9375 and 0.984375. For t =
// 0.5 the second piece gives 7.5625 * 0.045454² + 0.75, about 0.766.
float Bounce(float t) {
    if (t < 0.363636f) return 7.5625f * t * t;
    if (t < 0.727272f) {
        t -= 0.545454f;
        return 7.5625f * t * t + 0.75f;
    }
    if (t < 0.90909f) {
        t -= 0.818181f;
        return 7.5625f * t * t + 0.9375f;
    }
    t -= 0.9545454f;
    return 7.5625f * t * t + 0.984375f;
}

}  // namespace

UITweener* UITweener::current() { return gCurrent; }

float UITweener::amountPerDelta() {
    if (duration == 0) return 1000;
    // The rate is worked out again only when the public duration has changed, and the old sign is
    // kept so that a reversed tween stays reversed. A duration of 2 gives 0.5 or -0.5.
    if (mDuration != duration) {
        mDuration = duration;
        const float a = std::fabs(1.0f / duration);
        mAmountPerDelta = mAmountPerDelta < 0 ? -a : a;
    }
    return mAmountPerDelta;
}

void UITweener::SetTweenFactor(float f) { mFactor = std::clamp(f, 0.0f, 1.0f); }

UITweener::Direction UITweener::direction() { return amountPerDelta() < 0 ? Direction::Reverse : Direction::Forward; }

float UITweener::Ease(Method m, float t, bool steeper) {
    t = std::clamp(t, 0.0f, 1.0f);
    switch (m) {
        case Method::Linear: return t;
        case Method::EaseIn: {
            const float v = 1.0f - std::sin(0.5f * kPi * (1.0f - t));
            return steeper ? v * v : v;
        }
        case Method::EaseOut: {
            float v = std::sin(0.5f * kPi * t);
            if (steeper) {
                v = 1.0f - v;
                v = 1.0f - v * v;
            }
            return v;
        }
        case Method::EaseInOut: {
            if (!steeper) return t - std::sin(2.0f * kPi * t) / (2.0f * kPi);
            // Measures the distance from the middle, squares it off, then mirrors it: t = 0.25
            // gives c = -0.5, v = 0.75 and a result of 0.125.
            const float c = t * 2.0f - 1.0f;
            const float sign = c < 0 ? -1.0f : 1.0f;
            float v = 1.0f - std::fabs(c);
            v = 1.0f - v * v;
            return sign * v * 0.5f + 0.5f;
        }
        case Method::BounceIn: return 1.0f - Bounce(1.0f - t);
        case Method::BounceOut: return Bounce(t);
    }
    return t;
}

void UITweener::Sample(float factor, bool isFinished) { OnUpdate(Ease(method, factor, steeperCurves), isFinished); }

void UITweener::Play(bool forward) {
    mAmountPerDelta = std::fabs(amountPerDelta());
    if (!forward) mAmountPerDelta = -mAmountPerDelta;
    SetEnabled(true);
}

void UITweener::Toggle() {
    if (mFactor > 0) mAmountPerDelta = -amountPerDelta();
    else mAmountPerDelta = std::fabs(amountPerDelta());
    SetEnabled(true);
}

void UITweener::ResetToBeginning() {
    mStarted = false;
    mFactor = amountPerDelta() < 0 ? 1.0f : 0.0f;
    Sample(mFactor, false);
}

void UITweener::Restart(float newDuration, float newDelay) {
    mStarted = false;
    duration = newDuration;
    delay = newDelay;
    // Clearing the cached duration makes the call below compute a new rate, and the positive 1000
    // makes its sign forward whatever the tween did before.
    mDuration = 0;
    mFactor = 0;
    mAmountPerDelta = 1000;
    amountPerDelta();
    style = Style::Once;
    onFinished.clear();
    SetEnabled(true);
}

void UITweener::FinishIfInstant() {
    if (duration > 0) return;
    Sample(1, true);
    SetEnabled(false);
}

void UITweener::Update() {
    const float delta = ignoreTimeScale ? engine::Time::unscaledDeltaTime() : engine::Time::deltaTime();
    const float time = ignoreTimeScale ? engine::Time::unscaledTime() : engine::Time::time();
    if (!mStarted) {
        // The delay counts from the first update after a restart, not from the call that started
        // the tween.
        mStarted = true;
        mStartTime = time + delay;
    }
    if (time < mStartTime) return;

    mFactor += duration == 0 ? 1.0f : amountPerDelta() * delta;
    if (style == Style::Loop) {
        if (mFactor > 1) mFactor -= std::floor(mFactor);
    } else if (style == Style::PingPong) {
        // The overshoot is reflected and the direction turned: 1.2 becomes 0.8 going down, and
        // -0.2 becomes 0.2 going up.
        if (mFactor > 1) {
            mFactor = 1 - (mFactor - std::floor(mFactor));
            mAmountPerDelta = -mAmountPerDelta;
        } else if (mFactor < 0) {
            mFactor = -mFactor;
            mFactor -= std::floor(mFactor);
            mAmountPerDelta = -mAmountPerDelta;
        }
    }

    // Once: done on reaching the end of its direction.
    const bool atEnd = mAmountPerDelta > 0 ? mFactor >= 1 : mFactor <= 0;
    if (style == Style::Once && (duration == 0 || atEnd)) {
        mFactor = std::clamp(mFactor, 0.0f, 1.0f);
        Sample(mFactor, true);
        // Disabling comes before the handlers, so that one which restarts this tween leaves it
        // enabled.
        SetEnabled(false);
        // Handlers may begin this tween again.
        UITweener* before = gCurrent;
        gCurrent = this;
        EventDelegate::Execute(onFinished, this);
        gCurrent = before;
    } else {
        Sample(mFactor, false);
    }
}

}  // namespace kez

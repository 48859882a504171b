/*
 * Advances scaled, unscaled and fixed time from one real delta per frame. After BeginFrame the
 * loop calls BeginFixedStep until it returns false, with EndFixedStep after each true; in between,
 * scaled time reads the fixed clock.
 */
#include "platform/loop/Time.h"

#include <algorithm>
#include <cmath>

namespace engine {

double Time::time_ = 0, Time::delta_ = 0, Time::unscaledTime_ = 0, Time::unscaledDelta_ = 0, Time::fixedTime_ = 0,
       Time::fixedUnscaledTime_ = 0, Time::realtime_ = 0;
float Time::fixedDelta_ = 0.02f, Time::timeScale_ = 1.0f, Time::maximumDelta_ = 1.0f / 3.0f;
int Time::frameCount_ = 0;
bool Time::inFixedStep_ = false;

double Time::timeAsDouble() { return inFixedStep_ ? fixedTime_ : time_; }

void Time::SetFixedDeltaTime(float s) {
    if (s > 0 && std::isfinite(s)) fixedDelta_ = std::max(s, 0.0001f);
}

void Time::SetTimeScale(float s) {
    if (s >= 0 && std::isfinite(s)) timeScale_ = s;
}

void Time::SetMaximumDeltaTime(float s) {
    // Kept at one fixed step or more: with a step of 0.02, asking for 0.01 stores 0.02.
    if (s > 0 && std::isfinite(s)) maximumDelta_ = std::max(s, fixedDelta_);
}

void Time::Reset() {
    time_ = delta_ = unscaledTime_ = unscaledDelta_ = fixedTime_ = fixedUnscaledTime_ = realtime_ = 0;
    fixedDelta_ = 0.02f;
    timeScale_ = 1.0f;
    maximumDelta_ = 1.0f / 3.0f;
    frameCount_ = 0;
    inFixedStep_ = false;
}

void Time::BeginFrame(double realDelta) {
    // Written as a negated test so that NaN counts as 0 too.
    if (!(realDelta >= 0) || !std::isfinite(realDelta)) realDelta = 0;
    ++frameCount_;
    realtime_ += realDelta;
    unscaledDelta_ = realDelta;
    unscaledTime_ += realDelta;
    // A long frame (a stall, a debugger) counts as at most maximumDeltaTime.
    delta_ = std::min(realDelta, static_cast<double>(maximumDelta_)) * timeScale_;
    time_ += delta_;
}

bool Time::BeginFixedStep() {
    // With a step of 0.02 and time_ at 0.05, steps end at 0.02 and 0.04; 0.06 is refused and the
    // remaining 0.01 carries over to the next frame.
    double next = fixedTime_ + fixedDelta_;
    // Small tolerance so that frames of exactly n fixed steps do not drift.
    if (next > time_ + 1e-9) return false;
    fixedTime_ = next;
    fixedUnscaledTime_ += timeScale_ > 0 ? fixedDelta_ / timeScale_ : 0;
    inFixedStep_ = true;
    return true;
}

void Time::EndFixedStep() { inFixedStep_ = false; }

}  // namespace engine

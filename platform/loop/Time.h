#pragma once

namespace engine {

// The engine clock. The player loop advances it by the frame's real delta
// (virtual in tests, the wall clock in the client). Scaled values follow
// timeScale; inside a fixed step, time and deltaTime read the fixed values.
class Time {
public:
    static float time() { return static_cast<float>(timeAsDouble()); }
    static double timeAsDouble();
    static float deltaTime() {
        return inFixedStep_ ? fixedDelta_ * (timeScale_ > 0 ? 1.0f : 0.0f) : static_cast<float>(delta_);
    }
    static float unscaledTime() { return static_cast<float>(unscaledTime_); }
    static double unscaledTimeAsDouble() { return unscaledTime_; }
    static float unscaledDeltaTime() { return static_cast<float>(unscaledDelta_); }
    static float fixedTime() { return static_cast<float>(fixedTime_); }
    static double fixedTimeAsDouble() { return fixedTime_; }
    static float fixedUnscaledTime() { return static_cast<float>(fixedUnscaledTime_); }
    static float fixedDeltaTime() { return fixedDelta_; }
    static void SetFixedDeltaTime(float seconds);
    static float timeScale() { return timeScale_; }
    // Negative values are refused (kept at the old value).
    static void SetTimeScale(float scale);
    static float maximumDeltaTime() { return maximumDelta_; }
    static void SetMaximumDeltaTime(float seconds);
    // Frames begun so far: 1 during the first frame.
    static int frameCount() { return frameCount_; }
    static float realtimeSinceStartup() { return static_cast<float>(realtime_); }
    static double realtimeSinceStartupAsDouble() { return realtime_; }
    static bool inFixedTimeStep() { return inFixedStep_; }

    // Back to start-up values (tests, a fresh loop).
    static void Reset();

    // Driven by the player loop.
    static void BeginFrame(double realDelta);
    // Whether another fixed step is due; if so, enters it.
    static bool BeginFixedStep();
    static void EndFixedStep();

private:
    static double time_, delta_, unscaledTime_, unscaledDelta_, fixedTime_, fixedUnscaledTime_, realtime_;
    static float fixedDelta_, timeScale_, maximumDelta_;
    static int frameCount_;
    static bool inFixedStep_;
};

}  // namespace engine

#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/anim/AnimationCurve.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Ref.h"
#include "ui/anim/EaseManager.h"

namespace KezAnimation {

// The base of every window animator. It turns elapsed time into a progress
// of one pass of AnimationLength seconds after a delay of AnimationDelay
// seconds, shapes the progress per channel through eases or curves, and hands
// the channel values (`args`) to its kind, which writes them to the target.
// Its animator group advances it (UpdateSelf) every frame while it plays.
//
// Progress by state, per step of the frame's scaled delta (at most
// maxDeltaTime x the time scale):
//   DELAY     counts the delay; past it, PLAY (nothing shown that step)
//   PLAY      shows the pass; at its end ONCE finishes, LOOP shows the end and
//             waits in INTERVAL, PINGPONG carries on the way back
//   PINGPONG  shows the way back; at its start, INTERVAL
//   INTERVAL  counts LoopInterval; past it, PLAY again
// Every evaluation point lies within 0..1. Main thread only.
class KezAnimator : public engine::Behaviour {
public:
    enum class ELoopMode : int { ONCE = 0, LOOP = 1, PINGPONG = 2 };
    enum class EInterpolateMode : int { Ease = 0, IndependentEase = 1, Curve = 2 };
    enum class EState : int { STOP = 0, DELAY = 1, PLAY = 2, INTERVAL = 3, PINGPONG = 4 };

    // A channel's curve of the Curve mode. After CopyTo two animators may
    // share a wrapper.
    class CurveWrapper {
    public:
        engine::AnimationCurve Curve;
    };
    using Curves = std::vector<std::shared_ptr<CurveWrapper>>;

    using StateChangedHandler = std::function<void(KezAnimator* animator, EState oldState, EState newState)>;
    using FinishHandler = std::function<void(KezAnimator* animator)>;

    // Times and arrays this close to 0 count as 0.
    static constexpr float kEpsilon = 1e-6f;

    std::string_view GetTypeName() const override { return "KezAnimator"; }

    // Settings (the window templates set them). What a step reads comes
    // first, beside the running pass, so that a step touches few cache lines.
    ELoopMode LoopMode = ELoopMode::ONCE;
    EInterpolateMode InterpolateMode = EInterpolateMode::Ease;
    float AnimationDelay = 0;
    float AnimationLength = 0.5f;
    float LoopInterval = 0;
    float maxDeltaTime = 0.1f;
    std::vector<EaseManager::EaseType> EaseTypes;

protected:
    EState state = EState::STOP;
    float interpolationArg = 0;
    std::vector<float> args;

public:
    engine::Ref<engine::GameObject> target;
    // Called on every change of the state, after it changed.
    StateChangedHandler OnStateChanged;
    // Called once, by the next Finish.
    FinishHandler OnFinish;

    // Starts a pass (finishing a running one first); always true.
    bool Play();
    bool IsPlaying() const { return state != EState::STOP; }
    // Ends at the end value: evaluates at 1, stops, OnStop, then OnFinish.
    virtual void Finish();
    // Ends where it stands: stops, OnStop; nothing is evaluated.
    virtual void Stop();
    // Back to the start value: evaluates at 0 and stops; no OnStop. The
    // base ignores `force`; kinds that capture a resting state use it.
    virtual void ResetToInitialState(bool force = false);

    // One step of the frame: Animate() then OnUpdate().
    void UpdateSelf();
    // The kind's own work after each step; the base does nothing.
    virtual void OnUpdate() {}
    // Advances by this frame's step.
    void Animate();
    // Shows the animation at timeArg x AnimationLength without playing (a
    // timeArg above 1 counts as 0); the state does not change.
    void Animate(float timeArg);

    // Copies the common settings into `other` (the curve wrappers are
    // shared). False, with nothing written, when `other` has fewer channels.
    virtual bool CopyTo(KezAnimator& other);
    // Swaps start and end values into `other`; the base has none. False
    // when `other` cannot take them (another kind).
    virtual bool Reverse(KezAnimator& other);
    // Replaces the curves; false (nothing changed) for an empty array or one
    // longer than the channels.
    bool SetCurves(Curves replacement);
    // Replaces the ease types under the same rule.
    bool SetEaseTypes(std::vector<EaseManager::EaseType> replacement);
    // Every other channel gets a new copy of channel `index`'s keys; false
    // when there is no such channel.
    virtual bool DupCurve(int index);

    // The object written to: when unset or destroyed, the animator's own
    // object (which is then stored).
    engine::GameObject* Target();
    void SetTarget(engine::GameObject* object);
    engine::GameObject* realTarget() const { return target.get(); }

    EState State() const { return state; }
    // Changes the state; on a change, OnStateChanged(this, old, new) once
    // the state holds the new value.
    void SetState(EState value) { ChangeState(value); }

    float InterpolationArg() const { return interpolationArg; }
    const std::vector<float>& Args() const { return args; }
    const Curves& GetCurves() const { return curves; }
    int ChannelCount() const { return static_cast<int>(args.size()); }

protected:
    // `curveCount` channels: as many new curves, Linear eases and values.
    explicit KezAnimator(int curveCount);
    // A copy for template instantiation: the settings with curves of its own,
    // stopped, with no handlers.
    KezAnimator(const KezAnimator& other);
    KezAnimator& operator=(const KezAnimator&) = delete;

    virtual void OnStop() {}
    virtual void OnPlay() {}
    virtual void OnStartPlay() {}
    // Writes the channel values to the target.
    virtual void Interpolate(const std::vector<float>& values) = 0;

    // Fills `args` at progress t and hands them to Interpolate.
    void internalInterpolate(float t);

    void OnDisable() override;
    void OnDestroy() override;

    Curves curves;

private:
    // The step; false when a handler destroyed the animator meanwhile.
    bool Step();
    // Enters PLAY from DELAY or INTERVAL; false as Step.
    bool StartPass();
    // The state change with its handler; false when the handler destroyed
    // the animator.
    bool ChangeState(EState value);
    // Counts started passes, so that an end can tell whether a handler
    // started a new pass while it ran.
    unsigned passes_ = 0;
};

}  // namespace KezAnimation

/*
 * Advances one animation as a state machine and turns its progress into channel values. Play shows
 * the start value and enters DELAY; each Step adds a share of the current phase's duration to
 * interpolationArg (or takes it off on the way back), internalInterpolate fills args, and the
 * derived kind writes them out. ChangeState runs a handler that may destroy or replay the
 * animator, so code that goes on afterwards checks its result or a Ref, and compares passes_
 * before calling OnStop. Finish is reached from Play on a running animator, from a ONCE pass that
 * ends, and from OnDisable.
 */
#include "ui/anim/KezAnimator.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/loop/Time.h"

namespace KezAnimation {

namespace {
bool NearZero(float value) { return std::fabs(value) < KezAnimator::kEpsilon; }
}  // namespace

KezAnimator::KezAnimator(int curveCount)
    : EaseTypes(static_cast<size_t>(std::max(curveCount, 0)), EaseManager::EaseType::Linear),
      args(static_cast<size_t>(std::max(curveCount, 0)), 0.0f) {
    curves.reserve(args.size());
    for (size_t i = 0; i < args.size(); ++i) curves.push_back(std::make_shared<CurveWrapper>());
}

KezAnimator::KezAnimator(const KezAnimator& other)
    : engine::Behaviour(other),
      LoopMode(other.LoopMode),
      InterpolateMode(other.InterpolateMode),
      AnimationDelay(other.AnimationDelay),
      AnimationLength(other.AnimationLength),
      LoopInterval(other.LoopInterval),
      maxDeltaTime(other.maxDeltaTime),
      EaseTypes(other.EaseTypes),
      args(other.args.size(), 0.0f),
      target(other.target) {
    curves.reserve(other.curves.size());
    // Each wrapper is copied, so editing a copy's curve leaves the original alone; an empty slot
    // becomes a new, empty curve.
    for (const auto& wrapper : other.curves)
        curves.push_back(wrapper ? std::make_shared<CurveWrapper>(*wrapper) : std::make_shared<CurveWrapper>());
}

bool KezAnimator::ChangeState(EState value) {
    // Setting the current state again is no change: the handler is not called and the caller may
    // go on.
    if (state == value) return true;
    const EState old = state;
    state = value;
    if (!OnStateChanged) return true;
    // The handler may replace itself or destroy the animator while it runs.
    engine::Ref<KezAnimator> self(this);
    StateChangedHandler handler = OnStateChanged;
    handler(this, old, value);
    return self.alive();
}

void KezAnimator::internalInterpolate(float t) {
    const size_t channels = args.size();
    switch (InterpolateMode) {
        case EInterpolateMode::Ease: {
            // Ease evaluates only the first type and spreads the result. Channels beyond the
            // number of ease types keep the values they had.
            const size_t n = std::min(EaseTypes.size(), channels);
            if (n == 0) break;
            const float v = EaseManager::Evaluate(EaseTypes[0], t, 1, 0, 0);
            std::fill_n(args.begin(), n, v);
            break;
        }
        case EInterpolateMode::IndependentEase: {
            const size_t n = std::min(EaseTypes.size(), channels);
            for (size_t i = 0; i < n; ++i) args[i] = EaseManager::Evaluate(EaseTypes[i], t, 1, 0, 0);
            break;
        }
        default: {
            const size_t n = std::min(curves.size(), channels);
            for (size_t i = 0; i < n; ++i) args[i] = curves[i] ? curves[i]->Curve.Evaluate(t) : 0.0f;
            break;
        }
    }
    Interpolate(args);
}

bool KezAnimator::Play() {
    if (state != EState::STOP) {
        engine::Ref<KezAnimator> self(this);
        // This also uses up OnFinish: on a running animator, a handler meant for the new pass has
        // to be set after Play.
        Finish();
        if (!self.alive()) return true;
    }
    ++passes_;
    interpolationArg = 0;
    OnPlay();
    internalInterpolate(0);
    ChangeState(EState::DELAY);
    return true;
}

void KezAnimator::Finish() {
    interpolationArg = 0;
    internalInterpolate(1);
    // Taken before the state changes: a handler that replays from its
    // callback sets the OnFinish of the next pass.
    FinishHandler finished = std::move(OnFinish);
    OnFinish = nullptr;
    // If the state handler calls Play, passes_ moves on and OnStop is skipped, since it would stop
    // the new pass; the old pass's finish handler still runs.
    const unsigned pass = passes_;
    if (!ChangeState(EState::STOP)) return;
    if (passes_ == pass) OnStop();
    if (finished) finished(this);
}

// OnFinish is left in place, so it waits for a later Finish.
void KezAnimator::Stop() {
    interpolationArg = 0;
    const unsigned pass = passes_;
    if (!ChangeState(EState::STOP)) return;
    if (passes_ == pass) OnStop();
}

void KezAnimator::ResetToInitialState(bool) {
    interpolationArg = 0;
    internalInterpolate(0);
    ChangeState(EState::STOP);
}

void KezAnimator::UpdateSelf() {
    if (Step()) OnUpdate();
}

void KezAnimator::Animate() { Step(); }

bool KezAnimator::StartPass() {
    interpolationArg = 0;
    OnStartPlay();
    return ChangeState(EState::PLAY);
}

bool KezAnimator::Step() {
    // With a length near 0 nothing advances and the state stays as it is, which keeps the
    // divisions by AnimationLength below finite.
    if (state == EState::STOP || NearZero(AnimationLength)) return true;
    float dt = engine::Time::deltaTime();
    // A long frame counts as the cap at most: with maxDeltaTime 0.1 and time scale 0.5, a delta of
    // 0.3 becomes 0.05.
    const float cap = maxDeltaTime * engine::Time::timeScale();
    if (dt > cap) dt = cap;
    switch (state) {
        case EState::DELAY:
            // No delay: the first step that moves at all starts the pass (a
            // paused game, time scale 0, keeps waiting).
            if (NearZero(AnimationDelay)) return dt > 0 ? StartPass() : true;
            // The argument is the share of the delay that has passed: with a delay of 0.25 and
            // steps of 0.1 it reads 0.4, 0.8, 1.2, and the third step starts the pass. The surplus
            // is dropped, as StartPass goes back to 0.
            interpolationArg += dt / AnimationDelay;
            return interpolationArg > 1 ? StartPass() : true;
        case EState::PLAY:
            interpolationArg += dt / AnimationLength;
            if (interpolationArg < 1) {
                internalInterpolate(interpolationArg);
                return true;
            }
            switch (LoopMode) {
                case ELoopMode::ONCE: {
                    engine::Ref<KezAnimator> self(this);
                    Finish();
                    return self.alive();
                }
                case ELoopMode::LOOP:
                    // Cleared because INTERVAL counts its own share from 0 in the same field.
                    interpolationArg = 0;
                    internalInterpolate(1);
                    return ChangeState(EState::INTERVAL);
                case ELoopMode::PINGPONG:
                    // What lies past the end carries into the way back, but
                    // never past its start.
                    interpolationArg = std::max(0.0f, 2 - interpolationArg);
                    internalInterpolate(interpolationArg);
                    return ChangeState(EState::PINGPONG);
            }
            return true;
        case EState::INTERVAL:
            if (NearZero(LoopInterval)) return StartPass();
            interpolationArg += dt / LoopInterval;
            return interpolationArg > 1 ? StartPass() : true;
        case EState::PINGPONG:
            interpolationArg -= dt / AnimationLength;
            if (interpolationArg > 0) {
                internalInterpolate(interpolationArg);
                return true;
            }
            interpolationArg = 0;
            internalInterpolate(0);
            return ChangeState(EState::INTERVAL);
        case EState::STOP: break;
    }
    return true;
}

void KezAnimator::Animate(float timeArg) {
    if (!(timeArg <= 1)) timeArg = 0;  // above 1, or not a number
    // The point stays on the pass: lengths above 1 s would carry it past the end.
    const float point = timeArg * AnimationLength;
    // For a length of 0.5 a timeArg of 1 shows progress 0.5; for a length of 2 a timeArg of 0.8
    // gives 1.6, held at 1. Negative input shows the start.
    interpolationArg = point > 0 ? std::min(point, 1.0f) : 0.0f;
    internalInterpolate(interpolationArg);
}

bool KezAnimator::CopyTo(KezAnimator& other) {
    if (other.ChannelCount() < ChannelCount()) return false;
    other.SetTarget(Target());
    other.LoopMode = LoopMode;
    const size_t n = std::min(curves.size(), args.size());
    if (other.curves.size() < n) other.curves.resize(n);
    // From here on, keys changed through one animator's wrapper show in the other.
    for (size_t i = 0; i < n; ++i) other.curves[i] = curves[i];
    other.AnimationDelay = AnimationDelay;
    other.AnimationLength = AnimationLength;
    other.LoopInterval = LoopInterval;
    other.maxDeltaTime = maxDeltaTime;
    return true;
}

bool KezAnimator::Reverse(KezAnimator&) { return true; }

bool KezAnimator::SetCurves(Curves replacement) {
    // A shorter array is accepted; the channels it does not cover then keep their last values.
    if (replacement.empty() || replacement.size() > args.size()) return false;
    curves = std::move(replacement);
    return true;
}

bool KezAnimator::SetEaseTypes(std::vector<EaseManager::EaseType> replacement) {
    if (replacement.empty() || replacement.size() > args.size()) return false;
    EaseTypes = std::move(replacement);
    return true;
}

bool KezAnimator::DupCurve(int index) {
    if (index < 0 || static_cast<size_t>(index) >= curves.size()) return false;
    const std::shared_ptr<CurveWrapper> source = curves[static_cast<size_t>(index)];
    const std::vector<engine::Keyframe> keys = source ? source->Curve.keys() : std::vector<engine::Keyframe>{};
    for (size_t i = 0; i < curves.size(); ++i) {
        if (i == static_cast<size_t>(index)) continue;
        if (!curves[i]) curves[i] = std::make_shared<CurveWrapper>();
        // The keys go into the existing wrapper, so an animator sharing it through CopyTo gets
        // them too. An empty source slot yields curves without keys.
        curves[i]->Curve = engine::AnimationCurve(keys);
    }
    return true;
}

engine::GameObject* KezAnimator::Target() {
    if (!target.alive()) target = gameObject();
    return target.get();
}

void KezAnimator::SetTarget(engine::GameObject* object) {
    if (target.get() != object) target = object;
}

void KezAnimator::OnDisable() {
    // Disabling jumps to the end value and runs OnFinish, so code waiting for the end is still
    // called.
    if (state != EState::STOP) Finish();
}

void KezAnimator::OnDestroy() {
    OnStateChanged = nullptr;
    OnFinish = nullptr;
}

}  // namespace KezAnimation

#pragma once

#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"
#include "ui/toolkit/EventDelegate.h"

namespace kez {

// Base of the tweens: a factor that runs from 0 to 1 over `duration`
// seconds (unscaled unless `ignoreTimeScale` is off), after `delay`, shaped
// by the method's curve and handed to the tween's OnUpdate. A tween played
// once disables itself at the end and runs `onFinished`; a duration of 0
// or less gives the end value at once.
class UITweener : public engine::Behaviour {
public:
    enum class Method { Linear = 0, EaseIn = 1, EaseOut = 2, EaseInOut = 3, BounceIn = 4, BounceOut = 5 };
    enum class Style { Once = 0, Loop = 1, PingPong = 2 };
    enum class Direction { Reverse = -1, Toggle = 0, Forward = 1 };

    UITweener() = default;
    std::string_view GetTypeName() const override { return "UITweener"; }

    Method method = Method::Linear;
    Style style = Style::Once;
    bool ignoreTimeScale = true;
    float delay = 0;
    float duration = 1;
    // Sharper ease curves.
    bool steeperCurves = false;
    int tweenGroup = 0;
    EventDelegate::List onFinished;

    // The tween whose onFinished handlers are running.
    static UITweener* current();

    // Factor per second, signed by the direction.
    float amountPerDelta();
    float tweenFactor() const { return mFactor; }
    void SetTweenFactor(float f);
    Direction direction();

    // Applies the factor (clamped to 0..1) through the curve.
    void Sample(float factor, bool isFinished);
    void Play(bool forward = true);
    void PlayForward() { Play(true); }
    void PlayReverse() { Play(false); }
    void Toggle();
    // Back to the start of the current direction, applied.
    void ResetToBeginning();

    virtual void SetStartToCurrentValue() {}
    virtual void SetEndToCurrentValue() {}

    // The tween of type T on the object (added when missing), restarted
    // forward from 0 over `duration`; the caller sets its values and then
    // calls FinishIfInstant.
    template <class T>
    static T* Begin(engine::GameObject* go, float duration, float delay = 0) {
        if (!go) return nullptr;
        T* comp = go->GetComponent<T>();
        if (!comp) comp = go->AddComponent<T>();
        // An object being destroyed takes no new component.
        if (!comp) return nullptr;
        comp->Restart(duration, delay);
        return comp;
    }
    // With a duration of 0 or less: the end value now, and disabled.
    void FinishIfInstant();

    // The curve shape of the method at a factor in 0..1.
    static float Ease(Method method, float t, bool steeper);

protected:
    void Update() override;
    virtual void OnUpdate(float factor, bool isFinished) = 0;

private:
    void Restart(float newDuration, float newDelay);

    bool mStarted = false;
    float mStartTime = 0;
    float mDuration = 0;
    float mAmountPerDelta = 1000;
    float mFactor = 0;
};

}  // namespace kez

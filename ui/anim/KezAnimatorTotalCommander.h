#pragma once

#include <functional>
#include <vector>

#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"
#include "ui/anim/KezAnimator.h"

namespace KezAnimation {

// The animator group of one scene object: every animator on the object, as
// one animation. It is what advances animators each frame. It watches the
// "critical" animator (the one that ends last) and calls the finish
// callback the first time that animator leaves PLAY.
class KezAnimatorTotalCommander : public engine::Behaviour {
public:
    ENGINE_COMPONENT(KezAnimatorTotalCommander)
    using Callback = std::function<void()>;

    KezAnimatorTotalCommander() = default;
    // A copy has the template's target; its animators are its own object's.
    KezAnimatorTotalCommander(const KezAnimatorTotalCommander& other);

    engine::Ref<engine::GameObject> target;
    bool hasLoopAniFlag = false;
    // One-shot: taken and cleared before it runs, so a callback stored
    // while it runs is kept for the next end.
    Callback playFinishedCallback;

    void PlayAll();
    // Shows every animator at timeArg without playing; all stay stopped.
    void Play(float timeArg);
    void StopAll();
    // Forces a new resting state only when nothing plays.
    void ResetAll();
    void FinishAll();
    void SetCriticleFinishedCallback(Callback callback);

    // -1 on an inactive object, else the longest animator's length.
    float GetAnimationLength();
    static float GetAnimationLength(const KezAnimator& animator);
    bool IsPlaying();
    bool hasLoopAni() const { return hasLoopAniFlag; }
    // Collected once, in component order; destroyed animators stay listed
    // and are skipped.
    const std::vector<engine::Ref<KezAnimator>>& KezAnimatorList();
    KezAnimator* critical() const { return _critical.get(); }

    engine::GameObject* Target();
    void SetTarget(engine::GameObject* object);
    void SetChildrenTarget(engine::GameObject* object);

protected:
    void Update() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    // The animator that ends last (the first of a tie); null when none lives.
    KezAnimator* ChooseCritical();
    void SetCriticleAnimation(KezAnimator* animator);
    void OnCriticalStateChanged(KezAnimator::EState oldState);
    void LogNoCritical() const;

    engine::Ref<KezAnimator> _critical;
    std::vector<engine::Ref<KezAnimator>> kezAnimatorList;
    bool collected_ = false;
};

}  // namespace KezAnimation

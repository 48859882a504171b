#pragma once

#include <vector>

#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Ref.h"
#include "ui/anim/KezAnimationCommonTrigger.h"
#include "ui/anim/KezAnimatorTotalCommander.h"

namespace KezAnimation {

// Staggers a list: collects the animator groups of the children of its
// object (optionally sorted by screen position) into the ListEvent entry of
// a trigger, each delayed by one step more than the one before. Main thread
// only.
class KezAnimationOrderlyExecute : public engine::Behaviour {
public:
    ENGINE_COMPONENT(KezAnimationOrderlyExecute)

    KezAnimationOrderlyExecute();
    // A copy has the settings; it collects and finds its trigger anew.
    KezAnimationOrderlyExecute(const KezAnimationOrderlyExecute& other);

    float delay = 0;
    int stackDepth = 0;
    bool sortY = false;
    bool sortX = false;
    bool reverse = false;
    bool ignoreHide = false;
    engine::Ref<engine::GameObject> animationCommonTrigger;
    KezAnimationCommonTrigger::Groups mChildren;
    engine::Ref<KezAnimationCommonTrigger> mTrigger;

    // Rebuilds the list; the group at position j waits num x delay + j x delay.
    void initializeAll(int num = 0);
    // Rebuilds the list; the group at position j waits predelay + j x delay.
    void initializeAllWithDelay(float predelay);
    KezAnimationCommonTrigger* getAnimTrigger() const { return mTrigger.get(); }
    engine::GameObject* TargetTrigger() const;

protected:
    void Awake() override;

private:
    // The common steps; false (after the error) without a trigger.
    bool Rebuild();
    void Collect(engine::Transform* under, int depth);
    void Sort();
};

}  // namespace KezAnimation

#pragma once

#include "platform/loop/Coroutine.h"
#include "platform/physics/Collider.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// Blocks clicks for `_chickInterval` seconds of game time after each click
// by switching off the object's box collider; without one it removes itself
// on the first click (that click still goes through).
class UILimitClickTime : public engine::Behaviour {
public:
    ENGINE_COMPONENT(UILimitClickTime)
    UILimitClickTime() = default;
    // A copy adds its own click handler when it starts.
    UILimitClickTime(const UILimitClickTime& other) : engine::Behaviour(other), _chickInterval(other._chickInterval) {}

    float _chickInterval = 1;

protected:
    void Start() override;
    void OnDestroy() override;

private:
    void OnClicked();
    engine::Routine EnableAfterInterval();

    engine::Ref<engine::BoxCollider> mCollider;
    int mHandler = 0;
};

}  // namespace kez

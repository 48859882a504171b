#pragma once

#include "platform/loop/Coroutine.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"

namespace kez {

// On click shows an effect object for `delay` seconds of game time; a click
// while it shows starts the time again. An effect placeholder on the effect
// object loads its effect when this component starts.
class UIButtonCustomAnim : public engine::Behaviour {
public:
    ENGINE_COMPONENT(UIButtonCustomAnim)
    UIButtonCustomAnim();
    UIButtonCustomAnim(const UIButtonCustomAnim& other);

    bool isEffect = true;
    engine::Ref<engine::GameObject> effectObj;
    float delay = 2;

    bool hideTimerRunning() const { return mHideTimer.IsRunning(); }

protected:
    void Start() override;

private:
    void OnClick();
    engine::Routine HideAfterDelay();

    engine::Coroutine mHideTimer;
};

}  // namespace kez

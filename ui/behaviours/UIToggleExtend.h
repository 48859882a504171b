#pragma once

#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"
#include "ui/toolkit/UIToggle.h"

namespace kez {

// A toggle drawn by switching two child nodes: "active" shows while the
// toggle is on, "inactive" while it is off (either may be missing).
class UIToggleExtend : public engine::Behaviour {
public:
    ENGINE_COMPONENT(UIToggleExtend)
    UIToggleExtend() = default;
    // A copy finds its own nodes when it starts.
    UIToggleExtend(const UIToggleExtend& other) : engine::Behaviour(other) {}

protected:
    void Start() override;

private:
    void Apply();

    engine::Ref<engine::GameObject> mActive;
    engine::Ref<engine::GameObject> mInactive;
    engine::Ref<UIToggle> mToggle;
    bool mInited = false;
};

}  // namespace kez

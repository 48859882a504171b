#pragma once

#include "platform/render/SpriteRenderer.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// Keeps its object's sprite renderer off until the nearest interface panel
// on the object or above it is live; it never switches it off again.
class SPRenderModify : public engine::Behaviour {
public:
    ENGINE_COMPONENT(SPRenderModify)
    engine::Ref<engine::SpriteRenderer> sp;

protected:
    void Start() override;
    void LateUpdate() override;
};

}  // namespace kez

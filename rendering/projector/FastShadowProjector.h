#pragma once

#include "platform/math/Vector3.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/Transform.h"

namespace kez {

// Keeps a character's shadow projector under the character's root bone
// ("Bip001", a child of the projector's grandparent) in the horizontal
// plane: it follows the bone's local x and z and keeps its own height.
class FastShadowProjector : public engine::Behaviour {
public:
    ENGINE_COMPONENT(FastShadowProjector)

    engine::Ref<engine::Transform> mSkinRoot;
    engine::Vector3 mPosition;

protected:
    void Start() override;
    void Update() override;
};

}  // namespace kez

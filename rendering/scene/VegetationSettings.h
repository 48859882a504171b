#pragma once

#include "platform/render/MaterialPropertyBlock.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/Transform.h"

namespace kez {

// Gives a vegetation renderer its world position as "_Pivot" whenever its
// transform reports a change. It never clears the change flag, so once
// moved it writes every frame, as the scenes expect.
class VegetationSettings : public engine::Behaviour {
public:
    ENGINE_COMPONENT(VegetationSettings)

    engine::Ref<engine::MeshRenderer> renderer;
    std::optional<engine::MaterialPropertyBlock> mpb;
    engine::Ref<engine::Transform> trs;

protected:
    void Start() override;
    void LateUpdate() override;
};

}  // namespace kez

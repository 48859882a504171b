#pragma once

#include <optional>
#include <vector>

#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"
#include "platform/scene/Transform.h"

namespace kez {

// Turns its serialized spheres into two parallel arrays for the scripts when
// it is created; with no spheres both arrays stay absent.
class MultColliderController : public engine::Behaviour {
public:
    ENGINE_COMPONENT(MultColliderController)
    struct SphereParam {
        engine::Ref<engine::Transform> center;
        float radius = 0;
    };

    std::vector<SphereParam> sphereParams;
    std::optional<std::vector<engine::Ref<engine::Transform>>> centerArray;
    std::optional<std::vector<float>> radiusArray;

protected:
    void Awake() override;
};

}  // namespace kez

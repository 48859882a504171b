#pragma once

#include <memory>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/scene/Behaviour.h"

namespace engine {
class Material;
class SkinnedMeshRenderer;
}  // namespace engine

namespace kez {

// Shows the first `materialNum` materials (a number the hero's clips
// animate) on the skinned mesh renderer whenever the number changes.
class HeroMaterialAnimation : public engine::Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(HeroMaterialAnimation)

    int materialNum = 0;
    std::vector<std::shared_ptr<engine::Material>> materials;
    engine::Ref<engine::SkinnedMeshRenderer> mesh;
    int curMaterialNum = 0;

    // Fields from data: materialNum, materials (asset references), mesh
    // ({"$node": path, "component": "SkinnedMeshRenderer"}).
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Awake() override;
    void Update() override;
};

}  // namespace kez

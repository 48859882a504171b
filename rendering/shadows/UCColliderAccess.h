#pragma once

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/math/Plane.h"
#include "platform/math/Vector2.h"
#include "platform/math/Vector3.h"
#include "platform/physics/Collider.h"
#include "platform/render/Camera.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// Registers a showcase character under the character index of its object's
// layer, tells its materials that index, and late in every frame fits the
// box collider of its object to the part of the character the camera sees,
// for the per-character shadow pass.
class UCColliderAccess : public engine::Behaviour {
public:
    ENGINE_COMPONENT(UCColliderAccess)

    static constexpr int kSlots = 5;
    using Line = std::pair<engine::Vector3, engine::Vector3>;

    // The registered component per character index 0 to 4 (weak: a destroyed
    // character reads as an empty slot).
    static std::array<engine::Ref<UCColliderAccess>, kSlots>& singleton();
    // The main character's layer index, written by the shadow pass.
    static int mainLayer;

    std::vector<engine::Ref<engine::SkinnedMeshRenderer>> targets;
    engine::Ref<engine::Camera> camera;
    bool autoBounds = true;
    int accessIndex = 0;

    // Fields: "targets" and "camera" (references to the template's skinned
    // renderers and camera), "autoBounds".
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

    // The position of the layer name in the settings asset's character layer
    // names, or -1.
    static int LayerToCharacterIndex(std::string_view layerName);

    // Fits the box collider now (the late-frame step).
    void FitBounds();

    // The cut face's points in their closing order: by falling bearing around
    // their centre in the first of the (y, z), (x, z), (x, y) projections
    // without three points on one line, the farther first at equal bearings.
    static void SortCutPoints(std::vector<engine::Vector3>& points);

protected:
    void Start() override;
    void LateUpdate() override;

private:
    void ClipLines(const engine::Plane& plane, engine::Vector3 anchor);

    engine::Ref<engine::BoxCollider> _collider;
    std::vector<engine::Ref<engine::SkinnedMeshRenderer>> _smrList;
    // Working data of the fit, kept to spare the allocations.
    std::vector<Line> _lineList;
    std::vector<engine::Vector3> _intersections;
};

}  // namespace kez

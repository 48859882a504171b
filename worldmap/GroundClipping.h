#pragma once

#include "platform/math/Plane.h"
#include "platform/math/Vector3.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// Hides a large ground piece (scale zero) while none of the main camera's
// view corners falls on its bounds; the pieces are larger than the view.
class GroundClipping : public engine::Behaviour {
public:
    ENGINE_COMPONENT(GroundClipping)

    static const engine::Plane TerrainPlane;
    static constexpr engine::Vector3 BottomLeft{0, 0, 0};
    static constexpr engine::Vector3 BottomRight{1, 0, 0};
    static constexpr engine::Vector3 TopRight{1, 1, 0};
    static constexpr engine::Vector3 TopLeft{0, 1, 0};

    engine::Ref<engine::MeshFilter> _filter;
    // World corners of the mesh bounds: its local box moved by the object's
    // position (rotation and scale ignored), taken at start.
    engine::Vector3 _min;
    engine::Vector3 _max;

protected:
    void Start() override;
    void LateUpdate() override;
};

}  // namespace kez

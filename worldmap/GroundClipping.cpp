/*
 * Tests each frame where the rays through the main camera's viewport corners meet the level plane
 * through the origin, and sets the object's scale to one when a hit lies over the box stored at
 * start, otherwise to zero. Because the box is taken once, a piece moved later is still tested at
 * its old place.
 */
#include "worldmap/GroundClipping.h"

#include "platform/render/Camera.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"

namespace kez {

namespace {

const bool kRegistered = [] {
    engine::ComponentRegistry::Register<GroundClipping>();
    return true;
}();

}  // namespace

const engine::Plane GroundClipping::TerrainPlane(engine::Vector3::up(), engine::Vector3::zero());

void GroundClipping::Start() {
    (void)kRegistered;
    _filter = GetComponent<engine::MeshFilter>();
    engine::Bounds bounds;
    if (_filter && _filter->sharedMesh()) bounds = _filter->sharedMesh()->bounds();
    const engine::Vector3 position = transform()->position();
    _min = bounds.min() + position;
    _max = bounds.max() + position;
}

void GroundClipping::LateUpdate() {
    const engine::Camera* camera = engine::Camera::main();
    if (camera == nullptr) return;
    bool onPiece = false;
    for (const engine::Vector3& corner : {BottomLeft, BottomRight, TopRight, TopLeft}) {
        const engine::Ray ray = camera->ViewportPointToRay(corner);
        // The distance as the plane test leaves it, behind or parallel included.
        float enter = 0;
        TerrainPlane.Raycast(ray, enter);
        const engine::Vector3 p = ray.GetPoint(enter);
        // Only x and z count, with the borders included; height plays no part.
        if (p.x >= _min.x && p.x <= _max.x && p.z >= _min.z && p.z <= _max.z) {
            onPiece = true;
            break;
        }
    }
    // This replaces whatever local scale the object had, so a shown piece is always at scale one.
    transform()->SetLocalScale(onPiece ? engine::Vector3::one() : engine::Vector3::zero());
}

}  // namespace kez

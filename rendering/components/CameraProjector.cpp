/*
 * Looks up the mesh renderer once at start, then refreshes the projection matrix on its material
 * each frame, skipping frames where the camera, renderer or material is absent.
 */
#include "rendering/components/CameraProjector.h"

#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"

namespace kez {

namespace {
const bool kRegistered = [] {
    engine::ComponentRegistry::Register<CameraProjector>();
    return true;
}();
const engine::PropertyId kForceProjectMatrix{"_ForceProjectMatrix"};
}  // namespace

void CameraProjector::Start() {
    (void)kRegistered;
    _mr = gameObject()->GetComponent<engine::MeshRenderer>();
}

void CameraProjector::Update() {
    if (!projCam || !_mr) return;
    const auto material = _mr->sharedMaterial();
    if (!material) return;
    // World-to-camera applies first, then the projection, hence this order.
    material->SetMatrix(kForceProjectMatrix, projCam->projectionMatrix() * projCam->worldToCameraMatrix());
}

}  // namespace kez

/*
 * Places the camera and sets its lens from a table of four presets. Start fills the table and
 * finds the camera, so SetDxfLevel has to come after it; an earlier call would apply
 * default-constructed values.
 */
#include "worldmap/CameraController.h"

#include <algorithm>

#include "platform/math/Quaternion.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"

namespace kez {

namespace {
const bool kRegistered = [] {
    engine::ComponentRegistry::Register<CameraController>();
    return true;
}();
}  // namespace

void CameraController::Start() {
    (void)kRegistered;
    cameraConf = {{
        {1000, {-49.54828f, 66.91306f, -49.54827f}, {42, 45, 0}, 10, 50, 150},
        {2001, {-49.54828f, 66.91306f, -49.54827f}, {42, 45, 0}, 20.01f, 50, 165.015f},
        {3001, {-49.56579f, 66.93536f, -49.56579f}, {42, 45, 0}, 30, 50.00001f, 180.0467f},
        {5500, {-93.26794f, 122.7847f, -93.26794f}, {42.04658f, 45, 0}, 30, 74.30556f, 296.6667f},
    }};
    mainCamera = GetComponent<engine::Camera>();
}

void CameraController::SetDxfLevel(int level) {
    // Levels count from 1 and the table from 0: level 3 reads entry 2, and level 9 is clamped to 4
    // and reads entry 3.
    const CameraConf& c = cameraConf[std::size_t(std::clamp(level, 1, 4) - 1)];
    transform()->SetPosition(c.pos);
    transform()->SetRotation(engine::Quaternion::Euler(c.rot));
    if (engine::Camera* camera = mainCamera.get()) {
        camera->fieldOfView = c.fov;
        camera->nearClipPlane = c.near;
        camera->farClipPlane = c.far;
    }
}

}  // namespace kez

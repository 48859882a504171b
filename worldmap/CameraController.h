#pragma once

#include <array>

#include "platform/math/Vector3.h"
#include "platform/render/Camera.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// A camera preset: its view distance times field of view (kept, not used),
// place, Euler angles in degrees and view settings.
struct CameraConf {
    int dxf = 0;
    engine::Vector3 pos;
    engine::Vector3 rot;
    float fov = 60;
    float near = 0.3f;
    float far = 1000;
};

// Four fixed camera presets switched by level, for a control to call.
class CameraController : public engine::Behaviour {
public:
    ENGINE_COMPONENT(CameraController)

    std::array<CameraConf, 4> cameraConf{};
    engine::Ref<engine::Camera> mainCamera;

    // Levels below 1 count as 1, above 4 as 4.
    void SetDxfLevel(int level);

protected:
    void Start() override;
};

}  // namespace kez

#pragma once

#include <memory>

#include "platform/render/Camera.h"
#include "platform/scene/Ref.h"

namespace kez {

class CSWorldCamera;

// The static facade of the world camera that gives the map its one
// distance-dependent number: the LOD distance, the view distance the scripts
// set times the camera's vertical field of view in degrees. One process-wide
// instance (`Instance`) serves the static members; it is made on first use.
class WorldCameraImpl {
public:
    static const std::shared_ptr<WorldCameraImpl>& GetInstance();

    // The LOD distance stored at the end of the last frame.
    static inline float previous_lod_Distance = 0;

    // The world camera (a destroyed one counts as missing), set by init.
    engine::Ref<engine::Camera> camera;
    float _cameraViewDist = 0;
    engine::Ref<CSWorldCamera> cswcamera;

    // Takes the camera the world camera component recorded, and that
    // camera's component; with no camera recorded, nothing changes.
    void init();

    // 0 without a camera or a script state; never cached. Inline: every
    // reactor reads it on every dispatch.
    static float GetLodDistance() {
        const WorldCameraImpl* self = current_;
        if (self == nullptr) return 0.0f;
        const engine::Camera* cam = self->camera.get();
        if (cam == nullptr || !HasScriptState()) return 0.0f;
        return self->_cameraViewDist * cam->fieldOfView;
    }
    static float GetPreviousLodDistance() { return previous_lod_Distance; }
    // Kept (and written to the component's `dist`) only while the camera
    // and the script state exist.
    static void SetCameraViewDist(float value);
    static float GetCameraDist();
    static float GetCameraFov();

    float getCurrentCameraDist() const;
    float getCurrentCameraFov() const;
    // The view distance times the field of view; no script state check.
    float getCurrentCameraDxf() const;

    // The cached component, looked up on the camera when missing; null
    // without either.
    CSWorldCamera* GetCSWorldCamera();
    // `camera`, else the camera the world camera component recorded.
    engine::Camera* GetCamera() const;

    // Whether the Lua host has a live script state.
    static bool HasScriptState();

private:
    // The instance GetInstance made, read without its shared owner.
    static inline WorldCameraImpl* current_ = nullptr;
    static const bool kResetRegistered_;
    // Instance, camera and script state all present.
    static WorldCameraImpl* Ready();
};

}  // namespace kez

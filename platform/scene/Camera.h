#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "platform/math/Color.h"
#include "platform/math/Rect.h"
#include "platform/scene/Behaviour.h"

namespace engine {

enum class CameraClearFlags { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };

// Headless camera: the view settings the system reads and writes. The
// render stand-in records what a camera would draw.
class Camera : public Behaviour {
public:
    ENGINE_COMPONENT(Camera)

    float depth = 0;
    int cullingMask = -1;  // every layer
    CameraClearFlags clearFlags = CameraClearFlags::Skybox;
    Color backgroundColor{0.192156866f, 0.301960796f, 0.474509805f, 0};
    bool orthographic = false;
    float orthographicSize = 5;
    float fieldOfView = 60;
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000;
    Rect rect{0, 0, 1, 1};

    // The first enabled camera tagged "MainCamera".
    static Camera* main();
    static std::vector<Camera*> allCameras();
    static int allCamerasCount() { return static_cast<int>(allCameras().size()); }

    // Fields from data: depth, cullingMask, clearFlags, orthographic,
    // orthographicSize, fieldOfView, nearClipPlane, farClipPlane,
    // backgroundColor [r,g,b,a].
    static void ReadFields(Component& component, const nlohmann::json& fields);

protected:
    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace engine

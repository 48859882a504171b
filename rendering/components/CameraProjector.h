#pragma once

#include "platform/render/Camera.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// Hands a projector camera's view-projection matrix to the shared material
// of the mesh renderer beside it, every frame, as "_ForceProjectMatrix".
class CameraProjector : public engine::Behaviour {
public:
    ENGINE_COMPONENT(CameraProjector)

    engine::Ref<engine::Camera> projCam;
    engine::Ref<engine::MeshRenderer> _mr;

protected:
    void Start() override;
    void Update() override;
};

}  // namespace kez

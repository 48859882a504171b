#pragma once

#include "platform/anim/PlayableDirector.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"

namespace kez {

// Binds a cutscene's "camera" track to the animator of a scene camera.
class TimelineCameraSetter : public engine::Behaviour {
public:
    ENGINE_COMPONENT(TimelineCameraSetter)

    engine::Ref<engine::PlayableDirector> director;
    engine::Ref<engine::GameObject> sceneCamera;

    // Binds the first output named "camera" of the director's cutscene to
    // the camera's animator (added when it has none); nothing without a
    // camera, a director or such an output.
    void bindCamera();

protected:
    void Start() override;
};

}  // namespace kez

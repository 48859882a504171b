/*
 * Hands the scene camera's animator to the cutscene track meant for it. Start does so if a camera
 * is already assigned; otherwise bindCamera has to be called once sceneCamera is set.
 */
#include "rendering/scene/TimelineCameraSetter.h"

#include "platform/anim/Animator.h"

namespace kez {

void TimelineCameraSetter::Start() {
    if (sceneCamera) bindCamera();
}

void TimelineCameraSetter::bindCamera() {
    engine::GameObject* camera = sceneCamera.get();
    if (!camera) return;
    // Looked up on each call, so a director assigned beforehand is replaced.
    director = gameObject()->GetComponent<engine::PlayableDirector>();
    engine::PlayableDirector* d = director.get();
    if (!d) return;
    for (const engine::PlayableBinding& output : d->outputs()) {
        if (output.streamName != "camera") continue;
        auto* animator = camera->GetComponent<engine::Animator>();
        if (!animator) animator = camera->AddComponent<engine::Animator>();
        d->SetGenericBinding(output.sourceObject, animator);
        return;
    }
}

}  // namespace kez

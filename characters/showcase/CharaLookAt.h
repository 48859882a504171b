#pragma once

#include "platform/math/Quaternion.h"
#include "platform/math/Vector3.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"
#include "platform/scene/Transform.h"

namespace engine {
class Camera;
}

namespace kez {

// On the camera of a showcase: turns the character's head toward this camera
// while the body faces roughly toward it, and blends the head back to the
// animated pose when it turns away. Runs late in the frame, after animation.
// All angles are in degrees. Without a camera on its object, a head bone or a
// root node, or with the camera at the head, the head is left to the
// animation.
class CharaLookAt : public engine::Behaviour {
public:
    ENGINE_COMPONENT(CharaLookAt)

    engine::Ref<engine::Transform> targetBone;  // the head
    engine::Ref<engine::Transform> leftEye;
    engine::Ref<engine::Transform> rightEye;
    engine::Ref<engine::Transform> rootNode;
    float headStart = 0;
    float headThreshold = 0;
    // The bones use a modelling package's axes: the direction to the camera
    // is remapped to (-d.z, -d.x, d.y).
    bool is3DSMAX = false;
    // False: the eyes and the head keep the identity local rotation.
    bool hasAnime = true;
    // Only y is used: a yaw offset of the body.
    engine::Vector3 offset;

    // The head state.
    engine::Quaternion headLastAngle;
    bool headCorrecting = false;
    bool headForward = true;
    int lastState = 0;  // the case of the previous step: kInCone or kOutOfCone
    float headTimeCount = 0;
    float headSpeed = 0.2f;

    // Eye settings the templates carry; no step reads them.
    engine::Ref<engine::Transform> eyeTarget;
    float eyeThreshold = 0;
    engine::Vector3 eyeOffset;
    float eyeSpeed = 0.2f;

    static constexpr int kInCone = 1;
    static constexpr int kOutOfCone = 2;

protected:
    void Update() override;
    void LateUpdate() override;

private:
    void Blend(engine::Transform& head);
    engine::Ref<engine::Camera> camera_;
};

}  // namespace kez

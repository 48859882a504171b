/*
 * Adjusts the head after the animation has posed it, choosing by the body's yaw. Near yaw 0 the
 * animated head is kept, further out within the cone it is turned toward the camera, and beyond
 * the cone it returns to the animated pose. Changes between these cases are smoothed by Blend,
 * which works from the rotation kept in `headLastAngle` and the growing `headTimeCount`.
 */
#include "characters/showcase/CharaLookAt.h"

#include <cmath>

#include "platform/loop/Time.h"
#include "platform/render/Camera.h"
#include "platform/scene/GameObject.h"

namespace kez {
namespace {

using engine::Quaternion;
using engine::Vector3;

float Yaw(Quaternion q) { return q.eulerAngles().y; }

}  // namespace

void CharaLookAt::Update() {
    if (hasAnime) return;
    // Resetting the bones each frame gives LateUpdate the same starting pose, so its turns do not
    // add up.
    for (engine::Transform* bone : {leftEye.get(), rightEye.get(), targetBone.get()})
        if (bone) bone->SetLocalRotation(Quaternion::identity());
}

void CharaLookAt::Blend(engine::Transform& head) {
    // With `headTimeCount` at 0 the head first holds its last rotation; the weight then grows by
    // frame time times `headSpeed`, moving it toward the pose just set.
    headLastAngle = Quaternion::Slerp(headLastAngle, head.rotation(), headTimeCount);
    headTimeCount += engine::Time::deltaTime() * headSpeed;
    head.SetRotation(headLastAngle);
}

void CharaLookAt::LateUpdate() {
    if (!camera_) camera_ = GetComponent<engine::Camera>();
    engine::Camera* camera = camera_.get();
    engine::Transform* head = targetBone.get();
    engine::Transform* root = rootNode.get();
    if (!camera || !head || !root || !camera->transform()) return;

    Vector3 d = camera->transform()->position() - head->position();
    if (d.sqrMagnitude() < 1e-10f) return;  // no direction to look along
    if (is3DSMAX) d = Vector3(-d.z, -d.x, d.y);
    const float D = Yaw(Quaternion::LookRotation(d));

    const float E = root->localEulerAngles().y + offset.y;
    // F is 180 when the body's yaw is 0 or 360 and falls as it turns away: yaw 350 gives 170, yaw
    // 320 gives 140.
    const float F = std::fabs(E - 180);
    // A running correction skips this exit so that its blend can finish.
    if (F > 180 - headStart && !headCorrecting) {
        headLastAngle = head->rotation();
        headForward = true;
        return;
    }
    // With `headStart` 20, a body yaw of 320 gives D - 20 - 40 / 5 = D - 28, and a yaw of 40 gives
    // D + 28.
    const float target =
        (E > 180 ? D - headStart : D + headStart) + (180 - std::fabs(180 - E)) / (E > 180 ? -5.0f : 5.0f);
    const bool near = std::fabs(Yaw(headLastAngle) - Yaw(head->rotation())) <= 1;
    const bool inCone = F > 180 - headThreshold;
    if (!near && !headForward && inCone) headCorrecting = false;

    if (inCone) {
        if (lastState != kInCone) headTimeCount = 0;
        lastState = kInCone;
        if (F < 180 - headStart) {
            const Vector3 own = head->eulerAngles();
            // Only the yaw is replaced; pitch and roll stay as animated.
            head->SetEulerAngles(Vector3(own.x, target - 0.5f * offset.y, own.z));
        }
        if (std::fabs(Yaw(headLastAngle) - Yaw(head->rotation())) <= 1 || (headForward && !headCorrecting)) {
            headForward = true;
            headCorrecting = false;
            headTimeCount = 0;
        } else {
            headCorrecting = true;
            Blend(*head);
        }
    } else {
        if (lastState != kOutOfCone) headTimeCount = 0;
        lastState = kOutOfCone;
        if (near) {
            headCorrecting = false;
            headTimeCount = 0;
            headForward = false;
        } else {
            headCorrecting = true;
            Blend(*head);
        }
    }
    // The next frame compares with this rotation and blends from it.
    headLastAngle = head->rotation();
}

}  // namespace kez

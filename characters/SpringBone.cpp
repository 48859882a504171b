/*
 * Swings a bone by moving an imagined tip under stiffness, drag and an outside force, then turning
 * the bone to point at it. Awake stores the rest rotation and Start the bone's length, and
 * UpdateSpring does nothing until Start has found a child. The last two tip positions carry the
 * motion from one update to the next.
 */
#include "characters/SpringBone.h"

#include "characters/SpringManager.h"
#include "platform/log/Debug.h"
#include "platform/loop/Time.h"
#include "platform/scene/GameObject.h"

namespace kez {

using engine::Quaternion;
using engine::Transform;
using engine::Vector3;

SpringManager* SpringBone::GetParentSpringManager(Transform* t) {
    for (; t; t = t->parent())
        if (auto* m = t->gameObject()->GetComponent<SpringManager>()) return m;
    return nullptr;
}

void SpringBone::Awake() {
    Transform* t = transform();
    trs = t;
    dummy = preDummy = t->rotation();
    localRotation = t->localRotation();
    managerRef = GetParentSpringManager(t);
}

void SpringBone::Start() {
    const Transform* tip = child.get();
    if (!tip) {
        engine::Debug::LogWarning("SpringBone \"" + name() + "\" has no child and is not simulated");
        return;
    }
    springLength = Vector3::Distance(transform()->position(), tip->position());
    currTipPos = prevTipPos = tip->position();
    started_ = true;
}

Vector3 SpringBone::OnSpring(Vector3 p, Vector3 bonePosition, Vector3 axis) const {
    Vector3 d = (p - bonePosition).normalized();
    // A tip on top of the bone has no direction, so the bone's axis stands in.
    if (d.sqrMagnitude() == 0) d = axis.normalized();
    return bonePosition + d * springLength;
}

void SpringBone::UpdateSpring(const SpringManager* updating) {
    if (!started_ || !child) return;
    Transform* bone = transform();
    dummy = bone->rotation();
    org = bone;
    // Starts from the rest pose, so that last update's swing is not added to again.
    if (awake) bone->SetLocalRotation(localRotation);

    const Quaternion rest = bone->rotation();
    const Vector3 position = bone->position();
    const Vector3 axis = rest * boneAxis;
    // Drag works against the last movement: with dragForce 0.4, a tip that moved 1 unit carries on
    // by 0.6.
    const Vector3 f = rest * (boneAxis * stiffnessForce) + (prevTipPos - currTipPos) * dragForce + springForce;
    const Vector3 remembered = currTipPos;
    currTipPos = OnSpring(currTipPos + (currTipPos - prevTipPos) + f, position, axis);
    for (const auto& ref : colliders) {
        const SpringCollider* c = ref.get();
        if (!c) continue;
        const Vector3 centre = c->transform()->position();
        const float reach = radius + c->radius;
        const Vector3 d = currTipPos - centre;
        if (d.magnitude() > reach) continue;
        // A tip at the very centre leaves along the bone.
        Vector3 out = d.normalized();
        if (out.sqrMagnitude() == 0) out = axis.normalized();
        // Pushing the tip out changes its distance from the bone, so the length is restored before
        // the next collider is tested.
        currTipPos = OnSpring(centre + out * reach, position, axis);
    }
    prevTipPos = remembered;

    const Quaternion aimed = Quaternion::FromToRotation(axis, currTipPos - position) * rest;
    // A change of awake restarts a one-second blend. Time is added after use, so the first blended
    // update has weight 0 and continues from the old rotation without a jump.
    const bool blending = awake == preAwake ? reviseTime < 1 : (reviseTime = 0, true);
    const float dt = engine::Time::deltaTime();
    Quaternion written;
    if (awake) {
        const SpringManager* m = managerRef ? managerRef.get() : updating;
        const Quaternion target = Quaternion::Lerp(rest, aimed, m ? m->dynamicRatio : 1.0f);
        written = blending ? Quaternion::Lerp(dummy, target, reviseTime) : target;
    } else {
        written = blending ? Quaternion::Lerp(preDummy, dummy, reviseTime) : dummy;
    }
    if (blending) reviseTime += dt;
    bone->SetRotation(written);
    preAwake = awake;
    preDummy = bone->rotation();
}

}  // namespace kez

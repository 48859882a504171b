/*
 * Simulates one bone's position and writes it back by turning the parent bone. Prepare records the
 * rest pose that later steps measure against, so it has to run first. In a step, forces build up
 * in `force`, Verlet turns them into a new m_currPos, colliders push that position out, and
 * RotateParent aims the parent at it. OnSpring ties these together by restoring the rest distance
 * after a move. The positions are in world space, while the rest direction and normal are kept in
 * bone frames.
 */
#include "characters/cloth/ClothParticle.h"

#include "platform/math/Mathf.h"

namespace kez::SimpleCloth {

using engine::Quaternion;
using engine::Transform;
using engine::Vector3;

void ClothParticle::Prepare() {
    Transform* bone = transform();
    trs = bone;
    const Vector3 position = bone->position();
    if (Transform* root = rotateRoot.get(); root && blendAnimation) {
        currRootRotate = prevRootRotate = root->rotation();
        prevAnimationPosition = position;
        animationStart = true;
        animeTrs = Vector3::zero();
        rootRotationSet_ = true;
    }
    if (Transform* p = parent.get()) {
        localRotation = p->localRotation();
        const Vector3 fromParent = position - p->position();
        springLength = fromParent.magnitude();
        // Kept in the parent's frame so that the parent's rotation times springDirection gives the
        // rest direction however the parent has turned. A bone 2 below an unrotated parent stores
        // length 2 and direction (0, -1, 0).
        springDirection = Quaternion::Inverse(p->rotation()) * fromParent.normalized();
    }
    // Equal current and previous positions mean the first Verlet step starts with no velocity.
    m_currPos = m_prevPos = tempSave = orgPos = position;
    neighborsDistance.assign(neighbors.size(), 0.0f);
    for (size_t i = 0; i < neighbors.size(); ++i)
        if (Transform* n = neighbors[i].get()) neighborsDistance[i] = Vector3::Distance(position, n->position());
    StoreNormal();
}

bool ClothParticle::NormalEdge(Vector3 bonePosition, Vector3& edge) const {
    const Transform* first = nullptr;
    for (const auto& ref : neighbors) {
        const Transform* n = ref.get();
        if (!n) continue;
        if (first) {
            // Points from the second live neighbour to the first: neighbours at x = 1 and x = -1
            // give (2, 0, 0). StoreNormal and CorrectParentRotation both build their normals from
            // this edge, so its sign has to stay the same for both.
            edge = first->position() - n->position();
            return true;
        }
        first = n;
    }
    if (!first) return false;
    edge = bonePosition - first->position();
    return true;
}

void ClothParticle::StoreNormal() {
    const Transform* p = parent.get();
    const Transform* bone = transform();
    Vector3 edge;
    if (!p || !NormalEdge(bone->position(), edge)) return;
    const Vector3 n = Vector3::Cross(bone->position() - p->position(), edge);
    normal = (Quaternion::Inverse(bone->rotation()) * n).normalized();
}

void ClothParticle::SeparateAnimation() {
    Transform* root = rotateRoot.get();
    if (!root || !blendAnimation) return;
    const Transform* bone = transform();
    const Quaternion rootLocal = root->localRotation();
    currRootRotate = root->rotation();
    // Given the root only by its manager: it starts from the root as it is now.
    if (!rootRotationSet_) {
        prevRootRotate = currRootRotate;
        rootRotationSet_ = true;
    }
    // Holding the root at last frame's rotation takes its turn out of the measured motion. If the
    // root's turn is the only change in the pose, animeTrs is zero.
    root->SetRotation(prevRootRotate);
    if (animationStart) {
        prevAnimationPosition = bone->position();
        animationStart = false;
    }
    animeTrs = bone->position() - prevAnimationPosition;
    root->SetLocalRotation(rootLocal);
    prevRootRotate = currRootRotate;
    // Read after the root is restored, so the next call compares against the pose under the
    // rotation just saved in prevRootRotate.
    prevAnimationPosition = bone->position();
}

// Takes the animated pose as the neighbours' new rest distances, so animation itself does not
// count as stretch. The distance to the parent, springLength, keeps its value from Prepare.
void ClothParticle::UpdateSpringLength() {
    if (!blendAnimation || neighbors.empty()) return;
    const Vector3 position = transform()->position();
    for (size_t i = 0; i < neighbors.size() && i < neighborsDistance.size(); ++i)
        if (const Transform* n = neighbors[i].get()) neighborsDistance[i] = Vector3::Distance(position, n->position());
    StoreNormal();
}

void ClothParticle::NeighborConstraint() {
    if (neighbors.empty()) return;
    const Vector3 position = transform()->position();
    for (size_t i = 0; i < neighbors.size() && i < neighborsDistance.size(); ++i) {
        const Transform* n = neighbors[i].get();
        if (!n) continue;
        const Vector3 d = n->position() - position;
        const float stretch = d.magnitude() - neighborsDistance[i];
        // d is not normalized, so the pull grows with distance as well as stretch: rest distance
        // 1, actual distance 2 and elasticForce 1 add 0.02 towards the neighbour. A negative
        // stretch pushes away.
        force += d * (elasticForce * stretch / 100);
    }
}

void ClothParticle::ParentConstraint() {
    Transform* p = parent.get();
    if (!p) {
        // Without a parent the bone itself is the rest position.
        orgPos = transform()->position();
        return;
    }
    if (blendAnimation) {
        // Moving both positions by the same amount carries the particle along with the animation
        // without adding velocity to this step.
        m_currPos += animeTrs;
        m_prevPos += animeTrs;
    } else {
        // Undoes the turn RotateParent left last frame; it has to happen before the rotation is
        // read below, or the rest position would drift with the simulation.
        p->SetLocalRotation(localRotation);
    }
    const Quaternion pr = p->rotation();
    orgPos = pr * (springDirection * springLength) + p->position();
    force += pr * (springDirection * stiffnessForce * transform()->lossyScale().x);
    force += (orgPos - m_currPos) * localElasticForce;
}

// Only the direction of p counts: with the parent at the origin and springLength 2, (3, 0, 4)
// becomes (1.2, 0, 1.6).
Vector3 ClothParticle::OnSpring(Vector3 p, const Transform& parentTransform) const {
    const Vector3 origin = parentTransform.position();
    Vector3 direction = (p - origin).normalized();
    // On the parent itself: back along the rest direction.
    if (direction.sqrMagnitude() == 0) direction = parentTransform.rotation() * springDirection;
    return origin + direction * springLength;
}

void ClothParticle::Verlet() {
    const Vector3 c = m_currPos + (m_currPos - m_prevPos) + force;
    // Scales the offset from the rest position: 0 pins the particle to orgPos, 1 leaves the move
    // whole, and 0.5 turns an offset of 4 into 2. The clamp also covers particles with their own
    // settings, which the manager does not clamp.
    m_currPos = orgPos + (c - orgPos) * engine::Mathf::Clamp01(dynamicRatio);
    if (const Transform* p = parent.get()) m_currPos = OnSpring(m_currPos, *p);
}

void ClothParticle::CollideConstraint() {
    if (colliders.empty()) return;
    const float r = realRadius();
    const Transform* p = parent.get();
    for (const auto& ref : colliders) {
        ClothCollider* c = ref.get();
        if (!c) continue;
        m_currPos = c->CollideConstraint(m_currPos, r);
        // Restored after each collider, so the next one tests a position the bone can actually
        // reach.
        if (p) m_currPos = OnSpring(m_currPos, *p);
    }
}

void ClothParticle::RotateParent() {
    // Also without a parent, so that a free particle's velocity stays one
    // frame's motion.
    m_prevPos = tempSave;
    Transform* p = parent.get();
    if (!p) return;
    const Quaternion pr = p->rotation();
    const Vector3 rest = pr * springDirection;
    // Turning an ancestor may have moved the parent since m_currPos was last set, so the distance
    // is restored from where the parent is now.
    m_currPos = OnSpring(m_currPos, *p);
    p->SetRotation(Quaternion::FromToRotation(rest, m_currPos - p->position()) * pr);
}

void ClothParticle::CorrectParentRotation() {
    Transform* p = parent.get();
    Vector3 edge;
    if (!p || !NormalEdge(m_currPos, edge)) return;
    const Transform* bone = transform();
    const Vector3 origin = p->position();
    const Vector3 a = m_currPos - origin;
    const float aa = a.sqrMagnitude();
    if (aa == 0) return;
    Vector3 n = Vector3::Cross(a, edge);
    Vector3 r = bone->rotation() * normal;
    // With the parts along a removed from both normals, turning one onto the other twists the
    // parent about the bone's direction.
    n -= a * (Vector3::Dot(n, a) / aa);
    r -= a * (Vector3::Dot(r, a) / aa);
    p->SetRotation(Quaternion::FromToRotation(r, n) * p->rotation());
    // The bone's position is read again because the turn above may have moved it; this second turn
    // brings it back onto the direction of m_currPos.
    p->SetRotation(Quaternion::FromToRotation(bone->position() - origin, a) * p->rotation());
}

void ClothParticle::SpringCollideConstraint(Vector3 fallbackPosition) {
    m_currPos = fallbackPosition;
    if (const Transform* p = parent.get()) m_currPos = OnSpring(m_currPos, *p);
}

}  // namespace kez::SimpleCloth

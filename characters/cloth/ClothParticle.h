#pragma once

#include <vector>

#include "characters/cloth/ClothCollider.h"
#include "platform/math/Quaternion.h"
#include "platform/math/Vector3.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"
#include "platform/scene/Transform.h"

namespace kez::SimpleCloth {

// A simulated cloth bone. It keeps a Verlet state for its bone's position,
// which hangs from `parent` at the rest distance, and at the end of each step
// turns the parent so that the bone lands on the simulated position. Its
// manager calls the steps; it has no callbacks of its own.
class ClothParticle : public engine::Behaviour {
public:
    ENGINE_COMPONENT(ClothParticle)

    // Set with the template (root, blend flag and colliders are the
    // manager's unless usingEachSettings).
    engine::Ref<engine::Transform> rotateRoot;
    bool blendAnimation = false;
    float radius = 1;
    engine::Ref<engine::Transform> parent;
    std::vector<engine::Ref<engine::Transform>> neighbors;
    bool usingEachSettings = false;
    std::vector<engine::Ref<ClothCollider>> colliders;
    float dynamicRatio = 1;
    float stiffnessForce = 0.1f;
    float dragForce = 1;
    float elasticForce = 1;
    float localElasticForce = 0.1f;

    // State.
    engine::Quaternion currRootRotate, prevRootRotate;
    engine::Vector3 prevAnimationPosition;
    bool animationStart = true;
    engine::Vector3 animeTrs;
    engine::Vector3 force;
    engine::Quaternion localRotation;  // the parent's rest local rotation
    engine::Ref<engine::Transform> trs;
    float springLength = 0;
    engine::Vector3 springDirection;  // in the parent's frame
    engine::Vector3 m_currPos, m_prevPos;
    engine::Vector3 orgPos;
    engine::Vector3 tempSave;
    std::vector<float> neighborsDistance;
    engine::Vector3 normal;  // in the bone's own frame

    engine::Vector3 currPos() const { return m_currPos; }
    void SetCurrPos(engine::Vector3 p) { m_currPos = p; }
    engine::Vector3 prevPos() const { return m_prevPos; }
    void SetPrevPos(engine::Vector3 p) { m_prevPos = p; }
    float realRadius() const { return radius * transform()->lossyScale().x; }

    void Prepare();
    void SeparateAnimation();
    void UpdateSpringLength();
    void PreviousTempSave() { tempSave = m_currPos; }
    void ClearForce() { force = engine::Vector3::zero(); }
    void NeighborConstraint();
    void ParentConstraint();
    void DragConstraint() { force += (m_prevPos - m_currPos) * dragForce; }
    void Verlet();
    void CollideConstraint();
    void RotateParent();
    void CorrectParentRotation();
    void SpringCollideConstraint(engine::Vector3 fallbackPosition);

private:
    // The vector that, crossed with (bone − parent), gives the normal:
    // towards the one neighbour, or from the first neighbour to the second.
    // False without a neighbour.
    bool NormalEdge(engine::Vector3 bonePosition, engine::Vector3& edge) const;
    void StoreNormal();
    // p put back on the sphere of springLength around the parent.
    engine::Vector3 OnSpring(engine::Vector3 p, const engine::Transform& parentTransform) const;

    bool rootRotationSet_ = false;
};

}  // namespace kez::SimpleCloth

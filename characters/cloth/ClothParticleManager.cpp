/*
 * Prepares a list of particles once, then moves them through fixed phases each frame. Animation is
 * measured for the whole list before the solver turns a bone, because those turns would otherwise
 * be mistaken for animation. Each particle then completes its own solver steps before the next
 * begins, so later particles see bones already turned by earlier ones. Springs change particle
 * positions but not bones, which is why a second RotateParent pass follows them. References that
 * have died are skipped throughout.
 */
#include "characters/cloth/ClothParticleManager.h"

#include "platform/math/Mathf.h"
#include "platform/scene/GameObject.h"

namespace kez::SimpleCloth {

using engine::Ref;
using engine::Transform;
using engine::Vector3;

namespace {

// Two keys of value 1 make a curve that leaves the parameter it multiplies unchanged along the
// whole chain.
engine::AnimationCurve ConstantOne() { return engine::AnimationCurve({{0.0f, 1.0f}, {1.0f, 1.0f}}); }

// Runs f on every particle that is still alive.
template <class F>
void ForEachParticle(const std::vector<Ref<ClothParticle>>& particles, F&& f) {
    // The list is walked in place, so f must not add or remove particles.
    for (const auto& ref : particles)
        if (ClothParticle* p = ref.get()) f(*p);
}

}  // namespace

ClothParticleManager::ClothSpring::ClothSpring(Ref<ClothParticle> a, Ref<ClothParticle> b)
    : particleA(std::move(a)), particleB(std::move(b)) {}

ClothParticleManager::ClothSpring::ClothSpring(Ref<ClothParticle> a, Ref<ClothParticle> b, Vector3 normalCorrection)
    : particleA(std::move(a)), particleB(std::move(b)) {
    // The side is chosen once, from the bones' pose at construction, and then kept. A raw normal
    // of (0, -1, 0) against a correction of (0, 1, 0) gives -1, so it is flipped; a zero normal is
    // not.
    inverseNormal = Vector3::Dot(RawNormal(), normalCorrection) < 0;
}

Vector3 ClothParticleManager::ClothSpring::RawNormal() const {
    const ClothParticle* a = particleA.get();
    const ClothParticle* b = particleB.get();
    const Transform* parentA = a ? a->parent.get() : nullptr;
    if (!b || !parentA) return Vector3::zero();
    const Vector3 pb = b->transform()->position();
    // A at the origin, B at (1, 0, 0) and A's parent at (0, 1, 0) give (0, 0, 1). Only A's parent
    // is used, so swapping the ends can change the result.
    return Vector3::Cross(pb - a->transform()->position(), parentA->position() - pb).normalized();
}

Vector3 ClothParticleManager::ClothSpring::GetNormal() const {
    const Vector3 n = RawNormal();
    return inverseNormal ? -n : n;
}

bool ClothParticleManager::ClothSpring::IsSame(const ClothSpring& x, const ClothSpring& y) {
    // Compares the particle references alone; inverseNormal plays no part.
    return (x.particleA == y.particleA && x.particleB == y.particleB) ||
           (x.particleA == y.particleB && x.particleB == y.particleA);
}

ClothParticleManager::ClothParticleManager()
    : dynamicRatioCurve(ConstantOne()),
      stiffnessCurve(ConstantOne()),
      dragCurve(ConstantOne()),
      elasticCurve(ConstantOne()),
      localElasticCurve(ConstantOne()) {}

float ClothParticleManager::GetCurveValue(const engine::AnimationCurve& curve, float p) {
    // Scaled by the curve's own key times, so it need not span 0 to 1: keys at 2 and 6 with p =
    // 0.25 are read at time 3.
    const float t0 = curve.firstTime(), t1 = curve.lastTime();
    return curve.Evaluate(t0 + (t1 - t0) * p);
}

void ClothParticleManager::UpdateParameters() {
    ForEachParticle(clothParticles, [this](ClothParticle& particle) {
        if (!particle.usingEachSettings) {
            particle.colliders = colliders;
            particle.rotateRoot = rotateRoot;
            particle.blendAnimation = blendAnimation;
        }
        const Transform* parent = particle.parent.get();
        // Leaves the lambda for this particle only: the pass that starts at its chain's root sets
        // its force values.
        if (parent && parent->gameObject()->GetComponent<ClothParticle>()) return;
        // The root of a chain: spread the values over it and everything below.
        const std::vector<ClothParticle*> chain = particle.gameObject()->GetComponentsInChildren<ClothParticle>();
        const float n = static_cast<float>(chain.size());
        for (size_t j = 0; j < chain.size(); ++j) {
            ClothParticle& c = *chain[j];
            if (c.usingEachSettings) continue;
            // The last particle stays short of 1: a chain of four gets 0, 0.25, 0.5 and 0.75.
            // Particles with their own settings still take up a place in the count.
            const float p = static_cast<float>(j) / n;
            c.dynamicRatio = engine::Mathf::Clamp01(GetCurveValue(dynamicRatioCurve, p) * dynamicRatio);
            c.stiffnessForce = GetCurveValue(stiffnessCurve, p) * stiffnessForce;
            c.dragForce = GetCurveValue(dragCurve, p) * dragForce;
            c.elasticForce = GetCurveValue(elasticCurve, p) * elasticForce;
            c.localElasticForce = GetCurveValue(localElasticCurve, p) * localElasticForce;
        }
    });
}

void ClothParticleManager::Start() {
    ForEachParticle(clothParticles, [](ClothParticle& p) { p.Prepare(); });
    // Runs after Prepare, which therefore sees the root and blend flag stored on the particle
    // itself, not yet the manager's.
    UpdateParameters();
}

void ClothParticleManager::LateUpdate() {
    ForEachParticle(clothParticles, [](ClothParticle& p) { p.SeparateAnimation(); });
    // Has to come before the solver loop, while the bones still hold the animated pose.
    if (blendAnimation) ForEachParticle(clothParticles, [](ClothParticle& p) { p.UpdateSpringLength(); });
    // Colliders prepare their terms here, before the particle tests below read them.
    for (const auto& ref : colliders)
        if (ClothCollider* c = ref.get()) c->IndepedentBoneCollideCalculation();
    // The order matters: the position is saved before it moves, forces are cleared and gathered
    // before Verlet uses them, and RotateParent comes last because it overwrites the previous
    // position that drag and Verlet need.
    ForEachParticle(clothParticles, [](ClothParticle& p) {
        p.PreviousTempSave();
        p.ClearForce();
        p.NeighborConstraint();
        p.ParentConstraint();
        p.DragConstraint();
        p.Verlet();
        p.CollideConstraint();
        p.RotateParent();
    });
    if (!clothSprings.empty()) {
        // Has to follow the bone preparation above, since a collider may copy its edge terms from
        // those results.
        for (const auto& ref : colliders)
            if (ClothCollider* c = ref.get()) c->IndepedentSpringCollideCalculation();
        for (const ClothSpring& spring : clothSprings) {
            ClothParticle* a = spring.particleA.get();
            ClothParticle* b = spring.particleB.get();
            if (!a || !b) continue;
            // The bones do not move in this pass, so neither does the normal.
            const Vector3 normal = spring.GetNormal();
            for (const auto& ref : colliders) {
                ClothCollider* c = ref.get();
                if (!c) continue;
                // Positions are read afresh for each collider, so a push from one collider or
                // spring carries into the next test.
                const ClothEdgeFallback f =
                    c->CollideConstraint(a->currPos(), b->currPos(), a->prevPos(), b->prevPos(), normal);
                a->SpringCollideConstraint(f.fallbackPositionA);
                b->SpringCollideConstraint(f.fallbackPositionB);
            }
        }
    }
    // Repeating this is harmless to velocity, since tempSave still holds the position from the
    // start of the frame.
    ForEachParticle(clothParticles, [](ClothParticle& p) { p.RotateParent(); });
    if (rotationCorrection) ForEachParticle(clothParticles, [](ClothParticle& p) { p.CorrectParentRotation(); });
}

}  // namespace kez::SimpleCloth

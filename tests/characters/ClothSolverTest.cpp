/*
 * Runs the cloth particle solver through whole frames and holds it against RefCloth, the same
 * steps written in double. Both work on one RefPose: the solver on its transforms, the reference
 * on its double values. Each frame the test moves the root bones, steps the player loop, runs
 * RefCloth::Frame and compares positions and rotations. Other tests cover how the manager's
 * settings and colliders reach the particles, a chain held at rest, independence from frame time,
 * destroyed or zero-sized parts, and spring normals. The reference must be prepared in the rest
 * pose and keep particles in the manager's order, since results depend on that order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "characters/cloth/ClothCapsuleCollider.h"
#include "characters/cloth/ClothParticle.h"
#include "characters/cloth/ClothParticleManager.h"
#include "characters/cloth/ClothRoundConeCollider.h"
#include "characters/cloth/ClothSphereCollider.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "tests/characters/ReferencePose.h"

namespace kez::SimpleCloth {
namespace {

using engine::Ref;
using engine::Vector3;
using testref::Cross;
using testref::D3;
using testref::Dot;
using testref::DQ;
using testref::FromTo;
using testref::Inverse;
using testref::Len;
using testref::RefPose;
using testref::Unit;

// Counts what the solver asks of it; no contact.
class CountingCollider : public ClothCollider {
public:
    ENGINE_COMPONENT(CountingCollider)
    using ClothCollider::CollideConstraint;
    // Running totals that are never reset, so the checks compare counts over all the steps so far.
    int bonePreparations = 0, springPreparations = 0, particleTests = 0, edgeTests = 0;
    void IndepedentBoneCollideCalculation() override { ++bonePreparations; }
    void IndepedentSpringCollideCalculation() override { ++springPreparations; }
    Vector3 CollideConstraint(Vector3 p, float) override {
        ++particleTests;
        return p;
    }
    // The variant with previous positions is the one the solver calls for springs.
    ClothEdgeFallback CollideConstraint(Vector3 a, Vector3 b, Vector3, Vector3, Vector3) override {
        ++edgeTests;
        return {a, b};
    }
};

// The solver's pipeline in double over plain arrays, for one capsule.
struct RefCloth {
    // Bones are given as indices into the pose, -1 for none. The parent bone is what the particle
    // turns; its own bone just follows.
    struct Particle {
        int bone = -1, parent = -1;
        std::vector<int> neighbors;
        double radius = 1;
        double dynamicRatio = 1, stiffness = 0.1, drag = 1, elastic = 1, localElastic = 0.1;
        int root = -1;
        bool blend = false;
        DQ prevRoot;
        // temp holds curr as it was at the start of the frame and becomes prev once the particle
        // has moved. org is the rest place under the parent's present rotation.
        D3 prevAnimation, animeTrs, force, springDirection, curr, prev, org, temp, normal;
        bool animationStart = true;
        DQ localRotation;
        double springLength = 0;
        // Runs parallel to neighbors: entry i is the rest distance to neighbour i.
        std::vector<double> neighborDistance;
    };
    // Radius, height and offset are in the bone's own scale. The centres and u2d, which leads from
    // up to down, are world values that Frame refreshes.
    struct Capsule {
        int bone = -1;
        double radius = 0.5, height = 1.5;
        DQ rotation;
        D3 offset;
        D3 up, down, u2d;
    };
    // a and b index the particle list, not the bones.
    struct Spring {
        int a, b;
        bool inverse;
    };

    RefPose& pose;
    std::vector<Particle> ps;
    Capsule capsule;
    std::vector<Spring> springs;
    bool managerBlend = false, rotationCorrection = false;
    // Mutable because the const collision methods count their contacts; the test uses them to
    // prove that the cloth touched the capsule.
    mutable int particlePushes = 0, edgePushes = 0;

    D3 Pos(int bone) const { return pose.Position(bone); }
    // Keeps the direction from the parent to v but sets the length to springLength, so a bone
    // never stretches.
    D3 OnSpring(const Particle& p, D3 v) const { return Pos(p.parent) + Unit(v - Pos(p.parent)) * p.springLength; }
    // With two or more neighbours the first two define the edge and bonePosition is not used; with
    // one, the edge runs from it to the bone. Callers must rule out an empty list.
    D3 Edge(const Particle& p, D3 bonePosition) const {
        return p.neighbors.size() >= 2 ? Pos(p.neighbors[0]) - Pos(p.neighbors[1]) : bonePosition - Pos(p.neighbors[0]);
    }
    // Stores the normal in the bone's own space, so that turning it by the bone's later rotation
    // tells how far the bone has twisted.
    void StoreNormal(Particle& p) {
        D3 n = Cross(Pos(p.bone) - Pos(p.parent), Edge(p, Pos(p.bone)));
        p.normal = Unit(Inverse(pose.Rotation(p.bone)) * n);
    }

    // Records the rest state and must run while the bones are still in the rest pose. Setting
    // curr, prev and temp alike starts the particle without speed.
    void Prepare(Particle& p) {
        if (p.root >= 0 && p.blend) {
            p.prevRoot = pose.Rotation(p.root);
            p.prevAnimation = Pos(p.bone);
        }
        p.localRotation = pose.N(p.parent).lr;
        p.springLength = Len(Pos(p.bone) - Pos(p.parent));
        // Kept in the parent's space, so the rest direction turns along with the parent.
        p.springDirection = Inverse(pose.Rotation(p.parent)) * Unit(Pos(p.bone) - Pos(p.parent));
        p.curr = p.prev = p.temp = Pos(p.bone);
        p.neighborDistance.clear();
        for (int n : p.neighbors) p.neighborDistance.push_back(Len(Pos(p.bone) - Pos(n)));
        if (!p.neighbors.empty()) StoreNormal(p);
    }

    // Finds how far animation moved the bone since the last frame, apart from the root's turning.
    // The root is put back to its previous rotation for the measurement and then restored, so the
    // root's shift counts as animation but its rotation is left to the simulation.
    void SeparateAnimation(Particle& p) {
        if (p.root < 0 || !p.blend) return;
        const DQ local = pose.N(p.root).lr, curr = pose.Rotation(p.root);
        pose.SetRotation(p.root, p.prevRoot);
        // On the first frame the start is replaced by the present position, so animeTrs comes out
        // as 0.
        if (p.animationStart) {
            p.prevAnimation = Pos(p.bone);
            p.animationStart = false;
        }
        p.animeTrs = Pos(p.bone) - p.prevAnimation;
        // Must happen before prevAnimation is stored below, which has to match the root's present
        // rotation; it also leaves the root right for the next particle.
        pose.SetLocalRotation(p.root, local);
        p.prevRoot = curr;
        p.prevAnimation = Pos(p.bone);
    }

    // Takes the nearest point on the axis from the projection g: the up centre before the start,
    // the down centre past the end. A point nearer to it than reach moves straight away from it
    // until it is exactly at reach.
    D3 CapsuleParticle(D3 v, double r) const {  // counts its contacts
        const Capsule& c = capsule;
        D3 n = Unit(c.u2d);
        double g = Dot(v - c.up, n);
        D3 q = g < 0 ? c.up : (g > Len(c.u2d) ? c.down : c.up + n * g);
        D3 d = v - q;
        double reach = c.radius * pose.Scale(c.bone) + r;
        if (Len(d) >= reach) return v;
        ++particlePushes;
        return v + Unit(d) * (reach - Len(d));
    }

    // Half the axis is the scaled height / 2 - radius, so 1.2 and 0.1 give 0.5. The offset is
    // scaled and turned with the bone but not by the capsule's own rotation.
    void CapsuleCenters(D3& up, D3& down) const {
        const Capsule& c = capsule;
        double s = pose.Scale(c.bone), h = c.height * s / 2 - c.radius * s;
        up = Pos(c.bone) + pose.Rotation(c.bone) * (c.rotation * D3(0, h, 0) + c.offset * s);
        down = Pos(c.bone) + pose.Rotation(c.bone) * (c.rotation * D3(0, -h, 0) + c.offset * s);
    }

    void CapsuleEdge(D3& a, D3& b, D3 normal) const {
        D3 u, d;
        CapsuleCenters(u, d);
        // The cross products give the nearest points of the two infinite lines; s on the edge and
        // t on the axis are then clamped separately to the segments.
        D3 e = b - a, c1 = Cross(u - a, capsule.u2d), c2 = Cross(u - a, e), c3 = Cross(e, capsule.u2d);
        double cc = Dot(c3, c3);
        double s = testref::Clamp01(Dot(c1, c3) / cc), t = testref::Clamp01(Dot(c2, c3) / cc);
        D3 dir = (a + e * s) - (u + (d - u) * t);
        double dist = Len(dir), r = capsule.radius * pose.Scale(capsule.bone);
        dir = Unit(dir);
        if (dist >= r) return;
        ++edgePushes;
        // dir leads from the axis to the edge. If it goes against the normal, the edge has slipped
        // through and is pushed back across the axis. With r = 0.1 and dist = 0.03 that is 0.13
        // across, or 0.07 outwards on the right side.
        D3 push = Dot(dir, normal) < 0 ? -dir * (dist + r) : dir * (r - dist);
        // The end nearer the contact moves more, and dividing by k makes the contact point itself
        // move by exactly push.
        double wa = 1 - s, wb = s, k = wa * wa + wb * wb;
        a += push * (wa / k);
        b += push * (wb / k);
    }

    // Turns the parent by the shortest rotation from the rest direction to curr, which carries the
    // bone there. It runs twice a frame; temp does not change in between, so prev gets the same
    // value both times.
    void RotateParent(Particle& p) {
        p.prev = p.temp;
        const DQ pr = pose.Rotation(p.parent);
        D3 rest = pr * p.springDirection;
        p.curr = OnSpring(p, p.curr);
        pose.SetRotation(p.parent, FromTo(rest, p.curr - Pos(p.parent)) * pr);
    }

    // Twists the parent about the line to the bone until the stored normal faces the way the
    // neighbours now span. It comes after all particles are placed, because it reads the
    // neighbours' final positions.
    void CorrectParentRotation(Particle& p) {
        if (p.neighbors.empty()) return;
        D3 a = p.curr - Pos(p.parent);
        D3 n = Cross(a, Edge(p, p.curr));
        D3 r = pose.Rotation(p.bone) * p.normal;
        double aa = Dot(a, a);
        // Removing the parts along a leaves both vectors square to it, so the turn from r to n is
        // a pure twist about a.
        n -= a * (Dot(n, a) / aa);
        r -= a * (Dot(r, a) / aa);
        pose.SetRotation(p.parent, FromTo(r, n) * pose.Rotation(p.parent));
        // Points the bone along a again, should the twist have moved it off that line.
        pose.SetRotation(p.parent, FromTo(Pos(p.bone) - Pos(p.parent), a) * pose.Rotation(p.parent));
    }

    // One frame in the solver's order: separate the animation, refresh the rest data, place the
    // capsule, move the particles, push the springs, turn the parents, and last correct the twist.
    // Each stage reads bones that the stage before it left behind.
    void Frame() {
        for (Particle& p : ps) SeparateAnimation(p);
        if (managerBlend)
            for (Particle& p : ps) {
                // With blending, the rest distances and normals follow the animated pose, so they
                // are measured before the simulation turns a bone.
                if (!p.blend || p.neighbors.empty()) continue;
                for (size_t i = 0; i < p.neighbors.size(); ++i)
                    p.neighborDistance[i] = Len(Pos(p.bone) - Pos(p.neighbors[i]));
                StoreNormal(p);
            }
        CapsuleCenters(capsule.up, capsule.down);
        capsule.u2d = capsule.down - capsule.up;
        // Works down the list, where a parent's particle comes before its children's. Each
        // particle therefore starts from a parent that has already moved this frame.
        for (Particle& p : ps) {
            p.temp = p.curr;
            p.force = D3();
            for (size_t i = 0; i < p.neighbors.size(); ++i) {
                // A neighbour further off than its rest distance pulls and a nearer one pushes.
                // The pull grows with d itself, not with its unit vector.
                D3 d = Pos(p.neighbors[i]) - Pos(p.bone);
                p.force += d * (p.elastic * (Len(d) - p.neighborDistance[i]) / 100);
            }
            if (p.blend) {
                // Shifting curr and prev together follows the animation without adding to the
                // speed, which is their difference.
                p.curr += p.animeTrs;
                p.prev += p.animeTrs;
            } else {
                // Without blending, the parent goes back to its rest rotation first; otherwise
                // last frame's turn would be added to this one's.
                pose.SetLocalRotation(p.parent, p.localRotation);
            }
            const DQ pr = pose.Rotation(p.parent);
            p.org = pr * (p.springDirection * p.springLength) + Pos(p.parent);
            p.force += pr * (p.springDirection * (p.stiffness * pose.Scale(p.bone)));
            p.force += (p.org - p.curr) * p.localElastic;
            // Takes away part of the last step: a drag of 0.4 leaves 0.6 of it and a drag of 1
            // leaves none.
            p.force += (p.prev - p.curr) * p.drag;
            D3 c = p.curr + (p.curr - p.prev) + p.force;
            // A ratio of 0 gives the rest place and 1 the full motion; values beyond are clamped.
            p.curr = OnSpring(p, p.org + (c - p.org) * testref::Clamp01(p.dynamicRatio));
            // The push may change the distance to the parent, so the length is restored
            // afterwards. The length wins over full clearance.
            p.curr = OnSpring(p, CapsuleParticle(p.curr, p.radius * pose.Scale(p.bone)));
            // Done at once, so that the next particle down sees this bone in its new place.
            RotateParent(p);
        }
        for (const Spring& s : springs) {
            Particle &a = ps[size_t(s.a)], &b = ps[size_t(s.b)];
            D3 pb = Pos(b.bone);
            // Same formula as the solver's spring normal: (B - A) x (A's parent - B), flipped when
            // the spring was made to face the other way.
            D3 n = Unit(Cross(pb - Pos(a.bone), Pos(a.parent) - pb));
            if (s.inverse) n = -n;
            D3 fa = a.curr, fb = b.curr;
            CapsuleEdge(fa, fb, n);
            // Only curr changes here. The bones stay put until the loop below, so the normals of
            // later springs do not depend on earlier pushes.
            a.curr = OnSpring(a, fa);
            b.curr = OnSpring(b, fb);
        }
        for (Particle& p : ps) RotateParent(p);
        if (rotationCorrection)
            for (Particle& p : ps) CorrectParentRotation(p);
    }
};

// Resets the loop around each test and supplies a fixed step and hanging chains of particles.
class ClothSolverTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
    }
    void TearDown() override { engine::PlayerLoop::Reset(); }

    static void Step() { engine::PlayerLoop::Step(1.0 / 30); }

    // A chain of `length` bones hanging 0.2 apart below `anchor`, each with a
    // particle; returns the particles top down.
    static std::vector<ClothParticle*> Chain(RefPose& pose, int anchor, int length, std::vector<int>* bones = nullptr) {
        std::vector<ClothParticle*> out;
        // Each new bone becomes the parent of the next, so turning one moves all those below it.
        int parent = anchor;
        for (int i = 0; i < length; ++i) {
            int bone = pose.Add("bone", parent, {0, -0.2, 0});
            auto* p = pose.T(bone)->gameObject()->AddComponent<ClothParticle>();
            p->parent = pose.T(parent);
            p->radius = 0.01f;
            out.push_back(p);
            if (bones) bones->push_back(bone);
            parent = bone;
        }
        return out;
    }
};

TEST_F(ClothSolverTest, MatchesTheReferenceFrameByFrame) {
    struct Variant {
        std::string name;
        bool blend, correction;
    };
    for (const Variant& v : {Variant{"animation replaced", false, false}, Variant{"animation blended", true, false},
                             Variant{"blended with twist correction", true, true}}) {
        // Clears the loop between variants, which share one test and so get no SetUp of their own.
        engine::PlayerLoop::Reset();
        RefPose pose;
        const int root = pose.Add("Root", -1, {0, 0, 0});
        const int hip = pose.Add("Hip", root, {0, 1, 0});
        const int anchor0 = pose.Add("A0", hip, {-0.15, 0, 0.2}), anchor1 = pose.Add("A1", hip, {0.15, 0, 0.2});
        std::vector<int> bones0, bones1;
        auto chain0 = Chain(pose, anchor0, 4, &bones0);
        auto chain1 = Chain(pose, anchor1, 4, &bones1);

        // The 90 degrees about z lay the capsule across both chains. Its axis runs at z near 0.35
        // and the chains hang at 0.2, so the gap of about 0.15 exceeds 0.1 + 0.01 and nothing
        // touches at rest.
        auto* capsule = pose.T(hip)->gameObject()->AddComponent<ClothCapsuleCollider>();
        capsule->radius = 0.1f;
        capsule->height = 1.2f;
        capsule->rotation = {0, 5, 90};
        capsule->offset = {0, -0.5f, 0.35f};

        auto* manager = pose.T(root)->gameObject()->AddComponent<ClothParticleManager>();
        manager->rotateRoot = pose.T(root);
        manager->blendAnimation = v.blend;
        manager->rotationCorrection = v.correction;
        manager->colliders = {capsule};
        manager->dynamicRatio = 0.9f;
        manager->stiffnessForce = 0.05f;
        manager->dragForce = 0.4f;
        manager->elasticForce = 2;
        manager->localElasticForce = 0.05f;

        RefCloth ref{pose, {}, {}, {}, v.blend, v.correction};
        ref.capsule.bone = hip;
        ref.capsule.radius = 0.1;
        ref.capsule.height = 1.2;
        ref.capsule.rotation = testref::Euler(0, 5, 90);
        ref.capsule.offset = {0, -0.5, 0.35};
        for (int k = 0; k < 2; ++k) {
            auto& chain = k == 0 ? chain0 : chain1;
            auto& bones = k == 0 ? bones0 : bones1;
            auto& other = k == 0 ? bones1 : bones0;
            for (int i = 0; i < 4; ++i) {
                // The opposite bone goes first and the one above second. The order counts, since
                // the first two neighbours define the edge for the twist.
                chain[size_t(i)]->neighbors = {pose.T(other[size_t(i)])};
                if (i > 0) chain[size_t(i)]->neighbors.push_back(pose.T(bones[size_t(i - 1)]));
                // Pushed in step with ref.ps, so index i means the same particle on both sides;
                // the comparison below relies on it.
                manager->clothParticles.push_back(chain[size_t(i)]);
                RefCloth::Particle p;
                p.bone = bones[size_t(i)];
                p.parent = i == 0 ? (k == 0 ? anchor0 : anchor1) : bones[size_t(i - 1)];
                p.neighbors = {other[size_t(i)]};
                if (i > 0) p.neighbors.push_back(bones[size_t(i - 1)]);
                p.radius = 0.01;
                p.root = root;
                p.blend = v.blend;
                p.dynamicRatio = 0.9;
                p.stiffness = 0.05;
                p.drag = 0.4;
                p.elastic = 2;
                p.localElastic = 0.05;
                ref.ps.push_back(p);
            }
        }
        // Prepared before the springs are made, so that the reference
        // prepares from the same rest pose.
        for (auto& p : ref.ps) ref.Prepare(p);
        // Springs between the chains, normals turned to face backwards (-z).
        for (int i = 0; i < 4; ++i) {
            // Made in the rest pose, as the constructor decides there whether the normal has to be
            // flipped. The reference copies that flag.
            ClothParticleManager::ClothSpring s(chain0[size_t(i)], chain1[size_t(i)], Vector3(0, 0, -1));
            manager->clothSprings.push_back(s);
            // Chain 1 follows the four particles of chain 0, so its entries start at index 4.
            ref.springs.push_back({i, 4 + i, s.inverseNormal});
        }

        // The first frame is run in the rest pose, giving the solver its start values before
        // anything moves.
        Step();
        ref.Frame();
        ASSERT_LT(pose.PositionGap(), 1e-4) << v.name << " frame 0";
        ASSERT_LT(pose.RotationGapMax(), 1e-4) << v.name << " frame 0";
        EXPECT_EQ(ref.particlePushes + ref.edgePushes, 0) << "the rest pose is clear of the capsule";
        for (int f = 1; f <= 10; ++f) {
            const D3 moved{0.02 * f, 0, 0};
            // The root turns steadily while the hip rocks to and fro. The capsule sits on the hip
            // and the chains lag behind, so they are driven into it.
            const DQ turned = testref::Euler(0, 8 * f, 3 * f), bent = testref::Euler(-15 * std::sin(f), 0, 0);
            pose.SetLocal(root, moved, turned);
            pose.SetLocal(hip, {0, 1, 0}, bent);
            Step();
            ref.Frame();
            ASSERT_LT(pose.PositionGap(), 1e-4) << v.name << " frame " << f;
            ASSERT_LT(pose.RotationGapMax(), 1e-4) << v.name << " frame " << f;
            for (size_t i = 0; i < ref.ps.size(); ++i) {
                ClothParticle* p = manager->clothParticles[i].get();
                ASSERT_LT(Len(ref.ps[i].curr - D3(p->currPos())), 1e-4) << v.name << " frame " << f;
                ASSERT_LT(Len(ref.ps[i].prev - D3(p->prevPos())), 1e-4) << v.name << " frame " << f;
                // Every bone at its rest distance from its parent.
                EXPECT_NEAR(Vector3::Distance(p->transform()->position(), p->parent->position()), p->springLength,
                            1e-5f);
            }
        }
        // The cloth did meet the capsule, with particles and with edges.
        EXPECT_GT(ref.particlePushes, 0) << v.name;
        // Keeps the match from being trivial: without contacts neither collision path would have
        // been compared.
        EXPECT_GT(ref.edgePushes, 0) << v.name;
    }
}

// A linear curve from (t0, 0) to (t1, 1).
engine::AnimationCurve Ramp(float t0, float t1) {
    // Using the slope between the keys for all tangents makes the curve a straight line, so
    // expected values can be read off directly.
    const float slope = 1 / (t1 - t0);
    return engine::AnimationCurve({{t0, 0, slope, slope}, {t1, 1, slope, slope}});
}

TEST_F(ClothSolverTest, ParametersSpreadAlongEachChain) {
    RefPose pose;
    const int root = pose.Add("Root", -1, {0, 1, 0});
    auto chain = Chain(pose, root, 4);
    // The third particle keeps its own settings and must come out untouched by the manager.
    auto* own = chain[2];
    own->usingEachSettings = true;
    own->stiffnessForce = 7;
    auto* mine = pose.T(root)->gameObject()->AddComponent<CountingCollider>();
    auto* theirs = pose.T(root)->gameObject()->AddComponent<CountingCollider>();
    own->colliders = {mine};
    auto* manager = pose.T(root)->gameObject()->AddComponent<ClothParticleManager>();
    for (auto* p : chain) manager->clothParticles.push_back(p);
    manager->colliders = {theirs};
    // The place along the chain is mapped onto the key range: a quarter of the way reads time 2 +
    // 0.25 * 4 = 3, where the curve is 0.25, so the stiffness becomes 0.25 * 0.4 = 0.1.
    manager->stiffnessCurve = Ramp(2, 6);  // key times need not be 0 and 1
    manager->stiffnessForce = 0.4f;
    manager->dragCurve = Ramp(0, 1);
    manager->dragForce = 2;
    manager->dynamicRatioCurve = Ramp(0, 1);
    manager->dynamicRatio = 3;  // clamped to 1 after the curve
    Step();

    // Positions 0, 1/4, 1/2, 3/4 along the chain; the third keeps its own.
    const float expected[] = {0, 0.25f, 0.5f, 0.75f};
    for (int j = 0; j < 4; ++j) {
        if (j == 2) continue;
        EXPECT_NEAR(chain[size_t(j)]->stiffnessForce, expected[j] * 0.4f, 1e-6f) << j;
        EXPECT_NEAR(chain[size_t(j)]->dragForce, expected[j] * 2, 1e-6f) << j;
        // The second particle gets 0.25 * 3 = 0.75, while the fourth would get 2.25 and is cut to
        // 1.
        EXPECT_NEAR(chain[size_t(j)]->dynamicRatio, std::min(1.0f, expected[j] * 3), 1e-6f) << j;
        ASSERT_EQ(chain[size_t(j)]->colliders.size(), 1u);
        EXPECT_EQ(chain[size_t(j)]->colliders[0].get(), theirs);
    }
    EXPECT_EQ(own->stiffnessForce, 7);
    // The default drag survives, so the flag shields all the settings and not just the changed
    // one.
    EXPECT_EQ(own->dragForce, 1);
    ASSERT_EQ(own->colliders.size(), 1u);
    EXPECT_EQ(own->colliders[0].get(), mine);

    // The particle's own collider is tested but never prepared by this manager.
    Step();
    EXPECT_EQ(mine->bonePreparations, 0);
    // One particle over two steps. The other three use the manager's collider, hence 3 * 2 = 6
    // below.
    EXPECT_EQ(mine->particleTests, 2);
    EXPECT_EQ(theirs->bonePreparations, 2);
    EXPECT_EQ(theirs->particleTests, 6);
    // Without springs the edge pass and its preparation are skipped.
    EXPECT_EQ(theirs->springPreparations, 0);
    EXPECT_EQ(theirs->edgeTests, 0);

    manager->clothSprings.emplace_back(chain[1], chain[3]);
    Step();
    // One spring and one collider in a single step make one preparation and one edge test.
    EXPECT_EQ(theirs->springPreparations, 1);
    EXPECT_EQ(theirs->edgeTests, 1);
    // This collider belongs to the third particle alone, which is not an end of the spring.
    EXPECT_EQ(mine->edgeTests, 0);
}

TEST_F(ClothSolverTest, DynamicRatioZeroHoldsTheRestPoseAndFrameTimeDoesNotCount) {
    std::vector<Vector3> tips[2];
    for (int run = 0; run < 2; ++run) {
        engine::PlayerLoop::Reset();
        RefPose pose;
        const int root = pose.Add("Root", -1, {0, 1, 0});
        std::vector<int> bones;
        auto chain = Chain(pose, root, 3, &bones);
        auto* manager = pose.T(root)->gameObject()->AddComponent<ClothParticleManager>();
        for (auto* p : chain) manager->clothParticles.push_back(p);
        manager->dragForce = 0.2f;
        // The first run holds the rest pose and the second swings freely, under the same root
        // motion.
        manager->dynamicRatio = run == 0 ? 0.0f : 1.0f;
        engine::PlayerLoop::Step(1.0 / 30);
        for (int f = 1; f <= 6; ++f) {
            pose.SetLocal(root, {0.05 * f, 1, 0}, testref::Euler(10 * f, 0, 0));
            engine::PlayerLoop::Step(1.0 / 30);
            for (size_t i = 0; i < chain.size(); ++i) {
                const ClothParticle* p = chain[i];
                if (run == 0) {
                    // Each bone sits at its rest place below its parent.
                    const Vector3 rest = p->parent->position() + p->parent->rotation() * (p->springDirection * 0.2f);
                    EXPECT_LT((p->transform()->position() - rest).magnitude(), 1e-5f) << f;
                    // Compared exactly: a bone already at its rest place needs no turn, so the
                    // parent keeps the local rotation stored at the start.
                    EXPECT_EQ(p->parent->localRotation(), p->localRotation);
                }
            }
        }
        tips[run].push_back(pose.T(bones.back())->position());
    }
    // If the free chain did not differ, the same motion would say nothing about the zero ratio.
    EXPECT_GT((tips[0][0] - tips[1][0]).magnitude(), 1e-3f) << "the free chain swings";
}

TEST_F(ClothSolverTest, FrameRateDoesNotEnter) {
    std::vector<Vector3> ends;
    // The second run uses twice the frame time for the same number of frames and the same poses.
    for (double dt : {1.0 / 30, 1.0 / 15}) {
        engine::PlayerLoop::Reset();
        RefPose pose;
        const int root = pose.Add("Root", -1, {0, 1, 0});
        std::vector<int> bones;
        auto chain = Chain(pose, root, 3, &bones);
        auto* manager = pose.T(root)->gameObject()->AddComponent<ClothParticleManager>();
        for (auto* p : chain) manager->clothParticles.push_back(p);
        manager->dragForce = 0.2f;
        engine::PlayerLoop::Step(dt);
        for (int f = 1; f <= 6; ++f) {
            pose.SetLocal(root, {0.05 * f, 1, 0}, testref::Euler(10 * f, 0, 0));
            engine::PlayerLoop::Step(dt);
        }
        ends.push_back(pose.T(bones.back())->position());
    }
    // Exact equality is right here, because the motion is worked out per frame and the time step
    // must not enter any term.
    EXPECT_EQ(ends[0].x, ends[1].x);
    EXPECT_EQ(ends[0].y, ends[1].y);
    EXPECT_EQ(ends[0].z, ends[1].z);
}

TEST_F(ClothSolverTest, DegenerateAndDestroyedPartsStayFinite) {
    RefPose pose;
    const int root = pose.Add("Root", -1, {0, 1, 0});
    std::vector<int> bones;
    auto chain = Chain(pose, root, 4, &bones);
    // A zero spring: the last bone sits on its parent.
    pose.SetLocal(bones[3], {0, 0, 0}, {});
    // A free particle without a parent, held at its rest place.
    const int loose = pose.Add("Loose", root, {0.3, 0, 0});
    // Its parent field is left unset, unlike those of the chain.
    auto* free = pose.T(loose)->gameObject()->AddComponent<ClothParticle>();
    free->neighbors = {pose.T(bones[0])};
    free->usingEachSettings = true;
    free->dynamicRatio = 0;
    // This bone is a neighbour of two particles and is destroyed after the first step: one then
    // has a single neighbour left, the other none.
    const int other = pose.Add("Neighbour", root, {0.2, -0.2, 0});
    chain[1]->neighbors = {pose.T(other), pose.T(bones[0])};
    chain[2]->neighbors = {pose.T(other)};

    // Zero height and radius give the axis no length and the shape no size.
    auto* flatCapsule = pose.T(root)->gameObject()->AddComponent<ClothCapsuleCollider>();
    flatCapsule->height = 0;
    flatCapsule->radius = 0;
    // Both end spheres coincide, so there is no axis to measure along. It rides on a bone that the
    // cloth itself moves.
    auto* pointCone = pose.T(bones[0])->gameObject()->AddComponent<ClothRoundConeCollider>();
    pointCone->height = 0;
    pointCone->radius1 = pointCone->radius2 = 0.3f;
    // Centred on the bone of the second particle, so that particle can start at the very centre,
    // with no direction to be pushed in.
    auto* sphere = pose.T(bones[1])->gameObject()->AddComponent<ClothSphereCollider>();
    sphere->radius = 0.1f;
    auto* doomed = pose.T(root)->gameObject()->AddComponent<ClothSphereCollider>();

    auto* manager = pose.T(root)->gameObject()->AddComponent<ClothParticleManager>();
    for (auto* p : chain) manager->clothParticles.push_back(p);
    manager->clothParticles.push_back(free);
    manager->colliders = {flatCapsule, pointCone, sphere, doomed};
    manager->dragForce = 0;
    manager->blendAnimation = true;
    manager->rotateRoot = pose.T(root);
    manager->rotationCorrection = true;
    manager->clothSprings.emplace_back(chain[0], chain[2]);
    manager->clothSprings.emplace_back(chain[3], free);
    // Both ends are the same particle, so the edge has no length and its normal no direction.
    manager->clothSprings.emplace_back(chain[1], chain[1]);
    engine::PlayerLoop::Step(1.0 / 30);

    // Destroyed only after the first step, when the solver has already prepared with them. The
    // lists and a spring still refer to the gone collider and particle.
    engine::Object::DestroyImmediate(doomed);
    engine::Object::DestroyImmediate(pose.T(other)->gameObject());
    engine::Object::DestroyImmediate(chain[2]);
    auto finite = [](Vector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
    // Many frames, because a single bad value would spread through curr and prev and show up
    // later.
    for (int f = 1; f <= 60; ++f) {
        pose.SetLocal(root, {0.1 * std::sin(f), 1, 0}, testref::Euler(20 * f, 7 * f, 0));
        engine::PlayerLoop::Step(1.0 / 30);
        for (const auto& ref : manager->clothParticles) {
            const ClothParticle* p = ref.get();
            // The entry of the destroyed particle stays in the list and yields null.
            if (!p) continue;
            ASSERT_TRUE(finite(p->currPos()) && finite(p->prevPos()) && finite(p->transform()->position())) << f;
            const engine::Quaternion q = p->transform()->rotation();
            ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w)) << f;
        }
        // Without a parent the rest place is the bone itself.
        EXPECT_LT((free->currPos() - free->transform()->position()).magnitude(), 1e-5f) << f;
    }
}

TEST_F(ClothSolverTest, SpringNormalsAndSameness) {
    RefPose pose;
    const int root = pose.Add("Root", -1, {0, 1, 0});
    const int left = pose.Add("L", root, {-0.1, 0, 0}), right = pose.Add("R", root, {0.1, 0, 0});
    auto a = Chain(pose, left, 1), b = Chain(pose, right, 1);
    // (B − A) × (A's parent − B) = (0.2, 0, 0) × (−0.2, 0.2, 0): along +z.
    ClothParticleManager::ClothSpring plain(a[0], b[0]);
    EXPECT_EQ(plain.GetNormal(), Vector3(0, 0, 1));
    // The third argument is the side the normal should face. The spring's own normal is +z, so
    // only a wish for -z sets the flip.
    ClothParticleManager::ClothSpring facing(a[0], b[0], Vector3(0, 0, 1)), flipped(a[0], b[0], Vector3(0, 0, -1));
    EXPECT_FALSE(facing.inverseNormal);
    EXPECT_TRUE(flipped.inverseNormal);
    EXPECT_EQ(flipped.GetNormal(), Vector3(0, 0, -1));
    // Springs count as the same whichever end comes first, but both ends must match.
    EXPECT_TRUE(ClothParticleManager::ClothSpring::IsSame(plain, ClothParticleManager::ClothSpring(b[0], a[0])));
    EXPECT_FALSE(ClothParticleManager::ClothSpring::IsSame(plain, ClothParticleManager::ClothSpring(a[0], a[0])));
    // A gone end leaves no normal.
    engine::Object::DestroyImmediate(b[0]);
    EXPECT_EQ(plain.GetNormal(), Vector3::zero());
}

}  // namespace
}  // namespace kez::SimpleCloth

// The cloth solver and the spring bones on the scene graph, each beside a
// plain struct-of-arrays float loop doing the same arithmetic on bone poses
// kept in arrays (no transforms, no components). Prints particles (or bones)
// per ms for each, the ratio (goal: at most 3x) and the allocations per frame
// (goal: 0).
//
// Cloth: a skirt of 32 chains x 16 particles around the hips, neighbours to
// the side chains, 480 springs between neighbouring chains, two capsules
// (legs), a round cone (torso) and a sphere. Spring bones: 100 strands of 10
// bones and two colliders.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "characters/SpringBone.h"
#include "characters/SpringCollider.h"
#include "characters/SpringManager.h"
#include "characters/cloth/ClothCapsuleCollider.h"
#include "characters/cloth/ClothParticleManager.h"
#include "characters/cloth/ClothRoundConeCollider.h"
#include "characters/cloth/ClothSphereCollider.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/math/Mathf.h"
#include "platform/scene/GameObject.h"

namespace {

// Atomic because operator new can be called from any thread. Relaxed order is enough for a plain
// count that orders no other data.
std::atomic<unsigned long long> g_allocations{0};

}  // namespace

// Counts allocations to show that a frame makes none.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // A request for zero bytes must still give a non-null pointer, while malloc(0) may return
    // null, so it asks for one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Pairs with the malloc above. The array forms of new and delete forward to these by default, so
// vectors and arrays are counted and freed the same way.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using engine::Quaternion;
using engine::Vector3;
using namespace kez;
using namespace kez::SimpleCloth;

// 32 chains of 16 make 512 particles, the unit count behind the printed rates.
constexpr int kChains = 32, kLength = 16, kParticles = kChains * kLength;
constexpr int kStrands = 100, kStrandLength = 10, kSpringBones = kStrands * kStrandLength;
// A fixed number of iterations. The pose depends on the frame number, so both sides of a
// comparison go through the same motion.
constexpr int kFrames = 1000;
constexpr float kSegment = 0.05f;

// Filled by the two scene graph benchmarks and read by PrintRatio under the same name. Each
// repetition overwrites the entry, so the last one is printed.
std::map<std::string, double> g_allocationsPerFrame;

// The body turns 1.5 degrees per frame, a full turn in 240 frames, while it pitches up to 8
// degrees either way, one swing in about 126 frames. The solvers thus never settle into a rest
// pose.
Quaternion Sway(int frame) { return Quaternion::Euler(8 * std::sin(frame * 0.05f), frame * 1.5f, 0); }

// ---- cloth on the scene graph --------------------------------------------------

struct ClothScene {
    engine::Transform* body = nullptr;
    ClothParticleManager* manager = nullptr;
};

// Builds the skirt the solver runs on. PlainCloth repeats these positions, radii and distances as
// literals, so a change here has to be made there as well, or the two sides no longer do the same
// work.
ClothScene BuildCloth() {
    ClothScene s;
    engine::GameObject* body = engine::GameObject::Create("Body");
    s.body = body->transform();
    engine::GameObject* hips = engine::GameObject::Create("Hips");
    hips->transform()->SetParent(s.body, false);
    hips->transform()->SetLocalPosition({0, 1, 0});
    auto* legL = engine::GameObject::Create("LegL");
    auto* legR = engine::GameObject::Create("LegR");
    legL->transform()->SetParent(hips->transform(), false);
    legR->transform()->SetParent(hips->transform(), false);
    legL->transform()->SetLocalPosition({-0.12f, -0.4f, 0});
    legR->transform()->SetLocalPosition({0.12f, -0.4f, 0});
    auto* capL = legL->AddComponent<ClothCapsuleCollider>();
    auto* capR = legR->AddComponent<ClothCapsuleCollider>();
    for (auto* c : {capL, capR}) {
        c->radius = 0.1f;
        c->height = 0.8f;
    }
    auto* torso = hips->AddComponent<ClothRoundConeCollider>();
    torso->radius1 = 0.25f;
    torso->radius2 = 0.2f;
    torso->height = 0.3f;
    auto* belly = hips->AddComponent<ClothSphereCollider>();
    belly->radius = 0.2f;
    belly->offset = {0, -0.1f, 0.1f};

    // Kept by chain and row, because the neighbours and springs below refer to the next chain and
    // can be linked only once all chains exist.
    std::vector<std::vector<engine::Transform*>> bones(kChains);
    std::vector<std::vector<ClothParticle*>> particles(kChains);
    for (int k = 0; k < kChains; ++k) {
        const float a = 2 * engine::Mathf::PI * k / kChains;
        engine::GameObject* anchor = engine::GameObject::Create("Anchor");
        anchor->transform()->SetParent(hips->transform(), false);
        anchor->transform()->SetLocalPosition({0.3f * std::cos(a), 0, 0.3f * std::sin(a)});
        // The anchor is the fixed top of the chain. It carries no particle, but the first particle
        // hangs from it and turns it.
        engine::Transform* parent = anchor->transform();
        for (int i = 0; i < kLength; ++i) {
            engine::GameObject* go = engine::GameObject::Create("Skirt");
            go->transform()->SetParent(parent, false);
            // Each bone goes 0.05 down and 0.004 outwards, so the ring of radius 0.3 at the top
            // widens to 0.364 at the sixteenth row.
            go->transform()->SetLocalPosition({0.004f * std::cos(a), -kSegment, 0.004f * std::sin(a)});
            auto* p = go->AddComponent<ClothParticle>();
            p->parent = parent;
            p->radius = 0.02f;
            bones[size_t(k)].push_back(go->transform());
            particles[size_t(k)].push_back(p);
            parent = go->transform();
        }
    }
    s.manager = body->AddComponent<ClothParticleManager>();
    // The plain loop resolves its colliders in this order too: left leg, right leg, cone, sphere.
    s.manager->colliders = {capL, capR, torso, belly};
    s.manager->dragForce = 0.3f;
    // Particles are added chain by chain from top to bottom, so a parent comes before its child,
    // the order the plain loop depends on.
    for (int k = 0; k < kChains; ++k)
        for (int i = 0; i < kLength; ++i) {
            ClothParticle* p = particles[size_t(k)][size_t(i)];
            // The ring closes through the modulo: chain 0 has chains 31 and 1 as neighbours.
            // Adding kChains before the modulo keeps the index from going negative.
            p->neighbors = {bones[size_t((k + kChains - 1) % kChains)][size_t(i)],
                            bones[size_t((k + 1) % kChains)][size_t(i)]};
            s.manager->clothParticles.push_back(p);
            // The top row gets no springs, which leaves 32 x 15 = 480.
            if (i > 0)
                s.manager->clothSprings.emplace_back(p, particles[size_t((k + 1) % kChains)][size_t(i)],
                                                     Vector3(std::cos(2 * engine::Mathf::PI * k / kChains), 0,
                                                             std::sin(2 * engine::Mathf::PI * k / kChains)));
        }
    return s;
}

void BM_ClothSolver(benchmark::State& state) {
    engine::PlayerLoop::Reset();
    ClothScene s = BuildCloth();
    int frame = 0;
    // Ten frames to get past start-up, so that its allocations fall before the counter is read.
    for (int i = 0; i < 10; ++i) {
        s.body->SetLocalRotation(Sway(frame++));
        engine::PlayerLoop::Step(1.0 / 60);
    }
    const unsigned long long before = g_allocations.load();
    for (auto _ : state) {
        s.body->SetLocalRotation(Sway(frame++));
        engine::PlayerLoop::Step(1.0 / 60);
    }
    // The max keeps the division valid if no iteration has run.
    g_allocationsPerFrame["BM_ClothSolver"] =
        double(g_allocations.load() - before) / double(std::max<long long>(1, state.iterations()));
    // A rate counter is divided by the elapsed seconds, and the 1000 turns that into milliseconds.
    // 1000 frames of 512 particles in 0.1 s give 512 / 0.1 = 5120 per ms.
    state.counters["particles_per_ms"] =
        benchmark::Counter(double(kParticles) * double(state.iterations()) / 1000, benchmark::Counter::kIsRate);
    // Has to read the particle before the reset that follows.
    benchmark::DoNotOptimize(s.manager->clothParticles.back()->currPos());
    engine::PlayerLoop::Reset();
}

// ---- the same arithmetic on arrays ---------------------------------------------

struct V3 {
    float x, y, z;
};
inline V3 add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 mul(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float len(V3 a) { return std::sqrt(dot(a, a)); }
// Gives a zero vector for anything shorter than 1e-5 rather than dividing by almost nothing.
// Callers rely on this: a push along a zero direction moves nothing.
inline V3 unit(V3 a) {
    float m = len(a);
    return m > 1e-5f ? mul(a, 1 / m) : V3{0, 0, 0};
}
inline float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
inline V3 V(Vector3 v) { return {v.x, v.y, v.z}; }

struct Q {
    float x, y, z, w;
};
// The product applies b first, then a, so a world rotation is parent times local.
inline Q qmul(Q a, Q b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
            a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
// Rotates without building a matrix: v + 2w(u x v) + 2u x (u x v), with u the vector part. This
// holds for unit quaternions.
inline V3 qrot(Q q, V3 v) {
    V3 u{q.x, q.y, q.z};
    V3 t = mul(cross(u, v), 2);
    return add(add(v, mul(t, q.w)), cross(u, t));
}
// The conjugate, which equals the inverse only at unit length. SetWorldRot normalises what it
// stores for this reason.
inline Q qinv(Q q) { return {-q.x, -q.y, -q.z, q.w}; }
inline Q qnorm(Q q) {
    float m = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return m < 1e-6f ? Q{0, 0, 0, 1} : Q{q.x / m, q.y / m, q.z / m, q.w / m};
}
// The shortest turn from a to b. The cross product with 1 + dot is the quaternion of half the
// angle before normalising: from x to y the dot is 0 and the cross (0, 0, 1), which gives (0, 0,
// 0.707, 0.707), a quarter turn about z. Directions that nearly agree return identity early, and a
// zero vector ends as identity as well.
inline Q fromTo(V3 a, V3 b) {
    a = unit(a);
    b = unit(b);
    float d = dot(a, b);
    if (d > 0.999999f) return {0, 0, 0, 1};
    V3 c = cross(a, b);
    return qnorm({c.x, c.y, c.z, 1 + d});
}
inline Q Qf(Quaternion q) { return {q.x, q.y, q.z, q.w}; }

// Bones in arrays: parent index, local pose, world pose refreshed from the
// parent whenever the solver moves on to a bone (chains are walked top down).
struct Bones {
    // -1 marks a root. A parent must be added before its child, since Add reads the parent's world
    // pose at once.
    std::vector<int> parent;
    std::vector<V3> localPos, worldPos;
    std::vector<Q> localRot, worldRot;
    // The pushed world pose is a placeholder to make room. Refresh computes the real one from the
    // parent.
    int Add(int p, V3 lp) {
        parent.push_back(p);
        localPos.push_back(lp);
        localRot.push_back({0, 0, 0, 1});
        worldPos.push_back(lp);
        worldRot.push_back({0, 0, 0, 1});
        Refresh(int(parent.size()) - 1);
        return int(parent.size()) - 1;
    }
    // Updates bone i alone from its parent's stored world pose. The parent has to be current
    // already, and children stay stale until they are refreshed in turn.
    void Refresh(int i) {
        int p = parent[size_t(i)];
        if (p < 0) {
            worldPos[size_t(i)] = localPos[size_t(i)];
            worldRot[size_t(i)] = localRot[size_t(i)];
            return;
        }
        worldPos[size_t(i)] = add(worldPos[size_t(p)], qrot(worldRot[size_t(p)], localPos[size_t(i)]));
        worldRot[size_t(i)] = qmul(worldRot[size_t(p)], localRot[size_t(i)]);
    }
    // Stores the local rotation that gives the wanted world rotation under the current parent,
    // then rebuilds the world one from the normalised local, so the two agree. The bone's position
    // stays the same, and its children need a Refresh afterwards.
    void SetWorldRot(int i, Q q) {
        int p = parent[size_t(i)];
        localRot[size_t(i)] = qnorm(p < 0 ? q : qmul(qinv(worldRot[size_t(p)]), q));
        worldRot[size_t(i)] = p < 0 ? localRot[size_t(i)] : qmul(worldRot[size_t(p)], localRot[size_t(i)]);
    }
};

// The array twin of the cloth scene. Particle i of chain k has the index k * kLength + i, and the
// bone array leads from there to its place in the bones. Frame expects this top-down order.
struct PlainCloth {
    Bones bones;
    int body = 0, hips = 0, legs[2] = {0, 0};
    // Particles, struct of arrays.
    std::vector<int> bone, nb0, nb1;
    // For a particle, curr is where it is now, prev where it was a frame ago and temp its position
    // at the start of the running frame. org is the point it would hang at without any motion. dir
    // is the rest direction in the parent's space, so it follows the parent's turn.
    std::vector<V3> curr, prev, temp, org, force, dir, normal;
    std::vector<float> length, nbDist0, nbDist1, radius;
    // The local rotation of the particle's parent bone, not of its own, because a particle is
    // moved by turning its parent.
    std::vector<Q> restLocal;
    // Spring ends are particle indices, unlike nb0 and nb1, which are bone indices.
    std::vector<int> springA, springB;
    std::vector<char> springInverse;
    // Colliders prepared per frame.
    V3 capUp[2], capDown[2], capU2d[2];
    V3 coneA, coneB, coneBa;
    // Derived from the axis and the radii 0.25 and 0.2. With an axis of 0.3, coneL2 is 0.09,
    // coneRr 0.05, coneA2 0.0875 and coneAa its root; coneIl2 is 1 / 0.09.
    float coneL2, coneRr, coneA2, coneAa, coneIl2;

    PlainCloth() {
        body = bones.Add(-1, {0, 0, 0});
        hips = bones.Add(body, {0, 1, 0});
        legs[0] = bones.Add(hips, {-0.12f, -0.4f, 0});
        legs[1] = bones.Add(hips, {0.12f, -0.4f, 0});
        // Two passes: the neighbour bones of a chain include those of the next one, so the bones
        // must all exist before any particle is filled in.
        std::vector<std::vector<int>> ids(kChains);
        for (int k = 0; k < kChains; ++k) {
            const float a = 2 * engine::Mathf::PI * k / kChains;
            int parent = bones.Add(hips, {0.3f * std::cos(a), 0, 0.3f * std::sin(a)});
            for (int i = 0; i < kLength; ++i) {
                parent = bones.Add(parent, {0.004f * std::cos(a), -kSegment, 0.004f * std::sin(a)});
                ids[size_t(k)].push_back(parent);
            }
        }
        for (int k = 0; k < kChains; ++k)
            for (int i = 0; i < kLength; ++i) {
                int b = ids[size_t(k)][size_t(i)], p = bones.parent[size_t(b)];
                bone.push_back(b);
                nb0.push_back(ids[size_t((k + kChains - 1) % kChains)][size_t(i)]);
                nb1.push_back(ids[size_t((k + 1) % kChains)][size_t(i)]);
                V3 d = sub(bones.worldPos[size_t(b)], bones.worldPos[size_t(p)]);
                length.push_back(len(d));
                // Turned back into the parent's space, so Frame can rotate it by whatever the
                // parent's world rotation is by then.
                dir.push_back(qrot(qinv(bones.worldRot[size_t(p)]), unit(d)));
                restLocal.push_back(bones.localRot[size_t(p)]);
                curr.push_back(bones.worldPos[size_t(b)]);
                prev.push_back(curr.back());
                temp.push_back(curr.back());
                org.push_back(curr.back());
                force.push_back({0, 0, 0});
                // Distances in the rest pose, at which the neighbour forces are zero.
                nbDist0.push_back(len(sub(bones.worldPos[size_t(b)], bones.worldPos[size_t(nb0.back())])));
                nbDist1.push_back(len(sub(bones.worldPos[size_t(b)], bones.worldPos[size_t(nb1.back())])));
                radius.push_back(0.02f);
                normal.push_back({0, 0, 1});
                if (i > 0) {
                    // For chain 31, row 3 the spring joins particle 31 * 16 + 3 = 499 to particle
                    // 3 of chain 0.
                    springA.push_back(k * kLength + i);
                    springB.push_back(((k + 1) % kChains) * kLength + i);
                    springInverse.push_back(0);
                }
            }
    }

    // Puts p back at the bone's fixed length from its parent, keeping the direction. It uses the
    // parent's stored world position, so the parent must be fresh.
    V3 OnSpring(int i, V3 p) const {
        V3 o = bones.worldPos[size_t(bones.parent[size_t(bone[size_t(i)])])];
        return add(o, mul(unit(sub(p, o)), length[size_t(i)]));
    }
    // A particle nearer to the centre than both radii together, 0.2 + 0.02 = 0.22, is set onto
    // that distance. One at 0.15 moves out by 0.07, one at 0.3 stays.
    V3 Sphere(V3 p, float r) const {
        V3 c = add(bones.worldPos[size_t(hips)], qrot(bones.worldRot[size_t(hips)], {0, -0.1f, 0.1f}));
        V3 d = sub(p, c);
        float reach = 0.2f + r;
        return len(d) < reach ? add(c, mul(unit(d), reach)) : p;
    }
    // Finds the nearest point q on the axis: an end point when the projection falls outside the
    // segment, a point between otherwise. It then pushes p straight away from q. A particle
    // exactly on the axis has no direction and stays.
    V3 Capsule(int k, V3 p, float r) const {
        V3 n = unit(capU2d[k]);
        float g = dot(sub(p, capUp[k]), n);
        V3 q = g < 0 ? capUp[k] : (g > len(capU2d[k]) ? capDown[k] : add(capUp[k], mul(n, g)));
        V3 v = sub(p, q);
        float d = len(v), reach = 0.1f + r;
        return d < reach ? add(p, mul(unit(v), reach - d)) : p;
    }
    // Pushes p out of a cone with rounded ends by its signed distance. It takes no particle
    // radius, so the particle's centre stops at the surface.
    V3 Cone(V3 p) const {
        V3 pa = sub(p, coneA);
        float y = dot(pa, coneBa), z = y - coneL2;
        float x2 = dot(sub(mul(pa, coneL2), mul(coneBa, y)), sub(mul(pa, coneL2), mul(coneBa, y)));
        // x2, y2 and z2 are squared distances across the axis and along it from either end, all
        // scaled by coneL2 squared. That saves roots while the region is chosen; a root times
        // coneIl2 gives the real distance later.
        float y2 = y * y * coneL2, z2 = z * z * coneL2;
        float k = engine::Mathf::Sign(coneRr) * coneRr * coneRr * x2;
        float d;
        V3 dirv;
        // Past the small end, where the nearest surface is the sphere around coneB. A point on the
        // axis 0.1 beyond coneB has y 0.12 and z 0.03, so d = 0.1 - 0.2 = -0.1 and it moves 0.1
        // further out.
        if (engine::Mathf::Sign(z) * coneA2 * z2 > k) {
            d = std::sqrt(x2 + z2) * coneIl2 - 0.2f;
            dirv = unit(sub(p, coneB));
        } else if (engine::Mathf::Sign(y) * coneA2 * y2 < k) {
            d = std::sqrt(x2 + y2) * coneIl2 - 0.25f;
            dirv = unit(sub(p, coneA));
        } else {
            // The slanted side. Its normal is the direction across the axis, tilted towards the
            // thin end by coneRr / coneAa, the slope between the two radii.
            d = (std::sqrt(x2 * coneA2 * coneIl2) + y * coneRr) * coneIl2 - 0.25f;
            V3 n = unit(coneBa), w = sub(pa, mul(n, dot(pa, n)));
            dirv = unit(add(w, mul(n, len(w) / coneAa * coneRr)));
        }
        // d is negative inside, so subtracting moves the point outwards along dirv.
        return d < 0 ? sub(p, mul(dirv, d)) : p;
    }
    // Keeps the edge between two particles out of a leg, which the tests on single particles miss
    // when the leg lies between them. It changes a and b in place.
    void CapsuleEdge(int k, V3& a, V3& b, V3 nrm) const {
        V3 u = capUp[k], dn = capDown[k];
        V3 e = sub(b, a), c1 = cross(sub(u, a), capU2d[k]), c2 = cross(sub(u, a), e), c3 = cross(e, capU2d[k]);
        float cc = dot(c3, c3);
        // Skips edges almost parallel to the axis, where the closest pair is not well defined and
        // the division below would blow up. The limit scales with both lengths, so it depends on
        // the angle alone. Written as a negated test, it also returns for an edge of zero length
        // and for NaN.
        if (!(cc > 1e-10f * dot(e, e) * dot(capU2d[k], capU2d[k]))) return;
        // Positions of the closest points, s along the edge and t along the axis, each clamped to
        // its segment.
        float s = clamp01(dot(c1, c3) / cc), t = clamp01(dot(c2, c3) / cc);
        V3 dv = sub(add(a, mul(e, s)), add(u, mul(sub(dn, u), t)));
        float dist = len(dv);
        dv = unit(dv);
        if (dist >= 0.1f) return;
        // The normal decides on which side of the axis the edge ends up. At distance 0.04 it moves
        // 0.06 further along dv when the two agree, and 0.14 back through the axis when they
        // oppose. Either way it lands 0.1 away.
        V3 push = dot(dv, nrm) < 0 ? mul(dv, -(dist + 0.1f)) : mul(dv, 0.1f - dist);
        // Shares the push by nearness to the contact. With s = 0.25 the weights are 0.75 and 0.25
        // and kk is 0.625, so a moves 1.2 and b 0.4 times the push, and the contact point itself
        // moves by 0.75 * 1.2 + 0.25 * 0.4 = 1. kk is at least 0.5, so the division is fine.
        float wa = 1 - s, wb = s, kk = wa * wa + wb * wb;
        a = add(a, mul(push, wa / kk));
        b = add(b, mul(push, wb / kk));
    }
    // Turns the parent bone so that the particle's bone lands on curr. This runs twice a frame for
    // a particle; temp does not change in between, so prev ends up as the position at the start of
    // the frame both times.
    void RotateParent(int i) {
        int b = bone[size_t(i)], p = bones.parent[size_t(b)];
        prev[size_t(i)] = temp[size_t(i)];
        Q pr = bones.worldRot[size_t(p)];
        V3 rest = qrot(pr, dir[size_t(i)]);
        curr[size_t(i)] = OnSpring(i, curr[size_t(i)]);
        // The swing is applied in world space on top of the parent's present rotation, so its
        // twist is kept. The bone is then refreshed to move with it.
        bones.SetWorldRot(p, qmul(fromTo(rest, sub(curr[size_t(i)], bones.worldPos[size_t(p)])), pr));
        bones.Refresh(b);
    }

    // One frame in three passes: move the particles down the chains, push the spring edges out of
    // the legs, then aim the bones at the corrected positions. Colliders are worked out once
    // before, as they depend on the body alone.
    void Frame(Q bodyRot) {
        bones.localRot[size_t(body)] = bodyRot;
        // Parents before children, because Refresh reads the parent's stored pose.
        for (int b : {body, hips, legs[0], legs[1]}) bones.Refresh(b);
        for (int k = 0; k < 2; ++k) {
            // The centres of the capsule's end spheres: half of the height 0.8 less the radius 0.1
            // gives 0.3 up and down.
            capUp[k] = add(bones.worldPos[size_t(legs[k])], qrot(bones.worldRot[size_t(legs[k])], {0, 0.3f, 0}));
            capDown[k] = add(bones.worldPos[size_t(legs[k])], qrot(bones.worldRot[size_t(legs[k])], {0, -0.3f, 0}));
            capU2d[k] = sub(capDown[k], capUp[k]);
        }
        coneA = add(bones.worldPos[size_t(hips)], qrot(bones.worldRot[size_t(hips)], {0, 0.15f, 0}));
        coneB = add(bones.worldPos[size_t(hips)], qrot(bones.worldRot[size_t(hips)], {0, -0.15f, 0}));
        coneBa = sub(coneB, coneA);
        coneL2 = dot(coneBa, coneBa);
        coneRr = 0.05f;
        coneA2 = coneL2 - coneRr * coneRr;
        coneAa = std::sqrt(coneA2);
        coneIl2 = 1 / coneL2;
        const int n = int(bone.size());
        for (int i = 0; i < n; ++i) {
            const int b = bone[size_t(i)], p = bones.parent[size_t(b)];
            // Takes back the parent's rest rotation before anything is measured. Without it the
            // swing of the last frame would become the new rest pose and add up.
            bones.localRot[size_t(p)] = restLocal[size_t(i)];
            bones.Refresh(p);
            bones.Refresh(b);
            const V3 bp = bones.worldPos[size_t(b)];
            temp[size_t(i)] = curr[size_t(i)];
            V3 f{0, 0, 0};
            // Neighbour bones are read as they stand now: the chain before has mostly moved this
            // frame already, the chain after still has last frame's positions. The order of the
            // particles therefore affects the result.
            V3 d0 = sub(bones.worldPos[size_t(nb0[size_t(i)])], bp),
               d1 = sub(bones.worldPos[size_t(nb1[size_t(i)])], bp);
            // Pulls towards a neighbour that is too far and away from one that is too near, by a
            // hundredth of the change in distance.
            f = add(f, mul(d0, (len(d0) - nbDist0[size_t(i)]) / 100));
            f = add(f, mul(d1, (len(d1) - nbDist1[size_t(i)]) / 100));
            const Q pr = bones.worldRot[size_t(p)];
            org[size_t(i)] = add(qrot(pr, mul(dir[size_t(i)], length[size_t(i)])), bones.worldPos[size_t(p)]);
            f = add(f, qrot(pr, mul(dir[size_t(i)], 0.1f)));
            f = add(f, mul(sub(org[size_t(i)], curr[size_t(i)]), 0.1f));
            // Drag takes back 0.3 of the last step: a particle that moved 0.01 is carried on by
            // 0.007 before the other forces.
            f = add(f, mul(sub(prev[size_t(i)], curr[size_t(i)]), 0.3f));
            // Velocity is the difference between the last two positions. No time step enters, so
            // the motion depends on the number of frames.
            V3 c = add(add(curr[size_t(i)], sub(curr[size_t(i)], prev[size_t(i)])), f);
            V3 v = OnSpring(i, add(org[size_t(i)], mul(sub(c, org[size_t(i)]), 1.0f)));
            const float r = radius[size_t(i)];
            // A push changes the distance to the parent, so the length is restored after each
            // collider, before the next one is tested.
            v = OnSpring(i, Capsule(0, v, r));
            v = OnSpring(i, Capsule(1, v, r));
            v = OnSpring(i, Cone(v));
            v = OnSpring(i, Sphere(v, r));
            curr[size_t(i)] = v;
            // Done at once, not after the loop, because the next particle of the chain hangs from
            // the bone turned here.
            RotateParent(i);
        }
        for (size_t s = 0; s < springA.size(); ++s) {
            const int a = springA[s], b = springB[s];
            const V3 pb = bones.worldPos[size_t(bone[size_t(b)])];
            // The normal of the triangle made by both particles and the parent of the first. It
            // uses bone positions, which this pass leaves alone, so the pushes below do not
            // disturb it.
            V3 nrm = unit(cross(sub(pb, bones.worldPos[size_t(bone[size_t(a)])]),
                                sub(bones.worldPos[size_t(bones.parent[size_t(bone[size_t(a)])])], pb)));
            if (springInverse[s]) nrm = mul(nrm, -1);
            // One round per collider. The sphere and the cone have no edge test and only restore
            // the lengths.
            for (int k = 0; k < 4; ++k) {
                V3 fa = curr[size_t(a)], fb = curr[size_t(b)];
                if (k < 2) CapsuleEdge(k, fa, fb, nrm);
                curr[size_t(a)] = OnSpring(a, fa);
                curr[size_t(b)] = OnSpring(b, fb);
            }
        }
        // The spring pass changed curr but no bones. Going down the chains again, each parent is
        // first refreshed from the bone above it, then aimed at its particle.
        for (int i = 0; i < n; ++i) {
            bones.Refresh(bones.parent[size_t(bone[size_t(i)])]);
            RotateParent(i);
        }
    }
};

void BM_PlainClothLoop(benchmark::State& state) {
    PlainCloth c;
    int frame = 0;
    for (int i = 0; i < 10; ++i) c.Frame(Qf(Sway(frame++)));
    for (auto _ : state) {
        c.Frame(Qf(Sway(frame++)));
        // Makes the compiler treat the arrays as read, so the frame's writes are not dropped.
        benchmark::ClobberMemory();
    }
    state.counters["particles_per_ms"] =
        benchmark::Counter(double(kParticles) * double(state.iterations()) / 1000, benchmark::Counter::kIsRate);
    benchmark::DoNotOptimize(c.curr.back());
}

// ---- spring bones ----------------------------------------------------------------

void BM_SpringBones(benchmark::State& state) {
    engine::PlayerLoop::Reset();
    engine::GameObject* head = engine::GameObject::Create("Head");
    auto* manager = head->AddComponent<SpringManager>();
    engine::GameObject* c0 = engine::GameObject::Create("C0");
    engine::GameObject* c1 = engine::GameObject::Create("C1");
    c0->transform()->SetParent(head->transform(), false);
    c1->transform()->SetParent(head->transform(), false);
    c0->transform()->SetLocalPosition({0, -0.3f, 0.2f});
    c1->transform()->SetLocalPosition({0, -0.3f, -0.2f});
    auto* s0 = c0->AddComponent<SpringCollider>();
    auto* s1 = c1->AddComponent<SpringCollider>();
    for (int k = 0; k < kStrands; ++k) {
        const float a = 2 * engine::Mathf::PI * k / kStrands;
        engine::Transform* parent = head->transform();
        std::vector<engine::Transform*> chain;
        // One transform more than there are bones: the eleventh is the end point the last bone
        // aims at and gets no SpringBone.
        for (int i = 0; i <= kStrandLength; ++i) {
            engine::GameObject* go = engine::GameObject::Create("Strand");
            go->transform()->SetParent(parent, false);
            go->transform()->SetLocalPosition(i == 0 ? Vector3(0.1f * std::cos(a), 0, 0.1f * std::sin(a))
                                                     : Vector3(-0.04f, 0, 0));
            go->transform()->SetLocalRotation(i == 0 ? Quaternion::Euler(0, -a * engine::Mathf::Rad2Deg, -80)
                                                     : Quaternion::identity());
            chain.push_back(go->transform());
            parent = go->transform();
        }
        // A second loop because a bone needs its child, which does not exist yet while the chain
        // is being built.
        for (int i = 0; i < kStrandLength; ++i) {
            auto* b = chain[size_t(i)]->gameObject()->AddComponent<SpringBone>();
            b->child = chain[size_t(i + 1)];
            b->colliders = {s0, s1};
            manager->springBones.push_back(b);
        }
    }
    int frame = 0;
    for (int i = 0; i < 10; ++i) {
        head->transform()->SetLocalRotation(Sway(frame++));
        engine::PlayerLoop::Step(1.0 / 60);
    }
    const unsigned long long before = g_allocations.load();
    for (auto _ : state) {
        head->transform()->SetLocalRotation(Sway(frame++));
        engine::PlayerLoop::Step(1.0 / 60);
    }
    g_allocationsPerFrame["BM_SpringBones"] =
        double(g_allocations.load() - before) / double(std::max<long long>(1, state.iterations()));
    state.counters["bones_per_ms"] =
        benchmark::Counter(double(kSpringBones) * double(state.iterations()) / 1000, benchmark::Counter::kIsRate);
    engine::PlayerLoop::Reset();
}

// The array twin of the spring bone scene, in the same strand and bone order. curr and prev hold
// the position of a bone's child end, not of the bone itself.
struct PlainSprings {
    Bones bones;
    int head = 0, colliders[2] = {0, 0};
    std::vector<int> bone, child;
    std::vector<float> length, revise;
    std::vector<Q> rest, preDummy;
    std::vector<V3> curr, prev;
    std::vector<char> preAwake;

    PlainSprings() {
        head = bones.Add(-1, {0, 0, 0});
        colliders[0] = bones.Add(head, {0, -0.3f, 0.2f});
        colliders[1] = bones.Add(head, {0, -0.3f, -0.2f});
        for (int k = 0; k < kStrands; ++k) {
            const float a = 2 * engine::Mathf::PI * k / kStrands;
            int parent = head;
            std::vector<int> chain;
            for (int i = 0; i <= kStrandLength; ++i) {
                parent = bones.Add(parent, i == 0 ? V3{0.1f * std::cos(a), 0, 0.1f * std::sin(a)} : V3{-0.04f, 0, 0});
                if (i == 0) {
                    bones.localRot[size_t(parent)] = Qf(Quaternion::Euler(0, -a * engine::Mathf::Rad2Deg, -80));
                    // Add placed the bone without rotation. It has to be refreshed before the next
                    // bone is added, since that one takes its position from this pose.
                    bones.Refresh(parent);
                }
                chain.push_back(parent);
            }
            for (int i = 0; i < kStrandLength; ++i) {
                bone.push_back(chain[size_t(i)]);
                child.push_back(chain[size_t(i + 1)]);
                rest.push_back(bones.localRot[size_t(chain[size_t(i)])]);
                preDummy.push_back(bones.worldRot[size_t(chain[size_t(i)])]);
                length.push_back(0.04f);
                curr.push_back(bones.worldPos[size_t(chain[size_t(i + 1)])]);
                prev.push_back(curr.back());
                revise.push_back(0);
                preAwake.push_back(0);
            }
        }
    }

    void Frame(Q headRot, float dt) {
        bones.localRot[size_t(head)] = headRot;
        for (int b : {head, colliders[0], colliders[1]}) bones.Refresh(b);
        // Bones point along their negative x axis, the direction in which the strand was laid out.
        const V3 axis{-1, 0, 0};
        for (size_t i = 0; i < bone.size(); ++i) {
            const int b = bone[i];
            bones.Refresh(b);
            // The rotation written last frame, seen under the parent's new pose. It is saved
            // before the rest rotation replaces it, as the starting point of the blend below.
            const Q dummy = bones.worldRot[size_t(b)];
            bones.localRot[size_t(b)] = rest[i];
            bones.Refresh(b);
            const Q r = bones.worldRot[size_t(b)];
            const V3 p = bones.worldPos[size_t(b)];
            // A push along the rest direction, a drag of 0.4 of the last step and a small constant
            // pull downwards.
            V3 f = add(add(qrot(r, mul(axis, 0.01f)), mul(sub(prev[i], curr[i]), 0.4f)), {0, -0.0001f, 0});
            const V3 remembered = curr[i];
            V3 c = add(add(curr[i], sub(curr[i], prev[i])), f);
            c = add(p, mul(unit(sub(c, p)), length[i]));
            for (int k = 0; k < 2; ++k) {
                const V3 centre = bones.worldPos[size_t(colliders[k])];
                V3 d = sub(c, centre);
                // A tip nearer than 0.55 to the centre is set out to that distance, then brought
                // back to the bone's length. One at 0.5 moves out by 0.05 first.
                if (len(d) > 0.55f) continue;
                c = add(centre, mul(unit(d), 0.55f));
                c = add(p, mul(unit(sub(c, p)), length[i]));
            }
            curr[i] = c;
            // The position from before this frame's step, saved above because curr has been
            // overwritten by now.
            prev[i] = remembered;
            const Q aimed = qmul(fromTo(qrot(r, axis), sub(c, p)), r);
            // On a bone's first frame the comma expression resets the timer and starts the blend.
            // It runs until revise reaches 1, about 60 frames at 1/60 s, so the start of the timed
            // run still includes it.
            bool blending = preAwake[i] ? revise[i] < 1 : (revise[i] = 0, true);
            Q target = aimed;  // dynamicRatio 1
            Q written = target;
            if (blending) {
                float t = clamp01(revise[i]);
                // A quaternion and its negative are the same rotation. Flipping the target when
                // the dot product is negative makes the blend take the short way round.
                float sgn = dummy.x * target.x + dummy.y * target.y + dummy.z * target.z + dummy.w * target.w < 0
                                ? -1.0f
                                : 1.0f;
                written = qnorm({dummy.x + (sgn * target.x - dummy.x) * t, dummy.y + (sgn * target.y - dummy.y) * t,
                                 dummy.z + (sgn * target.z - dummy.z) * t, dummy.w + (sgn * target.w - dummy.w) * t});
                // Advanced after use, so the first frame blends with t = 0 and keeps the old
                // rotation.
                revise[i] += dt;
            }
            // The next bone of the strand refreshes from this rotation at the top of the loop, so
            // the order of the bones matters.
            bones.SetWorldRot(b, written);
            preAwake[i] = 1;
            preDummy[i] = bones.worldRot[size_t(b)];
        }
    }
};

void BM_PlainSpringLoop(benchmark::State& state) {
    PlainSprings s;
    int frame = 0;
    for (int i = 0; i < 10; ++i) s.Frame(Qf(Sway(frame++)), 1.0f / 60);
    for (auto _ : state) {
        s.Frame(Qf(Sway(frame++)), 1.0f / 60);
        benchmark::ClobberMemory();
    }
    state.counters["bones_per_ms"] =
        benchmark::Counter(double(kSpringBones) * double(state.iterations()) / 1000, benchmark::Counter::kIsRate);
    benchmark::DoNotOptimize(s.curr.back());
}

// min_element returns the end of an empty vector, which must not be read, hence the 0.
double fastest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

// Five repetitions of kFrames frames. The statistic's name "min" and the microsecond unit are what
// RatioReporter and PrintRatio count on.
#define KEZ_CLOTH_BENCH(fn) \
    BENCHMARK(fn)->Unit(benchmark::kMicrosecond)->Iterations(kFrames)->Repetitions(5)->ComputeStatistics("min", fastest)
KEZ_CLOTH_BENCH(BM_ClothSolver);
KEZ_CLOTH_BENCH(BM_PlainClothLoop);
KEZ_CLOTH_BENCH(BM_SpringBones);
KEZ_CLOTH_BENCH(BM_PlainSpringLoop);

// Keeps each benchmark's fastest repetition for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Picks out the aggregate named "min", then hands the runs on so the console output stays as
    // usual.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "min")
                perFrame[r.run_name.function_name] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // CPU time in microseconds by bare function name, without the suffixes for iterations and
    // repeats, so PrintRatio can look it up.
    std::map<std::string, double> perFrame;
};

// Prints nothing when either benchmark was left out or the plain time is not positive. With 512
// particles, 100 us against 50 us prints 5120 and 10240 per ms and a ratio of 2.00x.
void PrintRatio(const RatioReporter& reporter, const char* system, const char* plain, int units, const char* what) {
    auto s = reporter.perFrame.find(system);
    auto p = reporter.perFrame.find(plain);
    if (s == reporter.perFrame.end() || p == reporter.perFrame.end() || p->second <= 0) return;
    // Times are in microseconds per frame.
    std::printf("%s: %.0f %s per ms, plain loop %.0f per ms, ratio %.2fx (goal <= 3.00x), %.2f allocations per frame\n",
                system, units / s->second * 1000, what, units / p->second * 1000, s->second / p->second,
                g_allocationsPerFrame[system]);
}

}  // namespace

int main(int argc, char** argv) {
    engine::Debug::SetConsoleOutput(false);
    std::vector<char*> args(argv, argv + argc);
    // Must live as long as args, which holds a pointer into it. The flag hides the single
    // repetitions and still reports the "min" aggregate the ratio needs.
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    args.push_back(aggregates.data());
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "BM_ClothSolver", "BM_PlainClothLoop", kParticles, "particles");
    PrintRatio(reporter, "BM_SpringBones", "BM_PlainSpringLoop", kSpringBones, "bones");
    benchmark::Shutdown();
    return 0;
}

/*
 * Answers ray casts against the 3D colliders and circle overlaps against the 2D ones. A ray cast
 * first syncs the 3D world, lets the tree offer candidate indices, filters them by trigger setting
 * and layer, and then tests the exact shape; indices mean the same collider in colliders(),
 * shapes() and the tree only after that sync. Circle overlaps scan the whole 2D list and compute
 * each shape on the spot, so they need no sync. The two trigger settings are process-wide and
 * return to true on reset.
 */
#include "platform/physics/Physics.h"

#include <algorithm>

#include "platform/loop/ResetList.h"
#include "platform/physics/Collider2D.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/scene/GameObject.h"

namespace engine {
namespace {

bool g_queriesHitTriggers = true;
bool g_queriesHitTriggers2D = true;

const bool kResetRegistered = ResetList::Add("physics", &Physics::ResetState);

// A layer outside 0 to 31 matches no mask, which also keeps the shift defined. With the mask ~(1
// << 2), layer 2 shifts down to a 0 bit and is left out, while layer 3 gives 1.
bool onLayers(const Component* c, int layerMask) {
    const int layer = c->gameObject()->layer();
    return layer >= 0 && layer < 32 && ((static_cast<unsigned>(layerMask) >> layer) & 1u);
}

// An explicit Collide or Ignore overrides the global setting; only UseGlobal consults it.
bool hitsTriggers(QueryTriggerInteraction q) {
    return q == QueryTriggerInteraction::Collide || (q == QueryTriggerInteraction::UseGlobal && g_queriesHitTriggers);
}

// The shape tests take the direction as unit length, so a zero direction is turned away here
// before any of them runs.
bool usableRay(const Ray& ray, float maxDistance) {
    return maxDistance >= 0 && ray.direction.sqrMagnitude() > 0.5f;  // false for NaN too
}

}  // namespace

bool Physics::queriesHitTriggers() { return g_queriesHitTriggers; }
void Physics::SetQueriesHitTriggers(bool hit) { g_queriesHitTriggers = hit; }

bool Physics::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance, int layerMask,
                      QueryTriggerInteraction triggers) {
    if (!usableRay(ray, maxDistance)) return false;
    auto& world = detail::PhysicsWorld::Get();
    // Must come before the lists are read: the references below would otherwise see shapes and a
    // tree from before the last change.
    world.Sync();
    const bool withTriggers = hitsTriggers(triggers);
    const auto& colliders = world.colliders();
    const auto& shapes = world.shapes();
    int best = -1;
    detail::ShapeHit bestHit;
    float limit = maxDistance;
    // The returned limit shrinks with each better hit, which lets the tree skip subtrees that
    // begin farther away.
    world.tree().Raycast(ray, maxDistance, [&](int i) {
        const Collider* c = colliders[i];
        if ((c->isTrigger && !withTriggers) || !onLayers(c, layerMask)) return limit;
        detail::ShapeHit h;
        if (!detail::RaycastShape(shapes[i], ray, limit, h)) return limit;
        // The tree visits boxes in its own order, so equal distances are settled by the lower
        // index, that is, the collider enabled first. A tie still gets here because RaycastShape
        // rejects only distances beyond the limit.
        if (best < 0 || h.distance < bestHit.distance || (h.distance == bestHit.distance && i < best)) {
            best = i;
            bestHit = h;
            limit = h.distance;
        }
        return limit;
    });
    if (best < 0) return false;
    // Written only on success; after a miss the caller's hit is unchanged.
    hit = {colliders[best], bestHit.point, bestHit.normal, bestHit.distance};
    return true;
}

bool Physics::Raycast(const Ray& ray, float maxDistance, int layerMask, QueryTriggerInteraction triggers) {
    RaycastHit hit;
    return Raycast(ray, hit, maxDistance, layerMask, triggers);
}

std::vector<RaycastHit> Physics::RaycastAll(const Ray& ray, float maxDistance, int layerMask,
                                            QueryTriggerInteraction triggers) {
    std::vector<RaycastHit> out;
    if (!usableRay(ray, maxDistance)) return out;
    auto& world = detail::PhysicsWorld::Get();
    world.Sync();
    const bool withTriggers = hitsTriggers(triggers);
    const auto& colliders = world.colliders();
    const auto& shapes = world.shapes();
    std::vector<std::pair<int, detail::ShapeHit>> found;
    world.tree().Raycast(ray, maxDistance, [&](int i) {
        const Collider* c = colliders[i];
        detail::ShapeHit h;
        if ((!c->isTrigger || withTriggers) && onLayers(c, layerMask) &&
            detail::RaycastShape(shapes[i], ray, maxDistance, h))
            found.emplace_back(i, h);
        // The limit stays constant here, since a nearer hit must not hide the ones behind it.
        return maxDistance;
    });
    // The index breaks ties, which makes the result independent of how the tree was split.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.second.distance != b.second.distance ? a.second.distance < b.second.distance : a.first < b.first;
    });
    for (const auto& [i, h] : found) out.push_back({colliders[i], h.point, h.normal, h.distance});
    return out;
}

// Besides the settings, this empties both worlds. A collider that is still enabled takes part
// again only once it is added anew.
void Physics::ResetState() {
    g_queriesHitTriggers = true;
    g_queriesHitTriggers2D = true;
    detail::PhysicsWorld::Get().Clear();
    detail::PhysicsWorld2D::Get().Clear();
}

// ---- 2D ----

bool Physics2D::queriesHitTriggers() { return g_queriesHitTriggers2D; }
void Physics2D::SetQueriesHitTriggers(bool hit) { g_queriesHitTriggers2D = hit; }

namespace {

// Calls found for each overlapping collider in list order and stops as soon as found returns
// false.
template <class Found>
void overlapCircle(Vector2 point, float radius, int layerMask, Found&& found) {
    // Written as a negation so that NaN is refused along with negative radii; a radius of 0 is
    // allowed and acts as a point.
    if (!(radius >= 0)) return;
    detail::WorldShape2D circle;
    circle.center = point;
    circle.radius = radius;
    for (Collider2D* c : detail::PhysicsWorld2D::Get().colliders()) {
        if ((c->isTrigger && !g_queriesHitTriggers2D) || !onLayers(c, layerMask)) continue;
        if (detail::ShapesOverlap2D(circle, c->worldShape()) && !found(c)) return;
    }
}

}  // namespace

Collider2D* Physics2D::OverlapCircle(Vector2 point, float radius, int layerMask) {
    Collider2D* first = nullptr;
    overlapCircle(point, radius, layerMask, [&](Collider2D* c) {
        first = c;
        // False ends the scan at the first match.
        return false;
    });
    return first;
}

std::vector<Collider2D*> Physics2D::OverlapCircleAll(Vector2 point, float radius, int layerMask) {
    std::vector<Collider2D*> out;
    overlapCircle(point, radius, layerMask, [&](Collider2D* c) {
        out.push_back(c);
        return true;
    });
    return out;
}

}  // namespace engine

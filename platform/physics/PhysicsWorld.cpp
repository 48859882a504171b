/*
 * Keeps the lists of active colliders and runs the trigger pass of each fixed step. A pass sweeps
 * the bounding boxes for candidate pairs, keeps those that may trigger and whose exact shapes
 * overlap, and gives the result to the contact tracker along with the message names. The 3D world
 * caches shapes, boxes and tree behind two counters, while the 2D world computes its shapes in
 * every pass. Pairs travel as indices into the collider list, so the list must not change between
 * building the boxes and resolving the pairs.
 */
#include "platform/physics/PhysicsWorld.h"

#include <algorithm>

#include "platform/loop/PlayerLoop.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Collider2D.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/Transform.h"

namespace engine::detail {

const TriggerMessages kTriggerMessages{"OnTriggerEnter", "OnTriggerStay", "OnTriggerExit"};
const TriggerMessages kTriggerMessages2D{"OnTriggerEnter2D", "OnTriggerStay2D", "OnTriggerExit2D"};

namespace {

// A pair reports triggers when one of them is a trigger and one belongs to a
// rigid body; colliders of one body never touch each other.
template <class C>
bool triggerPair(const C* a, const C* b) {
    if (!a->isTrigger && !b->isTrigger) return false;
    auto* ra = a->attachedRigidbody();
    auto* rb = b->attachedRigidbody();
    // At least one body is required, and comparing the pointers rules out two colliders of the
    // same body. A collider without a body against one with a body passes, because null differs
    // from the other pointer.
    return (ra || rb) && ra != rb;
}

// Keeps the order of the rest, on which tie-breaking and overlap results depend; a pointer that is
// not listed changes nothing.
template <class C>
void erase(std::vector<C*>& list, C* c) {
    list.erase(std::remove(list.begin(), list.end(), c), list.end());
}

}  // namespace

// Appends index pairs to the caller's list. The indices refer to boxes, not to the sorted order,
// and the first of a pair may be the larger.
void OverlappingBoxPairs(const std::vector<Bounds>& boxes, std::vector<std::pair<int, int>>& pairs) {
    std::vector<int> order(boxes.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return boxes[a].min().x < boxes[b].min().x; });
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Once a box starts to the right of a's right edge, so do all later ones, and the inner
        // loop can stop. With x ranges 0 to 2, 1 to 3 and 5 to 6, the first box is tested against
        // the second only, as 5 > 2.
        const Bounds& a = boxes[order[i]];
        const float end = a.max().x;
        for (std::size_t j = i + 1; j < order.size() && boxes[order[j]].min().x <= end; ++j)
            if (a.Intersects(boxes[order[j]])) pairs.emplace_back(order[i], order[j]);
    }
}

// ---- 3D ----

PhysicsWorld& PhysicsWorld::Get() {
    static auto* world = new PhysicsWorld;  // outlives every collider, even at exit
    return *world;
}

void PhysicsWorld::Add(Collider* c) {
    // Adding twice keeps a single entry and its place in the order.
    if (std::find(colliders_.begin(), colliders_.end(), c) == colliders_.end()) colliders_.push_back(c);
    ++version_;
}

void PhysicsWorld::Remove(Collider* c) {
    erase(colliders_, c);
    ++version_;
    contacts_.Remove(c, kTriggerMessages);
}

void PhysicsWorld::Forget(Collider* c) {
    // A collider that has already left must not raise the version, or destroying it would force a
    // needless rebuild.
    if (std::find(colliders_.begin(), colliders_.end(), c) == colliders_.end()) return;
    erase(colliders_, c);
    ++version_;
}

void PhysicsWorld::Sync() {
    // Read once, before the shapes are made, so that a transform written meanwhile differs from
    // the stored count and the next call rebuilds. The version starts at 1 and its synced copy at
    // 0, so the first call builds too.
    const std::uint64_t poses = Transform::poseWriteCount();
    if (syncedVersion_ == version_ && syncedPoses_ == poses) return;
    shapes_.resize(colliders_.size());
    boxes_.resize(colliders_.size());
    for (std::size_t i = 0; i < colliders_.size(); ++i) {
        shapes_[i] = colliders_[i]->worldShape();
        boxes_[i] = shapes_[i].bounds;
    }
    // The tree's indices are positions in boxes_, and so in colliders_ and shapes_ as well.
    tree_.Build(boxes_);
    syncedVersion_ = version_;
    syncedPoses_ = poses;
}

void PhysicsWorld::Step() {
    bool anyTrigger = false;
    for (const Collider* c : colliders_) anyTrigger = anyTrigger || c->isTrigger;
    // Open contacts keep the pass running even when no trigger is left, since the tracker needs an
    // empty list to see that they ended.
    if (!anyTrigger && contacts_.size() == 0) return;
    Sync();
    std::vector<std::pair<int, int>> candidates;
    if (anyTrigger) OverlappingBoxPairs(boxes_, candidates);
    std::vector<TriggerContacts<Collider>::Pair> touching;
    for (auto [i, j] : candidates) {
        Collider* a = colliders_[i];
        Collider* b = colliders_[j];
        // The cheaper of the two filters on flags and bodies comes before the exact shape test.
        if (triggerPair(a, b) && ShapesOverlap(shapes_[i], shapes_[j])) touching.emplace_back(a, b);
    }
    contacts_.Step(std::move(touching), kTriggerMessages);
}

void PhysicsWorld::Clear() {
    colliders_.clear();
    shapes_.clear();
    boxes_.clear();
    // Building from no boxes empties the tree, so it holds no index into the cleared lists.
    tree_.Build(boxes_);
    contacts_.Clear();
    ++version_;
}

// ---- 2D ----

PhysicsWorld2D& PhysicsWorld2D::Get() {
    // Never deleted, so that collider destructors can still call Forget while the program exits.
    static auto* world = new PhysicsWorld2D;
    return *world;
}

void PhysicsWorld2D::Add(Collider2D* c) {
    if (std::find(colliders_.begin(), colliders_.end(), c) == colliders_.end()) colliders_.push_back(c);
}

void PhysicsWorld2D::Remove(Collider2D* c) {
    erase(colliders_, c);
    contacts_.Remove(c, kTriggerMessages2D);
}

void PhysicsWorld2D::Forget(Collider2D* c) { erase(colliders_, c); }

void PhysicsWorld2D::Step() {
    bool anyTrigger = false;
    for (const Collider2D* c : colliders_) anyTrigger = anyTrigger || c->isTrigger;
    if (!anyTrigger && contacts_.size() == 0) return;
    std::vector<WorldShape2D> shapes;
    std::vector<Bounds> boxes;
    for (const Collider2D* c : colliders_) {
        WorldShape2D s = c->worldShape();
        float ex = s.radius, ey = s.radius;
        if (s.kind == WorldShape2D::Kind::Box) {
            // Half extents of the upright box around a turned one: half sizes (2, 1) turned by 90
            // degrees have u = (0, 1) and v = (-1, 0), which gives ex = 1 and ey = 2.
            ex = std::fabs(s.u.x) * s.half.x + std::fabs(s.v.x) * s.half.y;
            ey = std::fabs(s.u.y) * s.half.x + std::fabs(s.v.y) * s.half.y;
        }
        shapes.push_back(s);
        // Bounds takes full sizes, hence the doubling; every box shares z = 0.
        boxes.emplace_back(Vector3(s.center.x, s.center.y, 0), Vector3(2 * ex, 2 * ey, 0));
    }
    std::vector<std::pair<int, int>> candidates;
    if (anyTrigger) OverlappingBoxPairs(boxes, candidates);
    std::vector<TriggerContacts<Collider2D>::Pair> touching;
    for (auto [i, j] : candidates) {
        Collider2D* a = colliders_[i];
        Collider2D* b = colliders_[j];
        if (triggerPair(a, b) && ShapesOverlap2D(shapes[i], shapes[j])) touching.emplace_back(a, b);
    }
    contacts_.Step(std::move(touching), kTriggerMessages2D);
}

void PhysicsWorld2D::Clear() {
    colliders_.clear();
    contacts_.Clear();
}

// Called on every enable. An id of 0 means never added, and asking the loop as well adds the
// system again if the loop has dropped it since.
void EnsurePhysicsSystem() {
    static PlayerLoopSystemId id = 0;
    if (id != 0 && PlayerLoop::HasSystem(id)) return;
    id = PlayerLoop::AddSystem(PlayerLoopPhase::FixedUpdate, [] {
        PhysicsWorld::Get().Step();
        PhysicsWorld2D::Get().Step();
    });
}

}  // namespace engine::detail

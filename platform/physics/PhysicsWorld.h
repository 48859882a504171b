#pragma once

#include <cstdint>
#include <vector>

#include "platform/physics/ColliderTree.h"
#include "platform/physics/ShapeGeometry.h"
#include "platform/physics/TriggerContacts.h"

namespace engine {
class Collider;
class Collider2D;
}  // namespace engine

namespace engine::detail {

// The colliders that take part (enabled, on active objects) in the order
// they were enabled, their world shapes and the trigger pairs. The shapes
// and the ray-cast tree are brought up to date before a query or a step
// reads them, when a collider came, went or changed its shape, or any
// transform was written since they were made.
class PhysicsWorld {
public:
    static PhysicsWorld& Get();

    void Add(Collider* c);
    // Leaves the world; its trigger pairs end with "exit".
    void Remove(Collider* c);
    // Leaves the world without a message (a collider going away unannounced).
    void Forget(Collider* c);
    void ShapeChanged() { ++version_; }
    void Sync();

    const std::vector<Collider*>& colliders() const { return colliders_; }
    // After Sync: one shape per collider, and the tree over their boxes.
    const std::vector<WorldShape>& shapes() const { return shapes_; }
    const ColliderTree& tree() const { return tree_; }
    TriggerContacts<Collider>& contacts() { return contacts_; }

    // The trigger pass of a fixed step.
    void Step();
    void Clear();

private:
    std::vector<Collider*> colliders_;
    std::vector<WorldShape> shapes_;
    std::vector<Bounds> boxes_;
    ColliderTree tree_;
    TriggerContacts<Collider> contacts_;
    std::uint64_t version_ = 1, syncedVersion_ = 0, syncedPoses_ = 0;
};

class PhysicsWorld2D {
public:
    static PhysicsWorld2D& Get();

    void Add(Collider2D* c);
    void Remove(Collider2D* c);
    void Forget(Collider2D* c);
    const std::vector<Collider2D*>& colliders() const { return colliders_; }
    TriggerContacts<Collider2D>& contacts() { return contacts_; }

    void Step();
    void Clear();

private:
    std::vector<Collider2D*> colliders_;
    TriggerContacts<Collider2D> contacts_;
};

extern const TriggerMessages kTriggerMessages;
extern const TriggerMessages kTriggerMessages2D;

// The physics step in the player loop: after each fixed step's behaviours,
// the 3D and then the 2D trigger pass. Added once, when the first collider
// is enabled.
void EnsurePhysicsSystem();

// Pairs of boxes that overlap, by sweeping the boxes sorted along x.
void OverlappingBoxPairs(const std::vector<Bounds>& boxes, std::vector<std::pair<int, int>>& pairs);

}  // namespace engine::detail

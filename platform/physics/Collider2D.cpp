/*
 * Turns 2D collider components into world-space shapes and keeps them listed in the 2D physics
 * world while they are enabled. The base class takes position, z angle and scale from the
 * transform and hands them to the box or circle override, which builds the shape afresh on each
 * call, so nothing cached can go stale. Loading runs through the registered field readers, and a
 * field that is absent leaves the member as it was.
 */
#include "platform/physics/Collider2D.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"

namespace engine {
namespace {

// Runs during static initialisation, so the three types are registered without any explicit call.
const bool registered = [] {
    ComponentRegistry::Register<BoxCollider2D>(&BoxCollider2D::ReadFields);
    ComponentRegistry::Register<CircleCollider2D>(&CircleCollider2D::ReadFields);
    ComponentRegistry::Register<Rigidbody2D>(&Rigidbody2D::ReadFields);
    return true;
}();

constexpr float kDegToRad = 3.14159265358979f / 180.0f;

// Writes out only for an array of exactly two entries; with any other value, or none, the current
// vector stays.
void readVector2(const nlohmann::json& f, const char* key, Vector2& out) {
    auto it = f.find(key);
    if (it != f.end() && it->is_array() && it->size() == 2) out = Vector2((*it)[0].get<float>(), (*it)[1].get<float>());
}

}  // namespace

// Forget takes the pointer out of the list without naming any trigger messages, unlike the Remove
// used on disable.
Collider2D::~Collider2D() { detail::PhysicsWorld2D::Get().Forget(this); }

Rigidbody2D* Collider2D::attachedRigidbody() const {
    return gameObject() ? gameObject()->GetComponentInParent<Rigidbody2D>() : nullptr;
}

detail::WorldShape2D Collider2D::worldShape() const {
    const Transform* t = transform();
    Vector3 scale = t->lossyScale();
    // The offset goes through the full transform, so it turns and scales with the object instead
    // of being added in world units.
    Vector3 centre = t->TransformPoint(Vector3(offset.x, offset.y, 0));
    return ComputeWorldShape({centre.x, centre.y}, t->eulerAngles().z * kDegToRad, {scale.x, scale.y});
}

void Collider2D::OnEnable() {
    detail::PhysicsWorld2D::Get().Add(this);
    detail::EnsurePhysicsSystem();
}

void Collider2D::OnDisable() { detail::PhysicsWorld2D::Get().Remove(this); }

void Collider2D::ReadColliderFields(Collider2D& c, const nlohmann::json& f) {
    if (!f.is_object()) return;
    if (auto it = f.find("enabled"); it != f.end() && it->is_boolean()) c.SetEnabled(it->get<bool>());
    c.isTrigger = f.value("isTrigger", c.isTrigger);
    readVector2(f, "offset", c.offset);
}

detail::WorldShape2D BoxCollider2D::ComputeWorldShape(Vector2 centre, float angle, Vector2 scale) const {
    detail::WorldShape2D s;
    s.kind = detail::WorldShape2D::Kind::Box;
    s.center = centre;
    // The box's unit axes in the world: an angle of 90 degrees gives u = (0, 1) and v = (-1, 0).
    const float c = std::cos(angle), n = std::sin(angle);
    s.u = {c, n};
    s.v = {-n, c};
    // A mirrored scale must not give negative half extents, which would fail every overlap test:
    // size 2 at scale -3 gives 3.
    s.half = {std::fabs(size.x * scale.x) * 0.5f, std::fabs(size.y * scale.y) * 0.5f};
    return s;
}

void BoxCollider2D::ReadFields(Component& component, const nlohmann::json& f) {
    // The reference cast throws std::bad_cast when the component is of another type.
    auto& c = dynamic_cast<BoxCollider2D&>(component);
    ReadColliderFields(c, f);
    if (f.is_object()) readVector2(f, "size", c.size);
}

detail::WorldShape2D CircleCollider2D::ComputeWorldShape(Vector2 centre, float, Vector2 scale) const {
    detail::WorldShape2D s;
    s.kind = detail::WorldShape2D::Kind::Circle;
    s.center = centre;
    // Uneven scale keeps the shape a circle: radius 0.5 at scale (2, -4) gives 0.5 * 4 = 2.
    s.radius = std::fabs(radius) * std::max(std::fabs(scale.x), std::fabs(scale.y));
    return s;
}

void CircleCollider2D::ReadFields(Component& component, const nlohmann::json& f) {
    auto& c = dynamic_cast<CircleCollider2D&>(component);
    ReadColliderFields(c, f);
    if (f.is_object()) c.radius = f.value("radius", c.radius);
}

}  // namespace engine

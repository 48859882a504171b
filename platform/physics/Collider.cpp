/*
 * Turns collider fields and the object's transform into world-space shapes, and tells the physics
 * world when a collider comes, goes or changes. Setters and field readers store local values and
 * then call ShapeChanged; worldShape computes the result anew on each call through the subclass's
 * ComputeWorldShape, which bounds and Raycast use too. OnEnable and OnDisable add and remove the
 * collider, and the destructor has the world forget it.
 */
#include "platform/physics/Collider.h"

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

// Initialising this constant registers the colliders, and Rigidbody with them, each with the
// reader for its fields.
const bool registered = [] {
    ComponentRegistry::Register<BoxCollider>(&BoxCollider::ReadFields);
    ComponentRegistry::Register<SphereCollider>(&SphereCollider::ReadFields);
    ComponentRegistry::Register<CapsuleCollider>(&CapsuleCollider::ReadFields);
    ComponentRegistry::Register<Rigidbody>(&Rigidbody::ReadFields);
    return true;
}();

const Vector3 kUnit[3] = {Vector3::right(), Vector3::up(), Vector3::forward()};

void readVector3(const nlohmann::json& f, const char* key, Vector3& out) {
    auto it = f.find(key);
    if (it != f.end() && it->is_array() && it->size() == 3)
        out = Vector3((*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>());
}

float largestAbs(Vector3 v) { return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}); }

}  // namespace

Transform* RaycastHit::transform() const { return collider ? collider->transform() : nullptr; }
Rigidbody* RaycastHit::rigidbody() const { return collider ? collider->attachedRigidbody() : nullptr; }

Collider::~Collider() { detail::PhysicsWorld::Get().Forget(this); }

// Searched on each call and not stored, so the answer follows changes in the hierarchy.
Rigidbody* Collider::attachedRigidbody() const {
    return gameObject() ? gameObject()->GetComponentInParent<Rigidbody>() : nullptr;
}

detail::WorldShape Collider::worldShape() const { return ComputeWorldShape(); }

Bounds Collider::bounds() const { return isActiveAndEnabled() ? worldShape().bounds : Bounds(); }

bool Collider::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance) const {
    // Written as a negation so that a NaN distance is refused too. The length test turns away a
    // zero direction, while a unit one passes with 1. On every false return, hit keeps its old
    // content.
    if (!isActiveAndEnabled() || !(maxDistance >= 0) || ray.direction.sqrMagnitude() < 0.5f) return false;
    detail::ShapeHit h;
    if (!detail::RaycastShape(worldShape(), ray, maxDistance, h)) return false;
    hit = {const_cast<Collider*>(this), h.point, h.normal, h.distance};
    return true;
}

void Collider::ShapeChanged() { detail::PhysicsWorld::Get().ShapeChanged(); }

void Collider::OnEnable() {
    detail::PhysicsWorld::Get().Add(this);
    detail::EnsurePhysicsSystem();
}

void Collider::OnDisable() { detail::PhysicsWorld::Get().Remove(this); }

void Collider::ReadColliderFields(Collider& c, const nlohmann::json& f) {
    if (!f.is_object()) return;
    if (auto it = f.find("enabled"); it != f.end() && it->is_boolean()) c.SetEnabled(it->get<bool>());
    c.isTrigger = f.value("isTrigger", c.isTrigger);
}

// ---- box ----

void BoxCollider::SetCenter(Vector3 c) {
    center_ = c;
    ShapeChanged();
}

void BoxCollider::SetSize(Vector3 s) {
    size_ = s;
    ShapeChanged();
}

detail::WorldShape BoxCollider::ComputeWorldShape() const {
    const Transform* t = transform();
    const Matrix4x4 m = t->localToWorldMatrix();
    Vector3 axes[3], half;
    for (int i = 0; i < 3; ++i) {
        // The image of a unit axis carries both direction and scale: its length is the scale along
        // that axis, so a size of 2 under a scale of 3 gives a half extent of 3.
        Vector3 column = m.MultiplyVector(kUnit[i]);
        float length = column.magnitude();
        // An axis scaled to zero has no direction left to normalise, so the rotation alone
        // supplies it and the box becomes flat there.
        axes[i] = length > 0 ? column / length : t->rotation() * kUnit[i];
        half[i] = length * std::fabs(size_[i]) * 0.5f;
    }
    return detail::WorldShape::Box(m.MultiplyPoint3x4(center_), axes, half);
}

void BoxCollider::ReadFields(Component& component, const nlohmann::json& f) {
    auto& c = dynamic_cast<BoxCollider&>(component);
    ReadColliderFields(c, f);
    if (!f.is_object()) return;
    readVector3(f, "center", c.center_);
    readVector3(f, "size", c.size_);
    // The reader writes the fields directly, past the setters, so one call after the last of them
    // announces the whole change.
    c.ShapeChanged();
}

// ---- sphere ----

void SphereCollider::SetCenter(Vector3 c) {
    center_ = c;
    ShapeChanged();
}

void SphereCollider::SetRadius(float r) {
    radius_ = r;
    ShapeChanged();
}

detail::WorldShape SphereCollider::ComputeWorldShape() const {
    const Transform* t = transform();
    // A sphere stays round under uneven scale: radius 0.5 with scale (1, -3, 2) becomes 1.5.
    return detail::WorldShape::Sphere(t->TransformPoint(center_), radius_ * largestAbs(t->lossyScale()));
}

void SphereCollider::ReadFields(Component& component, const nlohmann::json& f) {
    auto& c = dynamic_cast<SphereCollider&>(component);
    ReadColliderFields(c, f);
    if (!f.is_object()) return;
    readVector3(f, "center", c.center_);
    c.radius_ = f.value("radius", c.radius_);
    c.ShapeChanged();
}

// ---- capsule ----

void CapsuleCollider::SetCenter(Vector3 c) {
    center_ = c;
    ShapeChanged();
}

void CapsuleCollider::SetRadius(float r) {
    radius_ = r;
    ShapeChanged();
}

void CapsuleCollider::SetHeight(float h) {
    height_ = h;
    ShapeChanged();
}

void CapsuleCollider::SetDirection(int axis) {
    // direction_ indexes kUnit and the scale in ComputeWorldShape, so it must stay within 0 to 2;
    // ReadFields clamps it the same way.
    direction_ = std::clamp(axis, 0, 2);
    ShapeChanged();
}

detail::WorldShape CapsuleCollider::ComputeWorldShape() const {
    const Transform* t = transform();
    Vector3 scale = t->lossyScale();
    scale = {std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)};
    const int a = direction_;
    // The remainders pick the two axes across the capsule. For direction 1, scale (1, 2, 3),
    // radius 0.5 and height 2, the radial scale is 3, r is 1.5 and h is 4, which puts the end
    // centres 0.5 either side of the middle.
    const float radial = std::max(scale[(a + 1) % 3], scale[(a + 2) % 3]);
    const float r = std::fabs(radius_) * radial;
    // Raising the height to the diameter keeps h * 0.5 - r from going negative; at the limit both
    // end centres meet and the capsule is a sphere.
    const float h = std::max(std::fabs(height_) * scale[a], 2 * r);
    const Vector3 c = t->TransformPoint(center_);
    const Vector3 axis = t->rotation() * kUnit[a];
    const Vector3 reach = axis * (h * 0.5f - r);
    return detail::WorldShape::Capsule(c - reach, c + reach, r);
}

void CapsuleCollider::ReadFields(Component& component, const nlohmann::json& f) {
    auto& c = dynamic_cast<CapsuleCollider&>(component);
    ReadColliderFields(c, f);
    if (!f.is_object()) return;
    readVector3(f, "center", c.center_);
    c.radius_ = f.value("radius", c.radius_);
    c.height_ = f.value("height", c.height_);
    c.direction_ = std::clamp(f.value("direction", c.direction_), 0, 2);
    c.ShapeChanged();
}

}  // namespace engine

#pragma once

#include <nlohmann/json_fwd.hpp>

#include "platform/math/Bounds.h"
#include "platform/math/Ray.h"
#include "platform/physics/ShapeGeometry.h"
#include "platform/scene/Behaviour.h"

namespace engine {

class Collider;
class Rigidbody;
class Transform;

struct RaycastHit {
    Collider* collider = nullptr;
    Vector3 point;
    Vector3 normal;
    float distance = 0;
    Transform* transform() const;
    Rigidbody* rigidbody() const;
};

// A 3D shape that ray casts hit and that triggers touch, while it is enabled
// on an active object. Its world shape follows its object's transform (the
// transform's scale included).
class Collider : public Behaviour {
public:
    Collider() = default;
    Collider(const Collider& other) : Behaviour(other), isTrigger(other.isTrigger) {}
    ~Collider() override;
    std::string_view GetTypeName() const override { return "Collider"; }

    // A trigger reports what touches it and is skipped by the queries that
    // ignore triggers.
    bool isTrigger = false;

    // The rigid body on this object or the nearest one above it.
    Rigidbody* attachedRigidbody() const;
    // The world box around the shape; an empty box at the origin while the
    // collider is disabled or its object inactive.
    Bounds bounds() const;
    // This collider alone, whatever its layer and trigger switch.
    bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance) const;

    // The shape in world space now.
    detail::WorldShape worldShape() const;

protected:
    virtual detail::WorldShape ComputeWorldShape() const = 0;
    // A shape field changed: the queries' caches are out of date.
    void ShapeChanged();
    void OnEnable() override;
    void OnDisable() override;
    static void ReadColliderFields(Collider& c, const nlohmann::json& fields);
};

class BoxCollider : public Collider {
public:
    ENGINE_COMPONENT(BoxCollider)
    Vector3 center() const { return center_; }
    void SetCenter(Vector3 c);
    Vector3 size() const { return size_; }
    void SetSize(Vector3 s);

    // Fields: enabled, isTrigger, center, size.
    static void ReadFields(Component& component, const nlohmann::json& fields);

protected:
    detail::WorldShape ComputeWorldShape() const override;

private:
    Vector3 center_;
    Vector3 size_ = Vector3::one();
};

class SphereCollider : public Collider {
public:
    ENGINE_COMPONENT(SphereCollider)
    Vector3 center() const { return center_; }
    void SetCenter(Vector3 c);
    float radius() const { return radius_; }
    void SetRadius(float r);

    // Fields: enabled, isTrigger, center, radius.
    static void ReadFields(Component& component, const nlohmann::json& fields);

protected:
    // The radius grows with the largest scale of the transform.
    detail::WorldShape ComputeWorldShape() const override;

private:
    Vector3 center_;
    float radius_ = 0.5f;
};

// A cylinder with round ends along one local axis (direction 0 x, 1 y, 2 z);
// the height includes the ends and is never less than the diameter.
class CapsuleCollider : public Collider {
public:
    ENGINE_COMPONENT(CapsuleCollider)
    Vector3 center() const { return center_; }
    void SetCenter(Vector3 c);
    float radius() const { return radius_; }
    void SetRadius(float r);
    float height() const { return height_; }
    void SetHeight(float h);
    int direction() const { return direction_; }
    void SetDirection(int axis);

    // Fields: enabled, isTrigger, center, radius, height, direction.
    static void ReadFields(Component& component, const nlohmann::json& fields);

protected:
    // The height follows the transform's scale along the axis, the radius
    // the largest of the other two.
    detail::WorldShape ComputeWorldShape() const override;

private:
    Vector3 center_;
    float radius_ = 0.5f;
    float height_ = 2;
    int direction_ = 1;
};

}  // namespace engine

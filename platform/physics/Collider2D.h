#pragma once

#include <nlohmann/json_fwd.hpp>

#include "platform/math/Vector2.h"
#include "platform/physics/ShapeGeometry.h"
#include "platform/scene/Behaviour.h"

namespace engine {

class Rigidbody2D;

// A shape in the x-y plane that circle overlaps find and that 2D triggers
// touch, while it is enabled on an active object. It follows its object's
// world position, its rotation about z and its x and y scale.
class Collider2D : public Behaviour {
public:
    Collider2D() = default;
    Collider2D(const Collider2D& other) : Behaviour(other), isTrigger(other.isTrigger), offset(other.offset) {}
    ~Collider2D() override;
    std::string_view GetTypeName() const override { return "Collider2D"; }

    bool isTrigger = false;
    Vector2 offset;  // in the object's own space

    // The 2D rigid body on this object or the nearest one above it.
    Rigidbody2D* attachedRigidbody() const;
    detail::WorldShape2D worldShape() const;

protected:
    virtual detail::WorldShape2D ComputeWorldShape(Vector2 centre, float angle, Vector2 scale) const = 0;
    void OnEnable() override;
    void OnDisable() override;
    static void ReadColliderFields(Collider2D& c, const nlohmann::json& fields);
};

class BoxCollider2D : public Collider2D {
public:
    ENGINE_COMPONENT(BoxCollider2D)
    Vector2 size = Vector2::one();

    // Fields: enabled, isTrigger, offset, size.
    static void ReadFields(Component& component, const nlohmann::json& fields);

protected:
    detail::WorldShape2D ComputeWorldShape(Vector2 centre, float angle, Vector2 scale) const override;
};

class CircleCollider2D : public Collider2D {
public:
    ENGINE_COMPONENT(CircleCollider2D)
    float radius = 0.5f;  // grows with the larger of the x and y scale

    // Fields: enabled, isTrigger, offset, radius.
    static void ReadFields(Component& component, const nlohmann::json& fields);

protected:
    detail::WorldShape2D ComputeWorldShape(Vector2 centre, float angle, Vector2 scale) const override;
};

}  // namespace engine

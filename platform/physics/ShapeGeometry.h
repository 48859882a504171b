#pragma once

#include "platform/math/Bounds.h"
#include "platform/math/Ray.h"
#include "platform/math/Vector2.h"
#include "platform/math/Vector3.h"

namespace engine::detail {

// A collider's shape in world space, as the queries and the trigger step
// test it. Touching surfaces do not overlap; a ray whose origin lies inside a
// shape does not hit it.
struct WorldShape {
    enum class Kind { Box, Sphere, Capsule };
    Kind kind = Kind::Sphere;
    Vector3 center;                                                           // box and sphere
    Vector3 axis[3] = {Vector3::right(), Vector3::up(), Vector3::forward()};  // box, unit length
    Vector3 half;                                                             // box half extents along the axes
    Vector3 p0, p1;                                                           // capsule segment
    float radius = 0;                                                         // sphere and capsule
    Bounds bounds;                                                            // world box around the shape

    static WorldShape Box(Vector3 center, const Vector3 axes[3], Vector3 half);
    static WorldShape Sphere(Vector3 center, float radius);
    static WorldShape Capsule(Vector3 p0, Vector3 p1, float radius);
};

struct ShapeHit {
    float distance = 0;
    Vector3 point;
    Vector3 normal;
};

// The nearest entry of the ray into the shape within maxDistance.
bool RaycastShape(const WorldShape& shape, const Ray& ray, float maxDistance, ShapeHit& hit);
bool ShapesOverlap(const WorldShape& a, const WorldShape& b);
bool ShapeContains(const WorldShape& shape, Vector3 point);

// The 2D shapes (in the x-y plane).
struct WorldShape2D {
    enum class Kind { Box, Circle };
    Kind kind = Kind::Circle;
    Vector2 center;
    Vector2 u{1, 0}, v{0, 1};  // box axes, unit length
    Vector2 half;              // box half extents along u and v
    float radius = 0;          // circle
};

bool ShapesOverlap2D(const WorldShape2D& a, const WorldShape2D& b);

}  // namespace engine::detail

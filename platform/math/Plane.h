#pragma once

#include <cmath>

#include "platform/math/Ray.h"

namespace engine {

// Points p with Dot(normal, p) + distance == 0.
struct Plane {
    Vector3 normal{0, 1, 0};
    float distance = 0;

    Plane() = default;
    Plane(Vector3 n, float d) : normal(n.normalized()), distance(d) {}
    Plane(Vector3 n, Vector3 point) : normal(n.normalized()), distance(-Vector3::Dot(normal, point)) {}
    Plane(Vector3 a, Vector3 b, Vector3 c)
        : normal(Vector3::Cross(b - a, c - a).normalized()), distance(-Vector3::Dot(normal, a)) {}

    float GetDistanceToPoint(Vector3 p) const { return Vector3::Dot(normal, p) + distance; }
    bool GetSide(Vector3 p) const { return GetDistanceToPoint(p) > 0; }
    Vector3 ClosestPointOnPlane(Vector3 p) const { return p - normal * GetDistanceToPoint(p); }

    // True when the ray hits the front or back within positive distance;
    // enter is the distance along the ray (negative when the plane lies
    // behind the origin, zero when the ray runs parallel to it).
    bool Raycast(const Ray& ray, float& enter) const {
        float vd = Vector3::Dot(ray.direction, normal);
        float num = -Vector3::Dot(ray.origin, normal) - distance;
        if (std::fabs(vd) < 1e-6f) {
            enter = 0;
            return false;
        }
        enter = num / vd;
        return enter > 0;
    }
};

}  // namespace engine

/*
 * Stores an axis-aligned box as a center and half-size, and derives its corners on demand for
 * growing, overlap, distance and ray queries. Changes made from corners pass through SetMinMax,
 * which converts them back to the stored form.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/math/Ray.h"

namespace engine {

// Axis-aligned box.
struct Bounds {
    Vector3 center;
    Vector3 extents;

    Bounds() = default;
    Bounds(Vector3 c, Vector3 size) : center(c), extents(size * 0.5f) {}

    Vector3 size() const { return extents * 2.0f; }
    Vector3 min() const { return center - extents; }
    Vector3 max() const { return center + extents; }
    // Expects lo <= hi on each axis; swapped corners give negative extents, and Contains then
    // rejects every point.
    void SetMinMax(Vector3 lo, Vector3 hi) {
        extents = (hi - lo) * 0.5f;
        center = lo + extents;
    }
    void Encapsulate(Vector3 p) { SetMinMax(Vector3::Min(min(), p), Vector3::Max(max(), p)); }
    void Encapsulate(const Bounds& b) {
        Encapsulate(b.min());
        Encapsulate(b.max());
    }
    // Amount is added to the full size, so each face moves by half: size 2 with amount 1 becomes
    // 3.
    void Expand(float amount) { extents += Vector3(amount, amount, amount) * 0.5f; }
    bool Contains(Vector3 p) const {
        Vector3 lo = min(), hi = max();
        return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
    }
    bool Intersects(const Bounds& b) const {
        Vector3 a0 = min(), a1 = max(), b0 = b.min(), b1 = b.max();
        return a0.x <= b1.x && a1.x >= b0.x && a0.y <= b1.y && a1.y >= b0.y && a0.z <= b1.z && a1.z >= b0.z;
    }
    // Clamps per axis, so a point inside comes back unchanged and SqrDistance gives 0 for it,
    // barring rounding.
    Vector3 ClosestPoint(Vector3 p) const { return Vector3::Max(min(), Vector3::Min(max(), p)); }
    float SqrDistance(Vector3 p) const { return (ClosestPoint(p) - p).sqrMagnitude(); }
    // Slab test; distance is 0 when the origin lies inside.
    bool IntersectRay(const Ray& ray, float& distance) const {
        // Starting tmin at 0 rejects boxes behind the origin.
        float tmin = 0, tmax = std::numeric_limits<float>::infinity();
        Vector3 lo = min(), hi = max();
        for (int i = 0; i < 3; ++i) {
            float o = ray.origin[i], d = ray.direction[i];
            // A ray parallel to this slab can't be divided by d; it misses unless the origin
            // already lies between the planes.
            if (std::fabs(d) < 1e-12f) {
                if (o < lo[i] || o > hi[i]) return false;
                continue;
            }
            float t1 = (lo[i] - o) / d, t2 = (hi[i] - o) / d;
            // A negative d meets the far plane first, so order entry before exit.
            if (t1 > t2) std::swap(t1, t2);
            tmin = std::max(tmin, t1);
            tmax = std::min(tmax, t2);
            if (tmin > tmax) return false;
        }
        // Measured in multiples of the direction's length, and left unwritten on a miss.
        distance = tmin;
        return true;
    }
    bool operator==(const Bounds& o) const { return center == o.center && extents == o.extents; }
};

}  // namespace engine

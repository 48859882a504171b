/*
 * Builds world shapes with their bounds and tests them for containment, ray entry and overlap. The
 * public functions choose by kind and pass the work to helpers, most of which work in the box's
 * own axes or on the core segment of a capsule, whose surface lies one radius away. Distances are
 * compared squared, to save roots. Comparisons are strict throughout the overlap tests, so shapes
 * that only touch do not overlap. Box axes must be unit length and perpendicular, and ray
 * directions unit length, or the projections are not distances.
 */
#include "platform/physics/ShapeGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine::detail {
namespace {

using Kind = WorldShape::Kind;

float dot(Vector3 a, Vector3 b) { return Vector3::Dot(a, b); }

// The point's coordinates along the box's axes, measured from its centre; in that frame the box
// spans -half to +half.
Vector3 toBox(const WorldShape& box, Vector3 p) {
    Vector3 d = p - box.center;
    return {dot(d, box.axis[0]), dot(d, box.axis[1]), dot(d, box.axis[2])};
}

// A point on a face counts as outside, and a box with a zero half extent contains nothing.
bool boxContains(const WorldShape& box, Vector3 p) {
    Vector3 l = toBox(box, p);
    return std::fabs(l.x) < box.half.x && std::fabs(l.y) < box.half.y && std::fabs(l.z) < box.half.z;
}

// Sums the squared excess beyond each pair of faces and is 0 inside. For half extents of 1 and the
// local point (3, 0, 2), the excesses are 2 and 1, giving 5.
float sqrDistanceToBox(const WorldShape& box, Vector3 p) {
    Vector3 l = toBox(box, p);
    float d2 = 0;
    for (int i = 0; i < 3; ++i) {
        float excess = std::fabs(l[i]) - box.half[i];
        if (excess > 0) d2 += excess * excess;
    }
    return d2;
}

float sqrDistanceToSegment(Vector3 a, Vector3 b, Vector3 p) {
    Vector3 ab = b - a;
    float len2 = ab.sqrMagnitude();
    // Clamping moves a projection past an end back to that end; a segment of no length uses its
    // start, which avoids dividing by 0.
    float t = len2 > 0 ? std::clamp(dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
    return (a + ab * t - p).sqrMagnitude();
}

// The closest points of two segments (p1-q1, p2-q2), as squared distance.
float sqrDistanceSegments(Vector3 p1, Vector3 q1, Vector3 p2, Vector3 q2) {
    // Finds parameters s and t of the nearest points, each in 0 to 1. Squared lengths at or below
    // eps count as points, which keeps the divisions by a and e valid.
    constexpr float eps = 1e-12f;
    Vector3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
    float a = d1.sqrMagnitude(), e = d2.sqrMagnitude(), f = dot(d2, r);
    float s = 0, t = 0;
    if (a <= eps && e <= eps) return r.sqrMagnitude();
    if (a <= eps) {
        t = std::clamp(f / e, 0.0f, 1.0f);
    } else {
        float c = dot(d1, r);
        if (e <= eps) {
            s = std::clamp(-c / a, 0.0f, 1.0f);
        } else {
            float b = dot(d1, d2), denom = a * e - b * b;
            // For parallel segments denom is near 0 and many pairs are equally near, so s = 0 will
            // do and t follows from it.
            s = denom > eps ? std::clamp((b * f - c * e) / denom, 0.0f, 1.0f) : 0.0f;
            t = (b * s + f) / e;
            // Clamping t moves the second point, so s has to be solved again for it. For
            // (0,0,0)-(2,0,0) and (3,1,0)-(3,3,0), s clamps from 1.5 to 1 and t comes out as -0.5;
            // t becomes 0, s stays 1, and the squared distance is 2.
            if (t < 0) {
                t = 0;
                s = std::clamp(-c / a, 0.0f, 1.0f);
            } else if (t > 1) {
                t = 1;
                s = std::clamp((b - c) / a, 0.0f, 1.0f);
            }
        }
    }
    return ((p1 + d1 * s) - (p2 + d2 * t)).sqrMagnitude();
}

// Whether the segment a-b runs through the inside of the box.
bool segmentEntersBox(const WorldShape& box, Vector3 a, Vector3 b) {
    // Cuts the segment's range 0 to 1 by each pair of faces in turn; what remains is the part
    // inside the box.
    Vector3 o = toBox(box, a), e = toBox(box, b), d = e - o;
    float t0 = 0, t1 = 1;
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(d[i]) < 1e-12f) {
            // A segment that runs parallel to these faces is either between them all along or
            // never; lying in a face counts as outside.
            if (std::fabs(o[i]) >= box.half[i]) return false;
            continue;
        }
        float ta = (-box.half[i] - o[i]) / d[i], tb = (box.half[i] - o[i]) / d[i];
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        // An empty or single-point remainder only touches the box.
        if (t0 >= t1) return false;
    }
    return true;
}

// The distance from a point moving along a segment to a convex box is convex
// in the segment's parameter: a golden-section search finds its minimum.
float sqrDistanceSegmentBox(const WorldShape& box, Vector3 a, Vector3 b) {
    auto f = [&](float t) { return sqrDistanceToBox(box, a + (b - a) * t); };
    // This ratio lets one of the two inner points be reused after each cut, so a step costs one
    // new distance.
    constexpr float g = 0.6180339887f;
    float lo = 0, hi = 1;
    float x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
    float f1 = f(x1), f2 = f(x2);
    // Each step keeps about 0.618 of the range; after 48 of them it is about 1e-10 wide, finer
    // than a float near 1 can resolve.
    for (int i = 0; i < 48; ++i) {
        if (f1 < f2) {
            hi = x2, x2 = x1, f2 = f1;
            x1 = hi - g * (hi - lo), f1 = f(x1);
        } else {
            lo = x1, x1 = x2, f1 = f2;
            x2 = lo + g * (hi - lo), f2 = f(x2);
        }
    }
    // The search only approaches the ends, so they are evaluated directly in case the minimum lies
    // there.
    return std::min({f1, f2, f(0), f(1)});
}

// Separating axes of two oriented boxes; separated also when only touching.
bool boxesOverlap(const WorldShape& a, const WorldShape& b) {
    // R holds the cosines between the axes of a and b, which lets all 15 candidate axes be tested
    // in a's frame without building them.
    float R[3][3], AbsR[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            R[i][j] = dot(a.axis[i], b.axis[j]);
            AbsR[i][j] = std::fabs(R[i][j]);
        }
    Vector3 tw = b.center - a.center;
    float t[3] = {dot(tw, a.axis[0]), dot(tw, a.axis[1]), dot(tw, a.axis[2])};
    const Vector3& ea = a.half;
    const Vector3& eb = b.half;
    // The face directions of a. Two aligned boxes with half extents of 1 and centres 2 apart give
    // 2 >= 1 + 1, so they are separated.
    for (int i = 0; i < 3; ++i) {
        float ra = ea[i], rb = eb[0] * AbsR[i][0] + eb[1] * AbsR[i][1] + eb[2] * AbsR[i][2];
        if (std::fabs(t[i]) >= ra + rb) return false;
    }
    // The face directions of b, with the centre offset turned from a's frame onto them.
    for (int j = 0; j < 3; ++j) {
        float ra = ea[0] * AbsR[0][j] + ea[1] * AbsR[1][j] + ea[2] * AbsR[2][j], rb = eb[j];
        if (std::fabs(t[0] * R[0][j] + t[1] * R[1][j] + t[2] * R[2][j]) >= ra + rb) return false;
    }
    // The cross products of an edge of a and an edge of b, needed for boxes that meet edge to
    // edge. These axes are not unit length, but both sides of the comparison carry the same
    // factor.
    for (int i = 0; i < 3; ++i) {
        int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            float ra = ea[i1] * AbsR[i2][j] + ea[i2] * AbsR[i1][j];
            float rb = eb[j1] * AbsR[i][j2] + eb[j2] * AbsR[i][j1];
            float dist = std::fabs(t[i2] * R[i1][j] - t[i1] * R[i2][j]);
            // Edge pairs that are (nearly) parallel give no axis of their own.
            float axisLength2 = 1 - R[i][j] * R[i][j];
            if (axisLength2 > 1e-6f && dist >= ra + rb) return false;
        }
    }
    return true;
}

// Treats the sphere as a point and grows the other shape by r.
bool pointShapeOverlap(const WorldShape& s, Vector3 p, float r) {
    float r2 = r * r;
    switch (s.kind) {
        // The containment test is needed for r = 0: inside the box the distance is 0, and 0 < 0
        // would report no overlap.
        case Kind::Box: return boxContains(s, p) || sqrDistanceToBox(s, p) < r2;
        case Kind::Sphere: {
            float sum = s.radius + r;
            return (s.center - p).sqrMagnitude() < sum * sum;
        }
        case Kind::Capsule: {
            float sum = s.radius + r;
            return sqrDistanceToSegment(s.p0, s.p1, p) < sum * sum;
        }
    }
    return false;
}

// Intersects the ray's ranges between each pair of faces: the latest entry is the hit and the
// earliest exit bounds it. With half extent 1, a local x of -3 and direction +x, the ray enters at
// 2 and leaves at 4.
bool rayBox(const WorldShape& box, const Ray& ray, ShapeHit& hit) {
    Vector3 o = toBox(box, ray.origin);
    Vector3 d{dot(ray.direction, box.axis[0]), dot(ray.direction, box.axis[1]), dot(ray.direction, box.axis[2])};
    float tEnter = -std::numeric_limits<float>::infinity(), tExit = std::numeric_limits<float>::infinity();
    int enterAxis = -1;
    float enterSign = 1;
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(d[i]) < 1e-12f) {
            // Unlike the segment test, a ray lying exactly in a face plane is let through.
            if (std::fabs(o[i]) > box.half[i]) return false;
            continue;
        }
        float t1 = (-box.half[i] - o[i]) / d[i], t2 = (box.half[i] - o[i]) / d[i];
        if (t1 > t2) std::swap(t1, t2);
        if (t1 > tEnter) {
            tEnter = t1;
            enterAxis = i;
            // The normal faces against the ray: one travelling towards +x enters through the -x
            // face.
            enterSign = d[i] > 0 ? -1.0f : 1.0f;
        }
        tExit = std::min(tExit, t2);
        if (tEnter > tExit) return false;
    }
    // A negative entry means that the box is behind the origin or around it; no entry axis means
    // that the direction was practically zero.
    if (enterAxis < 0 || tEnter < 0) return false;
    hit.distance = tEnter;
    hit.normal = box.axis[enterAxis] * enterSign;
    return true;
}

// Entry distance of a ray into a sphere; negative when it misses.
float raySphere(Vector3 ro, Vector3 rd, Vector3 c, float r) {
    // Solves the quadratic for a unit direction and takes the smaller root. Heading straight at a
    // sphere of radius 1 from 5 away gives b = -5, cc = 24, h = 1 and a distance of 4. The result
    // is negative too when the sphere is behind the origin or holds it.
    Vector3 oc = ro - c;
    float b = dot(oc, rd), cc = oc.sqrMagnitude() - r * r;
    float h = b * b - cc;
    if (h < 0) return -1;
    return -b - std::sqrt(h);
}

// Tries the side of the cylinder first and then the two end spheres.
bool rayCapsule(const WorldShape& s, const Ray& ray, ShapeHit& hit) {
    const Vector3 ro = ray.origin, rd = ray.direction, pa = s.p0, pb = s.p1;
    const float r = s.radius;
    Vector3 ba = pb - pa, oa = ro - pa;
    float baba = ba.sqrMagnitude();
    float t = -1;
    if (baba > 1e-12f) {
        float bard = dot(ba, rd), baoa = dot(ba, oa), rdoa = dot(rd, oa), oaoa = oa.sqrMagnitude();
        float a = baba - bard * bard;
        // When the ray runs along the axis, a is near 0 and the side cannot be entered, so only
        // the ends matter.
        if (a > 1e-9f * baba) {
            float b = baba * rdoa - baoa * bard, c = baba * oaoa - baoa * baoa - r * r * baba;
            float h = b * b - a * c;
            if (h >= 0) {
                float tb = (-b - std::sqrt(h)) / a;
                // The position along the axis, scaled by the axis length: 0 at pa and baba at pb.
                // Outside that range the infinite cylinder was hit beyond the capsule, and the
                // ends decide.
                float y = baoa + tb * bard;
                if (y > 0 && y < baba) t = tb;
            }
        }
    }
    if (t < 0) {
        // The ends: the nearer of the two spheres that the ray enters.
        float t0 = raySphere(ro, rd, pa, r), t1 = raySphere(ro, rd, pb, r);
        if (t0 >= 0 && (t1 < 0 || t0 <= t1)) t = t0;
        else if (t1 >= 0) t = t1;
    }
    if (t < 0) return false;
    Vector3 p = ro + rd * t;
    // The normal points away from the nearest point of the core segment, which serves both side
    // and ends; a capsule without length acts as a sphere.
    float k = baba > 0 ? std::clamp(dot(p - pa, ba) / baba, 0.0f, 1.0f) : 0.0f;
    hit.distance = t;
    hit.normal = (p - (pa + ba * k)).normalized();
    return true;
}

}  // namespace

WorldShape WorldShape::Box(Vector3 center, const Vector3 axes[3], Vector3 half) {
    WorldShape s;
    s.kind = Kind::Box;
    s.center = center;
    Vector3 ext;
    for (int i = 0; i < 3; ++i) {
        s.axis[i] = axes[i];
        // Half extents must not be negative, or the containment and overlap comparisons would
        // fail.
        s.half[i] = std::fabs(half[i]);
    }
    // The world extent along each axis sums what the three box axes contribute: half extents of 1
    // turned by 45 degrees about z reach about 1.414 in x and y, and 1 in z.
    for (int j = 0; j < 3; ++j)
        ext[j] = std::fabs(axes[0][j]) * s.half.x + std::fabs(axes[1][j]) * s.half.y + std::fabs(axes[2][j]) * s.half.z;
    s.bounds = Bounds(center, ext * 2.0f);
    return s;
}

WorldShape WorldShape::Sphere(Vector3 center, float radius) {
    WorldShape s;
    s.kind = Kind::Sphere;
    s.center = center;
    s.radius = std::fabs(radius);
    s.bounds = Bounds(center, Vector3::one() * (2 * s.radius));
    return s;
}

WorldShape WorldShape::Capsule(Vector3 p0, Vector3 p1, float radius) {
    WorldShape s;
    s.kind = Kind::Capsule;
    s.p0 = p0;
    s.p1 = p1;
    s.center = (p0 + p1) * 0.5f;
    s.radius = std::fabs(radius);
    Vector3 r = Vector3::one() * s.radius;
    // The ends may come in either order, so their minimum and maximum are taken before padding by
    // the radius.
    s.bounds.SetMinMax(Vector3::Min(p0, p1) - r, Vector3::Max(p0, p1) + r);
    return s;
}

bool ShapeContains(const WorldShape& s, Vector3 p) {
    switch (s.kind) {
        case Kind::Box: return boxContains(s, p);
        case Kind::Sphere: return (p - s.center).sqrMagnitude() < s.radius * s.radius;
        case Kind::Capsule: return sqrDistanceToSegment(s.p0, s.p1, p) < s.radius * s.radius;
    }
    return false;
}

// hit counts only when this returns true; a hit beyond maxDistance has already written its
// distance and normal.
bool RaycastShape(const WorldShape& s, const Ray& ray, float maxDistance, ShapeHit& hit) {
    // Only an origin strictly inside is turned away; one on the surface goes on and can hit at
    // distance 0.
    if (ShapeContains(s, ray.origin)) return false;
    bool found = false;
    switch (s.kind) {
        case Kind::Box: found = rayBox(s, ray, hit); break;
        case Kind::Sphere: {
            float t = raySphere(ray.origin, ray.direction, s.center, s.radius);
            if (t >= 0) {
                found = true;
                hit.distance = t;
                hit.normal = (ray.GetPoint(t) - s.center).normalized();
            }
            break;
        }
        case Kind::Capsule: found = rayCapsule(s, ray, hit); break;
    }
    if (!found || hit.distance > maxDistance) return false;
    hit.point = ray.GetPoint(hit.distance);
    return true;
}

bool ShapesOverlap(const WorldShape& a, const WorldShape& b) {
    // Rejects distant pairs cheaply before the costlier exact tests.
    if (!a.bounds.Intersects(b.bounds)) return false;
    if (a.kind == Kind::Box && b.kind == Kind::Box) return boxesOverlap(a, b);
    // Handling a sphere on either side first leaves only a capsule with a box for the end of the
    // function.
    if (a.kind == Kind::Sphere) return pointShapeOverlap(b, a.center, a.radius);
    if (b.kind == Kind::Sphere) return pointShapeOverlap(a, b.center, b.radius);
    if (a.kind == Kind::Capsule && b.kind == Kind::Capsule) {
        float sum = a.radius + b.radius;
        return sqrDistanceSegments(a.p0, a.p1, b.p0, b.p1) < sum * sum;
    }
    const WorldShape& cap = a.kind == Kind::Capsule ? a : b;
    const WorldShape& box = a.kind == Kind::Capsule ? b : a;
    // Covers a core segment that passes through the box, where the distance is 0 and a capsule of
    // radius 0 would fail the strict comparison.
    if (segmentEntersBox(box, cap.p0, cap.p1)) return true;
    return sqrDistanceSegmentBox(box, cap.p0, cap.p1) < cap.radius * cap.radius;
}

namespace {

using Kind2 = WorldShape2D::Kind;

float dot2(Vector2 a, Vector2 b) { return Vector2::Dot(a, b); }

// Works in the box's axes. With half sizes of 1 and the centre at local (2, 2), the corner is at
// squared distance 2: radius 1.5 overlaps (2 < 2.25), while 1.4 does not (2 > 1.96).
bool circleBox(const WorldShape2D& box, Vector2 c, float r) {
    Vector2 d = c - box.center;
    float lu = dot2(d, box.u), lv = dot2(d, box.v);
    if (std::fabs(lu) < box.half.x && std::fabs(lv) < box.half.y) return true;
    float eu = std::max(std::fabs(lu) - box.half.x, 0.0f), ev = std::max(std::fabs(lv) - box.half.y, 0.0f);
    return eu * eu + ev * ev < r * r;
}

// How far the box reaches from its centre along the axis, in either direction.
float projectedRadius(const WorldShape2D& box, Vector2 axis) {
    return box.half.x * std::fabs(dot2(box.u, axis)) + box.half.y * std::fabs(dot2(box.v, axis));
}

// Two rectangles are apart exactly when one of their four edge directions separates them. An
// upright box and one turned by 45 degrees, both with half sizes of 1 and centres 2.5 apart in x,
// are separated by the x axis, as 2.5 >= 1 + 1.414.
bool boxes2D(const WorldShape2D& a, const WorldShape2D& b) {
    Vector2 t = b.center - a.center;
    for (Vector2 axis : {a.u, a.v, b.u, b.v})
        if (std::fabs(dot2(t, axis)) >= projectedRadius(a, axis) + projectedRadius(b, axis)) return false;
    return true;
}

}  // namespace

// The result does not depend on the argument order, since a circle and a box are passed to
// circleBox the same way from either side.
bool ShapesOverlap2D(const WorldShape2D& a, const WorldShape2D& b) {
    if (a.kind == Kind2::Circle && b.kind == Kind2::Circle) {
        float sum = a.radius + b.radius;
        return (a.center - b.center).sqrMagnitude() < sum * sum;
    }
    if (a.kind == Kind2::Circle) return circleBox(b, a.center, a.radius);
    if (b.kind == Kind2::Circle) return circleBox(a, b.center, b.radius);
    return boxes2D(a, b);
}

}  // namespace engine::detail

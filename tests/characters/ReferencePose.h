/*
 * Supplies double-precision vectors, quaternions and a bone tree in which each node has a matching
 * engine transform. Add and SetLocal write both sides, while SetRotation and SetLocalRotation
 * change only the double side, so engine code can move its own transforms before PositionGap and
 * RotationGapMax measure how far the two have drifted. World values are recomputed through the
 * parents on each call, so a changed parent shows in its children at once.
 */
#pragma once

// A double-precision bone hierarchy beside the engine's, for reference forms
// of the bone simulations: the same local poses on both sides, world poses
// walked up the parents in double.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/math/Quaternion.h"
#include "platform/math/Vector3.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"

namespace kez::testref {

struct D3 {
    double x = 0, y = 0, z = 0;
    D3() = default;
    D3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
    explicit D3(engine::Vector3 v) : x(v.x), y(v.y), z(v.z) {}
    D3 operator+(D3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    D3 operator-(D3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    D3 operator-() const { return {-x, -y, -z}; }
    D3 operator*(double s) const { return {x * s, y * s, z * s}; }
    D3& operator+=(D3 o) { return *this = *this + o; }
    D3& operator-=(D3 o) { return *this = *this - o; }
    engine::Vector3 f() const { return {float(x), float(y), float(z)}; }
};
inline double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline D3 Cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double Len(D3 a) { return std::sqrt(Dot(a, a)); }
// The engine's rule: too short a vector has no direction.
inline D3 Unit(D3 a) {
    double m = Len(a);
    return m > 1e-5 ? a * (1 / m) : D3();
}
inline double Clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

struct DQ {
    double x = 0, y = 0, z = 0, w = 1;
    DQ() = default;
    DQ(double x_, double y_, double z_, double w_) : x(x_), y(y_), z(z_), w(w_) {}
    explicit DQ(engine::Quaternion q) : x(q.x), y(q.y), z(q.z), w(q.w) {}
    // The right operand turns first: (p * q) * v equals p * (q * v).
    DQ operator*(DQ o) const {
        return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y + y * o.w + z * o.x - x * o.z,
                w * o.z + z * o.w + x * o.y - y * o.x, w * o.w - x * o.x - y * o.y - z * o.z};
    }
    D3 operator*(D3 v) const {
        // q v q*
        D3 u{x, y, z};
        // Expanded for a unit quaternion, which spares two full products. A 90 degree turn about y
        // has u = (0, 0.7071, 0) and w = 0.7071; for v = (0, 0, 1) t is (1.4142, 0, 0) and the
        // result is (1, 0, 0).
        D3 t = Cross(u, v) * 2;
        return v + t * w + Cross(u, t);
    }
    engine::Quaternion f() const { return {float(x), float(y), float(z), float(w)}; }
};
// This is the conjugate, equal to the inverse only at unit length. The setters normalise what they
// store, but Add keeps lr as given, so it must be passed a unit rotation.
inline DQ Inverse(DQ q) { return {-q.x, -q.y, -q.z, q.w}; }
inline DQ Normalize(DQ q) {
    double m = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return m < 1e-6 ? DQ() : DQ{q.x / m, q.y / m, q.z / m, q.w / m};
}
inline DQ Euler(double xd, double yd, double zd) {
    // Half of the degree-to-radian factor, since quaternions hold half angles: 180 * k is pi / 2,
    // so Euler(0, 180, 0) gives {0, 1, 0, 0}.
    const double k = 3.14159265358979323846 / 360;
    DQ qx{std::sin(xd * k), 0, 0, std::cos(xd * k)}, qy{0, std::sin(yd * k), 0, std::cos(yd * k)},
        qz{0, 0, std::sin(zd * k), std::cos(zd * k)};
    // Turns about z first, then x, then y; another order gives another rotation as soon as two
    // angles are nonzero.
    return qy * qx * qz;
}
inline DQ AngleAxis(double deg, D3 axis) {
    // The axis may have any length above 1e-5. Below that n is zero and only cos(h) is left, which
    // in general is no unit quaternion.
    D3 n = Unit(axis);
    double h = deg * 3.14159265358979323846 / 360;
    return {n.x * std::sin(h), n.y * std::sin(h), n.z * std::sin(h), std::cos(h)};
}
// Shortest rotation from a to b.
inline DQ FromTo(D3 a, D3 b) {
    a = Unit(a);
    b = Unit(b);
    double d = Dot(a, b);
    if (d > 0.999999) return {};
    // For opposite directions the cross product and 1 + d both vanish, so an axis perpendicular to
    // a is picked. If a lies along x the first choice is zero too: a = (1, 0, 0) falls through to
    // (0, 0, -1).
    if (d < -0.999999) {
        D3 axis = Cross({1, 0, 0}, a);
        if (Dot(axis, axis) < 1e-6) axis = Cross({0, 1, 0}, a);
        return AngleAxis(180, axis);
    }
    D3 c = Cross(a, b);
    // The cross product has length sin(angle) and w is 1 + cos(angle), which stand in the ratio of
    // the half angle's sine and cosine, so normalising is enough. At 90 degrees both are 1 and
    // become 0.7071.
    return Normalize({c.x, c.y, c.z, 1 + d});
}
// Normalised component-wise blend along the shorter way, t clamped.
inline DQ Lerp(DQ a, DQ b, double t) {
    t = Clamp01(t);
    if (a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w < 0) b = {-b.x, -b.y, -b.z, -b.w};
    return Normalize({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t});
}
// Spherical blend along the shorter way, t clamped.
inline DQ Slerp(DQ a, DQ b, double t) {
    t = Clamp01(t);
    double c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (c < 0) {
        b = {-b.x, -b.y, -b.z, -b.w};
        c = -c;
    }
    double wa = 1 - t, wb = t;
    // For nearly equal rotations sin(th) approaches 0 and the division would break down, so the
    // linear weights above stay in use.
    if (c < 1 - 1e-12) {
        const double th = std::acos(c), s = std::sin(th);
        wa = std::sin((1 - t) * th) / s;
        wb = std::sin(t * th) / s;
    }
    return Normalize({a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb});
}
// The angle in degrees between two rotations.
inline double Between(DQ a, DQ b) {
    const double c = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    // Rounding can push c just over 1, where acos returns NaN.
    return 2 * std::acos(c < 1 ? c : 1) * 180 / 3.14159265358979323846;
}
// Largest component difference of two rotations (q and -q are one rotation).
inline double RotationGap(DQ a, engine::Quaternion b) {
    const double s = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w < 0 ? -1 : 1;
    return std::max(std::max(std::fabs(a.x - s * b.x), std::fabs(a.y - s * b.y)),
                    std::max(std::fabs(a.z - s * b.z), std::fabs(a.w - s * b.w)));
}

// Bones with uniform scale, mirrored by engine objects.
class RefPose {
public:
    struct Node {
        int parent = -1;
        D3 lp;
        DQ lr;
        double ls = 1;
        engine::Transform* mirror = nullptr;
    };

    // The parent must already have been added, so its index is lower than the new one and the walk
    // up the parents ends at a root, marked by -1.
    int Add(const std::string& name, int parent, D3 lp, DQ lr = {}, double ls = 1) {
        Node n{parent, lp, lr, ls, nullptr};
        engine::GameObject* go = engine::GameObject::Create(name);
        n.mirror = go->transform();
        if (parent >= 0) n.mirror->SetParent(nodes[size_t(parent)].mirror, false);
        nodes.push_back(n);
        Sync(int(nodes.size()) - 1);
        return int(nodes.size()) - 1;
    }
    void SetLocal(int i, D3 lp, DQ lr) {
        nodes[size_t(i)].lp = lp;
        nodes[size_t(i)].lr = Normalize(lr);
        Sync(i);
    }
    engine::Transform* T(int i) const { return nodes[size_t(i)].mirror; }
    const Node& N(int i) const { return nodes[size_t(i)]; }

    D3 Position(int i) const {
        const Node& n = N(i);
        if (n.parent < 0) return n.lp;
        // The offset is scaled and turned by the parent, not by the bone's own scale. Under an
        // unrotated parent at (1, 0, 0) with scale 2, a local (0, 3, 0) lands at (1, 6, 0).
        return Position(n.parent) + Rotation(n.parent) * (n.lp * Scale(n.parent));
    }
    DQ Rotation(int i) const {
        const Node& n = N(i);
        return n.parent < 0 ? n.lr : Rotation(n.parent) * n.lr;
    }
    double Scale(int i) const {
        const Node& n = N(i);
        return n.parent < 0 ? n.ls : Scale(n.parent) * n.ls;
    }
    // The reference's own writes (the engine side writes its own).
    void SetRotation(int i, DQ q) {
        Node& n = nodes[size_t(i)];
        // q is a world rotation, so the parent's is taken out first: yaw 50 under a parent at yaw
        // 30 is stored as 20.
        n.lr = Normalize(n.parent < 0 ? q : Inverse(Rotation(n.parent)) * q);
    }
    void SetLocalRotation(int i, DQ q) { nodes[size_t(i)].lr = Normalize(q); }

    // Largest gaps between the two sides over every bone.
    double PositionGap() const {
        double worst = 0;
        for (int i = 0; i < int(nodes.size()); ++i) worst = std::max(worst, Len(Position(i) - D3(T(i)->position())));
        return worst;
    }
    double RotationGapMax() const {
        double worst = 0;
        for (int i = 0; i < int(nodes.size()); ++i) worst = std::max(worst, RotationGap(Rotation(i), T(i)->rotation()));
        return worst;
    }

private:
    void Sync(int i) {
        const Node& n = N(i);
        n.mirror->SetLocalPosition(n.lp.f());
        n.mirror->SetLocalRotation(n.lr.f());
        n.mirror->SetLocalScale({float(n.ls), float(n.ls), float(n.ls)});
    }
    std::vector<Node> nodes;
};

}  // namespace kez::testref

/*
 * Mixes vectors and colors with a separate factor for each component, copies and sets vector
 * parts, and compares values within a tolerance. The Lerp methods check the number of factors
 * before they read any, then mix each component by itself. The comparisons are strict, so a
 * tolerance of 0 accepts nothing.
 */
#include "core/ext/ValueExtensions.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kez {

namespace {

// Extra factors are allowed and ignored.
void NeedFactors(std::span<const float> t, std::size_t n) {
    if (t.size() < n) throw std::out_of_range("Lerp: one factor per component is needed");
}

float Mix(float a, float b, float t) { return a + (b - a) * t; }
float Clamp01(float t) { return std::clamp(t, 0.0f, 1.0f); }

}  // namespace

engine::Vector2 Vector2X::Lerp(engine::Vector2 from, engine::Vector2 to, std::span<const float> t) {
    NeedFactors(t, 2);
    return {Mix(from.x, to.x, Clamp01(t[0])), Mix(from.y, to.y, Clamp01(t[1]))};
}

engine::Vector3 Vector3X::Lerp(engine::Vector3 from, engine::Vector3 to, std::span<const float> t) {
    NeedFactors(t, 3);
    // Clamping here lets LerpUnclamped do the mixing; a factor of 1.5 counts as 1.
    const float c[3] = {Clamp01(t[0]), Clamp01(t[1]), Clamp01(t[2])};
    return LerpUnclamped(from, to, c);
}

engine::Vector3 Vector3X::LerpUnclamped(engine::Vector3 from, engine::Vector3 to, std::span<const float> t) {
    NeedFactors(t, 3);
    return {Mix(from.x, to.x, t[0]), Mix(from.y, to.y, t[1]), Mix(from.z, to.z, t[2])};
}

void Vector3X::Copy(engine::Vector3& destination, engine::Vector3 source, bool includeZ) {
    destination.x = source.x;
    destination.y = source.y;
    if (includeZ) destination.z = source.z;
}

void Vector3X::Set(engine::Vector3& v, std::span<const float> coordinates) {
    if (coordinates.empty()) return;
    // Checked before the first write, so a rejected call leaves the vector unchanged.
    if (coordinates.size() > 3) throw std::invalid_argument("Vector3 has only three dimensions");
    v.x = coordinates[0];
    if (coordinates.size() >= 2) v.y = coordinates[1];
    if (coordinates.size() == 3) v.z = coordinates[2];
}

engine::Color ColorX::Lerp(engine::Color from, engine::Color to, std::span<const float> t) {
    NeedFactors(t, 4);
    return {Mix(from.r, to.r, Clamp01(t[0])), Mix(from.g, to.g, Clamp01(t[1])), Mix(from.b, to.b, Clamp01(t[2])),
            Mix(from.a, to.a, Clamp01(t[3]))};
}

bool Extensions::AlmostEquals(engine::Vector3 a, engine::Vector3 b, float precision) {
    // The precision is compared with a squared distance: 0.01 accepts points less than 0.1 apart.
    return (a - b).sqrMagnitude() < precision;
}

bool Extensions::AlmostEquals(engine::Vector2 a, engine::Vector2 b, float precision) {
    return (a - b).sqrMagnitude() < precision;
}

bool Extensions::AlmostEquals(engine::Quaternion a, engine::Quaternion b, float maxAngle) {
    const float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // For unit quaternions |d| is the cosine of half the angle: 0.7071 gives 45 degrees, doubled
    // to 90. The absolute value makes q and -q the same rotation, and the minimum keeps rounding
    // from pushing acos out of its domain. Above 0.999999, about 0.16 degrees, the angle counts as
    // 0.
    const float angle = d > 0.999999f ? 0.0f : 2.0f * std::acos(std::min(std::fabs(d), 1.0f)) * 57.29578f;
    return angle < maxAngle;
}

bool Extensions::AlmostEquals(float a, float b, float difference) { return std::fabs(a - b) < difference; }

}  // namespace kez

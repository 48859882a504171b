#pragma once

#include <span>

#include "platform/math/Color.h"
#include "platform/math/Quaternion.h"
#include "platform/math/Vector2.h"
#include "platform/math/Vector3.h"

namespace kez {

// Per-axis interpolation: each component has its own factor. Fewer factors
// than components is the caller's error (std::out_of_range).
class Vector2X {
public:
    static engine::Vector2 Lerp(engine::Vector2 from, engine::Vector2 to, std::span<const float> t);
};

class Vector3X {
public:
    // The largest finite single-precision value on every axis, its negative,
    // and the marker for a missing vector (the same as MaxValue).
    static constexpr engine::Vector3 MaxValue{3.40282347e38f, 3.40282347e38f, 3.40282347e38f};
    static constexpr engine::Vector3 MinValue{-3.40282347e38f, -3.40282347e38f, -3.40282347e38f};
    static constexpr engine::Vector3 NullValue = MaxValue;

    static engine::Vector3 Lerp(engine::Vector3 from, engine::Vector3 to, std::span<const float> t);
    static engine::Vector3 LerpUnclamped(engine::Vector3 from, engine::Vector3 to, std::span<const float> t);
    // x and y, and z only when asked.
    static void Copy(engine::Vector3& destination, engine::Vector3 source, bool includeZ);
    // x, then y and z as far as there are coordinates; none changes nothing,
    // more than three is an error (std::invalid_argument).
    static void Set(engine::Vector3& v, std::span<const float> coordinates);
};

class ColorX {
public:
    static engine::Color Lerp(engine::Color from, engine::Color to, std::span<const float> t);
};

class Extensions {
public:
    // Squared distance below the precision.
    static bool AlmostEquals(engine::Vector3 a, engine::Vector3 b, float precision);
    static bool AlmostEquals(engine::Vector2 a, engine::Vector2 b, float precision);
    // The angle between the rotations below maxAngle degrees, so equal
    // rotations compare equal only for a maxAngle above 0.
    static bool AlmostEquals(engine::Quaternion a, engine::Quaternion b, float maxAngle);
    static bool AlmostEquals(float a, float b, float difference);
};

}  // namespace kez

/*
 * Holds colours as floats for arithmetic and as bytes for storage, and converts implicitly in both
 * directions. Conversion only rescales between 0..1 and 0..255 and applies no gamma curve, so a
 * caller holding sRGB values has to call linear() itself. The float operators do not clamp; Lerp
 * clamps its factor, and the step to bytes clamps each channel.
 */
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/math/Vector4.h"

namespace engine {

// Declared early because a Color constructor refers to it. That constructor reads the byte fields,
// so its body has to come after Color32 is complete.
struct Color32;

// Linear RGBA in 0..1 floats.
struct Color {
    float r = 0, g = 0, b = 0, a = 1;

    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}
    Color(const Color32& c);

    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color red() { return {1, 0, 0, 1}; }
    static constexpr Color green() { return {0, 1, 0, 1}; }
    static constexpr Color blue() { return {0, 0, 1, 1}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }
    static constexpr Color gray() { return {0.5f, 0.5f, 0.5f, 1}; }
    static constexpr Color yellow() { return {1, 0.921568632f, 0.0156862754f, 1}; }

    static Color Lerp(Color x, Color y, float t) {
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
    }
    // From gamma (sRGB) to linear space, channel by channel with the sRGB
    // curve; alpha stays as it is.
    Color linear() const { return {ToLinear(r), ToLinear(g), ToLinear(b), a}; }
    Color operator*(Color o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
    Color operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
    Color operator+(Color o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
    explicit operator Vector4() const { return {r, g, b, a}; }
    bool operator==(Color o) const { return Vector4(*this) == Vector4(o); }
    bool operator!=(Color o) const { return !(*this == o); }

private:
    // The straight segment near black also takes negative input, so pow never gets a negative
    // base. An input of 0.5 gives about 0.214.
    static float ToLinear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
};

// RGBA bytes.
struct Color32 {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;

    constexpr Color32() = default;
    constexpr Color32(std::uint8_t r_, std::uint8_t g_, std::uint8_t b_, std::uint8_t a_)
        : r(r_), g(g_), b(b_), a(a_) {}
    Color32(const Color& c) : r(toByte(c.r)), g(toByte(c.g)), b(toByte(c.b)), a(toByte(c.a)) {}

    bool operator==(const Color32& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const Color32& o) const { return !(*this == o); }

private:
    static std::uint8_t toByte(float v) {
        // Clamping comes first because casting an out-of-range float to a byte is undefined. In
        // the default rounding mode ties go to even: 0.5 becomes 127.5, then 128.
        v = v < 0 ? 0 : (v > 1 ? 1 : v);
        return static_cast<std::uint8_t>(std::nearbyint(v * 255.0f));
    }
};

inline Color::Color(const Color32& c) : r(c.r / 255.0f), g(c.g / 255.0f), b(c.b / 255.0f), a(c.a / 255.0f) {}

}  // namespace engine

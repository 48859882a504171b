/*
 * Gathers stateless scalar functions: clamping, interpolation, wrapping of values and angles,
 * power-of-two tests, and conversion between 32-bit and 16-bit floats. The wrapping functions
 * build on each other: PingPong and DeltaAngle start from Repeat, and LerpAngle from DeltaAngle,
 * so a change to Repeat reaches them all. The two half-float functions work on raw bit patterns
 * with integer arithmetic.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace engine {

// Scalar helpers in the engine's conventions: 32-bit floats, angles in
// degrees where the name says so, rounding to integers halves-to-even.
struct Mathf {
    static constexpr float PI = 3.14159265358979f;
    static constexpr float Deg2Rad = PI / 180.0f;
    static constexpr float Rad2Deg = 180.0f / PI;
    static constexpr float Infinity = std::numeric_limits<float>::infinity();
    static constexpr float NegativeInfinity = -std::numeric_limits<float>::infinity();
    // Smallest positive denormal, as the engine defines it.
    static constexpr float Epsilon = std::numeric_limits<float>::denorm_min();

    static float Abs(float v) { return std::fabs(v); }
    static float Min(float a, float b) { return a < b ? a : b; }
    static float Max(float a, float b) { return a > b ? a : b; }
    static int Min(int a, int b) { return a < b ? a : b; }
    static int Max(int a, int b) { return a > b ? a : b; }
    static float Sqrt(float v) { return std::sqrt(v); }
    static float Pow(float a, float b) { return std::pow(a, b); }
    static float Sin(float v) { return std::sin(v); }
    static float Cos(float v) { return std::cos(v); }
    static float Atan2(float y, float x) { return std::atan2(y, x); }
    static float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
    static int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
    static float Clamp01(float v) { return Clamp(v, 0.0f, 1.0f); }
    static float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
    static float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
    // Equal ends return 0 instead of dividing by zero. Descending ranges work too: a = 10, b = 0,
    // v = 7.5 gives 0.25.
    static float InverseLerp(float a, float b, float v) { return a != b ? Clamp01((v - a) / (b - a)) : 0.0f; }
    // 1 for zero and positive values, as the engine does.
    static float Sign(float v) { return v >= 0.0f ? 1.0f : -1.0f; }
    static bool Approximately(float a, float b) {
        // The tolerance grows with the larger magnitude, about 0.001 for values near 1000. At zero
        // that part vanishes, and the Epsilon term lets two zeros pass the strict comparison.
        return std::fabs(b - a) < std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), Epsilon * 8.0f);
    }
    static float Round(float v) { return std::nearbyint(v); }
    static int RoundToInt(float v) { return static_cast<int>(std::nearbyint(v)); }
    static int FloorToInt(float v) { return static_cast<int>(std::floor(v)); }
    static int CeilToInt(float v) { return static_cast<int>(std::ceil(v)); }
    static float Floor(float v) { return std::floor(v); }
    static float Ceil(float v) { return std::ceil(v); }
    // floor rounds downwards, so negative input wraps up: Repeat(-1, 3) is -1 + 3 = 2. The clamp
    // absorbs rounding error, which means the result can equal length itself.
    static float Repeat(float t, float length) { return Clamp(t - std::floor(t / length) * length, 0.0f, length); }
    // Folds a sawtooth of twice the length into a triangle wave: for t = 4 and length = 3, Repeat
    // gives 4 and the result is 3 - 1 = 2.
    static float PingPong(float t, float length) {
        t = Repeat(t, length * 2.0f);
        return length - std::fabs(t - length);
    }
    // Signed shortest turn in degrees, with an exact half turn reported as +180. From 350 to 10
    // the difference -340 wraps to 20; from 10 to 350 it is 340, which becomes -20.
    static float DeltaAngle(float current, float target) {
        float d = Repeat(target - current, 360.0f);
        return d > 180.0f ? d - 360.0f : d;
    }
    // The result is not wrapped: halfway from 350 to 10 is 360, not 0.
    static float LerpAngle(float a, float b, float t) { return a + DeltaAngle(a, b) * Clamp01(t); }
    static float MoveTowards(float current, float target, float maxDelta) {
        // Landing on the target here prevents overshoot. A negative maxDelta fails this test and
        // moves away from the target.
        if (std::fabs(target - current) <= maxDelta) return target;
        return current + Sign(target - current) * maxDelta;
    }
    static float SmoothStep(float from, float to, float t) {
        t = Clamp01(t);
        // The cubic 3t² - 2t³ has zero slope at both ends; t = 0.25 becomes 0.15625.
        t = -2.0f * t * t * t + 3.0f * t * t;
        return to * t + from * (1.0f - t);
    }
    // v & (v - 1) clears the lowest set bit, so a single-bit value leaves zero. Zero would pass
    // that test too, hence the check on v > 0.
    static bool IsPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }
    static int NextPowerOfTwo(int v) {
        if (v <= 0) return 0;
        // Subtracting one first keeps exact powers unchanged: 8 becomes 7, fills to 7 and returns
        // 8, while 9 becomes 8, fills to 15 and returns 16.
        std::uint32_t x = static_cast<std::uint32_t>(v) - 1;
        x |= x >> 1;
        x |= x >> 2;
        x |= x >> 4;
        x |= x >> 8;
        x |= x >> 16;
        return static_cast<int>(x + 1);
    }

    // IEEE 754 binary16 packing, rounding to nearest even; values beyond the
    // half range become infinity, NaN stays NaN.
    static std::uint16_t FloatToHalf(float value) {
        std::uint32_t f;
        std::memcpy(&f, &value, sizeof f);
        const std::uint32_t sign = (f >> 16) & 0x8000u;
        const std::uint32_t abs = f & 0x7fffffffu;
        if (abs >= 0x7f800000u) return static_cast<std::uint16_t>(sign | (abs > 0x7f800000u ? 0x7e00u : 0x7c00u));
        // The limit is 65520, halfway between 65504 and the next step, 65536; the tie goes to
        // infinity.
        if (abs >= 0x477ff000u) return static_cast<std::uint16_t>(sign | 0x7c00u);  // rounds beyond 65504
        if (abs < 0x38800000u) {                                                    // below the smallest normal half
            if (abs < 0x33000000u) return static_cast<std::uint16_t>(sign);         // rounds to zero
            const std::uint32_t mant = (abs & 0x7fffffu) | 0x800000u;
            // A subnormal half counts units of 2^-24, so the shift turns the mantissa into that
            // count. For 2^-15 the exponent field is 112, the shift 14 and h is 512.
            const int shift = 126 - static_cast<int>(abs >> 23);  // 14..24
            std::uint32_t h = mant >> shift;
            const std::uint32_t rest = mant & ((1u << shift) - 1);
            const std::uint32_t half = 1u << (shift - 1);
            // A carry out of the ten mantissa bits gives 0x400, which is the smallest normal half,
            // so it needs no special case.
            if (rest > half || (rest == half && (h & 1u))) ++h;
            return static_cast<std::uint16_t>(sign | h);
        }
        // Moves the exponent bias from 127 to 15 and drops 13 mantissa bits: 1.0f is 0x3f800000
        // and becomes 0x3c00. A rounding carry runs into the exponent correctly.
        std::uint32_t h = ((abs - 0x38000000u) >> 13);
        const std::uint32_t rest = abs & 0x1fffu;
        if (rest > 0x1000u || (rest == 0x1000u && (h & 1u))) ++h;
        return static_cast<std::uint16_t>(sign | h);
    }
    static float HalfToFloat(std::uint16_t h) {
        const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
        const std::uint32_t exp = (h >> 10) & 0x1fu;
        std::uint32_t mant = h & 0x3ffu;
        std::uint32_t f;
        if (exp == 0x1fu) {
            f = sign | 0x7f800000u | (mant << 13);
        } else if (exp != 0) {
            f = sign | ((exp + 112u) << 23) | (mant << 13);
        } else if (mant == 0) {
            f = sign;
        } else {
            // Shifts a subnormal until its leading one reaches the implicit position; mant is
            // non-zero here, so the loop ends. For mant = 1 it takes ten shifts, e is 9 and the
            // exponent field 103, which is 2^-24.
            int e = -1;
            do {
                ++e;
                mant <<= 1;
            } while ((mant & 0x400u) == 0);
            f = sign | (static_cast<std::uint32_t>(112 - e) << 23) | ((mant & 0x3ffu) << 13);
        }
        float out;
        std::memcpy(&out, &f, sizeof out);
        return out;
    }
};

}  // namespace engine

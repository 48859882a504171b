/*
 * Computes the progress curves of animations: a function takes the elapsed time and the duration
 * in the same unit and shapes their quotient into a value that runs from about 0 to about 1.
 * Evaluate picks the curve by its number through ToEaseFunction, and a caller with a fixed curve
 * can call the inline function itself. Nothing is stored between calls. Time is neither clamped
 * nor the duration checked, so the results mean progress only for a duration above zero and a time
 * from 0 to that duration.
 */
#pragma once

#include <cmath>

namespace KezAnimation {

// The three bounce curves of the bounce eases (the last two arguments are
// ignored; they keep the eases' common signature).
class Bounce {
public:
    static float EaseIn(float time, float duration, float unusedOvershootOrAmplitude, float unusedPeriod);
    static float EaseOut(float time, float duration, float unusedOvershootOrAmplitude, float unusedPeriod);
    static float EaseInOut(float time, float duration, float unusedOvershootOrAmplitude, float unusedPeriod);
};

// Penner's easing equations in their four-argument form, as the window
// animators shape their progress with them. Every function returns the
// normalized value (0 at the start, 1 at the end). Arithmetic is single
// precision; powers, sines, cosines and arc sines go through double. The
// sine eases use pi/2 as 1.570796 and pi as 3.141593, the elastic ones 2 pi as
// 6.283185, so that the values match the animations as they were authored.
class EaseManager {
public:
    // The numbers are the indices of the table in ToEaseFunction. A new ease goes at the end,
    // together with a table entry and a higher kEaseTypeCount; reordering would change the curve
    // behind a stored number.
    enum class EaseType : int {
        Linear = 0,
        InSine = 1,
        OutSine = 2,
        InOutSine = 3,
        InQuad = 4,
        OutQuad = 5,
        InOutQuad = 6,
        InCubic = 7,
        OutCubic = 8,
        InOutCubic = 9,
        InQuart = 10,
        OutQuart = 11,
        InOutQuart = 12,
        InQuint = 13,
        OutQuint = 14,
        InOutQuint = 15,
        InExpo = 16,
        OutExpo = 17,
        InOutExpo = 18,
        InCirc = 19,
        OutCirc = 20,
        InOutCirc = 21,
        InElastic = 22,
        OutElastic = 23,
        InOutElastic = 24,
        InBack = 25,
        OutBack = 26,
        InOutBack = 27,
        InBounce = 28,
        OutBounce = 29,
        InOutBounce = 30,
    };
    // One more than the last ease number. It sizes the table as well as bounding the lookup, so
    // raising it without adding a function would leave a null pointer in the last place.
    static constexpr int kEaseTypeCount = 31;

    using EaseFunction = float (*)(float time, float duration, float overshootOrAmplitude, float period);

    // Slightly below the true value, so InSine ends a few ten-millionths short of 1. Code that
    // waits for the end should compare the time, not the eased value.
    static constexpr float _PiOver2 = 1.570796f;
    static constexpr float _TwoPi = 6.283185f;

    // The table's function; a value outside 0 to 30 gives Linear.
    static EaseFunction ToEaseFunction(EaseType ease);
    // The last two arguments are passed on whatever the curve is. The elastic eases read
    // overshootOrAmplitude as an amplitude and also use the period; the back eases read it as an
    // overshoot; the others ignore both.
    static float Evaluate(EaseType easeType, float time, float duration, float overshootOrAmplitude, float period) {
        return ToEaseFunction(easeType)(time, duration, overshootOrAmplitude, period);
    }

    static float Linear(float time, float duration, float overshootOrAmplitude, float period);
    static float InSine(float time, float duration, float overshootOrAmplitude, float period);
    static float OutSine(float time, float duration, float overshootOrAmplitude, float period);
    static float InOutSine(float time, float duration, float overshootOrAmplitude, float period);
    static float InQuad(float time, float duration, float overshootOrAmplitude, float period);
    static float OutQuad(float time, float duration, float overshootOrAmplitude, float period);
    static float InOutQuad(float time, float duration, float overshootOrAmplitude, float period);
    static float InCubic(float time, float duration, float overshootOrAmplitude, float period);
    static float OutCubic(float time, float duration, float overshootOrAmplitude, float period);
    static float InOutCubic(float time, float duration, float overshootOrAmplitude, float period);
    static float InQuart(float time, float duration, float overshootOrAmplitude, float period);
    static float OutQuart(float time, float duration, float overshootOrAmplitude, float period);
    static float InOutQuart(float time, float duration, float overshootOrAmplitude, float period);
    static float InQuint(float time, float duration, float overshootOrAmplitude, float period);
    static float OutQuint(float time, float duration, float overshootOrAmplitude, float period);
    static float InOutQuint(float time, float duration, float overshootOrAmplitude, float period);
    // Exactly 0 at time 0 (the formula would give 2^-10).
    static float InExpo(float time, float duration, float overshootOrAmplitude, float period);
    // Exactly 1 at time = duration.
    static float OutExpo(float time, float duration, float overshootOrAmplitude, float period);
    static float InOutExpo(float time, float duration, float overshootOrAmplitude, float period);
    static float InCirc(float time, float duration, float overshootOrAmplitude, float period);
    static float OutCirc(float time, float duration, float overshootOrAmplitude, float period);
    static float InOutCirc(float time, float duration, float overshootOrAmplitude, float period);
    // Elastic: a period of 0 is 0.3 of the duration (0.45 in-out); an
    // amplitude below 1 is 1. Exactly 0 at the start and 1 at the end.
    static float InElastic(float time, float duration, float overshootOrAmplitude, float period);
    static float OutElastic(float time, float duration, float overshootOrAmplitude, float period);
    static float InOutElastic(float time, float duration, float overshootOrAmplitude, float period);
    // Back: the overshoot is used as given (0 makes them the cubic eases).
    static float InBack(float time, float duration, float overshootOrAmplitude, float period);
    static float OutBack(float time, float duration, float overshootOrAmplitude, float period);
    static float InOutBack(float time, float duration, float overshootOrAmplitude, float period);
    static float InBounce(float time, float duration, float overshootOrAmplitude, float period);
    static float OutBounce(float time, float duration, float overshootOrAmplitude, float period);
    static float InOutBounce(float time, float duration, float overshootOrAmplitude, float period);
};

// ---- the equations (inline, so that a caller who knows the type can skip the table)

namespace ease_detail {

inline constexpr float kPi = 3.141593f;

// Powers, sines, cosines and arc sines in double, back to single precision.
inline float Pow2(float exponent) { return static_cast<float>(std::pow(2.0, static_cast<double>(exponent))); }
inline float Sin(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
inline float Cos(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }
// ElasticShift passes 1 / amplitude with an amplitude of at least 1, which keeps the argument
// within the arc sine's domain.
inline float Asin(float x) { return static_cast<float>(std::asin(static_cast<double>(x))); }

// The elastic eases' amplitude (at least 1) and phase shift for a period.
inline float ElasticShift(float& amplitude, float period) {
    // The amplitude is a reference because the caller multiplies by it afterwards and must use the
    // raised value too. The quarter period is what the general formula gives for an amplitude of
    // 1: amplitude 0 and period 0.4 become amplitude 1 and shift 0.1.
    if (amplitude < 1) {
        amplitude = 1;
        return period / 4;
    }
    // With this shift the amplitude times the sine is -1 at phase zero, which lets the elastic
    // curves meet their fixed end values without a jump. An amplitude of 2 gives asin(0.5), a
    // twelfth of the period.
    return period / EaseManager::_TwoPi * Asin(1 / amplitude);
}

}  // namespace ease_detail

// Four parabolas of equal steepness over u = time / duration. As 7.5625 is 2.75 squared, the first
// reaches 1 at u = 1 / 2.75, and the later ones dip to 0.75, 0.9375 and 0.984375 and return to 1.
// At u = 0.5 the second gives 7.5625 * 0.04545 squared + 0.75, about 0.7656.
inline float Bounce::EaseOut(float time, float duration, float, float) {
    float u = time / duration;
    if (u < 1 / 2.75f) return 7.5625f * u * u;
    if (u < 2 / 2.75f) {
        // Moves u to the middle of the second arc. Both edges lie 0.5 / 2.75 away from it, which
        // adds 0.25 to the 0.75 and joins the neighbouring arcs at 1.
        u -= 1.5f / 2.75f;
        return 7.5625f * u * u + 0.75f;
    }
    if (u < 2.5f / 2.75f) {
        u -= 2.25f / 2.75f;
        return 7.5625f * u * u + 0.9375f;
    }
    // The last arc is centred so that u = 1 lies 0.125 / 2.75 away: 0.015625 + 0.984375 gives the
    // final 1.
    u -= 2.625f / 2.75f;
    return 7.5625f * u * u + 0.984375f;
}

// EaseOut played backwards and turned upside down, so the small bounces come first. Half way it
// gives 1 - 0.7656, about 0.2344.
inline float Bounce::EaseIn(float time, float duration, float, float) {
    return 1 - EaseOut(duration - time, duration, 0, 0);
}

// Both halves run a whole bounce curve at double speed and half height. At the midpoint the second
// half starts at EaseOut(0) = 0 plus 0.5, where the first one arrives.
inline float Bounce::EaseInOut(float time, float duration, float, float) {
    if (time < duration * 0.5f) return EaseIn(time * 2, duration, 0, 0) * 0.5f;
    return EaseOut(time * 2 - duration, duration, 0, 0) * 0.5f + 0.5f;
}

inline float EaseManager::Linear(float time, float duration, float, float) { return time / duration; }

inline float EaseManager::InSine(float time, float duration, float, float) {
    return -ease_detail::Cos(time / duration * _PiOver2) + 1;
}

inline float EaseManager::OutSine(float time, float duration, float, float) {
    return ease_detail::Sin(time / duration * _PiOver2);
}

// The cosine falls from 1 to -1, so the bracket runs from 0 to -2 and the factor -0.5 turns that
// into 0 to 1; half way the cosine is about 0 and the result 0.5.
inline float EaseManager::InOutSine(float time, float duration, float, float) {
    return -0.5f * (ease_detail::Cos(ease_detail::kPi * time / duration) - 1);
}

inline float EaseManager::InQuad(float time, float duration, float, float) {
    time /= duration;
    return time * time;
}

// Equals 1 - (1 - t) squared for t = time / duration, the mirror image of InQuad: half way it
// gives 0.75 where InQuad gives 0.25.
inline float EaseManager::OutQuad(float time, float duration, float, float) {
    time /= duration;
    return -time * (time - 2);
}

// Dividing by half the duration makes time run from 0 to 2, one unit for each half. Three quarters
// through, time is 1.5, then 0.5 after the shift, and the result is -0.5 * (0.5 * -1.5 - 1) =
// 0.875.
inline float EaseManager::InOutQuad(float time, float duration, float, float) {
    time /= duration * 0.5f;
    if (time < 1) return 0.5f * time * time;
    time -= 1;
    return -0.5f * (time * (time - 2) - 1);
}

inline float EaseManager::InCubic(float time, float duration, float, float) {
    time /= duration;
    return time * time * time;
}

// Time is shifted to run from -1 to 0, so the cube climbs from -1 to 0 and the added 1 lifts it to
// the range 0 to 1. Half way it gives -0.125 + 1 = 0.875.
inline float EaseManager::OutCubic(float time, float duration, float, float) {
    time = time / duration - 1;
    return time * time * time + 1;
}

inline float EaseManager::InOutCubic(float time, float duration, float, float) {
    time /= duration * 0.5f;
    if (time < 1) return 0.5f * time * time * time;
    // Shifts the second half to -1 to 0, as in OutCubic. It starts at 0.5 * (-1 + 2) = 0.5,
    // exactly where the first half ends.
    time -= 2;
    return 0.5f * (time * time * time + 2);
}

inline float EaseManager::InQuart(float time, float duration, float, float) {
    time /= duration;
    return time * time * time * time;
}

// An even power loses the sign of the shifted time, so the result is negated here, unlike in the
// cubic and quintic forms. Half way it gives -(0.0625 - 1) = 0.9375.
inline float EaseManager::OutQuart(float time, float duration, float, float) {
    time = time / duration - 1;
    return -(time * time * time * time - 1);
}

inline float EaseManager::InOutQuart(float time, float duration, float, float) {
    time /= duration * 0.5f;
    if (time < 1) return 0.5f * time * time * time * time;
    time -= 2;
    // The minus sign and the -2 belong to the even power: at the midpoint the shifted time is -1
    // and the result -0.5 * (1 - 2) = 0.5.
    return -0.5f * (time * time * time * time - 2);
}

inline float EaseManager::InQuint(float time, float duration, float, float) {
    time /= duration;
    return time * time * time * time * time;
}

inline float EaseManager::OutQuint(float time, float duration, float, float) {
    time = time / duration - 1;
    return time * time * time * time * time + 1;
}

inline float EaseManager::InOutQuint(float time, float duration, float, float) {
    time /= duration * 0.5f;
    if (time < 1) return 0.5f * time * time * time * time * time;
    time -= 2;
    // The odd power keeps its sign, so this follows the cubic form and not the quartic one; at the
    // midpoint it gives 0.5 * (-1 + 2) = 0.5.
    return 0.5f * (time * time * time * time * time + 2);
}

inline float EaseManager::InExpo(float time, float duration, float, float) {
    if (time == 0) return 0;
    // The value doubles with every tenth of the duration: half way it is 2^-5 = 0.03125, and at
    // the end 2^0 = 1.
    return ease_detail::Pow2(10 * (time / duration - 1));
}

inline float EaseManager::OutExpo(float time, float duration, float, float) {
    // The comparison is exact. A time just below the duration takes the formula and gives about
    // 0.999, so the last step to 1 is a small jump.
    if (time == duration) return 1;
    return -ease_detail::Pow2(-10 * time / duration) + 1;
}

// Both ends are returned as exact values, since the formula only comes near them. The halves meet
// at 0.5, and three quarters through the result is 0.5 * (2 - 2^-5) = 0.984375.
inline float EaseManager::InOutExpo(float time, float duration, float, float) {
    if (time == 0) return 0;
    if (time == duration) return 1;
    time /= duration * 0.5f;
    if (time < 1) return 0.5f * ease_detail::Pow2(10 * (time - 1));
    time -= 1;
    return 0.5f * (-ease_detail::Pow2(-10 * time) + 2);
}

// The root needs time / duration within -1 to 1; past the duration the result is not a number
// instead of an extrapolated value. At 0.6 of the duration it gives -(0.8 - 1) = 0.2.
inline float EaseManager::InCirc(float time, float duration, float, float) {
    time /= duration;
    return -(std::sqrt(1 - time * time) - 1);
}

inline float EaseManager::OutCirc(float time, float duration, float, float) {
    time = time / duration - 1;
    return std::sqrt(1 - time * time);
}

// Two quarter circles of half height. At the midpoint the root is 0 in both formulas, so both give
// 0.5.
inline float EaseManager::InOutCirc(float time, float duration, float, float) {
    time /= duration * 0.5f;
    if (time < 1) return -0.5f * (std::sqrt(1 - time * time) - 1);
    time -= 2;
    return 0.5f * (std::sqrt(1 - time * time) + 1);
}

// A sine wave that grows by the factor 2^(10 * time) while the shifted time runs from -1 to 0.
// Time is multiplied by the duration again inside the sine, so the period is in the unit of time
// and duration. Towards the end, amplitude times sine approaches -1 and the leading minus makes it
// 1.
inline float EaseManager::InElastic(float time, float duration, float overshootOrAmplitude, float period) {
    if (time == 0) return 0;
    time /= duration;
    if (time == 1) return 1;
    // The default has to be set before ElasticShift, which derives the shift from the period, and
    // before the division by the period below.
    if (period == 0) period = duration * 0.3f;
    const float s = ease_detail::ElasticShift(overshootOrAmplitude, period);
    time -= 1;
    return -(overshootOrAmplitude * ease_detail::Pow2(10 * time) *
             ease_detail::Sin((time * duration - s) * _TwoPi / period));
}

// The wave dies away from full strength. Near time 0 amplitude times sine is about -1, which the
// added 1 brings to 0, in line with the fixed start value.
inline float EaseManager::OutElastic(float time, float duration, float overshootOrAmplitude, float period) {
    if (time == 0) return 0;
    time /= duration;
    if (time == 1) return 1;
    if (period == 0) period = duration * 0.3f;
    const float s = ease_detail::ElasticShift(overshootOrAmplitude, period);
    return overshootOrAmplitude * ease_detail::Pow2(-10 * time) *
               ease_detail::Sin((time * duration - s) * _TwoPi / period) +
           1;
}

inline float EaseManager::InOutElastic(float time, float duration, float overshootOrAmplitude, float period) {
    if (time == 0) return 0;
    time /= duration * 0.5f;
    // Time runs from 0 to 2 here, so the end is 2 and not 1 as in the other elastic eases.
    if (time == 2) return 1;
    if (period == 0) period = duration * 0.45f;
    const float s = ease_detail::ElasticShift(overshootOrAmplitude, period);
    if (time < 1) {
        time -= 1;
        return -0.5f * (overshootOrAmplitude * ease_detail::Pow2(10 * time) *
                        ease_detail::Sin((time * duration - s) * _TwoPi / period));
    }
    // Both halves are measured from the midpoint, where amplitude times sine is -1: the first
    // arrives at -0.5 * -1 = 0.5 and this one starts at -0.5 + 1 = 0.5.
    time -= 1;
    return overshootOrAmplitude * ease_detail::Pow2(-10 * time) *
               ease_detail::Sin((time * duration - s) * _TwoPi / period) * 0.5f +
           1;
}

inline float EaseManager::InBack(float time, float duration, float overshootOrAmplitude, float) {
    time /= duration;
    return time * time * ((overshootOrAmplitude + 1) * time - overshootOrAmplitude);
}

// Passes 1 and comes back to it when the overshoot is positive: an overshoot of 2 gives 0.25 *
// (-1.5 + 2) + 1 = 1.125 half way.
inline float EaseManager::OutBack(float time, float duration, float overshootOrAmplitude, float) {
    time = time / duration - 1;
    return time * time * ((overshootOrAmplitude + 1) * time + overshootOrAmplitude) + 1;
}

inline float EaseManager::InOutBack(float time, float duration, float overshootOrAmplitude, float) {
    // The halves have half the height, so the overshoot is enlarged to keep the swing about as
    // deep: 1.70158 dips roughly 0.1 below 0 both here and in InBack.
    const float s = overshootOrAmplitude * 1.525f;
    time /= duration * 0.5f;
    if (time < 1) return 0.5f * (time * time * ((s + 1) * time - s));
    time -= 2;
    return 0.5f * (time * time * ((s + 1) * time + s) + 2);
}

inline float EaseManager::InBounce(float time, float duration, float overshootOrAmplitude, float period) {
    return Bounce::EaseIn(time, duration, overshootOrAmplitude, period);
}

inline float EaseManager::OutBounce(float time, float duration, float overshootOrAmplitude, float period) {
    return Bounce::EaseOut(time, duration, overshootOrAmplitude, period);
}

inline float EaseManager::InOutBounce(float time, float duration, float overshootOrAmplitude, float period) {
    return Bounce::EaseInOut(time, duration, overshootOrAmplitude, period);
}

}  // namespace KezAnimation

#pragma once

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
    static constexpr int kEaseTypeCount = 31;

    using EaseFunction = float (*)(float time, float duration, float overshootOrAmplitude, float period);

    static constexpr float _PiOver2 = 1.570796f;
    static constexpr float _TwoPi = 6.283185f;

    // The table's function; a value outside 0 to 30 gives Linear.
    static EaseFunction ToEaseFunction(EaseType ease);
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

}  // namespace KezAnimation

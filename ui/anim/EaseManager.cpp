#include "ui/anim/EaseManager.h"

#include <cmath>

namespace KezAnimation {
namespace {

constexpr float kPi = 3.141593f;

// Powers, sines, cosines and arc sines in double, back to single precision.
float Pow2(float exponent) { return static_cast<float>(std::pow(2.0, static_cast<double>(exponent))); }
float Sin(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
float Cos(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }
float Asin(float x) { return static_cast<float>(std::asin(static_cast<double>(x))); }

// The elastic eases' amplitude (at least 1) and phase shift for a period.
float ElasticShift(float& amplitude, float period) {
    if (amplitude < 1) {
        amplitude = 1;
        return period / 4;
    }
    return period / EaseManager::_TwoPi * Asin(1 / amplitude);
}

}  // namespace

float Bounce::EaseOut(float time, float duration, float, float) {
    float u = time / duration;
    if (u < 1 / 2.75f) return 7.5625f * u * u;
    if (u < 2 / 2.75f) {
        u -= 1.5f / 2.75f;
        return 7.5625f * u * u + 0.75f;
    }
    if (u < 2.5f / 2.75f) {
        u -= 2.25f / 2.75f;
        return 7.5625f * u * u + 0.9375f;
    }
    u -= 2.625f / 2.75f;
    return 7.5625f * u * u + 0.984375f;
}

float Bounce::EaseIn(float time, float duration, float, float) { return 1 - EaseOut(duration - time, duration, 0, 0); }

float Bounce::EaseInOut(float time, float duration, float, float) {
    if (time < duration * 0.5f) return EaseIn(time * 2, duration, 0, 0) * 0.5f;
    return EaseOut(time * 2 - duration, duration, 0, 0) * 0.5f + 0.5f;
}

float EaseManager::Linear(float time, float duration, float, float) { return time / duration; }

float EaseManager::InSine(float time, float duration, float, float) { return -Cos(time / duration * _PiOver2) + 1; }

float EaseManager::OutSine(float time, float duration, float, float) { return Sin(time / duration * _PiOver2); }

float EaseManager::InOutSine(float time, float duration, float, float) {
    return -0.5f * (Cos(kPi * time / duration) - 1);
}

float EaseManager::InQuad(float time, float duration, float, float) {
    time /= duration;
    return time * time;
}

float EaseManager::OutQuad(float time, float duration, float, float) {
    time /= duration;
    return -time * (time - 2);
}

float EaseManager::InOutQuad(float time, float duration, float, float) {
    time /= duration * 0.5f;
    if (time < 1) return 0.5f * time * time;
    time -= 1;
    return -0.5f * (time * (time - 2) - 1);
}

float EaseManager::InCubic(float time, float duration, float, float) {
    time /= duration;
    return time * time * time;
}

float EaseManager::OutCubic(float time, float duration, float, float) {
    time = time / duration - 1;
    return time * time * time + 1;
}

float EaseManager::InOutCubic(float time, float duration, float, float) {
    time /= duration * 0.5f;
    if (time < 1) return 0.5f * time * time * time;
    time -= 2;
    return 0.5f * (time * time * time + 2);
}

float EaseManager::InQuart(float time, float duration, float, float) {
    time /= duration;
    return time * time * time * time;
}

float EaseManager::OutQuart(float time, float duration, float, float) {
    time = time / duration - 1;
    return -(time * time * time * time - 1);
}

float EaseManager::InOutQuart(float time, float duration, float, float) {
    time /= duration * 0.5f;
    if (time < 1) return 0.5f * time * time * time * time;
    time -= 2;
    return -0.5f * (time * time * time * time - 2);
}

float EaseManager::InQuint(float time, float duration, float, float) {
    time /= duration;
    return time * time * time * time * time;
}

float EaseManager::OutQuint(float time, float duration, float, float) {
    time = time / duration - 1;
    return time * time * time * time * time + 1;
}

float EaseManager::InOutQuint(float time, float duration, float, float) {
    time /= duration * 0.5f;
    if (time < 1) return 0.5f * time * time * time * time * time;
    time -= 2;
    return 0.5f * (time * time * time * time * time + 2);
}

float EaseManager::InExpo(float time, float duration, float, float) {
    if (time == 0) return 0;
    return Pow2(10 * (time / duration - 1));
}

float EaseManager::OutExpo(float time, float duration, float, float) {
    if (time == duration) return 1;
    return -Pow2(-10 * time / duration) + 1;
}

float EaseManager::InOutExpo(float time, float duration, float, float) {
    if (time == 0) return 0;
    if (time == duration) return 1;
    time /= duration * 0.5f;
    if (time < 1) return 0.5f * Pow2(10 * (time - 1));
    time -= 1;
    return 0.5f * (-Pow2(-10 * time) + 2);
}

float EaseManager::InCirc(float time, float duration, float, float) {
    time /= duration;
    return -(std::sqrt(1 - time * time) - 1);
}

float EaseManager::OutCirc(float time, float duration, float, float) {
    time = time / duration - 1;
    return std::sqrt(1 - time * time);
}

float EaseManager::InOutCirc(float time, float duration, float, float) {
    time /= duration * 0.5f;
    if (time < 1) return -0.5f * (std::sqrt(1 - time * time) - 1);
    time -= 2;
    return 0.5f * (std::sqrt(1 - time * time) + 1);
}

float EaseManager::InElastic(float time, float duration, float overshootOrAmplitude, float period) {
    if (time == 0) return 0;
    time /= duration;
    if (time == 1) return 1;
    if (period == 0) period = duration * 0.3f;
    const float s = ElasticShift(overshootOrAmplitude, period);
    time -= 1;
    return -(overshootOrAmplitude * Pow2(10 * time) * Sin((time * duration - s) * _TwoPi / period));
}

float EaseManager::OutElastic(float time, float duration, float overshootOrAmplitude, float period) {
    if (time == 0) return 0;
    time /= duration;
    if (time == 1) return 1;
    if (period == 0) period = duration * 0.3f;
    const float s = ElasticShift(overshootOrAmplitude, period);
    return overshootOrAmplitude * Pow2(-10 * time) * Sin((time * duration - s) * _TwoPi / period) + 1;
}

float EaseManager::InOutElastic(float time, float duration, float overshootOrAmplitude, float period) {
    if (time == 0) return 0;
    time /= duration * 0.5f;
    if (time == 2) return 1;
    if (period == 0) period = duration * 0.45f;
    const float s = ElasticShift(overshootOrAmplitude, period);
    if (time < 1) {
        time -= 1;
        return -0.5f * (overshootOrAmplitude * Pow2(10 * time) * Sin((time * duration - s) * _TwoPi / period));
    }
    time -= 1;
    return overshootOrAmplitude * Pow2(-10 * time) * Sin((time * duration - s) * _TwoPi / period) * 0.5f + 1;
}

float EaseManager::InBack(float time, float duration, float overshootOrAmplitude, float) {
    time /= duration;
    return time * time * ((overshootOrAmplitude + 1) * time - overshootOrAmplitude);
}

float EaseManager::OutBack(float time, float duration, float overshootOrAmplitude, float) {
    time = time / duration - 1;
    return time * time * ((overshootOrAmplitude + 1) * time + overshootOrAmplitude) + 1;
}

float EaseManager::InOutBack(float time, float duration, float overshootOrAmplitude, float) {
    const float s = overshootOrAmplitude * 1.525f;
    time /= duration * 0.5f;
    if (time < 1) return 0.5f * (time * time * ((s + 1) * time - s));
    time -= 2;
    return 0.5f * (time * time * ((s + 1) * time + s) + 2);
}

float EaseManager::InBounce(float time, float duration, float overshootOrAmplitude, float period) {
    return Bounce::EaseIn(time, duration, overshootOrAmplitude, period);
}

float EaseManager::OutBounce(float time, float duration, float overshootOrAmplitude, float period) {
    return Bounce::EaseOut(time, duration, overshootOrAmplitude, period);
}

float EaseManager::InOutBounce(float time, float duration, float overshootOrAmplitude, float period) {
    return Bounce::EaseInOut(time, duration, overshootOrAmplitude, period);
}

EaseManager::EaseFunction EaseManager::ToEaseFunction(EaseType ease) {
    // In the order of EaseType.
    static constexpr EaseFunction kTable[kEaseTypeCount] = {
        &Linear,       &InSine,     &OutSine,   &InOutSine, &InQuad,     &OutQuad,   &InOutQuad,   &InCubic,
        &OutCubic,     &InOutCubic, &InQuart,   &OutQuart,  &InOutQuart, &InQuint,   &OutQuint,    &InOutQuint,
        &InExpo,       &OutExpo,    &InOutExpo, &InCirc,    &OutCirc,    &InOutCirc, &InElastic,   &OutElastic,
        &InOutElastic, &InBack,     &OutBack,   &InOutBack, &InBounce,   &OutBounce, &InOutBounce,
    };
    const int i = static_cast<int>(ease);
    return i >= 0 && i < kEaseTypeCount ? kTable[i] : &Linear;
}

}  // namespace KezAnimation

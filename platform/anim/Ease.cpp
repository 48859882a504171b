/*
 * Turns elapsed time into eased progress with closed-form curves, one per Ease value. EaseValue
 * divides time by duration once, then shapes that ratio t, using bounceOut for the bounces and
 * elastic for the sine terms. Nothing is stored between calls. t is not clamped, so a time outside
 * 0..duration follows the extended curve.
 */
#include "platform/anim/Ease.h"

#include <cmath>

namespace engine {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Four pieces of one parabola, shifted so that neighbours meet at 1. 7.5625 is 2.75 squared, so at
// t = 1/2.75 the first piece gives 1 and the second 0.25 + 0.75 = 1. Changing one constant alone
// makes the curve jump.
double bounceOut(double t) {
    if (t < 1 / 2.75) return 7.5625 * t * t;
    if (t < 2 / 2.75) {
        t -= 1.5 / 2.75;
        return 7.5625 * t * t + 0.75;
    }
    if (t < 2.5 / 2.75) {
        t -= 2.25 / 2.75;
        return 7.5625 * t * t + 0.9375;
    }
    t -= 2.625 / 2.75;
    return 7.5625 * t * t + 0.984375;
}

// Amplitude and phase shift of the elastic eases.
void elastic(double& a, double p, double& s) {
    // asin(1 / a) needs a >= 1, so a smaller amplitude is raised to 1, where the shift is a
    // quarter period. The shift makes a * sin(-s * 2 * kPi / p) equal -1, which cancels the + 1 of
    // the out curve at t = 0. With a = 1.70158 and p = 0.3, s is about 0.03.
    if (a < 1) {
        a = 1;
        s = p / 4;
    } else {
        s = p / (2 * kPi) * std::asin(1 / a);
    }
}

}  // namespace

float EaseValue(Ease ease, float time, float duration, float overshootOrAmplitude, float period) {
    // Negated so that a NaN duration also lands here, along with zero and negative ones: all count
    // as being at the end.
    if (!(duration > 0)) return 1;
    double t = double(time) / double(duration);
    const double s0 = overshootOrAmplitude;
    switch (ease) {
        case Ease::Unset:
        case Ease::Linear: return float(t);
        case Ease::InSine: return float(1 - std::cos(t * kPi / 2));
        case Ease::OutSine: return float(std::sin(t * kPi / 2));
        case Ease::InOutSine: return float(-0.5 * (std::cos(kPi * t) - 1));
        case Ease::InQuad: return float(t * t);
        case Ease::OutQuad: return float(-t * (t - 2));
        case Ease::InOutQuad: t *= 2; return float(t < 1 ? 0.5 * t * t : -0.5 * ((t - 1) * (t - 3) - 1));
        case Ease::InCubic: return float(t * t * t);
        case Ease::OutCubic: t -= 1; return float(t * t * t + 1);
        case Ease::InOutCubic:
            // Doubling t gives each half its own 0..1 range. t = 0.75 becomes 1.5, then -0.5, and
            // yields 0.5 * (-0.125 + 2) = 0.9375.
            t *= 2;
            if (t < 1) return float(0.5 * t * t * t);
            t -= 2;
            return float(0.5 * (t * t * t + 2));
        case Ease::InQuart: return float(t * t * t * t);
        case Ease::OutQuart: t -= 1; return float(-(t * t * t * t - 1));
        case Ease::InOutQuart:
            t *= 2;
            if (t < 1) return float(0.5 * t * t * t * t);
            t -= 2;
            return float(-0.5 * (t * t * t * t - 2));
        case Ease::InQuint: return float(t * t * t * t * t);
        case Ease::OutQuint: t -= 1; return float(t * t * t * t * t + 1);
        case Ease::InOutQuint:
            t *= 2;
            if (t < 1) return float(0.5 * t * t * t * t * t);
            t -= 2;
            return float(0.5 * (t * t * t * t * t + 2));
        // The power is still about 0.001 at t = 0, so the exact 0 is returned separately; OutExpo
        // does the same for its 1.
        case Ease::InExpo: return t == 0 ? 0.0f : float(std::pow(2.0, 10 * (t - 1)));
        case Ease::OutExpo: return t == 1 ? 1.0f : float(1 - std::pow(2.0, -10 * t));
        case Ease::InOutExpo:
            if (t == 0) return 0;
            if (t == 1) return 1;
            t *= 2;
            return float(t < 1 ? 0.5 * std::pow(2.0, 10 * (t - 1)) : 0.5 * (2 - std::pow(2.0, -10 * (t - 1))));
        case Ease::InCirc: return float(-(std::sqrt(1 - t * t) - 1));
        case Ease::OutCirc: t -= 1; return float(std::sqrt(1 - t * t));
        case Ease::InOutCirc:
            t *= 2;
            if (t < 1) return float(-0.5 * (std::sqrt(1 - t * t) - 1));
            t -= 2;
            return float(0.5 * (std::sqrt(1 - t * t) + 1));
        case Ease::InElastic:
        case Ease::OutElastic: {
            if (t == 0) return 0;
            if (t == 1) return 1;
            // Seconds become a share of the duration, the unit of t: a period of 0.5 in a duration
            // of 2 gives 0.25.
            const double p = period > 0 ? double(period) / duration : 0.3;
            double a = s0, s = 0;
            elastic(a, p, s);
            if (ease == Ease::InElastic) {
                t -= 1;
                return float(-(a * std::pow(2.0, 10 * t) * std::sin((t - s) * 2 * kPi / p)));
            }
            return float(a * std::pow(2.0, -10 * t) * std::sin((t - s) * 2 * kPi / p) + 1);
        }
        case Ease::InOutElastic: {
            if (t == 0) return 0;
            t *= 2;
            if (t == 2) return 1;
            const double p = period > 0 ? double(period) / duration : 0.45;
            double a = s0, s = 0;
            elastic(a, p, s);
            t -= 1;
            if (t < 0) return float(-0.5 * (a * std::pow(2.0, 10 * t) * std::sin((t - s) * 2 * kPi / p)));
            return float(a * std::pow(2.0, -10 * t) * std::sin((t - s) * 2 * kPi / p) * 0.5 + 1);
        }
        case Ease::InBack: return float(t * t * ((s0 + 1) * t - s0));
        case Ease::OutBack: t -= 1; return float(t * t * ((s0 + 1) * t + s0) + 1);
        case Ease::InOutBack: {
            // The halves are scaled by 0.5, which would halve the dip too. The larger s makes up
            // for it: 1.70158 still dips about 0.1 below 0.
            const double s = s0 * 1.525;
            t *= 2;
            if (t < 1) return float(0.5 * (t * t * ((s + 1) * t - s)));
            t -= 2;
            return float(0.5 * (t * t * ((s + 1) * t + s) + 2));
        }
        case Ease::InBounce: return float(1 - bounceOut(1 - t));
        case Ease::OutBounce: return float(bounceOut(t));
        case Ease::InOutBounce:
            return float(t < 0.5 ? (1 - bounceOut(1 - 2 * t)) * 0.5 : bounceOut(2 * t - 1) * 0.5 + 0.5);
    }
    // Reached by values outside the enumerators, which ease linearly.
    return float(t);
}

}  // namespace engine

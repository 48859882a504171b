#pragma once

namespace engine {

// The standard (Penner) eases. Unset stands for the tween library's default.
enum class Ease {
    Unset = 0,
    Linear,
    InSine,
    OutSine,
    InOutSine,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InQuart,
    OutQuart,
    InOutQuart,
    InQuint,
    OutQuint,
    InOutQuint,
    InExpo,
    OutExpo,
    InOutExpo,
    InCirc,
    OutCirc,
    InOutCirc,
    InElastic,
    OutElastic,
    InOutElastic,
    InBack,
    OutBack,
    InOutBack,
    InBounce,
    OutBounce,
    InOutBounce,
};

// The eased progress (0 at the start, 1 at the end; Back and Elastic leave
// 0..1 on the way) at `time` of `duration`. Back uses `overshootOrAmplitude`
// as its overshoot, Elastic as its amplitude and `period` (seconds; 0 for 0.3
// of the duration, 0.45 in-out) as its period. Unset eases as Linear here.
float EaseValue(Ease ease, float time, float duration, float overshootOrAmplitude = 1.70158f, float period = 0);

}  // namespace engine

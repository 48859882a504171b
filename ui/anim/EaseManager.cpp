/*
 * Maps an ease number to its curve function through one constant table, so that Evaluate can call
 * it by pointer.
 */
#include "ui/anim/EaseManager.h"

namespace KezAnimation {

EaseManager::EaseFunction EaseManager::ToEaseFunction(EaseType ease) {
    // In the order of EaseType.
    static constexpr EaseFunction kTable[kEaseTypeCount] = {
        &Linear,       &InSine,     &OutSine,   &InOutSine, &InQuad,     &OutQuad,   &InOutQuad,   &InCubic,
        &OutCubic,     &InOutCubic, &InQuart,   &OutQuart,  &InOutQuart, &InQuint,   &OutQuint,    &InOutQuint,
        &InExpo,       &OutExpo,    &InOutExpo, &InCirc,    &OutCirc,    &InOutCirc, &InElastic,   &OutElastic,
        &InOutElastic, &InBack,     &OutBack,   &InOutBack, &InBounce,   &OutBounce, &InOutBounce,
    };
    // The range is checked before the index, so a number such as -1 or 31 does not read outside
    // the table.
    const int i = static_cast<int>(ease);
    return i >= 0 && i < kEaseTypeCount ? kTable[i] : &Linear;
}

}  // namespace KezAnimation

/*
 * Maps shader properties to their value type and shader name, and clip names to the animation
 * states that effects and material curves are keyed by.
 */
#include "characters/effects/HeroControllerEnum.h"

#include "platform/assets/AnimationClip.h"

namespace kez {

ShaderPropertyType HeroControllerEnum::TypeOf(ShaderProperty property) {
    return property == ShaderProperty::_EmissionColor ? ShaderPropertyType::Color : ShaderPropertyType::Float;
}

// Tests for _EmissionColor alone, as TypeOf does, so a new ShaderProperty member needs a case in
// both.
std::string_view HeroControllerEnum::PropertyName(ShaderProperty property) {
    return property == ShaderProperty::_EmissionColor ? "_EmissionColor" : "_FloatTest";
}

AnimationStateType HeroControllerEnum::TypeOfAnimationClip(const engine::AnimationClip* clip) {
    return clip == nullptr ? AnimationStateType::Start : TypeOfClipName(clip->name());
}

// The match is exact and case-sensitive: "race_idle" gives RaceIdle, "Idle" gives Start.
AnimationStateType HeroControllerEnum::TypeOfClipName(std::string_view name) {
    if (name == "idle") return AnimationStateType::Idle;
    if (name == "touch") return AnimationStateType::Touch;
    if (name == "race_idle") return AnimationStateType::RaceIdle;
    if (name == "race_display") return AnimationStateType::RaceDisplay;
    return AnimationStateType::Start;
}

}  // namespace kez

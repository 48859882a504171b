#pragma once

#include <array>
#include <string_view>

namespace engine {
class AnimationClip;
}

namespace kez {

// The animation states that hero effects and material curves are keyed by.
enum class AnimationStateType { Start = 0, Idle = 1, Touch = 2, All = 3, Empty = 4, RaceIdle = 5, RaceDisplay = 6 };
// The member's name is the shader property's name.
enum class ShaderProperty { _EmissionColor = 0, _FloatTest = 1 };
enum class ShaderPropertyType { Float = 0, Color = 1 };
// A renderer's material slot.
enum class MaterialType { Material1 = 0, Material2 = 1, Material3 = 2 };

// The shared tables of the showcase heroes' controllers.
struct HeroControllerEnum {
    // _EmissionColor -> Color, _FloatTest -> Float.
    static ShaderPropertyType TypeOf(ShaderProperty property);
    static std::string_view PropertyName(ShaderProperty property);
    // By the clip's name; a missing clip or any other name is Start.
    static AnimationStateType TypeOfAnimationClip(const engine::AnimationClip* clip);
    static AnimationStateType TypeOfClipName(std::string_view name);
};

}  // namespace kez

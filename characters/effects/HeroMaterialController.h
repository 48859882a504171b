#pragma once

#include <map>
#include <span>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "characters/effects/HeroControllerEnum.h"
#include "platform/anim/AnimationCurve.h"
#include "platform/anim/Animator.h"
#include "platform/anim/Gradient.h"
#include "platform/render/MaterialPropertyBlock.h"
#include "platform/scene/Behaviour.h"

namespace engine {
class GameObject;
class SkinnedMeshRenderer;
}  // namespace engine

namespace kez {

// One material curve of a hero: while the animator plays a state of `state`,
// the property of slot `matType` runs over `time` seconds through the
// gradient (colour properties) or the curve (float properties), then holds.
struct Material2Curve {
    AnimationStateType state = AnimationStateType::Start;
    MaterialType matType = MaterialType::Material1;
    ShaderProperty shaderProperty = ShaderProperty::_EmissionColor;
    engine::Gradient gradient;
    engine::AnimationCurve curve;
    float time = 0;
    // Filled when the controller starts.
    int shaderPropertyId = 0;
    ShaderPropertyType shaderPropertyType = ShaderPropertyType::Float;
};

// Runs the hero's material curves of the animator's current state type,
// from the start whenever the type changes.
class HeroMaterialController : public engine::Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(HeroMaterialController)

    engine::Ref<engine::GameObject> fbx;
    std::vector<Material2Curve> mat2Curves;
    std::map<AnimationStateType, std::vector<Material2Curve>> curveDic;
    engine::Ref<engine::Animator> anim;
    engine::Ref<engine::SkinnedMeshRenderer> meshRenderer;
    // The slots' blocks are changed in place on the renderer, so this one
    // is no scratch copy of them.
    engine::MaterialPropertyBlock properties;
    AnimationStateType currentStateType = AnimationStateType::Start;
    float lifeTime = 0;

    // The type of the first clip playing in layer 0; Start without one.
    AnimationStateType CurrentStateType();
    // One frame of `deltaTime` seconds.
    void StepCurves(float deltaTime);

    // Fields from data: fbx ({"$node": path}), mat2Curves ([{"state",
    // "matType", "shaderProperty" (numbers), "gradient", "curve", "time"}]).
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Start() override;
    void Update() override;

private:
    // The entries of one state that write one material slot, in their order:
    // each slot's block is read and written once per frame.
    struct SlotGroup {
        int slot = 0;
        std::vector<Material2Curve> entries;
        // Where the slot's block keeps each entry's value.
        std::vector<engine::PropertySlot> places;
    };
    std::map<AnimationStateType, std::vector<SlotGroup>> groups_;
    // Those of currentStateType, held here so that a frame starts at the entries.
    std::span<SlotGroup> currentGroups_;
    void SelectGroups();
    std::vector<engine::AnimatorClipInfo> clips_;
};

}  // namespace kez

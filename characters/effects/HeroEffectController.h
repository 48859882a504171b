#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "characters/effects/EffectSchedule.h"
#include "characters/effects/HeroControllerEnum.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// An effect of a hero state: the template at `path` under `node` (the
// controller's own object when missing), or under the scene's effect
// container for a scene effect; on the reflective layer when `needReflect`.
struct HeroEventParams {
    engine::Ref<engine::GameObject> node;
    bool sceneEffect = false;
    std::string path;
    bool needReflect = false;
};

struct Anima2Effect {
    AnimationStateType state = AnimationStateType::Start;
    float delay = 0;
    std::vector<HeroEventParams> eventParams;
};

// Shows a showcase hero's effects per animation state, loading each
// template once, at once, and putting it on the reflective or plain layer
// while screen-space reflection is on.
class HeroEffectController : public engine::Behaviour, public EffectSchedule<Anima2Effect> {
public:
    ENGINE_COMPONENT_NOCOPY(HeroEffectController)
    static constexpr const char* kEffectContainerName = "effect_container";
    // Every hero effect off, process-wide.
    static inline bool ignoreEffect = false;

    HeroEffectController();

    std::vector<Anima2Effect> anima2Effects;
    std::string reflectiveLayerName = "SceneWithWindow";
    std::string notReflectiveLayerName = "Player";
    engine::Ref<engine::GameObject> effectContainer;
    std::map<EffectKey, engine::Ref<engine::GameObject>> effectDic;
    bool isFirstEvent = true;
    bool enableSSFPR = false;
    int reflectiveLayer = 0;
    int notReflectiveLayer = 0;

    // The effects of the state All, kept.
    void AddConstEffect();
    void AnimationEvent(const std::string& eventName);
    void AddEffect(const std::vector<HeroEventParams>& eventParams, bool isConst);

    // Fields from data: anima2Effects ([{"state" (number), "delay",
    // "eventParams": [{"node": {"$node": path}, "sceneEffect", "path",
    // "needReflect"}]}]), reflectiveLayerName, notReflectiveLayerName.
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Awake() override;
    void Update() override;

private:
    engine::GameObject* ParentOf(const HeroEventParams& params);
    void AddOne(const HeroEventParams& params, bool isConst);
    void ChangeState(AnimationStateType state);
    void Step();
    bool containerSearched_ = false;
};

}  // namespace kez

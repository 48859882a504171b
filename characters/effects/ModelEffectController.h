#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "characters/effects/EffectSchedule.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// An effect of a state: the template at `path` under `node` (the
// controller's own object when missing).
struct EventParams {
    engine::Ref<engine::GameObject> node;
    std::string path;
};

// The effects of one animation state, shown `delay` seconds after the
// state began; the state "all" is shown from the start and kept.
struct AnimationEffects {
    std::string state;
    float delay = 0;
    std::vector<EventParams> eventParams;
};

// Shows a character model's effects per animation state, loading each
// template once, asynchronously. Learns the state from the message
// "AnimationEvent" ("enter_<state>").
class ModelEffectController : public engine::Behaviour, public EffectSchedule<AnimationEffects> {
public:
    ENGINE_COMPONENT_NOCOPY(ModelEffectController)
    using AddEffectSuccessDelegate = std::function<void(engine::GameObject* effect)>;
    static constexpr const char* kAllStates = "all";

    ModelEffectController();

    AddEffectSuccessDelegate callBackDelegate;
    std::vector<AnimationEffects> animationEffects;
    std::map<EffectKey, bool> effectDicLoadTag;
    std::map<EffectKey, engine::Ref<engine::GameObject>> effectDic;
    std::string currentState;

    void AnimationEvent(const std::string& eventName);
    // Every effect path of every entry, in order (for preloading).
    std::vector<std::string> GetAllEffects() const;

    // Fields from data: animationEffects ([{"state", "delay", "eventParams":
    // [{"node": {"$node": path}, "path"}]}]).
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Awake() override;
    void Update() override;

private:
    void AddEffects(const AnimationEffects& entry, bool isConst);
    void AddEffect(const EventParams& params, bool isConst);
    void ChangeState(const std::string& state);
};

}  // namespace kez

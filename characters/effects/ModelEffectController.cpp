/*
 * Shows a model's effects by state name, loading them asynchronously. The texts of
 * HeroStateMachineBehaviour reach AnimationEvent, which strips them to a state name for
 * ChangeState; the EffectSchedule base then holds the matching entries until Update finds them
 * due. AddEffect requests a load or shows the object already loaded. effectDicLoadTag records what
 * was requested and effectDic what arrived, and both use the same key of parent and path. Entries
 * for kAllStates are added in Awake, without their delay.
 */
#include "characters/effects/ModelEffectController.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "characters/effects/HeroStateMachineBehaviour.h"
#include "characters/effects/ParticleController.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/loop/Time.h"
#include "platform/scene/ComponentRegistry.h"
#include "resources/ResCache.h"

namespace kez {

namespace {

const bool kRegistered =
    (engine::ComponentRegistry::Register<ModelEffectController>(&ModelEffectController::ReadFields), true);

// An effect without a ParticleController is simply left active.
void PlayEffect(engine::GameObject* effect) {
    if (auto* controller = effect->GetComponent<ParticleController>()) controller->Play();
}

// Every "enter_" taken out of the text.
std::string WithoutEnter(std::string text) {
    // The search starts over after each removal, so a prefix formed by joining the remains goes
    // too: "enter_race_enter_idle" becomes "race_idle", and "enenter_ter_x" becomes "enter_x",
    // then "x".
    const std::string& prefix = HeroStateMachineBehaviour::kEnterPrefix;
    for (std::size_t at; (at = text.find(prefix)) != std::string::npos;) text.erase(at, prefix.size());
    return text;
}

}  // namespace

ModelEffectController::ModelEffectController() { HeroStateMachineBehaviour::Receive(*this); }

void ModelEffectController::Awake() {
    for (const AnimationEffects& entry : animationEffects)
        if (entry.state == kAllStates) AddEffects(entry, true);
}

// "exit_idle" stops here. A text without "_" is compared whole, so a bare "enter" passes and names
// the state "enter".
void ModelEffectController::AnimationEvent(const std::string& eventName) {
    // The first piece before "_" must be "enter".
    if (eventName.substr(0, eventName.find('_')) != "enter") return;
    ChangeState(WithoutEnter(eventName));
}

// Waiting entries are dropped before the comparison, so entering the current state again cancels
// what has not shown yet and schedules nothing new.
void ModelEffectController::ChangeState(const std::string& state) {
    ClearWaiting();
    if (state == currentState) return;
    currentState = state;
    BeginState(animationEffects, [&](const AnimationEffects& e) { return e.state == state; });
}

void ModelEffectController::Update() {
    StepSchedule(engine::Time::deltaTime(), [this](const AnimationEffects& entry) { AddEffects(entry, false); });
}

void ModelEffectController::AddEffects(const AnimationEffects& entry, bool isConst) {
    // A copy: a load that completes at once may change the entries.
    const std::vector<EventParams> params = entry.eventParams;
    for (const EventParams& p : params) AddEffect(p, isConst);
}

void ModelEffectController::AddEffect(const EventParams& params, bool isConst) {
    engine::GameObject* parent = params.node ? params.node.get() : gameObject();
    const EffectKey key = KeyOf(parent, params.path);
    // A key is in one of four conditions: no tag, so it is loaded; a tag but no entry, so nothing
    // is done; a tag and a live object, which is shown and played again; a tag and a null
    // reference, which is erased and loaded afresh.
    if (effectDicLoadTag.count(key) != 0) {
        auto stored = effectDic.find(key);
        if (stored == effectDic.end()) return;  // loading, or failed for good
        if (engine::GameObject* effect = stored->second.get()) {
            effect->SetActive(true);
            if (!isConst) effectList.emplace_back(effect);
            PlayEffect(effect);
            return;
        }
        // Destroyed since: loaded again.
        effectDic.erase(stored);
    }
    // Set before the request, because the load may complete within the call, and so that a second
    // entry with this key does not start another load.
    effectDicLoadTag[key] = true;
    // The load can outlast the controller, so the callback holds a Ref and tests it before
    // touching any member.
    engine::Ref<ModelEffectController> self(this);
    ResCache::AddGameObjectAsync(
        parent, params.path,
        [self, key, isConst](bool success, const std::shared_ptr<engine::Object>& obj,
                             const std::shared_ptr<AbstractLoader>&) {
            auto* effect = dynamic_cast<engine::GameObject*>(obj.get());
            // A failed load stores nothing, but its tag stays, so the key is not requested again.
            if (!self || !success || effect == nullptr) return;
            ModelEffectController& c = *self;
            // Stored before playing and calling back, so code run from there already finds the
            // effect in effectDic.
            c.effectDic[key] = effect;
            PlayEffect(effect);
            if (!isConst) c.effectList.emplace_back(effect);
            if (c.callBackDelegate) {
                // Calls a copy, so the delegate may replace or clear callBackDelegate while it
                // runs.
                const AddEffectSuccessDelegate call = c.callBackDelegate;
                call(effect);
            }
        },
        -1);
}

// Covers every state in data order and keeps duplicates: a path used by two states is listed
// twice.
std::vector<std::string> ModelEffectController::GetAllEffects() const {
    std::vector<std::string> out;
    for (const AnimationEffects& entry : animationEffects)
        for (const EventParams& p : entry.eventParams)
            if (!p.path.empty()) out.push_back(p.path);
    return out;
}

void ModelEffectController::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    auto* self = &dynamic_cast<ModelEffectController&>(component);
    auto it = fields.is_object() ? fields.find("animationEffects") : fields.end();
    if (!fields.is_object() || it == fields.end() || !it->is_array()) return;
    for (const auto& e : *it) {
        if (!e.is_object()) continue;
        // Indexes are captured below instead of references, since appending later entries may move
        // the earlier ones in memory.
        const std::size_t entryIndex = self->animationEffects.size();
        AnimationEffects& entry = self->animationEffects.emplace_back();
        entry.state = e.value("state", std::string());
        if (auto d = e.find("delay"); d != e.end() && d->is_number()) entry.delay = d->get<float>();
        auto p = e.find("eventParams");
        if (p == e.end() || !p->is_array()) continue;
        for (const auto& param : *p) {
            if (!param.is_object()) continue;
            const std::size_t paramIndex = entry.eventParams.size();
            entry.eventParams.push_back({nullptr, param.value("path", std::string())});
            // The node once the tree exists (the lists are complete by then).
            if (auto node = param.find("node"); node != param.end())
                engine::ObjectTemplate::ResolveObjectReference(
                    *node, [self, entryIndex, paramIndex](engine::Object* o) {
                        self->animationEffects[entryIndex].eventParams[paramIndex].node =
                            dynamic_cast<engine::GameObject*>(o);
                    });
        }
    }
}

}  // namespace kez

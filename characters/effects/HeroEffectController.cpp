/*
 * Turns the texts sent by HeroStateMachineBehaviour into effect objects under the hero or the
 * scene's container. A text passes from AnimationEvent to ChangeState, which hands the entries of
 * that state to the EffectSchedule base. Step then advances the schedule each frame, and entries
 * that fall due go through AddEffect to AddOne, which loads or reuses the object. Entries of the
 * state All bypass the schedule: Awake shows them directly. Loaded objects are shared through
 * effectDic, keyed by parent and path, and ignoreEffect holds back both routes.
 */
#include "characters/effects/HeroEffectController.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "characters/effects/HeroStateMachineBehaviour.h"
#include "characters/effects/ParticleController.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/loop/ResetList.h"
#include "platform/loop/Time.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/LayerMask.h"
#include "platform/scene/Transform.h"
#include "rendering/GraphicsSettingManager.h"
#include "rendering/KezRenderPipelineAsset.h"
#include "resources/ResCache.h"

namespace kez {

namespace {

// The comma expression yields true after Register has run, so initialising the constant performs
// the registration.
const bool kRegistered =
    (engine::ComponentRegistry::Register<HeroEffectController>(&HeroEffectController::ReadFields), true);
// ignoreEffect is static and outlives each controller, so the reset list has to put it back.
const bool kResetRegistered =
    engine::ResetList::Add("HeroEffectController", [] { HeroEffectController::ignoreEffect = false; });

// Only these whole texts count. "exit_idle", for example, gives nullopt, so AnimationEvent leaves
// the schedule as it is.
std::optional<AnimationStateType> StateOfMessage(const std::string& text) {
    if (text == "enter_start") return AnimationStateType::Start;
    if (text == "enter_idle") return AnimationStateType::Idle;
    if (text == "enter_touch") return AnimationStateType::Touch;
    if (text == "enter_race_display") return AnimationStateType::RaceDisplay;
    if (text == "enter_race_idle") return AnimationStateType::RaceIdle;
    return std::nullopt;
}

}  // namespace

// Done on construction, so taking messages depends neither on Awake nor on ignoreEffect.
HeroEffectController::HeroEffectController() { HeroStateMachineBehaviour::Receive(*this); }

// The layers must be known before AddConstEffect, because AddOne puts a new effect on its layer as
// soon as it is loaded. Without a pipeline asset, enableSSFPR stays false and effects keep the
// layers of their templates.
void HeroEffectController::Awake() {
    if (ignoreEffect) return;
    const KezRenderPipelineAsset* settings = GraphicsSettingManager::SystemAsset();
    enableSSFPR = settings != nullptr && settings->m_EnableSSFPR;
    if (enableSSFPR) {
        reflectiveLayer = engine::LayerMask::NameToLayer(reflectiveLayerName);
        notReflectiveLayer = engine::LayerMask::NameToLayer(notReflectiveLayerName);
    }
    AddConstEffect();
}

void HeroEffectController::AddConstEffect() {
    for (const Anima2Effect& entry : anima2Effects)
        if (entry.state == AnimationStateType::All) AddEffect(entry.eventParams, true);
}

void HeroEffectController::AnimationEvent(const std::string& eventName) {
    if (auto state = StateOfMessage(eventName)) ChangeState(*state);
}

// The first state is stepped within the message itself, so entries already due need not wait for
// the next Update. Later states wait for the regular step.
void HeroEffectController::ChangeState(AnimationStateType state) {
    BeginState(anima2Effects, [state](const Anima2Effect& e) { return e.state == state; });
    if (isFirstEvent) {
        isFirstEvent = false;
        Step();
    }
}

void HeroEffectController::Update() { Step(); }

// While ignoreEffect is set the schedule gets no time, so waiting entries neither age nor show.
void HeroEffectController::Step() {
    if (ignoreEffect) return;
    StepSchedule(engine::Time::deltaTime(), [this](const Anima2Effect& entry) { AddEffect(entry.eventParams, false); });
}

// Null means there is nowhere to put the effect, and AddOne then skips it. The container is sought
// directly from the grandparent, once per controller: containerSearched_ also remembers a miss,
// which a null effectContainer alone could not tell from "not looked yet". A miss leaves an
// effectContainer assigned beforehand in place.
engine::GameObject* HeroEffectController::ParentOf(const HeroEventParams& params) {
    if (!params.sceneEffect) return params.node ? params.node.get() : gameObject();
    if (!containerSearched_) {
        containerSearched_ = true;
        engine::Transform* parent = transform()->parent();
        engine::Transform* grandparent = parent != nullptr ? parent->parent() : nullptr;
        if (grandparent != nullptr)
            if (engine::Transform* c = grandparent->Find(kEffectContainerName)) effectContainer = c->gameObject();
    }
    return effectContainer.get();
}

void HeroEffectController::AddEffect(const std::vector<HeroEventParams>& eventParams, bool isConst) {
    // A copy: showing an effect may run code that changes the entries.
    const std::vector<HeroEventParams> params = eventParams;
    for (const HeroEventParams& p : params) AddOne(p, isConst);
}

// An entry whose parent is missing or inactive is dropped, not put off. Otherwise one object
// serves each pair of parent and path: two states naming the same path under the same node switch
// on the same object. A stored reference that has become null leads to a fresh load, which
// replaces it in effectDic.
void HeroEffectController::AddOne(const HeroEventParams& params, bool isConst) {
    engine::GameObject* parent = ParentOf(params);
    if (parent == nullptr || !parent->activeInHierarchy()) return;
    const EffectKey key = KeyOf(parent, params.path);
    engine::GameObject* effect = nullptr;
    if (auto stored = effectDic.find(key); stored != effectDic.end() && stored->second) {
        effect = stored->second.get();
        effect->SetActive(true);
    } else {
        effect = ResCache::AddGameObject(parent, params.path, false, -1);
        if (effect != nullptr) {
            // Chosen only on loading. A reused object keeps its layer, even if the entry now
            // showing it has another needReflect. Layers of 0 or below are not applied; 0 is also
            // what the fields hold before Awake.
            const int layer = params.needReflect ? reflectiveLayer : notReflectiveLayer;
            if (enableSSFPR && layer > 0) ParticleController::SetTreeLayer(effect, layer);
            effectDic[key] = effect;
        }
    }
    // Effects of the state All stay out of effectList, so what the schedule does with that list
    // does not touch them.
    if (!isConst && effect != nullptr) effectList.emplace_back(effect);
}

// Appends to the entries already there. A missing key keeps its default, and entries that are not
// objects are skipped.
void HeroEffectController::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    auto* self = &dynamic_cast<HeroEffectController&>(component);
    if (!fields.is_object()) return;
    self->reflectiveLayerName = fields.value("reflectiveLayerName", self->reflectiveLayerName);
    self->notReflectiveLayerName = fields.value("notReflectiveLayerName", self->notReflectiveLayerName);
    auto it = fields.find("anima2Effects");
    if (it == fields.end() || !it->is_array()) return;
    for (const auto& e : *it) {
        if (!e.is_object()) continue;
        // The callback below keeps indexes, not references: a later emplace_back may move the
        // vectors' elements, while an index stays right as long as entries are only appended.
        const std::size_t entryIndex = self->anima2Effects.size();
        Anima2Effect& entry = self->anima2Effects.emplace_back();
        if (auto s = e.find("state"); s != e.end() && s->is_number_integer())
            entry.state = static_cast<AnimationStateType>(s->get<int>());
        if (auto d = e.find("delay"); d != e.end() && d->is_number()) entry.delay = d->get<float>();
        auto p = e.find("eventParams");
        if (p == e.end() || !p->is_array()) continue;
        for (const auto& param : *p) {
            if (!param.is_object()) continue;
            const std::size_t paramIndex = entry.eventParams.size();
            entry.eventParams.push_back({nullptr, param.value("sceneEffect", false), param.value("path", std::string()),
                                         param.value("needReflect", false)});
            if (auto node = param.find("node"); node != param.end())
                engine::ObjectTemplate::ResolveObjectReference(*node, [self, entryIndex,
                                                                       paramIndex](engine::Object* o) {
                    self->anima2Effects[entryIndex].eventParams[paramIndex].node = dynamic_cast<engine::GameObject*>(o);
                });
        }
    }
}

}  // namespace kez

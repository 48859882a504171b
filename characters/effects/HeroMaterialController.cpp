/*
 * Animates shader properties on a hero's skinned mesh according to the clip playing. Start
 * resolves each entry's property id and type, then sorts the entries by state and by material slot
 * into groups_. Each Update runs StepCurves, which restarts lifeTime when the state type changes
 * and writes the values of the current groups into the renderer's property blocks. currentGroups_
 * is only a view into groups_, so SelectGroups must follow any change to either the groups or the
 * state type.
 */
#include "characters/effects/HeroMaterialController.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/assets/Material.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/loop/Time.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"

namespace kez {

namespace {

const bool kRegistered =
    (engine::ComponentRegistry::Register<HeroMaterialController>(&HeroMaterialController::ReadFields), true);

// The number is cast without a range check; a missing key or a number that is not an integer gives
// the fallback.
template <class E>
E EnumField(const nlohmann::json& entry, const char* key, E fallback) {
    auto it = entry.find(key);
    return it != entry.end() && it->is_number_integer() ? static_cast<E>(it->get<int>()) : fallback;
}

}  // namespace

// When several clips play in the layer, the first one reported decides. clips_ is a member so that
// its storage can serve again on the next frame.
AnimationStateType HeroMaterialController::CurrentStateType() {
    if (!anim) return AnimationStateType::Start;
    anim->GetCurrentAnimatorClipInfo(0, clips_);
    // A state without a clip counts as Start, as a clip without a name does.
    return clips_.empty() ? AnimationStateType::Start
                          : HeroControllerEnum::TypeOfAnimationClip(clips_.front().clip.get());
}

// Later changes to mat2Curves have no effect until this runs again, since the frames work on the
// copies made here. Without fbx, meshRenderer stays as it was.
void HeroMaterialController::Start() {
    anim = GetComponent<engine::Animator>();
    if (fbx) meshRenderer = fbx->GetComponent<engine::SkinnedMeshRenderer>();
    currentStateType = CurrentStateType();
    curveDic.clear();
    // Taken by value: the resolved copy can be moved into curveDic while mat2Curves keeps the
    // entries as read.
    for (Material2Curve entry : mat2Curves) {
        entry.shaderPropertyId = engine::PropertyToID(HeroControllerEnum::PropertyName(entry.shaderProperty));
        entry.shaderPropertyType = HeroControllerEnum::TypeOf(entry.shaderProperty);
        curveDic[entry.state].push_back(std::move(entry));
    }
    // Entries of different slots do not meet, so grouping them by slot keeps
    // what each slot ends up with.
    groups_.clear();
    // Entries for slots 0, 1, 0 become two groups: slot 0 with the first and third, slot 1 with
    // the second. Order within a slot matters, because when two entries write the same property
    // the later one wins.
    for (const auto& [state, entries] : curveDic) {
        std::vector<SlotGroup>& groups = groups_[state];
        for (const Material2Curve& entry : entries) {
            const int slot = static_cast<int>(entry.matType);
            auto group =
                std::find_if(groups.begin(), groups.end(), [slot](const SlotGroup& g) { return g.slot == slot; });
            if (group == groups.end()) group = groups.insert(groups.end(), SlotGroup{slot, {}, {}});
            group->entries.push_back(entry);
            // Kept parallel to entries: StepCurves uses one index for both.
            group->places.emplace_back();
        }
    }
    SelectGroups();
}

// A state without curves gets an empty span, which makes StepCurves stop early. The span points
// into the state's vector, so that vector must not grow or be replaced while the span is in use.
void HeroMaterialController::SelectGroups() {
    auto it = groups_.find(currentStateType);
    currentGroups_ = it == groups_.end() ? std::span<SlotGroup>() : std::span<SlotGroup>(it->second);
}

void HeroMaterialController::Update() { StepCurves(engine::Time::deltaTime()); }

// The frame's time is added after the reset, so a new state is first sampled at deltaTime, not at
// 0. Only a change of type restarts the curves: moving between two clips that both count as Start
// lets lifeTime run on.
void HeroMaterialController::StepCurves(float deltaTime) {
    const AnimationStateType type = CurrentStateType();
    if (type != currentStateType) {
        currentStateType = type;
        lifeTime = 0;
        SelectGroups();
    }
    lifeTime += deltaTime;
    if (currentGroups_.empty()) return;
    engine::SkinnedMeshRenderer* renderer = meshRenderer.get();
    if (renderer == nullptr) return;
    // Read each frame because the renderer's list can change at run time, as HeroMaterialAnimation
    // does. With two materials, an entry for Material3 (slot 2) is skipped.
    const int slots = static_cast<int>(renderer->sharedMaterials().size());
    for (SlotGroup& group : currentGroups_) {
        // A slot the renderer does not have is left out.
        if (group.slot >= slots) continue;
        // Changed in place: the same as reading the slot's block, setting the
        // values and writing it back, without the two copies.
        engine::MaterialPropertyBlock& block = renderer->propertyBlock(group.slot);
        // For a time of 0.5, a lifeTime of 0.25 samples at t = 0.5, and from 0.5 on t stays 1, so
        // the end value is written again each frame.
        for (std::size_t i = 0; i < group.entries.size(); ++i) {
            const Material2Curve& entry = group.entries[i];
            // A curve of no length is at its end at once.
            const float t = entry.time > 0 ? std::min(lifeTime / entry.time, 1.0f) : 1.0f;
            if (entry.shaderPropertyType == ShaderPropertyType::Color)
                block.SetColor(entry.shaderPropertyId, entry.gradient.Evaluate(t), group.places[i]);
            else block.SetFloat(entry.shaderPropertyId, entry.curve.Evaluate(t), group.places[i]);
        }
    }
}

void HeroMaterialController::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    auto* self = &dynamic_cast<HeroMaterialController&>(component);
    if (!fields.is_object()) return;
    if (auto it = fields.find("fbx"); it != fields.end())
        engine::ObjectTemplate::ResolveObjectReference(
            *it, [self](engine::Object* o) { self->fbx = dynamic_cast<engine::GameObject*>(o); });
    auto it = fields.find("mat2Curves");
    if (it == fields.end() || !it->is_array()) return;
    for (const auto& e : *it) {
        if (!e.is_object()) continue;
        Material2Curve entry;
        entry.state = EnumField(e, "state", entry.state);
        entry.matType = EnumField(e, "matType", entry.matType);
        entry.shaderProperty = EnumField(e, "shaderProperty", entry.shaderProperty);
        // A gradient or curve that cannot be read leaves the default one, and the entry is still
        // added.
        if (auto g = e.find("gradient"); g != e.end())
            if (auto gradient = engine::Gradient::FromJson(*g)) entry.gradient = std::move(*gradient);
        if (auto c = e.find("curve"); c != e.end())
            if (auto curve = engine::AnimationCurve::FromJson(*c)) entry.curve = std::move(*curve);
        // Whole numbers count too. Without a time the entry stays at 0 and shows its end value at
        // once.
        if (auto t = e.find("time"); t != e.end() && t->is_number()) entry.time = t->get<float>();
        self->mat2Curves.push_back(std::move(entry));
    }
}

}  // namespace kez

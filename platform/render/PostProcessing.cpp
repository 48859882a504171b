/*
 * Turns the volumes of a scene into one blended set of post-processing values. Components are
 * created by name through a registry, whose name order also fixes the layout of a stack. A profile
 * loads its components from asset JSON, a Volume enters itself in a shared list while enabled, and
 * VolumeStack::Update walks that list to blend overridden parameters over fresh defaults. Loading,
 * resetting and blending address parameters by index, so a class's pointer list and name list must
 * keep the same order.
 */
#include "platform/render/PostProcessing.h"

#include <algorithm>
#include <map>

#include "platform/assets/ObjectTemplate.h"
#include "platform/log/Debug.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"

namespace engine {

KEZ_OBJECT_TYPE_DEF(VolumeProfile, &Asset::StaticType())

namespace {

// The map finds a factory by name, and std::less<> lets it search with a string_view without
// building a string. The vector keeps the order of registration, which the map's sorting would
// lose.
struct Registry {
    std::map<std::string, VolumeComponentRegistry::Factory, std::less<>> factories;
    std::vector<std::string> names;
};

// Built on first use, so a static initialiser in another source file can register a type and still
// find the built-in ones present. It is never deleted, which keeps it valid while other statics
// are destroyed at exit.
Registry& registry() {
    static Registry* r = [] {
        auto* reg = new Registry;
        auto add = [reg](std::string name, VolumeComponentRegistry::Factory f) {
            reg->names.push_back(name);
            reg->factories[std::move(name)] = std::move(f);
        };
        add("Bloom", [] { return std::make_unique<Bloom>(); });
        add("Vignette", [] { return std::make_unique<Vignette>(); });
        add("ColorAdjustments", [] { return std::make_unique<ColorAdjustments>(); });
        add("DepthOfField", [] { return std::make_unique<DepthOfField>(); });
        add("ColorLookup", [] { return std::make_unique<ColorLookup>(); });
        add("MotionBlur", [] { return std::make_unique<MotionBlur>(); });
        add("PaniniProjection", [] { return std::make_unique<PaniniProjection>(); });
        return reg;
    }();
    return *r;
}

// Holds volumes in the order they were enabled, which decides between equal priorities when a
// stack is updated. A reference can turn empty, so readers must test each one.
std::vector<Ref<Volume>>& enabledVolumes() {
    static std::vector<Ref<Volume>> v;
    return v;
}

const bool kRegistered = [] {
    AssetTypes::Register(VolumeProfile::StaticType(), &VolumeProfile::FromPayload);
    ComponentRegistry::Register<Volume>(&Volume::ReadFields);
    return true;
}();

}  // namespace

template <class T>
void VolumeParameter<T>::Read(const nlohmann::json& j, const std::vector<AssetPtr>* references) {
    const nlohmann::json* v = &j;
    bool overrides = true;
    if (j.is_object() && j.contains("value")) {
        v = &j["value"];
        if (j.contains("override") && j["override"].is_boolean()) overrides = j["override"].get<bool>();
    }
    if constexpr (std::is_same_v<T, bool>) {
        if (!v->is_boolean()) return;
        SetValue(v->get<bool>());
    } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, int>) {
        if (!v->is_number()) return;
        SetValue(v->get<T>());
    } else if constexpr (std::is_enum_v<T>) {
        if (!v->is_number_integer()) return;
        SetValue(T(v->get<int>()));
    } else if constexpr (std::is_same_v<T, Color>) {
        if (!v->is_array() || v->size() != 4) return;
        SetValue(Color((*v)[0].get<float>(), (*v)[1].get<float>(), (*v)[2].get<float>(), (*v)[3].get<float>()));
    } else if constexpr (std::is_same_v<T, Vector2>) {
        if (!v->is_array() || v->size() != 2) return;
        SetValue(Vector2((*v)[0].get<float>(), (*v)[1].get<float>()));
    } else {
        // A texture is given as an index into the asset's reference list: with three references, 0
        // to 2 are accepted and 3 is ignored. A reference to some other kind of asset fails the
        // cast and sets a null texture.
        if (!v->is_object() || !v->contains("$ref") || !(*v)["$ref"].is_number_unsigned() || !references) return;
        const auto k = (*v)["$ref"].get<std::size_t>();
        if (k >= references->size()) return;
        SetValue(std::dynamic_pointer_cast<Texture>((*references)[k]));
    }
    // Reached only after a value was taken, so malformed input cannot turn an override on.
    overrideState = overrides;
}

// Read is defined in this source file, so each type used as a parameter needs an instantiation
// here; without it the program does not link.
template class VolumeParameter<bool>;
template class VolumeParameter<float>;
template class VolumeParameter<int>;
template class VolumeParameter<Color>;
template class VolumeParameter<Vector2>;
template class VolumeParameter<std::shared_ptr<Texture>>;
template class VolumeParameter<DepthOfFieldMode>;
template class VolumeParameter<MotionBlurQuality>;

// ---------------------------------------------------------------- components

void VolumeComponent::SetAllOverridesTo(bool state) {
    // Parameter returns null past the last index, which is what ends this loop and the others like
    // it.
    for (int i = 0; VolumeParameterBase* p = Parameter(i); ++i) p->overrideState = state;
}

void VolumeComponent::Read(const nlohmann::json& j, const std::vector<AssetPtr>* references) {
    if (!j.is_object()) return;
    if (j.contains("active") && j["active"].is_boolean()) active = j["active"].get<bool>();
    auto params = j.find("parameters");
    if (params == j.end() || !params->is_object()) return;
    // Goes through the known parameters rather than the JSON keys, so unknown keys are ignored and
    // parameters not mentioned keep their values.
    for (int i = 0; VolumeParameterBase* p = Parameter(i); ++i)
        if (auto it = params->find(std::string(ParameterName(i))); it != params->end()) p->Read(*it, references);
}

void VolumeComponentRegistry::Register(std::string typeName, Factory factory) {
    auto& r = registry();
    // Registering a name again replaces its factory but keeps its place in the list, so names
    // holds no duplicates.
    if (!r.factories.count(typeName)) r.names.push_back(typeName);
    r.factories[std::move(typeName)] = std::move(factory);
}

std::unique_ptr<VolumeComponent> VolumeComponentRegistry::Create(std::string_view typeName) {
    auto& r = registry();
    auto it = r.factories.find(typeName);
    return it == r.factories.end() ? nullptr : it->second();
}

const std::vector<std::string>& VolumeComponentRegistry::Names() { return registry().names; }

// The table is rebuilt on each call because it holds addresses of this object's own members. An
// index outside it gives null.
#define KEZ_PARAMETERS(Class, ...)                                                        \
    VolumeParameterBase* Class::Parameter(int i) {                                        \
        VolumeParameterBase* all[] = {__VA_ARGS__};                                       \
        return i >= 0 && std::size_t(i) < std::size(all) ? all[std::size_t(i)] : nullptr; \
    }

// Each list must match the name list of the same class below, entry for entry: index 2 of Bloom is
// &scatter here and "scatter" there. A mismatch would load JSON values into the wrong parameter.
KEZ_PARAMETERS(Bloom, &threshold, &intensity, &scatter, &clamp, &tint, &highQualityFiltering, &skipIterations,
               &dirtTexture, &dirtIntensity)
KEZ_PARAMETERS(Vignette, &color, &center, &intensity, &smoothness, &rounded)
KEZ_PARAMETERS(ColorAdjustments, &postExposure, &contrast, &colorFilter, &hueShift, &saturation)
KEZ_PARAMETERS(DepthOfField, &mode, &gaussianStart, &gaussianEnd, &gaussianMaxRadius, &highQualitySampling,
               &focusDistance, &aperture, &focalLength, &bladeCount, &bladeCurvature, &bladeRotation)
KEZ_PARAMETERS(ColorLookup, &texture, &contribution)
KEZ_PARAMETERS(MotionBlur, &quality, &intensity, &clamp)
KEZ_PARAMETERS(PaniniProjection, &distance, &cropToFit)
#undef KEZ_PARAMETERS

#define KEZ_PARAMETER_NAMES(Class, ...)                                              \
    std::string_view Class::ParameterName(int i) const {                             \
        static constexpr std::string_view all[] = {__VA_ARGS__};                     \
        return i >= 0 && std::size_t(i) < std::size(all) ? all[std::size_t(i)] : ""; \
    }

KEZ_PARAMETER_NAMES(Bloom, "threshold", "intensity", "scatter", "clamp", "tint", "highQualityFiltering",
                    "skipIterations", "dirtTexture", "dirtIntensity")
KEZ_PARAMETER_NAMES(Vignette, "color", "center", "intensity", "smoothness", "rounded")
KEZ_PARAMETER_NAMES(ColorAdjustments, "postExposure", "contrast", "colorFilter", "hueShift", "saturation")
KEZ_PARAMETER_NAMES(DepthOfField, "mode", "gaussianStart", "gaussianEnd", "gaussianMaxRadius", "highQualitySampling",
                    "focusDistance", "aperture", "focalLength", "bladeCount", "bladeCurvature", "bladeRotation")
KEZ_PARAMETER_NAMES(ColorLookup, "texture", "contribution")
KEZ_PARAMETER_NAMES(MotionBlur, "quality", "intensity", "clamp")
KEZ_PARAMETER_NAMES(PaniniProjection, "distance", "cropToFit")
#undef KEZ_PARAMETER_NAMES

bool ColorAdjustments::IsActive() const {
    // Zero adjustments and a white filter change nothing, so the effect counts as active only if
    // some value differs from those. A filter of (0.9, 1, 1, 1) is enough, provided the component
    // itself is active.
    const Color f = colorFilter.value();
    return active && (postExposure.value() != 0 || contrast.value() != 0 || hueShift.value() != 0 ||
                      saturation.value() != 0 || f.r != 1 || f.g != 1 || f.b != 1 || f.a != 1);
}

// ---------------------------------------------------------------- profile

VolumeComponent* VolumeProfile::Find(std::string_view typeName) const {
    for (const auto& c : components)
        if (c->TypeName() == typeName) return c.get();
    return nullptr;
}

VolumeComponent* VolumeProfile::Add(std::string_view typeName, bool overrides) {
    // A profile takes one component of each type through here, which is why Find can stop at its
    // first match.
    if (Find(typeName)) {
        Debug::LogError("Component already exists in the volume");
        return nullptr;
    }
    auto c = VolumeComponentRegistry::Create(typeName);
    if (!c) {
        Debug::LogError("Unknown volume component type \"" + std::string(typeName) + "\"");
        return nullptr;
    }
    c->SetAllOverridesTo(overrides);
    components.push_back(std::move(c));
    // The profile keeps ownership; the returned pointer is valid only while the component stays in
    // the list.
    return components.back().get();
}

std::shared_ptr<VolumeProfile> VolumeProfile::Copy() const {
    auto p = std::make_shared<VolumeProfile>();
    p->SetName(name());
    // Components are cloned, not shared, so adding to or editing the copy leaves this profile's
    // list alone.
    for (const auto& c : components) p->components.push_back(c->Clone());
    return p;
}

// Always returns a profile, an empty one when the component list is missing or not an array, so
// one bad entry does not fail the whole asset.
AssetPtr VolumeProfile::FromPayload(AssetLoadContext& ctx) {
    auto p = std::make_shared<VolumeProfile>();
    auto list = ctx.fields.is_object() ? ctx.fields.find("components") : ctx.fields.end();
    if (!ctx.fields.is_object() || list == ctx.fields.end() || !list->is_array()) return p;
    for (const auto& entry : *list) {
        if (!entry.is_object() || !entry.contains("type") || !entry["type"].is_string()) continue;
        VolumeComponent* c = p->Add(entry["type"].get<std::string>());
        // Read comes after Add because Add sets every override flag alike, and the JSON then
        // decides them one by one. Add returns null for an unknown or repeated type, so of two
        // entries with the same type the first is kept.
        if (c) c->Read(entry, &ctx.references);
    }
    return p;
}

// ---------------------------------------------------------------- volume

std::shared_ptr<VolumeProfile> Volume::profile() {
    // The copy is made once and kept, so assigning another sharedProfile afterwards does not
    // change what this returns. Without a shared profile the volume gets an empty one.
    if (!instance_) {
        instance_ = sharedProfile ? sharedProfile->Copy() : std::make_shared<VolumeProfile>();
        // Copy keeps the source's name, so the suffix is added here: "Night" becomes "Night
        // (Instance)".
        instance_->SetName((sharedProfile ? sharedProfile->name() : std::string("New Volume Profile")) + " (Instance)");
    }
    return instance_;
}

const std::vector<Ref<Volume>>& Volume::EnabledVolumes() { return enabledVolumes(); }

void Volume::OnEnable() {
    (void)kRegistered;
    enabledVolumes().emplace_back(this);
}

void Volume::OnDisable() {
    // Also sweeps out references that have become empty, so the list does not gather dead entries.
    std::erase_if(enabledVolumes(), [&](const Ref<Volume>& v) { return !v || v.get() == this; });
}

void Volume::ReadFields(Component& component, const nlohmann::json& f) {
    auto& v = dynamic_cast<Volume&>(component);
    if (!f.is_object()) return;
    v.isGlobal = f.value("isGlobal", v.isGlobal);
    v.priority = f.value("priority", v.priority);
    v.weight = f.value("weight", v.weight);
    v.blendDistance = f.value("blendDistance", v.blendDistance);
    if (auto it = f.find("sharedProfile"); it != f.end())
        v.sharedProfile = ObjectTemplate::ResolveReference<VolumeProfile>(*it);
}

// ---------------------------------------------------------------- stack

VolumeComponent* VolumeStack::Get(std::string_view typeName) const {
    for (const auto& c : components_)
        if (c->TypeName() == typeName) return c.get();
    return nullptr;
}

// Rebuilds the result from scratch: match the components to the registry, restore defaults,
// collect the volumes that apply, then blend them in order of priority.
void VolumeStack::Update(int layerMask) {
    const auto& names = VolumeComponentRegistry::Names();
    // A kind registered (or replaced) since the last update is made anew.
    bool rebuild = components_.size() != names.size();
    // Indexing both lists is valid because the loop runs only when their sizes are equal.
    for (std::size_t i = 0; !rebuild && i < names.size(); ++i) rebuild = components_[i]->TypeName() != names[i];
    if (rebuild) {
        components_.clear();
        defaults_.clear();
        for (const auto& n : names) {
            // Both lists are filled in the same order, so index i pairs a working component with
            // its untouched default.
            defaults_.push_back(VolumeComponentRegistry::Create(n));
            components_.push_back(defaults_.back()->Clone());
        }
    }
    for (std::size_t i = 0; i < components_.size(); ++i) {
        VolumeComponent& c = *components_[i];
        const VolumeComponent& d = *defaults_[i];
        for (int k = 0; VolumeParameterBase* p = c.Parameter(k); ++k) {
            // Restored on every update, since blending writes into these same parameters;
            // otherwise each update would start from the last result, and the values of a disabled
            // volume would linger.
            p->SetValue(*d.Parameter(k));
            p->overrideState = false;
        }
        c.active = true;
    }
    sorted_.clear();
    for (const Ref<Volume>& ref : Volume::EnabledVolumes()) {
        Volume* v = ref.get();
        // Only global volumes are blended here. Zero or negative weight is dropped now, so such a
        // volume cannot mark parameters as overridden.
        if (!v || !v->isActiveAndEnabled() || !v->isGlobal || v->weight <= 0 || !v->profileRef()) continue;
        const GameObject* go = v->gameObject();
        // The mask has one bit per layer: layer 3 tests bit value 8, so a mask of 8 lets it in and
        // a mask of 7 does not.
        if (go && (layerMask & (1 << go->layer())) == 0) continue;
        sorted_.push_back(v);
    }
    // Ascending order puts the highest priority last, where it has the final say. The sort must be
    // stable so that volumes of equal priority stay in the order they were enabled.
    std::stable_sort(sorted_.begin(), sorted_.end(),
                     [](const Volume* a, const Volume* b) { return a->priority < b->priority; });
    for (Volume* v : sorted_) {
        // Weights above 1 count as 1, so 1.5 blends the same as full weight.
        const float t = std::clamp(v->weight, 0.f, 1.f);
        for (const auto& src : v->profileRef()->components) {
            if (!src->active) continue;
            VolumeComponent* target = Get(src->TypeName());
            // The stack holds only registered types, so a profile component of any other type is
            // skipped.
            if (!target) continue;
            for (int k = 0; VolumeParameterBase* p = src->Parameter(k); ++k) {
                if (!p->overrideState) continue;
                VolumeParameterBase* tp = target->Parameter(k);
                tp->overrideState = true;
                // Blends from what lower priorities have left, not from the default. For a
                // linearly blended float starting at 0, a value of 1 at weight 0.5 gives 0.5, and
                // a following 2 at weight 0.5 gives 1.25.
                tp->Interp(*p, t);
            }
        }
    }
}

}  // namespace engine

/*
 * Holds the scene data of lights and reflection probes and fills it from JSON. Each component type
 * registers its field reader at start-up. Lights add themselves to a shared list when enabled and
 * leave it when disabled, and the queries build their results from that list.
 */
#include "platform/render/Light.h"

#include <algorithm>

#include "platform/assets/ObjectTemplate.h"
#include "platform/math/Bounds.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"

namespace engine {
namespace {

// Entries are weak in effect: one can turn null when its light is destroyed, so readers must test
// each before use.
std::vector<Ref<Light>>& enabledLights() {
    static std::vector<Ref<Light>> list;
    return list;
}

// The registration runs as a side effect of initialising this constant, and its value is not used.
const bool registered = [] {
    ComponentRegistry::Register<Light>(&Light::ReadFields);
    ComponentRegistry::Register<UniversalAdditionalLightData>(&UniversalAdditionalLightData::ReadFields);
    ComponentRegistry::Register<ReflectionProbe>(&ReflectionProbe::ReadFields);
    return true;
}();

// Accepts only an array of exactly three elements. Otherwise it returns false and leaves the
// output as it was, which keeps the caller's default.
bool readVector3(const nlohmann::json& f, const char* key, Vector3& out) {
    auto it = f.find(key);
    if (it == f.end() || !it->is_array() || it->size() != 3) return false;
    out = Vector3((*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>());
    return true;
}

// Strings, fractions and missing keys are ignored and leave the current value. Only an integer is
// cast to the enum.
template <class E>
void readEnum(const nlohmann::json& f, const char* key, E& out) {
    if (auto it = f.find(key); it != f.end() && it->is_number_integer()) out = static_cast<E>(it->get<int>());
}

}  // namespace

Vector3 Light::forward() const { return transform() ? transform()->forward() : Vector3::forward(); }

Matrix4x4 Light::localToWorldMatrix() const {
    return transform() ? transform()->localToWorldMatrix() : Matrix4x4::identity();
}

void Light::OnEnable() { enabledLights().emplace_back(this); }

// Besides this light, the sweep drops entries whose light no longer exists, so the list does not
// collect dead references.
void Light::OnDisable() {
    std::erase_if(enabledLights(), [&](const Ref<Light>& l) { return !l || l.get() == this; });
}

const std::vector<Ref<Light>>& Light::EnabledLights() { return enabledLights(); }

// Returns a snapshot of raw pointers, skipping dead entries and lights that are not active at this
// moment. The caller can edit the vector freely, but should not keep the pointers beyond the
// lights' lifetime.
std::vector<Light*> Light::GetLights() {
    std::vector<Light*> out;
    for (auto& l : enabledLights())
        if (l && l->isActiveAndEnabled()) out.push_back(l.get());
    return out;
}

std::vector<Light*> Light::GetLights(LightType type) {
    auto all = GetLights();
    std::erase_if(all, [&](const Light* l) { return l->type != type; });
    return all;
}

// The cast is to a reference, so a component of another type throws std::bad_cast instead of being
// skipped. Absent fields keep their current values.
void Light::ReadFields(Component& component, const nlohmann::json& f) {
    auto& l = dynamic_cast<Light&>(component);
    if (!f.is_object()) return;
    readEnum(f, "type", l.type);
    // A colour needs all four channels. An array of three is ignored as a whole rather than given
    // a default alpha.
    if (auto it = f.find("color"); it != f.end() && it->is_array() && it->size() == 4)
        l.color = {(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>(), (*it)[3].get<float>()};
    l.intensity = f.value("intensity", l.intensity);
    l.range = f.value("range", l.range);
    l.spotAngle = f.value("spotAngle", l.spotAngle);
    readEnum(f, "shadows", l.shadows);
    l.shadowStrength = f.value("shadowStrength", l.shadowStrength);
    l.shadowBias = f.value("shadowBias", l.shadowBias);
    l.shadowNormalBias = f.value("shadowNormalBias", l.shadowNormalBias);
    l.shadowNearPlane = f.value("shadowNearPlane", l.shadowNearPlane);
    l.cullingMask = f.value("cullingMask", l.cullingMask);
    readEnum(f, "renderMode", l.renderMode);
    l.bounceIntensity = f.value("bounceIntensity", l.bounceIntensity);
}

void UniversalAdditionalLightData::ReadFields(Component& component, const nlohmann::json& f) {
    auto& d = dynamic_cast<UniversalAdditionalLightData&>(component);
    if (!f.is_object()) return;
    d.usePipelineSettings = f.value("usePipelineSettings", d.usePipelineSettings);
    d.lightLayerMask = f.value("lightLayerMask", d.lightLayerMask);
}

Vector3 ReflectionProbe::position() const { return transform() ? transform()->position() : Vector3::zero(); }

// The centre is added as a world-axis offset, without the transform's rotation or scale. A probe
// at (10, 0, 0) with center (0, 1, 0) has bounds centred on (10, 1, 0).
Bounds ReflectionProbe::bounds() const { return Bounds(position() + center, size); }

void ReflectionProbe::ReadFields(Component& component, const nlohmann::json& f) {
    auto& p = dynamic_cast<ReflectionProbe&>(component);
    if (!f.is_object()) return;
    readVector3(f, "size", p.size);
    readVector3(f, "center", p.center);
    readEnum(f, "mode", p.mode);
    p.intensity = f.value("intensity", p.intensity);
    p.importance = f.value("importance", p.importance);
    p.boxProjection = f.value("boxProjection", p.boxProjection);
    // A key that is present replaces the texture with whatever the reference resolves to, while an
    // absent key leaves it alone.
    if (auto it = f.find("customBakedTexture"); it != f.end())
        p.customBakedTexture = ObjectTemplate::ResolveReference<Texture>(*it);
    if (auto it = f.find("bakedTexture"); it != f.end())
        p.bakedTexture = ObjectTemplate::ResolveReference<Texture>(*it);
}

}  // namespace engine

/*
 * Publishes a light's colour, intensity, direction and band width as global shader values.
 * UpdateParams sends everything and records it in the _last fields; Update then compares the
 * public fields with those records and sends only the differences. The shader values are global,
 * so two enabled instances write over each other.
 */
#include "rendering/scene/SilhouetteLight.h"

#include <algorithm>

#include "platform/assets/Shader.h"
#include "platform/math/Quaternion.h"
#include "rendering/scene/SceneFieldReaders.h"

namespace kez {

namespace {

constexpr std::string_view kKeyword = "_SILHOUETTE_LIGHT_FREE_DIRECTION";

struct Ids {
    engine::PropertyId light = engine::Shader::PropertyToID("_SilhouetteLight");
    engine::PropertyId intensity = engine::Shader::PropertyToID("_SilhouetteLightIntensity");
    engine::PropertyId dir = engine::Shader::PropertyToID("_SilhouetteLightDir");
    engine::PropertyId dirAngle = engine::Shader::PropertyToID("_SilhouetteLightDirAngle");
    engine::PropertyId freeAngle = engine::Shader::PropertyToID("_Use_SilhouetteLightDirFreeAngle");
    engine::PropertyId band = engine::Shader::PropertyToID("_SilhouetteLightBand");
};
// A function-local static, so the names are looked up on first use rather than during static
// initialisation.
const Ids& ids() {
    static const Ids i;
    return i;
}

// Exact comparisons: any change is sent.
bool Same(engine::Vector3 a, engine::Vector3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool Same(engine::Color a, engine::Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

}  // namespace

void SilhouetteLight::SendDirection() {
    // Rotates a unit vector along the x axis. With no rotation, Side true gives (1, 0, 0) and Side
    // false gives (-1, 0, 0).
    direction = engine::Quaternion::Euler(LightRotation) * engine::Vector3(Side ? 1.0f : -1.0f, 0, 0);
    engine::Shader::SetGlobalFloat(ids().dir, direction.x);
    engine::Shader::SetGlobalVector(ids().dirAngle, engine::Vector4(direction.x, direction.y, direction.z, 0));
}

void SilhouetteLight::UpdateParams() {
    engine::Shader::EnableKeyword(kKeyword);
    engine::Shader::SetGlobalColor(ids().light, color);
    engine::Shader::SetGlobalFloat(ids().intensity, Intensity);
    engine::Shader::SetGlobalFloat(ids().freeAngle, 1);
    SendDirection();
    // Clamps the field itself before it is sent and recorded, so a width of 0.5 becomes 1 and
    // Update sees no difference afterwards.
    BandWidth = std::max(BandWidth, 1.0f);
    engine::Shader::SetGlobalFloat(ids().band, BandWidth);
    _lastColor = color;
    _lastIntensity = Intensity;
    _lastRotation = LightRotation;
    _lastBandWidth = BandWidth;
    _lastSide = Side;
}

void SilhouetteLight::Update() {
    if (Intensity != _lastIntensity) {
        engine::Shader::SetGlobalFloat(ids().intensity, Intensity);
        _lastIntensity = Intensity;
    }
    if (BandWidth != _lastBandWidth) {
        engine::Shader::SetGlobalFloat(ids().band, BandWidth);
        _lastBandWidth = BandWidth;
    }
    // Side and LightRotation feed the same vector, so a change in either one recomputes and
    // resends it.
    if (!Same(LightRotation, _lastRotation) || Side != _lastSide) {
        SendDirection();
        _lastRotation = LightRotation;
        _lastSide = Side;
    }
    if (!Same(color, _lastColor)) {
        engine::Shader::SetGlobalColor(ids().light, color);
        _lastColor = color;
    }
}

// The _last records stay as they are; the next enable resends everything through UpdateParams,
// which also restores the intensity zeroed here.
void SilhouetteLight::OnDisable() {
    engine::Shader::DisableKeyword(kKeyword);
    engine::Shader::SetGlobalFloat(ids().intensity, 0);
}

void SilhouetteLight::ReadFields(engine::Component& component, const nlohmann::json& f) {
    auto& s = dynamic_cast<SilhouetteLight&>(component);
    if (!f.is_object()) return;
    using scene_fields::Read;
    Read(f, "color", s.color);
    Read(f, "Intensity", s.Intensity);
    Read(f, "Side", s.Side);
    Read(f, "LightRotation", s.LightRotation);
    Read(f, "BandWidth", s.BandWidth);
}

}  // namespace kez

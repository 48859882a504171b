/*
 * Fills two scene data components from their serialized JSON and, for the lighting one, also from
 * the engine's current render settings. A field that is missing or mistyped keeps the value the
 * component already holds.
 */
#include "rendering/scene/SceneDataComponents.h"

#include "platform/render/Lighting.h"
#include "rendering/scene/SceneFieldReaders.h"

namespace kez {

void EnviroumentLightData::SyncSceneData() {
    using RS = engine::RenderSettings;
    source = EnviroumentMode(int(RS::ambientMode));
    skyColor = RS::ambientSkyColor;
    equatorColor = RS::ambientEquatorColor;
    groundColor = RS::ambientGroundColor;
}

void EnviroumentLightData::ReadFields(engine::Component& component, const nlohmann::json& f) {
    auto& d = dynamic_cast<EnviroumentLightData&>(component);
    if (!f.is_object()) return;
    using scene_fields::Read;
    int source = int(d.source);
    Read(f, "source", source);
    // JSON can set just these two named modes: a source of 1 or 3 is taken, while 2 leaves
    // d.source as it was.
    if (source == int(EnviroumentMode::Gradient) || source == int(EnviroumentMode::Color))
        d.source = EnviroumentMode(source);
    Read(f, "skyColor", d.skyColor);
    Read(f, "equatorColor", d.equatorColor);
    Read(f, "groundColor", d.groundColor);
}

void EnvironmentConfig::ReadFields(engine::Component& component, const nlohmann::json& f) {
    if (f.is_object())
        scene_fields::Read(f, "environmentID", dynamic_cast<EnvironmentConfig&>(component).environmentID);
}

}  // namespace kez

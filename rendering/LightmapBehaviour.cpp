/*
 * Applies a scene lighting asset to the global render and lightmap settings and to the mesh
 * renderers under one object, then undoes it on destruction. SetupLightmap drives the work: it
 * snapshots the old render settings, writes the asset's values, installs the lightmap list,
 * gathers the renderers and hands each record's lightmap to its renderer. ResetLightmap and
 * ChangeLightmap can later switch those renderers back and forth, using the lists and lightmap
 * count that SetupLightmap left. The global settings are shared by the whole process, so the
 * snapshot must come before the first write.
 */
#include "rendering/LightmapBehaviour.h"

#include <string>

#include "core/KEZLog.h"
#include "platform/scene/GameObject.h"

namespace kez {

namespace {

constexpr std::string_view kTag = "LightmapBehaviour";

template <class T>
std::shared_ptr<T> entry(const std::vector<std::shared_ptr<T>>& list, std::size_t i) {
    return i < list.size() ? list[i] : nullptr;
}

}  // namespace

// The flag tells OnDestroy that a snapshot exists. Without it, a component that was never set up
// would write the default field values over the scene's settings.
void LightmapBehaviour::SaveOriginSetting() {
    SaveRenderSettings();
    saved_ = true;
}

void LightmapBehaviour::SetupLightmap(const std::shared_ptr<SceneData>& sceneData) {
    if (!sceneData) {
        KEZLog::Error(kTag, "no scene lighting data for {0}: nothing applied", {FormatArg(gameObject()->name())});
        return;
    }
    const SceneData& d = *sceneData;
    for (const auto& problem : d.problems)
        KEZLog::Warning(kTag, "scene lighting data {0}: {1}", {FormatArg(d.name()), FormatArg(problem)});
    SaveOriginSetting();

    // In the order the restoration follows.
    using RS = engine::RenderSettings;
    RS::skybox = d.Skybox;
    RS::fog = d.Fog;
    RS::fogMode = d.FogMode;
    RS::fogColor = d.FogColor;
    RS::fogStartDistance = d.FogStartDistance;
    RS::fogEndDistance = d.FogEndDistance;
    RS::fogDensity = d.FogDensity;
    RS::ambientMode = d.AmbientMode;
    RS::SetAmbientLight(d.AmbientLight);
    RS::ambientSkyColor = d.SkyColor;
    RS::ambientEquatorColor = d.EquatorColor;
    RS::ambientGroundColor = d.GroundColor;
    RS::defaultReflectionMode = d.ReflectionMode;
    RS::customReflection = d.Cubemap;
    RS::SetReflectionIntensity(d.ReflectionIntensity);
    RS::SetReflectionBounces(d.ReflectionBounces);

    // Directional and shadow-mask lists shorter than the colours leave those
    // entries empty.
    SceneLightmapNum = int(d.LightmapColors.size());
    // The colour list sets the length, so extra directional or shadow-mask entries are ignored.
    std::vector<engine::LightmapData> lightmaps(d.LightmapColors.size());
    for (std::size_t i = 0; i < lightmaps.size(); ++i) {
        lightmaps[i].lightmapColor = d.LightmapColors[i];
        lightmaps[i].lightmapDir = entry(d.LightmapDirs, i);
        lightmaps[i].shadowMask = entry(d.ShadowMasks, i);
    }
    engine::LightmapSettings::lightmapsMode = d.LightmapsMode;
    engine::LightmapSettings::lightmaps = std::move(lightmaps);
    engine::LightmapSettings::lightProbes = d.LightProbes;

    // ResetLightmap checks indices against the renderer list built here and the count set above,
    // so it has to run last.
    InitRendererRef(d.RendererRefs);
    ResetLightmap();
}

// Records name renderers by position in this list, so both are replaced together. A different
// hierarchy order or set of active objects would shift the positions.
void LightmapBehaviour::InitRendererRef(const std::vector<RendererRef>& rendererRefs) {
    MeshRenderers.clear();
    for (engine::MeshRenderer* r : gameObject()->GetComponentsInChildren<engine::MeshRenderer>(false))
        MeshRenderers.emplace_back(r);
    RendererRefs = rendererRefs;
}

void LightmapBehaviour::ResetLightmap() {
    for (const RendererRef& ref : RendererRefs) {
        if (ref.RendererIndex < 0 || std::size_t(ref.RendererIndex) >= MeshRenderers.size()) {
            KEZLog::Warning(
                kTag, "renderer index {0} of {1} names none of its {2} renderers: skipped",
                {FormatArg(ref.RendererIndex), FormatArg(gameObject()->name()), FormatArg(int(MeshRenderers.size()))});
            continue;
        }
        // With 3 lightmaps, -1 (none) to 2 pass and 3 is skipped.
        if (ref.LightmapIndex < -1 || ref.LightmapIndex >= SceneLightmapNum) {
            KEZLog::Warning(kTag, "lightmap index {0} for renderer {1} names none of the {2} lightmaps: skipped",
                            {FormatArg(ref.LightmapIndex), FormatArg(ref.RendererIndex), FormatArg(SceneLightmapNum)});
            continue;
        }
        engine::MeshRenderer* renderer = MeshRenderers[std::size_t(ref.RendererIndex)].get();
        // An index in range can still lead to an empty handle.
        if (!renderer) continue;
        renderer->lightmapIndex = ref.LightmapIndex;
        renderer->lightmapScaleOffset = ref.LightmapOffsetScale;
    }
}

// With 3 lightmaps they fill slots 0 to 2, so the renderers get index 3. ResetLightmap brings back
// the recorded indices. Bad records are passed over silently here.
void LightmapBehaviour::ChangeLightmap() {
    for (const RendererRef& ref : RendererRefs) {
        if (ref.RendererIndex < 0 || std::size_t(ref.RendererIndex) >= MeshRenderers.size()) continue;
        if (engine::MeshRenderer* renderer = MeshRenderers[std::size_t(ref.RendererIndex)].get())
            renderer->lightmapIndex = SceneLightmapNum;
    }
}

void LightmapBehaviour::OnDestroy() {
    if (!saved_) return;
    engine::LightmapSettings::lightmaps.clear();
    engine::LightmapSettings::lightProbes.reset();
    RestoreRenderSettings();
}

// The cast yields null both for missing data and for another type, and it runs before the
// component is added, so a failure leaves the object unchanged.
LightmapBehaviour* LightmapBehaviour::AddTo(engine::GameObject& go, const std::shared_ptr<engine::SceneData>& data) {
    auto lighting = std::dynamic_pointer_cast<SceneData>(data);
    if (!lighting) {
        KEZLog::Error(kTag, "{0} is not scene lighting data: nothing applied for {1}",
                      {FormatArg(data ? data->name() : std::string("none")), FormatArg(go.name())});
        return nullptr;
    }
    auto* component = go.AddComponent<LightmapBehaviour>();
    if (component) component->SetupLightmap(lighting);
    return component;
}

}  // namespace kez

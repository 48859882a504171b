/*
 * Sets up two kinds of planar reflection at start: a baked probe published as global shader state,
 * and a camera that redraws the scene mirrored. With the second on, Start obtains the texture and
 * subscribes to the pipeline, Update places the mirrored camera and selects front-face culling,
 * the callback switches to back faces when the source camera begins, and OnDestroy gives texture
 * and subscription back. The culling needs the mirrored camera to render before the source camera.
 * Both classes here set the same baked keyword, so the last one to start decides.
 */
#include "rendering/reflection/FakePlanarReflection.h"

#include <string>

#include <nlohmann/json.hpp>

#include "core/KEZLog.h"
#include "platform/app/Screen.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/assets/Shader.h"
#include "platform/render/Light.h"
#include "platform/render/MeshRenderer.h"
#include "rendering/reflection/PlanarReflection.h"
#include "rendering/scene/SceneFieldReaders.h"

namespace kez {

namespace {

constexpr std::string_view kTag = "FakePlanarReflection";
constexpr std::string_view kBaked = "_BAKED_PLANAR_REFLECTION";

// Publishes the probe and switches the baked keyword on; off without one.
void PublishProbe(bool enabled, engine::ReflectionProbe* probe, engine::Vector3 position,
                  const std::shared_ptr<engine::Texture>& cubemap) {
    if (!enabled || !probe) {
        engine::Shader::DisableKeyword(kBaked);
        return;
    }
    engine::Shader::EnableKeyword(kBaked);
    planar_reflection::PublishBakedProbe(position, probe->size, cubemap);
}

void ReadCubemap(const nlohmann::json& f, std::shared_ptr<engine::Texture>& out) {
    if (auto it = f.find("bakedCubemap"); it != f.end())
        out = engine::ObjectTemplate::ResolveReference<engine::Texture>(*it);
}

const engine::PropertyId& CullModeId() {
    static const engine::PropertyId id = engine::Shader::PropertyToID("_CullMode");
    return id;
}

}  // namespace

void FakePlanarReflection::Start() {
    if (engine::GameObject* probeObject = bakedProbe.get(); probeObject && enableStaticPlanarReflection) {
        auto* probe = probeObject->GetComponent<engine::ReflectionProbe>();
        if (!probe)
            KEZLog::Warning(kTag, "{0}: {1} carries no reflection probe: no baked reflection",
                            {FormatArg(gameObject()->name()), FormatArg(probeObject->name())});
        // A null probe gets this far too and switches the baked keyword off.
        PublishProbe(true, probe, probeObject->transform()->position(), bakedCubemap);
    } else {
        PublishProbe(false, nullptr, {}, nullptr);
    }

    // Fixed here, so a later change of the public switch cannot make Update run without a texture
    // or OnDestroy skip the release.
    dynamic_ = enableDynamicPlanarReflection;
    if (!dynamic_) {
        // FPR tests this keyword as well, so its mirrored pass stops too.
        engine::Shader::DisableKeyword("_DYNAMIC_PLANAR_REFLECTION");
        return;
    }
    std::string missing;
    for (auto [absent, what] :
         {std::pair{!srcCamera, "srcCamera"}, {!srcMat, "srcMat"}, {!renderObject, "renderObject"}})
        if (absent) missing += missing.empty() ? what : std::string(", ") + what;
    if (!missing.empty())
        KEZLog::Warning(kTag, "{0} has no {1}: the steps that need them are skipped",
                        {FormatArg(gameObject()->name()), FormatArg(missing)});

    currCamera = gameObject()->GetComponent<engine::Camera>();
    if (engine::Camera* cam = currCamera.get()) cam->renderPostProcessing = false;
    reflMats.clear();
    if (engine::GameObject* target = renderObject.get())
        if (auto* skinned = target->GetComponent<engine::SkinnedMeshRenderer>()) reflMats = skinned->materials();

    // A 1920 × 1080 screen gives 960 × 540, a quarter of the pixels; a later change of screen size
    // does not alter the texture.
    engine::RenderTextureDescriptor desc(engine::Screen::width() / 2, engine::Screen::height() / 2,
                                         engine::RenderTextureFormat::Default, 0);
    desc.useMipMap = true;
    desc.autoGenerateMips = true;
    reflectTexture = engine::RenderTexture::GetTemporary(desc);
    if (engine::Camera* cam = currCamera.get()) cam->targetTexture = reflectTexture;
    trans = planar_reflection::PlaneReflectionMatrix(height);

    engine::Camera* src = srcCamera.get();
    if (engine::Camera* cam = currCamera.get(); cam && src) {
        // Of these lens values Update follows fieldOfView alone; the others stay as the source had
        // them at start.
        cam->farClipPlane = src->farClipPlane;
        cam->nearClipPlane = src->nearClipPlane;
        cam->orthographic = src->orthographic;
        cam->fieldOfView = src->fieldOfView;
        cam->SetAspect(src->aspect());
        cam->orthographicSize = src->orthographicSize;
    }
    // The callback holds a Ref and not this, so a call after the component is destroyed finds null
    // and returns.
    engine::Ref<FakePlanarReflection> self(this);
    beginCamera_ = engine::RenderPipelineManager::AddBeginCameraRendering(
        [self](engine::ScriptableRenderContext&, engine::Camera* camera) {
            FakePlanarReflection* r = self.get();
            if (!r || !camera) return;
            // Cameras are matched by name, so the source's name has to be unique among them.
            if (engine::Camera* src = r->srcCamera.get(); src && camera->name() == src->name()) r->SetCullMode(2);
        });
    subscribed_ = true;
}

void FakePlanarReflection::SetCullMode(float mode) {
    // Mode 1 culls front faces and 2 back faces. A material at 0 draws both sides and must be left
    // out, since the switch to 2 would make it one-sided.
    for (const auto& m : reflMats)
        if (m && m->HasProperty(CullModeId()) && m->GetFloat(CullModeId()) != 0) m->SetFloat(CullModeId(), mode);
}

void FakePlanarReflection::Update() {
    if (!dynamic_) return;
    engine::Camera* cam = currCamera.get();
    engine::Camera* src = srcCamera.get();
    if (cam && src) {
        cam->fieldOfView = src->fieldOfView;
        // Points are mirrored first, then viewed as by the source. The matrix does not move the
        // object, so its position is mirrored separately: with height 0.5, a source at y = 3 puts
        // it at -2.
        cam->SetWorldToCameraMatrix(src->worldToCameraMatrix() * trans);
        cam->transform()->SetPosition(trans.MultiplyPoint(src->transform()->position()));
    }
    if (cam) cam->targetTexture = reflectTexture;
    // Mirroring reverses triangle winding, so culling front faces leaves the outer sides visible.
    SetCullMode(1);
    if (srcMat) srcMat->SetTexture("_ReflectImage", reflectTexture);
}

void FakePlanarReflection::OnDestroy() {
    if (!dynamic_) return;
    if (reflectTexture) engine::RenderTexture::ReleaseTemporary(reflectTexture);
    reflectTexture.reset();
    if (subscribed_) engine::RenderPipelineManager::RemoveBeginCameraRendering(beginCamera_);
    subscribed_ = false;
}

void FakePlanarReflection::ReadFields(engine::Component& component, const nlohmann::json& f) {
    auto& r = dynamic_cast<FakePlanarReflection&>(component);
    if (!f.is_object()) return;
    scene_fields::Read(f, "enableStaticPlanarReflection", r.enableStaticPlanarReflection);
    scene_fields::Read(f, "enableDynamicPlanarReflection", r.enableDynamicPlanarReflection);
    scene_fields::Read(f, "height", r.height);
    if (auto it = f.find("srcMat"); it != f.end())
        r.srcMat = engine::ObjectTemplate::ResolveReference<engine::Material>(*it);
    ReadCubemap(f, r.bakedCubemap);
    // The pairs hold pointers so that one loop can fill both members; an absent key leaves its
    // member as it was.
    for (auto [key, out] : {std::pair{"renderObject", &r.renderObject}, {"bakedProbe", &r.bakedProbe}})
        if (auto it = f.find(key); it != f.end()) engine::ObjectTemplate::ResolveObjectReference(*it, *out);
    if (auto it = f.find("srcCamera"); it != f.end()) engine::ObjectTemplate::ResolveObjectReference(*it, r.srcCamera);
}

void PassPlanarReflectionParameters::ReadFields(engine::Component& component, const nlohmann::json& f) {
    auto& p = dynamic_cast<PassPlanarReflectionParameters&>(component);
    if (!f.is_object()) return;
    scene_fields::Read(f, "enableStaticPlanarReflection", p.enableStaticPlanarReflection);
    ReadCubemap(f, p.bakedCubemap);
}

// The position is published once, so moving the object later does not move the published probe;
// without a probe component the baked keyword goes off.
void PassPlanarReflectionParameters::Start() {
    probe = gameObject()->GetComponent<engine::ReflectionProbe>();
    PublishProbe(enableStaticPlanarReflection, probe.get(), transform()->position(), bakedCubemap);
}

}  // namespace kez

/*
 * Renders the enabled cameras of a frame in depth order, then tells renderers whether one of those
 * cameras saw them. A camera goes through begin callbacks, camera data, culling, light and shadow
 * data, the renderer's setup and execution, release of leftover temporaries, image effects and end
 * callbacks. Rendering data and work lists sit in one static driver state reused from camera to
 * camera, so a render can't start inside another. Where no renderer is found, the camera is still
 * culled but its target is at most cleared.
 */
#include "platform/render/RenderPipeline.h"

#include <algorithm>
#include <cmath>

#include "platform/app/Screen.h"
#include "platform/app/SystemInfo.h"
#include "platform/log/Debug.h"
#include "platform/loop/Time.h"
#include "platform/render/Graphics.h"
#include "platform/render/Light.h"
#include "platform/render/RenderPipelineAsset.h"
#include "platform/render/RenderRecorder.h"
#include "platform/render/Renderer.h"
#include "platform/scene/GameObject.h"

namespace engine {
namespace {

// One counter serves both lists, so an id handed out for a begin callback matches nothing when
// passed to the end list's removal.
struct Callbacks {
    int next = 1;
    std::vector<std::pair<int, RenderPipelineManager::CameraCallback>> begin, end;
};

// Built on first use, so code that subscribes during static initialization still finds it
// constructed.
Callbacks& callbacks() {
    static Callbacks c;
    return c;
}

void invoke(std::vector<std::pair<int, RenderPipelineManager::CameraCallback>>& list, ScriptableRenderContext& ctx,
            Camera* camera) {
    // A callback may subscribe or unsubscribe: each runs from its own copy.
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Subscribing can reallocate the list, which would destroy the function while it runs;
        // hence the copy and the index instead of an iterator. The size is read again on each
        // turn, so a callback added during the run is still called in it.
        auto cb = list[i].second;
        if (cb) cb(ctx, camera);
    }
}

struct DriverState {
    // Raw pointers gathered before rendering starts; RenderFrame checks each against the enabled
    // cameras before using it.
    std::vector<Camera*> cameras;
    std::vector<Renderer*> visible;
    // Raised once per RenderFrame. A renderer counts as seen when its own stamp equals this one,
    // so no flags have to be cleared between frames.
    std::uint64_t frameStamp = 0;
    bool rendering = false;
    std::vector<Ref<Renderer>> enabled;
    RenderingData renderingData;
    std::vector<ImageEffect*> effects;
    bool collecting = false;
};

DriverState& driver() {
    static DriverState d;
    return d;
}

}  // namespace

RenderCallbackId RenderPipelineManager::AddBeginCameraRendering(CameraCallback cb) {
    auto& c = callbacks();
    // The entry gets the current number and the return hands out that same number before the
    // counter moves on.
    c.begin.emplace_back(c.next, std::move(cb));
    return c.next++;
}

void RenderPipelineManager::RemoveBeginCameraRendering(RenderCallbackId id) {
    std::erase_if(callbacks().begin, [&](const auto& e) { return e.first == id; });
}

RenderCallbackId RenderPipelineManager::AddEndCameraRendering(CameraCallback cb) {
    auto& c = callbacks();
    c.end.emplace_back(c.next, std::move(cb));
    return c.next++;
}

void RenderPipelineManager::RemoveEndCameraRendering(RenderCallbackId id) {
    std::erase_if(callbacks().end, [&](const auto& e) { return e.first == id; });
}

void RenderPipelineManager::ResetCallbacks() {
    // The counter is left alone, so an id from before the reset can't remove a callback subscribed
    // after it.
    callbacks().begin.clear();
    callbacks().end.clear();
}

void RenderPipelineManager::InvokeBeginCamera(ScriptableRenderContext& ctx, Camera* camera) {
    invoke(callbacks().begin, ctx, camera);
}

void RenderPipelineManager::InvokeEndCamera(ScriptableRenderContext& ctx, Camera* camera) {
    invoke(callbacks().end, ctx, camera);
}

// ---------------------------------------------------------------- camera data

CameraData RenderPipeline::InitializeCameraData(Camera& camera, const UniversalRenderPipelineAsset* asset) {
    // The asset may be null: the scale and sample count are then 1, the shadow distance 0, no
    // opaque texture is required, and HDR depends on the camera alone.
    CameraData d;
    d.camera = &camera;
    d.cameraType = camera.cameraType;
    d.isSceneViewCamera = camera.cameraType == CameraType::SceneView;
    d.pixelRect = camera.pixelRect();
    d.isDefaultViewport = camera.rect.x == 0 && camera.rect.y == 0 && camera.rect.width == 1 && camera.rect.height == 1;
    d.aspectRatio = camera.aspect();
    d.isHdrEnabled = camera.allowHDR && (!asset || asset->supportsHDR());
    // The render scale applies to game cameras drawing to the screen.
    const float scale = asset ? asset->renderScale() : 1.f;
    // Scales closer to 1 than 0.05 count as 1, so 0.97 renders at full size. With 0.5, a 1920
    // pixel wide camera gets a 960 pixel target.
    d.renderScale =
        camera.targetTexture || camera.cameraType != CameraType::Game || std::fabs(1.f - scale) < 0.05f ? 1.f : scale;
    RenderTextureDescriptor desc;
    if (camera.targetTexture) {
        // The texture's own format, depth and sample count are kept and only the size follows the
        // camera. Neither the render scale nor the HDR flag changes this descriptor.
        desc = camera.targetTexture->descriptor();
        desc.width = camera.pixelWidth();
        desc.height = camera.pixelHeight();
    } else {
        desc.width = int(float(camera.pixelWidth()) * d.renderScale);
        desc.height = int(float(camera.pixelHeight()) * d.renderScale);
        desc.depthBufferBits = 32;
        desc.msaaSamples = camera.allowMSAA && asset ? asset->msaaSampleCount() : 1;
        if (d.isHdrEnabled)
            desc.colorFormat = RenderTexture::SupportsRenderTextureFormat(RenderTextureFormat::RGB111110Float)
                                   ? RenderTextureFormat::RGB111110Float
                                   : RenderTextureFormat::ARGBHalf;
        else desc.colorFormat = RenderTextureFormat::ARGB32;
    }
    // Can only apply to a format taken from a target texture, since the branch without one sets a
    // concrete format.
    if (desc.colorFormat == RenderTextureFormat::Default) desc.colorFormat = RenderTextureFormat::ARGB32;
    d.cameraTargetDescriptor = desc;
    // Shadows beyond the far plane can't be seen: a setting of 50 with a far plane at 30 gives 30.
    d.maxShadowDistance = asset ? std::min(asset->shadowDistance(), camera.farClipPlane) : 0.f;
    // The asset, the camera's own flag or being a scene view is each enough to ask for depth.
    d.requiresDepthTexture = (asset && asset->supportsCameraDepthTexture) ||
                             (int(camera.depthTextureMode) & int(DepthTextureMode::Depth)) != 0 || d.isSceneViewCamera;
    d.requiresOpaqueTexture = asset && asset->supportsCameraOpaqueTexture;
    d.postProcessEnabled = camera.renderPostProcessing && SystemInfo::supportsImageEffects();
    d.viewMatrix = camera.worldToCameraMatrix();
    d.projectionMatrix = camera.projectionMatrix();
    // Needs a single-sampled target as well as support for the depth format.
    d.canCopyDepth = desc.msaaSamples <= 1 && RenderTexture::SupportsRenderTextureFormat(RenderTextureFormat::Depth);
    return d;
}

// Picks the brightest directional light, or -1 when there is none. The strict comparison keeps the
// first of equals: intensities 1, 2, 2 give index 1. Starting below zero lets a light of intensity
// 0 qualify.
int RenderPipeline::GetMainLightIndex(const std::vector<VisibleLight>& lights) {
    int best = -1;
    float brightest = -1;
    for (std::size_t i = 0; i < lights.size(); ++i) {
        if (lights[i].lightType != LightType::Directional || !lights[i].light) continue;
        if (lights[i].light->intensity > brightest) {
            brightest = lights[i].light->intensity;
            best = int(i);
        }
    }
    return best;
}

namespace {

void initializeLightAndShadowData(RenderingData& rd, const UniversalRenderPipelineAsset& asset, CullingResults& cull) {
    LightData& l = rd.lightData;
    // Points into the culling results instead of copying, so the light data holds only until the
    // next Cull.
    l.visibleLights = &cull.visibleLights;
    l.mainLightIndex = RenderPipeline::GetMainLightIndex(cull.visibleLights);
    // The main light doesn't count against the additional limit: five lights with a main one and a
    // limit of 4 give 4, three lights without a main one give 3.
    const int others = int(cull.visibleLights.size()) - (l.mainLightIndex >= 0 ? 1 : 0);
    l.maxPerObjectAdditionalLightsCount = asset.maxAdditionalLightsCount();
    l.additionalLightsCount = std::min(others, asset.maxAdditionalLightsCount());
    l.supportsAdditionalLights = true;

    ShadowData& s = rd.shadowData;
    const Light* main = l.mainLightIndex >= 0 ? cull.visibleLights[std::size_t(l.mainLightIndex)].light : nullptr;
    // Takes the asset's setting, a directional light in view and shadows enabled on that light.
    s.supportsMainLightShadows = asset.supportsMainLightShadows && main && main->shadows != LightShadows::None;
    s.mainLightShadowCascadesCount = asset.shadowCascadeCount();
    s.mainLightShadowmapWidth = s.mainLightShadowmapHeight = asset.mainLightShadowmapResolution();
    // Two cascades need one split, three need two and four need three; slots left over are filled
    // with 1 or 0. Any other count is treated as a single cascade whose split is 1.
    switch (s.mainLightShadowCascadesCount) {
        case 2: s.mainLightShadowCascadesSplit = Vector3(asset.cascade2Split, 1, 0); break;
        case 3: s.mainLightShadowCascadesSplit = Vector3(asset.cascade3Split.x, asset.cascade3Split.y, 0); break;
        case 4: s.mainLightShadowCascadesSplit = asset.cascade4Split; break;
        default: s.mainLightShadowCascadesSplit = Vector3(1, 0, 0); break;
    }
    s.requiresScreenSpaceShadowResolve = s.supportsMainLightShadows && s.mainLightShadowCascadesCount > 1 &&
                                         SystemInfo::graphicsDeviceType() != "OpenGLES2";
    s.supportsAdditionalLightShadows = asset.supportsAdditionalLightShadows;
    s.additionalLightsShadowmapWidth = s.additionalLightsShadowmapHeight = asset.additionalLightsShadowmapResolution();
    bool anySoft = false;
    // Indexed like the visible lights, so entries without a light object also get a bias, from the
    // asset.
    s.bias.resize(cull.visibleLights.size());
    for (std::size_t i = 0; i < cull.visibleLights.size(); ++i) {
        const Light* light = cull.visibleLights[i].light;
        const auto* extra = light ? light->GetComponent<UniversalAdditionalLightData>() : nullptr;
        // A light's own bias counts only if it carries the additional data component and that
        // component opts out of the pipeline settings.
        if (light && extra && !extra->usePipelineSettings)
            s.bias[i] = Vector4(light->shadowBias, light->shadowNormalBias, 0, 0);
        else s.bias[i] = Vector4(asset.shadowDepthBias(), asset.shadowNormalBias(), 0, 0);
        anySoft = anySoft || (light && light->shadows == LightShadows::Soft);
    }
    // One visible light with soft shadows is enough, whether or not it is the main light.
    s.supportsSoftShadows = asset.supportsSoftShadows && anySoft;
    s.shadowmapDepthBufferBits = 16;
}

// Without a pipeline a camera only clears its target as its flags say.
void clearOnly(Camera& camera) {
    if (camera.targetTexture &&
        (camera.clearFlags == CameraClearFlags::SolidColor || camera.clearFlags == CameraClearFlags::Skybox))
        camera.targetTexture->Clear(camera.backgroundColor);
}

}  // namespace

// ---------------------------------------------------------------- driver

void RenderPipeline::RenderCamera(ScriptableRenderContext& context, Camera& camera, bool collectVisibility) {
    // Also from the begin and end events: their callbacks run inside the render.
    DriverState& busy = driver();
    // The flag covers the stretches before BeginCamera and after EndCamera, where the context's
    // state alone may not show that a render is under way.
    if (busy.rendering || context.state().camera) {
        Debug::LogError(
            "Recursive rendering is not supported in SRP (are you calling Camera.Render from within a render "
            "pipeline?).");
        return;
    }
    busy.rendering = true;
    // Lowers the flag on every way out, early returns and exceptions included; left raised, it
    // would make each later camera be refused.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{busy.rendering};
    FrameRecord* frame = RenderRecorder::BeginFrame(Time::frameCount());
    // Stays null when there is no frame record, so each use of it below is guarded.
    CameraRecord* record = frame ? RenderRecorder::BeginCamera(*frame, &camera) : nullptr;
    Ref<Camera> alive(&camera);
    RenderPipelineManager::InvokeBeginCamera(context, &camera);
    // A begin callback may destroy the camera. Nothing has been bound to the context yet, so there
    // is nothing to undo, and the end callbacks don't run.
    if (!alive) return;

    // Read after the begin callbacks, so an asset switched by one of them already applies to this
    // camera.
    const auto asset = GraphicsSettings::renderPipelineAsset();
    DriverState& dr = driver();
    RenderingData& rd = dr.renderingData;
    rd.cameraData = InitializeCameraData(camera, asset.get());
    if (record) record->descriptor = rd.cameraData.cameraTargetDescriptor;

    // Must be paired with EndCamera, which both exits below call before the end callbacks.
    context.BeginCamera(&camera, record);
    ScriptableCullingParameters cp;
    cp.camera = &camera;
    cp.cullingMask = camera.cullingMask;
    cp.planes = GeometryUtility::CalculateFrustumPlanes(camera);
    // Projection times view, so a world position goes through the view first.
    cp.cullingMatrix = rd.cameraData.projectionMatrix * rd.cameraData.viewMatrix;
    cp.shadowDistance = rd.cameraData.maxShadowDistance;
    cp.isOrthographic = camera.orthographic;
    cp.position = camera.transform() ? camera.transform()->position() : Vector3::zero();

    ScriptableRenderer* renderer = nullptr;
    if (asset) {
        renderer = asset->GetRenderer(camera.rendererIndex);
        // A negative index asks for the default renderer. A missing index of 0 or more warns and
        // then tries the default; if that is missing too, the camera takes the clearing path
        // below.
        if (!renderer && camera.rendererIndex >= 0) {
            Debug::LogWarning("Renderer at index " + std::to_string(camera.rendererIndex) +
                              " is missing, falling back to the default renderer");
            renderer = asset->GetRenderer(-1);
        }
    }
    if (!renderer) {
        // Culling runs even though nothing will be drawn, so renderers still learn whether they
        // are in view.
        CullingResults& cull = context.Cull(cp);
        if (collectVisibility)
            for (const VisibleObject& o : cull.visibleObjects)
                if (o.renderer) o.renderer->seenInFrame_ = dr.frameStamp;
        clearOnly(camera);
        context.EndCamera();
        RenderPipelineManager::InvokeEndCamera(context, &camera);
        return;
    }
    if (record) record->rendererName = std::string(renderer->TypeName());
    rd.cameraData.renderer = renderer;
    rd.cameraData.rendererIndex = camera.rendererIndex < 0 ? asset->defaultRendererIndex : camera.rendererIndex;

    renderer->Clear();
    // Has to come before Cull, since the renderer may adjust the parameters that Cull reads.
    renderer->SetupCullingParameters(cp, rd.cameraData);
    CullingResults& cull = context.Cull(cp);
    if (collectVisibility)
        for (const VisibleObject& o : cull.visibleObjects)
            if (o.renderer) o.renderer->seenInFrame_ = dr.frameStamp;
    rd.cullResults = &cull;
    // Needs the finished culling results: the main light, the light counts and the biases all come
    // from the visible lights.
    initializeLightAndShadowData(rd, *asset, cull);
    rd.supportsDynamicBatching = asset->supportsDynamicBatching;
    rd.postProcessingEnabled = rd.cameraData.postProcessEnabled;
    rd.perObjectData = PerObjectData::LightProbe | PerObjectData::Lightmaps | PerObjectData::LightData;

    renderer->Setup(context, rd);
    renderer->Execute(context, rd);

    // Temporaries still held are a pass's leak: warned, then given back.
    context.SetRecordPlace(-1, RecordPhase::Cleanup);
    if (!context.state().temporaries.empty()) {
        const std::string cameraName = camera.gameObject() ? camera.gameObject()->name() : std::string();
        for (const std::string& name : context.state().temporaries.HeldNames()) {
            const std::string text = "Temporary render texture \"" + name +
                                     "\" was not released by the end of camera \"" + cameraName +
                                     "\"; it is released now.";
            Debug::LogWarning(text);
            if (record) record->warnings.push_back(text);
            // Noted while the temporary is still held; the actual release follows once all names
            // have been reported.
            context.NoteTemporaryReleased(PropertyToID(name), true);
        }
        context.ReleaseCameraTemporaries();
    }
    RunImageEffects(context, camera, rd.cameraData);
    context.EndCamera();
    RenderPipelineManager::InvokeEndCamera(context, &camera);
}

// Chains the effects through temporaries. With three effects, the camera's image is copied to a
// first temporary, the first effect writes a second, the second writes a third, and the last
// writes the camera's target.
void RenderPipeline::RunImageEffects(ScriptableRenderContext& context, Camera& camera, const CameraData& data) {
    GameObject* go = camera.gameObject();
    if (!go) return;
    auto& effects = driver().effects;
    effects.clear();
    // Walks the components by index until null marks the end, so effects run in component order.
    for (int i = 0; Component* c = go->GetComponentAt(i); ++i) {
        auto* b = dynamic_cast<Behaviour*>(c);
        auto* e = dynamic_cast<ImageEffect*>(c);
        if (e && b && b->isActiveAndEnabled()) effects.push_back(e);
    }
    if (effects.empty()) return;
    RenderTextureDescriptor d = data.cameraTargetDescriptor;
    // The intermediates hold only colour, so samples and depth are dropped from this copy of the
    // descriptor.
    d.msaaSamples = 1;
    d.depthBufferBits = 0;
    std::shared_ptr<RenderTexture> source = RenderTexture::GetTemporary(d);
    if (!source) return;
    // The camera's image: its target's texels (the screen keeps none).
    if (camera.targetTexture && camera.targetTexture->HasColor())
        BlitTexels(camera.targetTexture.get(), source.get(), nullptr, 0);
    for (std::size_t i = 0; i < effects.size(); ++i) {
        const bool last = i + 1 == effects.size();
        // For a camera that draws to the screen the last destination is null.
        std::shared_ptr<RenderTexture> dest = last ? camera.targetTexture : RenderTexture::GetTemporary(d);
        RenderTexture::SetActive(dest);
        effects[i]->OnRenderImage(source, dest);
        RenderTexture::ReleaseTemporary(source);
        // The destination becomes the next source, so only two temporaries are held at once. After
        // the last effect it is the camera's own target, which must not be released as a
        // temporary.
        source = last ? nullptr : dest;
    }
    (void)context;
}

// A render on demand leaves the visibility stamps alone, so it doesn't affect which renderers the
// frame reports as seen.
void RenderPipeline::RenderSingleCamera(Camera& camera) { RenderCamera(MainRenderContext(), camera, false); }

void RenderPipeline::RenderFrame() {
    DriverState& dr = driver();
    dr.cameras.clear();
    for (const Ref<Camera>& ref : Camera::EnabledCameras())
        if (Camera* c = ref.get(); c && c->isActiveAndEnabled()) dr.cameras.push_back(c);
    // By depth, equal depths in enable order (an insertion sort: few cameras,
    // and no buffer to allocate).
    for (std::size_t i = 1; i < dr.cameras.size(); ++i)
        for (std::size_t j = i; j > 0 && dr.cameras[j]->depth < dr.cameras[j - 1]->depth; --j)
            std::swap(dr.cameras[j], dr.cameras[j - 1]);
    // Must precede the cameras: they mark renderers with this value, and the comparison at the end
    // uses it.
    ++dr.frameStamp;
    // A camera disabled or destroyed by an earlier camera's callbacks is skipped.
    for (std::size_t i = 0; i < dr.cameras.size(); ++i) {
        Camera* c = dr.cameras[i];
        bool alive = false;
        // Compares addresses only, because the pointer may dangle by now; it is dereferenced just
        // after a match is found.
        for (const Ref<Camera>& ref : Camera::EnabledCameras()) alive = alive || ref.get() == c;
        if (!alive || !c->isActiveAndEnabled()) continue;
        RenderCamera(MainRenderContext(), *c, true);
    }
    // Visibility: seen by some camera this frame.
    dr.visible.clear();
    // The messages may enable or disable renderers: walk a copy.
    dr.enabled.assign(Renderer::EnabledRenderers().begin(), Renderer::EnabledRenderers().end());
    for (const Ref<Renderer>& ref : dr.enabled) {
        Renderer* r = ref.get();
        // A message sent to an earlier renderer may have destroyed this one.
        if (!r) continue;
        const bool seen = r->seenInFrame_ == dr.frameStamp;
        if (seen) dr.visible.push_back(r);
        // Sends a change only, so a renderer in view for ten frames running is told once.
        if (r->isVisible() != seen) r->SetVisible(seen);
    }
}

// The list is rebuilt by each RenderFrame and holds raw pointers, so it shouldn't be kept across
// frames.
const std::vector<Renderer*>& RenderPipeline::visibleRenderers() { return driver().visible; }

}  // namespace engine

/*
 * Runs a camera's passes in event order and builds the features that supply them. A renderer
 * copies the feature list from its data, active features enqueue passes, and Execute sorts these,
 * binds their targets, runs them and cleans up. Clear has to run between cameras, because the
 * queue and the two first-bind flags are per-camera state that Execute leaves behind. Passes are
 * held as raw pointers, so they must live until Execute returns. Features come from JSON through a
 * registry of factories keyed by type name.
 */
#include "platform/render/ScriptableRenderer.h"

#include <algorithm>
#include <map>

#include "platform/log/Debug.h"
#include "platform/render/RenderRecorder.h"

namespace engine {

KEZ_OBJECT_TYPE_DEF(ScriptableRendererData, &Asset::StaticType())

std::string_view ClearFlagName(ClearFlag f) {
    switch (f) {
        case ClearFlag::None: return "None";
        case ClearFlag::Color: return "Color";
        case ClearFlag::Depth: return "Depth";
        case ClearFlag::All: return "All";
    }
    return "?";
}

// ---------------------------------------------------------------- pass

void ScriptableRenderPass::ConfigureTarget(const RenderTargetIdentifier& color) { ConfigureTarget(color, color); }

// The override stays on across frames until ResetTarget; the renderer's Clear does not touch it.
void ScriptableRenderPass::ConfigureTarget(const RenderTargetIdentifier& color, const RenderTargetIdentifier& depth) {
    color_ = color;
    depth_ = depth;
    override_ = true;
}

void ScriptableRenderPass::ResetTarget() {
    color_ = depth_ = RenderTargetIdentifier::CameraTarget();
    override_ = false;
    clearFlag_ = ClearFlag::None;
    clearColor_ = Color::black();
}

void ScriptableRenderPass::ConfigureClear(ClearFlag flag, Color color) {
    clearFlag_ = flag;
    clearColor_ = color;
}

// ---------------------------------------------------------------- features

namespace {

// Built on first use, so Register can be called from static initialisers in other source files.
// std::less<> lets Create search with a string_view directly.
std::map<std::string, RendererFeatureRegistry::Factory, std::less<>>& featureFactories() {
    static std::map<std::string, RendererFeatureRegistry::Factory, std::less<>> f;
    return f;
}

}  // namespace

// Registering a name again replaces its earlier factory.
void RendererFeatureRegistry::Register(std::string typeName, Factory factory) {
    featureFactories()[std::move(typeName)] = std::move(factory);
}

std::unique_ptr<ScriptableRendererFeature> RendererFeatureRegistry::Create(std::string_view typeName) {
    auto& f = featureFactories();
    auto it = f.find(typeName);
    return it == f.end() ? nullptr : it->second();
}

// ---------------------------------------------------------------- data

ScriptableRendererData::~ScriptableRendererData() {
    for (auto& f : features_)
        if (f) f->Dispose();
}

void ScriptableRendererData::CreateFeatures() {
    for (auto& f : features_)
        if (f) f->Create();
}

// Appends to the list without clearing it, so reading the same fields twice lists each feature
// twice. A bad entry is logged and skipped while the rest still load. The features' own Create is
// not called here; CreateFeatures does that as a separate step.
void ScriptableRendererData::ReadFeatures(const nlohmann::json& fields) {
    auto list = fields.is_object() ? fields.find("rendererFeatures") : fields.end();
    if (!fields.is_object() || list == fields.end() || !list->is_array()) return;
    for (const auto& entry : *list) {
        if (!entry.is_object() || !entry.contains("type") || !entry["type"].is_string()) {
            Debug::LogError("Renderer data: a renderer feature entry has no type");
            continue;
        }
        const std::string type = entry["type"].get<std::string>();
        auto feature = RendererFeatureRegistry::Create(type);
        if (!feature) {
            Debug::LogError("Renderer data: unknown renderer feature type \"" + type + "\"");
            continue;
        }
        feature->name = entry.contains("name") && entry["name"].is_string() ? entry["name"].get<std::string>() : type;
        if (entry.contains("active") && entry["active"].is_boolean()) feature->isActive = entry["active"].get<bool>();
        if (entry.contains("fields")) feature->ReadFields(entry["fields"]);
        features_.push_back(std::move(feature));
    }
}

// Clearing the list keeps the destructor from disposing the same features a second time. Renderers
// already made hold shared copies, so the feature objects can outlive this call.
void ScriptableRendererData::OnUnload() {
    for (auto& f : features_)
        if (f) f->Dispose();
    features_.clear();
}

// ---------------------------------------------------------------- renderer

ScriptableRenderer::ScriptableRenderer(ScriptableRendererData& data)
    : data_(&data), features_(data.rendererFeatures()) {}

ScriptableRenderer::~ScriptableRenderer() = default;

void ScriptableRenderer::EnqueuePass(ScriptableRenderPass* pass) {
    if (pass) queue_.push_back(pass);
}

void ScriptableRenderer::ConfigureCameraTarget(const RenderTargetIdentifier& color,
                                               const RenderTargetIdentifier& depth) {
    cameraColor_ = color;
    cameraDepth_ = depth;
}

void ScriptableRenderer::AddRenderPasses(RenderingData& renderingData) {
    for (auto& f : features_)
        if (f && f->isActive) f->AddRenderPasses(*this, renderingData);
}

// Restoring the first-bind flags lets the next camera's clear happen; if they stayed false,
// BindPassTargets would add no camera clear.
void ScriptableRenderer::Clear() {
    queue_.clear();
    order_.clear();
    cameraColor_ = cameraDepth_ = RenderTargetIdentifier::CameraTarget();
    firstTimeCameraColorTargetIsBound_ = firstTimeCameraDepthTargetIsBound_ = true;
}

// Merges two sources of clearing: the pass's own flags and, on first use of a camera target, the
// camera's. A pass that draws to its own targets leaves the first-bind flags alone, so the
// camera's clear waits for a later pass. Flags combine by OR: a pass with None (0) under a Depth
// camera ends with 2, which clears depth and keeps colour.
void ScriptableRenderer::BindPassTargets(const ScriptableRenderPass& pass, const RenderingData& renderingData,
                                         CommandBuffer& cmd) {
    RenderTargetIdentifier color = cameraColor_, depth = cameraDepth_;
    unsigned clear = unsigned(pass.clearFlag());
    Color clearColor = pass.clearColor();
    if (pass.overrideCameraTarget()) {
        color = pass.colorAttachment();
        depth = pass.depthAttachment();
    }
    // The first pass that draws to the camera's target clears it as the
    // camera's clear flags say.
    const Camera* camera = renderingData.cameraData.camera;
    // The identifiers are compared, not the override flag, so an overriding pass that names the
    // camera's target still counts as its first use.
    if (camera && color == cameraColor_ && firstTimeCameraColorTargetIsBound_) {
        firstTimeCameraColorTargetIsBound_ = false;
        switch (camera->clearFlags) {
            case CameraClearFlags::Skybox:
            case CameraClearFlags::SolidColor:
                clear |= unsigned(ClearFlag::All);
                clearColor = camera->backgroundColor;
                break;
            case CameraClearFlags::Depth: clear |= unsigned(ClearFlag::Depth); break;
            case CameraClearFlags::Nothing: break;
        }
    }
    if (camera && depth == cameraDepth_ && firstTimeCameraDepthTargetIsBound_) {
        firstTimeCameraDepthTargetIsBound_ = false;
        if (camera->clearFlags != CameraClearFlags::Nothing) clear |= unsigned(ClearFlag::Depth);
    }
    cmd.SetRenderTarget(color, depth);
    if (clear != 0)
        cmd.ClearRenderTarget((clear & unsigned(ClearFlag::Depth)) != 0, (clear & unsigned(ClearFlag::Color)) != 0,
                              clearColor);
    lastBind_ = {color, depth, clear, clearColor};
}

void ScriptableRenderer::Execute(ScriptableRenderContext& context, RenderingData& renderingData) {
    SetupLights(context, renderingData);
    // Equal events keep the order of enqueuing.
    order_.resize(queue_.size());
    // Indices are sorted rather than the passes, so that enqueueIndex can still be recorded:
    // events 300, 250, 300 give 1, 0, 2.
    for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = int(i);
    // By event, then enqueue index: a total order (std::stable_sort would
    // allocate every frame).
    std::sort(order_.begin(), order_.end(), [&](int a, int b) {
        const auto ea = queue_[std::size_t(a)]->renderPassEvent, eb = queue_[std::size_t(b)]->renderPassEvent;
        return ea != eb ? ea < eb : a < b;
    });
    sorted_.clear();
    for (int i : order_) sorted_.push_back(queue_[std::size_t(i)]);

    CameraRecord* rec = context.record();
    FrameRecord* frame = rec ? const_cast<FrameRecord*>(rec->frame) : nullptr;
    if (frame) {
        rec->passesBegin = std::uint32_t(frame->passes.size());
        for (std::size_t i = 0; i < sorted_.size(); ++i) {
            PassRecord& p = frame->passes.emplace_back();
            p.nameId = PropertyToID(sorted_[i]->passName());
            p.event = int(sorted_[i]->renderPassEvent);
            p.enqueueIndex = order_[i];
        }
        rec->passesCount = std::uint32_t(sorted_.size());
    }
    // The place is set first so that the buffer's commands are recorded under that pass and phase.
    // cmd_ is shared, so it is emptied before each use.
    auto run = [&](int pass, RecordPhase phase, auto&& fill) {
        context.SetRecordPlace(pass, phase);
        cmd_.Clear();
        cmd_.name.clear();
        fill(cmd_);
        context.ExecuteCommandBuffer(cmd_);
    };
    // All setups run before any pass is configured, so a pass can rely on what a later one
    // prepared.
    for (std::size_t i = 0; i < sorted_.size(); ++i)
        run(int(i), RecordPhase::Setup, [&](CommandBuffer& c) { sorted_[i]->OnCameraSetup(c, renderingData); });
    for (std::size_t i = 0; i < sorted_.size(); ++i) {
        ScriptableRenderPass* pass = sorted_[i];
        run(int(i), RecordPhase::Execute, [&](CommandBuffer& c) {
            // Configure may change the pass's targets or clear, so the bind has to read them
            // afterwards.
            pass->Configure(c, renderingData.cameraData.cameraTargetDescriptor);
            BindPassTargets(*pass, renderingData, c);
        });
        if (frame) {
            // Found again by index, as a reference taken in the loop above could dangle after a
            // later emplace_back.
            PassRecord& p = frame->passes[rec->passesBegin + i];
            p.color = lastBind_.color;
            p.depth = lastBind_.depth;
            p.clear = lastBind_.clear;
            p.clearColor = lastBind_.clearColor;
        }
        pass->Execute(context, renderingData);
    }
    // Two loops, so a target released in FrameCleanup is still there for every OnCameraCleanup.
    for (std::size_t i = 0; i < sorted_.size(); ++i)
        run(int(i), RecordPhase::Cleanup, [&](CommandBuffer& c) { sorted_[i]->OnCameraCleanup(c); });
    for (std::size_t i = 0; i < sorted_.size(); ++i)
        run(int(i), RecordPhase::Cleanup, [&](CommandBuffer& c) { sorted_[i]->FrameCleanup(c); });
    run(-1, RecordPhase::Cleanup, [&](CommandBuffer& c) { FinishRendering(c); });
}

}  // namespace engine

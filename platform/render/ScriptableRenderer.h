#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/assets/Asset.h"
#include "platform/render/RenderContext.h"

namespace engine {

class ScriptableRenderer;

// When a pass runs in the camera's frame; smaller first, equal events in the
// order of enqueuing. Numbers between the named ones are allowed.
enum class RenderPassEvent : int {
    BeforeRendering = 0,
    BeforeRenderingShadows = 50,
    AfterRenderingShadows = 100,
    BeforeRenderingPrepasses = 150,
    AfterRenderingPrePasses = 200,
    BeforeRenderingOpaques = 250,
    AfterRenderingOpaques = 300,
    BeforeRenderingSkybox = 350,
    AfterRenderingSkybox = 400,
    BeforeRenderingTransparents = 450,
    AfterRenderingTransparents = 500,
    BeforeRenderingPostProcessing = 550,
    AfterRenderingPostProcessing = 600,
    AfterRendering = 1000,
};
constexpr RenderPassEvent operator+(RenderPassEvent e, int n) { return RenderPassEvent(int(e) + n); }

enum class ClearFlag : unsigned { None = 0, Color = 1, Depth = 2, All = 3 };
std::string_view ClearFlagName(ClearFlag f);

// One step of a camera's frame. The renderer calls, per camera: OnCameraSetup,
// then Configure and Execute, then OnCameraCleanup and FrameCleanup.
class ScriptableRenderPass {
public:
    explicit ScriptableRenderPass(std::string passName = "ScriptableRenderPass") : passName_(std::move(passName)) {}
    virtual ~ScriptableRenderPass() = default;

    RenderPassEvent renderPassEvent = RenderPassEvent::AfterRenderingOpaques;
    const std::string& passName() const { return passName_; }
    void SetPassName(std::string name) { passName_ = std::move(name); }

    virtual void OnCameraSetup(CommandBuffer& /*cmd*/, RenderingData& /*renderingData*/) {}
    virtual void Configure(CommandBuffer& /*cmd*/, const RenderTextureDescriptor& /*cameraTextureDescriptor*/) {}
    virtual void Execute(ScriptableRenderContext& context, RenderingData& renderingData) = 0;
    virtual void OnCameraCleanup(CommandBuffer& /*cmd*/) {}
    virtual void FrameCleanup(CommandBuffer& /*cmd*/) {}

    // Draws into these instead of the camera's targets (depth: the colour
    // target unless given).
    void ConfigureTarget(const RenderTargetIdentifier& color);
    void ConfigureTarget(const RenderTargetIdentifier& color, const RenderTargetIdentifier& depth);
    // Back to the camera's targets.
    void ResetTarget();
    void ConfigureClear(ClearFlag flag, Color color);
    const RenderTargetIdentifier& colorAttachment() const { return color_; }
    const RenderTargetIdentifier& depthAttachment() const { return depth_; }
    bool overrideCameraTarget() const { return override_; }
    ClearFlag clearFlag() const { return clearFlag_; }
    Color clearColor() const { return clearColor_; }

    static void Blit(CommandBuffer& cmd, const RenderTargetIdentifier& source, const RenderTargetIdentifier& dest,
                     std::shared_ptr<Material> material = nullptr, int pass = 0) {
        cmd.Blit(source, dest, std::move(material), pass);
    }

private:
    std::string passName_;
    RenderTargetIdentifier color_ = RenderTargetIdentifier::CameraTarget();
    RenderTargetIdentifier depth_ = RenderTargetIdentifier::CameraTarget();
    bool override_ = false;
    ClearFlag clearFlag_ = ClearFlag::None;
    Color clearColor_ = Color::black();
};

// Adds passes to a renderer for every camera. Made from a renderer data's
// feature list; the data owns it.
class ScriptableRendererFeature {
public:
    virtual ~ScriptableRendererFeature() = default;
    std::string name;
    bool isActive = true;
    // Makes the passes; called when the renderer data makes its features.
    virtual void Create() = 0;
    virtual void AddRenderPasses(ScriptableRenderer& renderer, RenderingData& renderingData) = 0;
    // Fields stored with the renderer data.
    virtual void ReadFields(const nlohmann::json& /*fields*/) {}
    virtual void Dispose() {}
};

// Feature kinds by type name, so that renderer data from bundles makes them.
class RendererFeatureRegistry {
public:
    using Factory = std::function<std::unique_ptr<ScriptableRendererFeature>()>;
    static void Register(std::string typeName, Factory factory);
    static std::unique_ptr<ScriptableRendererFeature> Create(std::string_view typeName);
};

// The settings a renderer is built from. Changing them marks the data
// invalidated; the pipeline asset then builds its renderer again.
class ScriptableRendererData : public Asset {
    KEZ_OBJECT_TYPE_DECL(ScriptableRendererData)
public:
    ~ScriptableRendererData() override;
    // The renderer this data describes.
    virtual std::unique_ptr<ScriptableRenderer> Create() = 0;

    std::vector<std::shared_ptr<ScriptableRendererFeature>>& rendererFeatures() { return features_; }
    const std::vector<std::shared_ptr<ScriptableRendererFeature>>& rendererFeatures() const { return features_; }
    bool isInvalidated = true;
    void SetDirty() { isInvalidated = true; }
    // Every feature's Create again (the engine does this when the data changes).
    void CreateFeatures();

    // Fields: "rendererFeatures" [{"type", "name", "active", "fields"}].
    void ReadFeatures(const nlohmann::json& fields);

protected:
    ScriptableRendererData() = default;
    void OnUnload() override;

private:
    std::vector<std::shared_ptr<ScriptableRendererFeature>> features_;
};

// A camera's renderer: chooses the passes of each frame and runs them.
class ScriptableRenderer {
public:
    explicit ScriptableRenderer(ScriptableRendererData& data);
    virtual ~ScriptableRenderer();
    ScriptableRenderer(const ScriptableRenderer&) = delete;
    ScriptableRenderer& operator=(const ScriptableRenderer&) = delete;

    // "ForwardRenderer", "UIRenderer"...: the record names renderers by it.
    virtual std::string_view TypeName() const = 0;

    // Enqueues this camera's passes (and configures its targets).
    virtual void Setup(ScriptableRenderContext& context, RenderingData& renderingData) = 0;
    virtual void SetupLights(ScriptableRenderContext& /*context*/, RenderingData& /*renderingData*/) {}
    virtual void SetupCullingParameters(ScriptableCullingParameters& /*parameters*/, const CameraData& /*cameraData*/) {
    }
    // After every pass of the camera, before the temporaries check.
    virtual void FinishRendering(CommandBuffer& /*cmd*/) {}

    void EnqueuePass(ScriptableRenderPass* pass);
    void ConfigureCameraTarget(const RenderTargetIdentifier& color, const RenderTargetIdentifier& depth);
    const RenderTargetIdentifier& cameraColorTarget() const { return cameraColor_; }
    const RenderTargetIdentifier& cameraDepthTarget() const { return cameraDepth_; }

    // The data's features as they were when this renderer was made: a
    // feature added to or removed from the data takes effect when the
    // renderers are made again.
    const std::vector<std::shared_ptr<ScriptableRendererFeature>>& rendererFeatures() const { return features_; }
    ScriptableRendererData& data() const { return *data_; }
    // The passes enqueued for the current camera, in enqueue order until
    // the frame sorts them.
    const std::vector<ScriptableRenderPass*>& activeRenderPassQueue() const { return queue_; }

    // The frame driver's calls.
    void Clear();
    void Execute(ScriptableRenderContext& context, RenderingData& renderingData);

protected:
    // Every active feature's AddRenderPasses, in list order.
    void AddRenderPasses(RenderingData& renderingData);

private:
    void BindPassTargets(const ScriptableRenderPass& pass, const RenderingData& renderingData, CommandBuffer& cmd);
    ScriptableRendererData* data_;
    std::vector<std::shared_ptr<ScriptableRendererFeature>> features_;
    std::vector<ScriptableRenderPass*> queue_;
    std::vector<int> order_;
    std::vector<ScriptableRenderPass*> sorted_;
    struct Bind {
        RenderTargetIdentifier color, depth;
        unsigned clear = 0;
        Color clearColor;
    } lastBind_;
    RenderTargetIdentifier cameraColor_ = RenderTargetIdentifier::CameraTarget();
    RenderTargetIdentifier cameraDepth_ = RenderTargetIdentifier::CameraTarget();
    bool firstTimeCameraColorTargetIsBound_ = true;
    bool firstTimeCameraDepthTargetIsBound_ = true;
    CommandBuffer cmd_;
};

}  // namespace engine

#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/DataAsset.h"
#include "platform/loop/Seam.h"
#include "platform/render/PostProcessing.h"
#include "platform/render/ScriptableRenderer.h"

namespace engine {

// The shader tags the standard object passes draw: "UniversalForward",
// "LightweightForward", "SRPDefaultUnlit".
const std::vector<ShaderTagId>& StandardForwardShaderTags();

// Draws the objects of a queue range and layer mask with a list of shader
// tags, which callers may change between frames.
class DrawObjectsPass : public ScriptableRenderPass {
public:
    DrawObjectsPass(std::string profilerTag, bool opaque, RenderPassEvent evt, RenderQueueRange range, int layerMask,
                    const StencilState& stencil = {}, int stencilReference = 0);
    void Execute(ScriptableRenderContext& context, RenderingData& renderingData) override;

    std::vector<ShaderTagId>& shaderTagIdList() { return tags_; }
    FilteringSettings& filteringSettings() { return filtering_; }
    RenderStateBlock& renderStateBlock() { return stateBlock_; }
    bool isOpaque() const { return opaque_; }

private:
    bool opaque_;
    std::vector<ShaderTagId> tags_;
    FilteringSettings filtering_;
    RenderStateBlock stateBlock_;
};

// Depth of the opaque objects into "_CameraDepthTexture" before the colour
// passes. Its draws (filter and sort each) can be changed.
class DepthOnlyPass : public ScriptableRenderPass {
public:
    struct Draw {
        FilteringSettings filtering;
        SortingCriteria sorting;
    };
    DepthOnlyPass(RenderPassEvent evt, RenderQueueRange range, int layerMask);
    void Setup(const RenderTextureDescriptor& baseDescriptor, const RenderTargetHandle& depthAttachment);
    void Configure(CommandBuffer& cmd, const RenderTextureDescriptor& cameraTextureDescriptor) override;
    void Execute(ScriptableRenderContext& context, RenderingData& renderingData) override;
    void FrameCleanup(CommandBuffer& cmd) override;
    std::vector<Draw>& draws() { return draws_; }

private:
    RenderTargetHandle depth_;
    RenderTextureDescriptor descriptor_;
    std::vector<Draw> draws_;
    bool held_ = false;
};

// The cascaded main-light shadows resolved into "_ScreenSpaceShadowmapTexture".
class ScreenSpaceShadowResolvePass : public ScriptableRenderPass {
public:
    ScreenSpaceShadowResolvePass(RenderPassEvent evt, std::shared_ptr<Material> material);
    void Setup(const RenderTextureDescriptor& baseDescriptor);
    void Configure(CommandBuffer& cmd, const RenderTextureDescriptor& cameraTextureDescriptor) override;
    void Execute(ScriptableRenderContext& context, RenderingData& renderingData) override;
    void FrameCleanup(CommandBuffer& cmd) override;

private:
    std::shared_ptr<Material> material_;
    RenderTargetHandle target_;
    RenderTextureDescriptor descriptor_;
    bool held_ = false;
};

class DrawSkyboxPass : public ScriptableRenderPass {
public:
    explicit DrawSkyboxPass(RenderPassEvent evt);
    void Execute(ScriptableRenderContext& context, RenderingData& renderingData) override;
};

// Copies the camera's depth attachment into "_CameraDepthTexture".
class CopyDepthPass : public ScriptableRenderPass {
public:
    CopyDepthPass(RenderPassEvent evt, std::shared_ptr<Material> material);
    void Setup(const RenderTargetHandle& source, const RenderTargetHandle& destination);
    void Configure(CommandBuffer& cmd, const RenderTextureDescriptor& cameraTextureDescriptor) override;
    void Execute(ScriptableRenderContext& context, RenderingData& renderingData) override;
    void FrameCleanup(CommandBuffer& cmd) override;

private:
    std::shared_ptr<Material> material_;
    RenderTargetHandle source_, destination_;
    bool held_ = false;
};

// The camera's colour from an intermediate texture to its target.
class FinalBlitPass : public ScriptableRenderPass {
public:
    FinalBlitPass(RenderPassEvent evt, std::shared_ptr<Material> material);
    void Setup(const RenderTextureDescriptor& baseDescriptor, const RenderTargetHandle& colorHandle);
    void Execute(ScriptableRenderContext& context, RenderingData& renderingData) override;
    const std::shared_ptr<Material>& material() const { return material_; }

private:
    std::shared_ptr<Material> material_;
    RenderTargetHandle source_;
};

class PostProcessPass;

// What a post-process step gets: the resolved volume stack, the pass's
// descriptor (no depth, one sample) and its materials.
struct PostProcessContext {
    RenderingData& renderingData;
    const VolumeStack& stack;
    RenderTextureDescriptor descriptor;
    PostProcessPass& pass;
};

// One step of the post-process chain. `render` draws `source` into `dest`
// and returns true when it did (the chain then reads `dest` next); a step
// that only prepares textures for a later one returns false.
struct PostProcessStep {
    std::string name;
    std::function<bool(const PostProcessContext&)> isActive;
    std::function<bool(PostProcessContext&, CommandBuffer&, const RenderTargetIdentifier& source,
                       const RenderTargetIdentifier& dest)>
        render;
};

// The first bloom level and the number of levels, and whether the final
// step samples it with the high-quality filter.
struct BloomPyramid {
    int width = 0;
    int height = 0;
    int levels = 1;
    bool highQuality = false;
};

// Post-processing from the volumes: the steps "Depth Of Field", "Motion
// Blur", "Panini Projection", "Bloom" and the final "Uber" step (vignette,
// colour adjustments, colour lookup, bloom composite), each only when its
// override is active. Steps registered elsewhere are inserted before or
// after a named step.
class PostProcessPass : public ScriptableRenderPass {
public:
    PostProcessPass(RenderPassEvent evt, std::shared_ptr<DataAsset> postProcessData);
    void Setup(const RenderTextureDescriptor& baseDescriptor, const RenderTargetHandle& source,
               const RenderTargetIdentifier& destination);
    void Execute(ScriptableRenderContext& context, RenderingData& renderingData) override;

    // The pass's material for a shader name, made once (from the
    // post-process data's shader of that name when it has one).
    std::shared_ptr<Material> GetMaterial(const std::string& shaderName);
    const VolumeStack& stack() const { return stack_; }
    // The step names in the order they run (active or not).
    std::vector<std::string> StepNames() const;

    // Process-wide additions; the owner registers them and removes them.
    static void InsertStep(PostProcessStep step, std::string_view anchor, bool after);
    static void RemoveStep(std::string_view name);
    // The bloom pyramid; by default the standard one.
    static Seam<BloomPyramid(const Bloom&, const RenderTextureDescriptor&)> BloomPyramidFor;
    static BloomPyramid StandardBloomPyramid(const Bloom& bloom, const RenderTextureDescriptor& descriptor);

private:
    std::shared_ptr<DataAsset> data_;
    RenderTextureDescriptor descriptor_;
    RenderTargetHandle source_;
    RenderTargetIdentifier destination_;
    VolumeStack stack_;
    std::vector<std::pair<std::string, std::shared_ptr<Material>>> materials_;
};

}  // namespace engine

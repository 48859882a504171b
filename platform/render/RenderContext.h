#pragma once

#include <memory>
#include <vector>

#include "platform/render/CommandBuffer.h"
#include "platform/render/RenderingData.h"
#include "platform/render/TemporaryTargets.h"

namespace engine {

struct CameraRecord;
struct FrameRecord;
struct DrawState;
struct TemporaryRecord;
enum class RecordPhase;
class Shader;

// The texels of `source` into `dest`: resampled without a material, through
// the CPU kernel of the material's shader and pass with one. False when
// nothing was written (no texels, no kernel).
bool BlitTexels(Texture* source, RenderTexture* dest, const Material* material, int pass);

// The state command buffers change while one camera renders: the bound
// targets, the matrices, face culling, depth bias and the camera's
// temporaries. Global properties and keywords are the shader globals.
struct FrameState {
    Camera* camera = nullptr;
    RenderTargetIdentifier colorTarget = RenderTargetIdentifier::CameraTarget();
    RenderTargetIdentifier depthTarget = RenderTargetIdentifier::CameraTarget();
    Matrix4x4 view;
    Matrix4x4 projection;
    bool invertCulling = false;
    float depthBias = 0;
    float slopeDepthBias = 0;
    TemporaryTargets temporaries;
};

// Executes command buffers and draws for one camera at a time, in order of
// submission, against the frame state; with the recorder on, everything it
// runs is appended to the camera's record.
class ScriptableRenderContext {
public:
    ScriptableRenderContext() = default;
    ScriptableRenderContext(const ScriptableRenderContext&) = delete;
    ScriptableRenderContext& operator=(const ScriptableRenderContext&) = delete;

    // Runs the buffer's commands now; the caller may clear or release it
    // afterwards.
    void ExecuteCommandBuffer(const CommandBuffer& buffer);
    // Draws the visible objects that pass the filter, each with the first
    // pass of its material whose "LightMode" tag is in the settings' list
    // (a pass without the tag counts as "SRPDefaultUnlit"), sorted as the
    // settings say: one draw per object and tag, tags in list order.
    void DrawRenderers(const CullingResults& cull, const DrawingSettings& drawing, const FilteringSettings& filtering);
    void DrawRenderers(const CullingResults& cull, const DrawingSettings& drawing, const FilteringSettings& filtering,
                       const RenderStateBlock& stateBlock);
    void DrawSkybox(Camera* camera);
    // The renderers and queued draws the parameters see (layer mask,
    // frustum planes against world bounds, enabled and active) and the
    // enabled lights; the result lives until the next Cull.
    CullingResults& Cull(const ScriptableCullingParameters& parameters);
    // Binds the camera's matrices and its target.
    void SetupCameraProperties(Camera* camera);
    void Submit() {}

    FrameState& state() { return state_; }
    const FrameState& state() const { return state_; }

    // The texture an identifier names now (a held temporary, a global
    // texture, the camera's target texture), or null.
    std::shared_ptr<Texture> Resolve(const RenderTargetIdentifier& id) const;

    // Driver side: the camera being rendered and where its record goes (null
    // with the recorder off).
    void BeginCamera(Camera* camera, CameraRecord* record);
    // Gives every temporary still held back; returns their names.
    std::vector<std::string> ReleaseCameraTemporaries();
    void EndCamera();
    // Forgets which texture each camera's temporaries had (the loop's reset).
    void ForgetTemporaries() { lastTemporaries_.clear(); }
    CameraRecord* record() const { return record_; }
    // Which pass and phase the commands run now belong to, for the record.
    void SetRecordPlace(int passIndex, RecordPhase phase);

    // The executor's steps.
    void GetTemporary(const cmd::GetTemporaryRT& c);
    void BlitNow(const RenderTargetIdentifier& source, const RenderTargetIdentifier& dest, const Material* material,
                 int pass);
    void NoteTemporaryReleased(int nameId, bool leaked);

private:
    struct SortItem;
    struct SortKey;
    void Execute(const RenderCommand& c, const CommandStorage& storage);
    void RecordCommand(int bufferNameId, const RenderCommand& c, const CommandStorage& storage);
    void RecordState(DrawState& s);
    void RecordTemporary(const cmd::GetTemporaryRT& c, const RenderTextureDescriptor& resolved);
    TemporaryRecord* HeldTemporaryRecord(int nameId);
    void ResolveDraws(const CullingResults& cull, const DrawingSettings& drawing, const FilteringSettings& filtering,
                      const RenderStateBlock* stateBlock);
    std::shared_ptr<RenderTexture> ResolveTarget(const RenderTargetIdentifier& id) const;
    void BlitPixels(const RenderTargetIdentifier& source, const RenderTargetIdentifier& dest, const Material* material,
                    int pass);

    FrameState state_;
    CullingResults cull_;
    CameraRecord* record_ = nullptr;
    FrameRecord* frameRecord_ = nullptr;
    int recordPass_ = -1;
    RecordPhase recordPhase_{};
    std::shared_ptr<RenderTexture> previousActive_;
    struct LastTemporary {
        int cameraId;
        int nameId;
        std::weak_ptr<RenderTexture> texture;
    };
    std::vector<LastTemporary> lastTemporaries_;
    // Reused per DrawRenderers call.
    std::vector<SortItem> sortItems_;
    std::vector<std::uint32_t> sortOrder_;  // indices into sortItems_, sorted
    std::vector<SortKey> sortKeys_, sortScratch_;
    struct ShaderTags {
        const Shader* shader;
        std::vector<int> lightModes;  // per pass, property number of its "LightMode"
    };
    std::vector<ShaderTags> shaderTags_;
    std::size_t shaderTagsUsed_ = 0;
    const std::vector<int>& LightModes(const Shader* shader);
};

// The one render context of the process, as the engine has.
ScriptableRenderContext& MainRenderContext();

}  // namespace engine

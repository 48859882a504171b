#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/assets/Material.h"
#include "platform/assets/Mesh.h"
#include "platform/math/Matrix4x4.h"
#include "platform/render/ScriptableRenderer.h"

namespace kez {

// Draws clusters of mountain meshes with GPU instancing: per camera a
// depth-only, a shadow and a forward pass, each drawing every mesh kind
// with its instance matrices through its own shader pass of the kind's
// material. The instance data sits in four parallel process-wide lists
// (index = mesh kind) that a map loader fills before the feature is made.
class ClusteredMountainRenderFeature : public engine::ScriptableRendererFeature {
public:
    using MeshList = std::vector<std::shared_ptr<engine::Mesh>>;
    using TransformList = std::vector<std::vector<engine::Matrix4x4>>;
    using MaterialList = std::vector<std::shared_ptr<engine::Material>>;
    using CountList = std::vector<int>;

    // Null: missing.
    static inline std::shared_ptr<MeshList> TargetMeshes;
    static inline std::shared_ptr<TransformList> TargetTransforms;
    static inline std::shared_ptr<MaterialList> TargetMats;
    static inline std::shared_ptr<CountList> Count;

    class MountainForwardPass : public engine::ScriptableRenderPass {
    public:
        // The lists as the feature found them when it was made: changes made
        // in those lists reach the passes, lists assigned later do not.
        static inline std::shared_ptr<MeshList> TargetMeshes;
        static inline std::shared_ptr<TransformList> TargetTransforms;
        static inline std::shared_ptr<MaterialList> TargetMats;
        static inline std::shared_ptr<CountList> Count;

        static constexpr std::array<std::string_view, 3> CommandBufferNames{
            "ClusteredMountainDepthOnly", "ClusteredMountainShadow", "ClusteredMountainForward"};

        // passId: 0 depth only, 1 shadow, 2 forward (also the shader pass).
        MountainForwardPass(int passId, engine::RenderPassEvent evt);
        const int PassId;

        void OnCameraSetup(engine::CommandBuffer& cmd, engine::RenderingData& renderingData) override;
        void Execute(engine::ScriptableRenderContext& context, engine::RenderingData& renderingData) override;
        void OnCameraCleanup(engine::CommandBuffer& cmd) override;

    private:
        void DrawKinds();
        engine::CommandBuffer* _commandBuffer = nullptr;
    };

    // Event of the forward pass.
    engine::RenderPassEvent evt = engine::RenderPassEvent::BeforeRenderingOpaques;
    std::unique_ptr<MountainForwardPass> m_forwardPass;
    std::unique_ptr<MountainForwardPass> m_depthOnlyPass;
    std::unique_ptr<MountainForwardPass> m_shadowPass;

    ClusteredMountainRenderFeature();
    void Create() override;
    void AddRenderPasses(engine::ScriptableRenderer& renderer, engine::RenderingData& renderingData) override;
    // "evt": the forward pass's event.
    void ReadFields(const nlohmann::json& fields) override;

    // Back to no lists (an entry of the reset list).
    static void Reset();
};

}  // namespace kez

/*
 * Draws kinds of mountains as instanced meshes in three render passes: depth, shadow and forward.
 * Create copies the feature's list pointers into static members shared by the passes, and
 * AddRenderPasses queues the passes. For each camera a pass takes a command buffer from the pool
 * in OnCameraSetup, records and submits its draws in Execute, and returns the buffer in
 * OnCameraCleanup. The four lists run in parallel: index i in each describes the same kind.
 */
#include "rendering/features/ClusteredMountainRenderFeature.h"

#include <algorithm>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/log/Debug.h"
#include "platform/loop/ResetList.h"
#include "platform/render/RenderContext.h"

namespace kez {

namespace {

const bool kResetRegistered =
    engine::ResetList::Add("ClusteredMountainRenderFeature", &ClusteredMountainRenderFeature::Reset);

// The list lengths last warned about, so that a map with lists of unequal
// length warns once and not per pass and frame.
std::array<std::size_t, 4>& warnedLengths() {
    static std::array<std::size_t, 4> lengths{};
    return lengths;
}

}  // namespace

// ---------------------------------------------------------------- pass

using Pass = ClusteredMountainRenderFeature::MountainForwardPass;

// The id picks the command buffer's name and is also the pass index given to each draw, so it must
// be a valid index into CommandBufferNames.
Pass::MountainForwardPass(int passId, engine::RenderPassEvent evt)
    : ScriptableRenderPass(std::string(CommandBufferNames[std::size_t(passId)])), PassId(passId) {
    renderPassEvent = evt;
}

void Pass::OnCameraSetup(engine::CommandBuffer&, engine::RenderingData&) {
    if (!_commandBuffer) _commandBuffer = engine::CommandBufferPool::Get(CommandBufferNames[std::size_t(PassId)]);
}

void Pass::Execute(engine::ScriptableRenderContext& context, engine::RenderingData&) {
    if (!_commandBuffer) return;
    // Cleared before recording, so draws from an earlier Execute on the same buffer are not
    // submitted again.
    _commandBuffer->Clear();
    if (!TargetMeshes || !TargetTransforms || !TargetMats || !Count) return;
    DrawKinds();
    context.ExecuteCommandBuffer(*_commandBuffer);
}

void Pass::OnCameraCleanup(engine::CommandBuffer&) {
    if (!_commandBuffer) return;
    engine::CommandBufferPool::Release(_commandBuffer);
    // Forgetting the pointer keeps a second cleanup from releasing the buffer twice and makes the
    // next setup fetch one.
    _commandBuffer = nullptr;
}

void Pass::DrawKinds() {
    const MeshList& meshes = *TargetMeshes;
    const TransformList& transforms = *TargetTransforms;
    const MaterialList& materials = *TargetMats;
    const CountList& counts = *Count;
    const std::array<std::size_t, 4> lengths{meshes.size(), transforms.size(), materials.size(), counts.size()};
    // The shortest list sets the limit, so no index runs past an end. Lengths of 5, 5, 4 and 5
    // draw kinds 0 to 3 and skip kind 4.
    const std::size_t kinds = *std::min_element(lengths.begin(), lengths.end());
    const bool unequal = *std::max_element(lengths.begin(), lengths.end()) != kinds;
    if (unequal && lengths != warnedLengths()) {
        engine::Debug::LogWarning("mountain lists differ in length (meshes " + std::to_string(lengths[0]) +
                                  ", transforms " + std::to_string(lengths[1]) + ", materials " +
                                  std::to_string(lengths[2]) + ", counts " + std::to_string(lengths[3]) +
                                  "): kinds from " + std::to_string(kinds) + " on are skipped");
    }
    // Equal lengths wipe the memory, so the same mismatch warns again if it comes back after a
    // good frame.
    warnedLengths() = unequal ? lengths : std::array<std::size_t, 4>{};

    for (std::size_t i = 0; i < kinds; ++i) {
        const auto& mesh = meshes[i];
        const auto& material = materials[i];
        if (!mesh || !material) continue;
        const std::vector<engine::Matrix4x4>& matrices = transforms[i];
        int count = counts[i];
        if (count != int(matrices.size())) {
            engine::Debug::LogWarning("draw count not matching transform number");
            // Draws no more than both numbers allow: a count of 10 with 8 matrices draws 8. A
            // negative count draws nothing.
            count = std::min(count, int(matrices.size()));
        }
        // The engine draws at most so many instances per instanced draw.
        for (int first = 0; first < count; first += engine::kMaxInstancesPerDraw) {
            // The last batch takes what is left. If the limit were 1000, 2500 instances would go
            // out as 1000, 1000 and 500.
            const int n = std::min(engine::kMaxInstancesPerDraw, count - first);
            _commandBuffer->DrawMeshInstanced(
                mesh, 0, material, PassId, std::span<const engine::Matrix4x4>(matrices).subspan(std::size_t(first)), n);
        }
    }
}

// ---------------------------------------------------------------- feature

ClusteredMountainRenderFeature::ClusteredMountainRenderFeature() {
    (void)kResetRegistered;
    name = "ClusteredMountainRenderFeature";
}

void ClusteredMountainRenderFeature::Create() {
    // Only the pointers are copied, so pointing the feature at another list takes effect at the
    // next Create.
    MountainForwardPass::TargetMeshes = TargetMeshes;
    MountainForwardPass::TargetTransforms = TargetTransforms;
    MountainForwardPass::TargetMats = TargetMats;
    MountainForwardPass::Count = Count;
    // evt is read here, so a value from ReadFields counts only if it is set before Create. It
    // moves the forward pass alone; the other two have fixed places in the frame.
    m_forwardPass = std::make_unique<MountainForwardPass>(2, evt);
    m_depthOnlyPass = std::make_unique<MountainForwardPass>(0, engine::RenderPassEvent::BeforeRenderingPrepasses + 1);
    m_shadowPass = std::make_unique<MountainForwardPass>(1, engine::RenderPassEvent::AfterRenderingShadows);
}

void ClusteredMountainRenderFeature::AddRenderPasses(engine::ScriptableRenderer& renderer, engine::RenderingData&) {
    // Create makes all three passes together, so checking one is enough.
    if (!m_forwardPass) return;
    renderer.EnqueuePass(m_forwardPass.get());
    renderer.EnqueuePass(m_depthOnlyPass.get());
    renderer.EnqueuePass(m_shadowPass.get());
}

void ClusteredMountainRenderFeature::ReadFields(const nlohmann::json& fields) {
    if (!fields.is_object()) return;
    // A missing or non-integer value leaves evt unchanged.
    if (auto e = fields.find("evt"); e != fields.end() && e->is_number_integer())
        evt = engine::RenderPassEvent(e->get<int>());
}

void ClusteredMountainRenderFeature::Reset() {
    TargetMeshes = nullptr;
    TargetTransforms = nullptr;
    TargetMats = nullptr;
    Count = nullptr;
    // The passes hold their own copies of the pointers, so these are cleared too; Execute then
    // submits nothing until Create supplies lists again.
    MountainForwardPass::TargetMeshes = nullptr;
    MountainForwardPass::TargetTransforms = nullptr;
    MountainForwardPass::TargetMats = nullptr;
    MountainForwardPass::Count = nullptr;
    warnedLengths() = {};
}

}  // namespace kez

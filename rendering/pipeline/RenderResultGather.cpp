/*
 * Makes one blit pass on demand from the component's four settings and shares it between the
 * renderer, which enqueues it, and callers that want its result texture. Whichever of
 * GetPassToEnqueue, SetMat4CombineOverlay or GetTexture first reaches Pass() fixes the settings,
 * because they are passed to the constructor once and later field changes do not reach the
 * existing pass.
 */
#include "rendering/pipeline/RenderResultGather.h"

#include <nlohmann/json.hpp>

#include "platform/app/SystemInfo.h"
#include "platform/scene/ComponentRegistry.h"

namespace kez {

namespace {
const bool kRegistered = [] {
    engine::ComponentRegistry::Register<RenderResultGather>(&RenderResultGather::ReadFields);
    return true;
}();
}  // namespace

// bPass stays null here: the pass belongs to one component, so the copy builds its own from the
// copied settings.
RenderResultGather::RenderResultGather(const RenderResultGather& other)
    : Behaviour(other),
      DownSampleNum(other.DownSampleNum),
      BlurSpreadSize(other.BlurSpreadSize),
      BlurIterations(other.BlurIterations),
      needMask(other.needMask) {}

BlitPass& RenderResultGather::Pass() {
    (void)kRegistered;
    if (!bPass)
        bPass = std::make_unique<BlitPass>(engine::RenderPassEvent::AfterRenderingTransparents, DownSampleNum,
                                           BlurSpreadSize, BlurIterations, needMask);
    return *bPass;
}

bool RenderResultGather::IsActive() { return engine::SystemInfo::supportsImageEffects() && enabled(); }

engine::ScriptableRenderPass* RenderResultGather::GetPassToEnqueue() { return IsActive() ? &Pass() : nullptr; }

void RenderResultGather::SetMat4CombineOverlay(std::shared_ptr<engine::Material> src) {
    Pass().Mat4CombineTex = std::move(src);
}

std::shared_ptr<engine::Texture> RenderResultGather::GetTexture() {
    // Returning before Pass() means that asking for the texture makes no pass on such a device.
    if (!engine::SystemInfo::supportsImageEffects()) return engine::Texture2D::whiteTexture();
    return Pass().GetResult();
}

void RenderResultGather::ReadFields(engine::Component& component, const nlohmann::json& f) {
    auto& c = dynamic_cast<RenderResultGather&>(component);
    // Absent or wrongly typed values keep what the field already holds: 2.5 for DownSampleNum is
    // not an integer, so the default 2 stays.
    if (!f.is_object()) return;
    if (auto it = f.find("DownSampleNum"); it != f.end() && it->is_number_integer()) c.DownSampleNum = it->get<int>();
    if (auto it = f.find("BlurSpreadSize"); it != f.end() && it->is_number()) c.BlurSpreadSize = it->get<float>();
    if (auto it = f.find("BlurIterations"); it != f.end() && it->is_number_integer()) c.BlurIterations = it->get<int>();
    if (auto it = f.find("needMask"); it != f.end() && it->is_boolean()) c.needMask = it->get<bool>();
}

}  // namespace kez

#include "scripting/RenderResultGatherBinding.h"

#include "platform/lua/Lua.h"
#include "platform/scene/Behaviour.h"
#include "rendering/pipeline/RenderResultGather.h"

namespace kez {

void RegisterRenderResultGather(engine::LuaState& state) {
    // Opaque: the pass lives with its component, so a script holding it past
    // the component must not reach into it.
    engine::LuaClass<engine::ScriptableRenderPass>(state, "ScriptableRenderPass");
    using R = RenderResultGather;
    engine::LuaClass<R>(state, "RenderResultGather")
        .Inherits<engine::Behaviour>()
        .Method("GetPassToEnqueue", [](R& r) { return r.GetPassToEnqueue(); })
        .Method("IsActive", [](R& r) { return r.IsActive(); })
        .Method("SetMat4CombineOverlay",
                [](R& r, std::shared_ptr<engine::Material> material) { r.SetMat4CombineOverlay(std::move(material)); })
        .Method("GetTexture", &R::GetTexture)
        .Field("DownSampleNum", &R::DownSampleNum)
        .Field("BlurSpreadSize", &R::BlurSpreadSize)
        .Field("BlurIterations", &R::BlurIterations)
        .Field("needMask", &R::needMask);
}

}  // namespace kez

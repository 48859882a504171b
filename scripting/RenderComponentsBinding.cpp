#include "scripting/RenderComponentsBinding.h"

#include "platform/lua/Lua.h"
#include "platform/scene/Behaviour.h"
#include "rendering/components/CameraProjector.h"
#include "rendering/components/IntBufferSetter.h"

namespace kez {

void RegisterRenderComponents(engine::LuaState& state) {
    engine::LuaClass<CameraProjector>(state, "CameraProjector")
        .Inherits<engine::Behaviour>()
        .Field("projCam", &CameraProjector::projCam);
    using S = IntBufferSetter;
    // `data` is taken and given as a whole table: a script fills a table and
    // assigns it.
    engine::LuaClass<S>(state, "IntBufferSetter")
        .Inherits<engine::Behaviour>()
        .Method("setData", &S::setData)
        .Property(
            "Length", [](const S& s) { return s.Length(); }, [](S& s, int n) { s.SetLength(n); })
        .Field("length", &S::length)
        .Field("bufferName", &S::bufferName)
        .Field("data", &S::data);
}

}  // namespace kez

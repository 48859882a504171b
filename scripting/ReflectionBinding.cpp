/*
 * Exposes two reflection components to scripts as subclasses of engine::Behaviour. Everything is
 * bound as a plain field, with no methods or setters, so a script's write changes the member and
 * runs no other code at that moment.
 */
#include "scripting/ReflectionBinding.h"

#include "platform/lua/Lua.h"
#include "platform/scene/Behaviour.h"
#include "rendering/reflection/FakePlanarReflection.h"
#include "rendering/reflection/SSFPRModify.h"

namespace kez {

void RegisterReflection(engine::LuaState& state) {
    using M = SSFPRModify;
    engine::LuaClass<M>(state, "SSFPRModify")
        .Inherits<engine::Behaviour>()
        .Field("enableSSFPR", &M::enableSSFPR)
        .Field("enableSpecialEffect", &M::enableSpecialEffect);
    using F = FakePlanarReflection;
    // Several fields refer to engine objects, such as srcCamera, so the engine classes have to be
    // bound earlier.
    engine::LuaClass<F>(state, "FakePlanarReflection")
        .Inherits<engine::Behaviour>()
        .Field("enableStaticPlanarReflection", &F::enableStaticPlanarReflection)
        .Field("enableDynamicPlanarReflection", &F::enableDynamicPlanarReflection)
        .Field("srcCamera", &F::srcCamera)
        .Field("srcMat", &F::srcMat)
        .Field("renderObject", &F::renderObject)
        .Field("height", &F::height)
        .Field("bakedProbe", &F::bakedProbe)
        .Field("bakedCubemap", &F::bakedCubemap);
}

}  // namespace kez

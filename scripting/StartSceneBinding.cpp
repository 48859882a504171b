/*
 * Puts the startup screen's three classes within reach of scripts. Each is bound as a behaviour,
 * independent of the other two, and its names lead directly to C++ members with no conversion code
 * in between.
 */
#include "scripting/StartSceneBinding.h"

#include "platform/lua/Lua.h"
#include "platform/scene/GameObject.h"
#include "scripting/EngineValues.h"
#include "startup/LoadingAnimation.h"
#include "startup/LoadingFlash.h"
#include "startup/StartSceneController.h"

namespace kez {

void RegisterStartScene(engine::LuaState& state) {
    using C = StartSceneController;
    // The two callbacks are plain fields, so a script sets them by assignment; loading and
    // timelines are driven through the methods.
    engine::LuaClass<C>(state, "StartSceneController")
        .Inherits<engine::Behaviour>()
        .Field("onComplete", &C::onComplete)
        .Field("onSceneChange", &C::onSceneChange)
        .Method("ResetDofAndLut", &C::ResetDofAndLut)
        .Method("SetSceneLoadInterval", &C::SetSceneLoadInterval)
        .Method("loadAllScenes", &C::loadAllScenes)
        .Method("StopLoadScenes", &C::StopLoadScenes)
        .Method("PlayTimelineMain", &C::PlayTimelineMain)
        .Method("PlayTimelineLoop", &C::PlayTimelineLoop)
        .Method("PlayTimelineEnd", &C::PlayTimelineEnd)
        .Method("StopAllTimeline", &C::StopAllTimeline);
    using A = LoadingAnimation;
    // Both positions are properties with setters, so an assignment runs SetBackPosition or
    // SetManPosition instead of writing a member directly.
    engine::LuaClass<A>(state, "LoadingAnimation")
        .Inherits<engine::Behaviour>()
        .Property("BackPosition", &A::BackPosition, &A::SetBackPosition)
        .Property("ManPosition", &A::ManPosition, &A::SetManPosition)
        .Method("AddPendant", &A::AddPendant);
    using F = LoadingFlash;
    // Plain fields: a script's write lands in the member without any setter running.
    engine::LuaClass<F>(state, "LoadingFlash")
        .Inherits<engine::Behaviour>()
        .Field("timeInterval", &F::timeInterval)
        .Field("moveSpeed", &F::moveSpeed)
        .Field("deltaX", &F::deltaX);
}

}  // namespace kez

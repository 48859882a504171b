#include "scripting/WorldMapBinding.h"

#include "platform/lua/Lua.h"
#include "platform/render/Camera.h"
#include "scripting/EngineValues.h"
#include "scripting/SpringManagerBinding.h"
#include "worldmap/CSWorldCamera.h"
#include "worldmap/LodManager.h"
#include "worldmap/LodScaleManager.h"
#include "worldmap/MapObjectTags.h"
#include "worldmap/WorldCameraImpl.h"

namespace kez {

namespace {

using engine::LuaClass;

void BindLevelOfDetail(engine::LuaState& state) {
    using W = WorldCameraImpl;
    LuaClass<W>(state, "WorldCameraImpl")
        .Constructors<W()>()
        .Static("GetInstance", [] { return W::GetInstance(); })
        .Method("init", &W::init)
        .Static("GetPreviousLodDistance", &W::GetPreviousLodDistance)
        .Static("GetCameraDist", &W::GetCameraDist)
        .Static("GetLodDistance", &W::GetLodDistance)
        .Static("GetCameraFov", &W::GetCameraFov)
        .Static("SetCameraViewDist", &W::SetCameraViewDist)
        .Method("GetCSWorldCamera", &W::GetCSWorldCamera)
        .Method("GetCamera", &W::GetCamera)
        .Method("getCurrentCameraDist", &W::getCurrentCameraDist)
        .Method("getCurrentCameraDxf", &W::getCurrentCameraDxf)
        .Method("getCurrentCameraFov", &W::getCurrentCameraFov)
        .StaticField("previous_lod_Distance", &W::previous_lod_Distance);

    // Passed around by the scripts only.
    LuaClass<EventDispatcher>(state, "EventDispatcher");
    using M = LodManager;
    LuaClass<M>(state, "LodManager")
        .Constructors<M()>()
        .Static("GetInstance", [] { return M::GetInstance(); })
        .Method("UpdateLod", &M::UpdateLod)
        .Method("Clear", &M::Clear)
        .Field("eventDispatcher", &M::eventDispatcher);

    using B = LodBase;
    LuaClass<B>(state, "LodBase")
        .Inherits<engine::Behaviour>()
        .Method("IsLodChanged", &B::IsLodChanged)
        .Method("GetCurrentLodLevel", &B::GetCurrentLodLevel)
        .Method("GetPreviousLodLevel", &B::GetPreviousLodLevel)
        .Method("DoRegister", &B::DoRegister)
        .Method("releaseRegister", &B::releaseRegister)
        .Method("UpdateLod", &B::UpdateLod)
        .Field("lod_array", &B::lod_array)
        .Field("updateDelegate", &B::updateDelegate);
    LuaClass<LodScaleManager>(state, "LodScaleManager").Inherits<B>();
}

void BindWorldCamera(engine::LuaState& state) {
    using C = CSWorldCamera;
    LuaClass<C>(state, "CSWorldCamera")
        .Inherits<engine::Behaviour>()
        .Method("GetViewCenter", &C::GetViewCenter)
        .Static("setRotationCoefficient", &C::setRotationCoefficient)
        .Static("UpdateLastRect", &C::UpdateLastRect)
        .Method("ShowCameraViewRect", &C::ShowCameraViewRect)
        .Static("CalcRayEnterPos", &C::CalcRayEnterPos)
        .Method("setWorldBounds", &C::setWorldBounds)
        .Static("SetSrpBatcher", &C::SetSrpBatcher)
        .StaticProperty("Instance", &C::Instance, &C::SetInstance)
        .StaticProperty("camera", &C::camera)
        .Field("dist", &C::dist)
        .Field("lookDir", &C::lookDir)
        .Field("updateDelegate", &C::updateDelegate)
        .Field("ZoomCurve", &C::ZoomCurve)
        .Field("topGridNum", &C::topGridNum)
        .Field("centerGridNum", &C::centerGridNum)
        .Field("bottomGridNum", &C::bottomGridNum)
        .Field("rect_points", &C::rect_points)
        .Property("ShowLayer", &C::ShowLayer, &C::SetShowLayer)
        .Property("HideLayer", &C::HideLayer, &C::SetHideLayer);
}

void BindMapObjectTags(engine::LuaState& state) {
    RegisterMapObjectTags();
    using H = MapClickHelper;
    LuaClass<H>(state, "MapClickHelper")
        .Inherits<engine::Behaviour>()
        .Field("type", &H::type)
        .Field("playerId", &H::playerId)
        .Field("backendId", &H::backendId)
        .Field("tableId", &H::tableId);
    LuaClass<AmbMapNearEnvTypeHelper>(state, "AmbMapNearEnvTypeHelper")
        .Inherits<engine::Behaviour>()
        .Field("envType", &AmbMapNearEnvTypeHelper::envType);
}

}  // namespace

void RegisterWorldMap(engine::LuaState& state) {
    if (state.FindClass(engine::lua_detail::TypeKey<engine::AnimationCurve>()) == nullptr) {
        RegisterAnimationCurve(state);
    }
    BindLevelOfDetail(state);
    BindWorldCamera(state);
    BindMapObjectTags(state);
}

}  // namespace kez

/*
 * Makes the cameras and scene objects that react to the level of detail available to scripts.
 * RegisterLodReactors first makes sure a Light class exists, then binds the cameras and after them
 * the reactors. Most of the classes derive from LodBase and offer UpdateLod, with their curves and
 * settings as fields a script can fill. Values that need a setter on the C++ side, or that are
 * handed out as copies, go through properties instead. The base classes are only named here, not
 * bound.
 */
#include "scripting/LodReactorsBinding.h"

#include "platform/lua/Lua.h"
#include "platform/render/Light.h"
#include "worldmap/BattleCamera.h"
#include "worldmap/CameraController.h"
#include "worldmap/LodBillboards.h"
#include "worldmap/LodCamera.h"
#include "worldmap/LodLightReactors.h"
#include "worldmap/LodPositionReactors.h"
#include "worldmap/LodScaleReactors.h"
#include "worldmap/LodSecondCamera.h"

namespace kez {

namespace {

using engine::LuaClass;

// Binds the two level-of-detail cameras, which derive from LodBase, and two camera behaviours that
// do not.
void BindCameras(engine::LuaState& state) {
    using C = LodCamera;
    // The static entries are called on the class and work without a camera object; the current
    // camera is reached through the static field Instance. The curves are instance fields, so they
    // belong to one camera, while mainCamera and the mapHighSpUi values are read-only.
    LuaClass<C>(state, "LodCamera")
        .Inherits<LodBase>()
        .Static("initLodArrayLength", &C::initLodArrayLength)
        .Static("setLodArrayFromLua", &C::setLodArrayFromLua)
        .Method("UpdateLod", &C::UpdateLod)
        .Method("IsLodChanged", &C::IsLodChanged)
        .Method("updateOnceShadowDistance", &C::updateOnceShadowDistance)
        .Static("ClearCurve", &C::ClearCurve)
        .Static("AddCurveKey", &C::AddCurveKey)
        .Method("UpdateMapPieceWidth", &C::UpdateMapPieceWidth)
        .Static("GetCameraCurveValue", &C::GetCameraCurveValue)
        .Static("GetCameraRotXByDxf", &C::GetCameraRotXByDxf)
        .Method("initMapHighUiSpParams", &C::initMapHighUiSpParams)
        .Field("mapPieceWidthCurve", &C::mapPieceWidthCurve)
        .Field("mapPiecePlaneWidthCurve", &C::mapPiecePlaneWidthCurve)
        .Field("cameraCurve", &C::cameraCurve)
        .Field("rotationCurve", &C::rotationCurve)
        .Field("nearPlaneCurve", &C::nearPlaneCurve)
        .Field("farPlaneCurve", &C::farPlaneCurve)
        .Field("currentLodDistance", &C::currentLodDistance)
        .StaticField("Instance", &C::Instance)
        .Field("updatePieceWidthDelegate", &C::updatePieceWidthDelegate)
        .Property("mainCamera", [](C& c) { return c.mainCamera(); })
        .Property("mapHighSpUiStartX", &C::mapHighSpUiStartX)
        .Property("mapHighSpUiStartY", &C::mapHighSpUiStartY)
        .Property("mapHighSpUiEndX", &C::mapHighSpUiEndX);

    using S = LodSecondCamera;
    // currentDxf is written through SetCurrentDxf and not as a field, so a script's write takes
    // the same path as one from C++ code using that setter. The curves, camera, light and
    // qualities are stored directly.
    LuaClass<S>(state, "LodSecondCamera")
        .Inherits<LodBase>()
        .Method("UpdateLod", &S::UpdateLod)
        .Method("updateShadowSetting", &S::updateShadowSetting)
        .Method("updateShadowDistance", &S::updateShadowDistance)
        .Method("IsLodChanged", &S::IsLodChanged)
        .Method("GetCurrentLodLevel", &S::GetCurrentLodLevel)
        .Method("GetPreviousLodLevel", &S::GetPreviousLodLevel)
        .Field("m_camera", &S::m_camera)
        .Field("m_light", &S::m_light)
        .Field("qualities", &S::qualities)
        .Field("nearPlaneCurve", &S::nearPlaneCurve)
        .Field("farPlaneCurve", &S::farPlaneCurve)
        .Property(
            "currentDxf", [](const S& s) { return s.currentDxf(); }, [](S& s, float v) { s.SetCurrentDxf(v); });

    // Derives from Behaviour and not LodBase, so it has no UpdateLod in this binding; SetDxfLevel
    // is its only method here.
    LuaClass<CameraController>(state, "CameraController")
        .Inherits<engine::Behaviour>()
        .Method("SetDxfLevel", &CameraController::SetDxfLevel);

    using B = BattleCamera;
    // Exposes operations and no fields, so a script can change this camera only through its
    // methods.
    LuaClass<B>(state, "BattleCamera")
        .Inherits<engine::Behaviour>()
        .Method("InitCamera", &B::InitCamera)
        .Method("DoMove", &B::DoMove)
        .Method("DoScale", &B::DoScale)
        .Method("DoShake", &B::DoShake)
        .Method("GetCamera", &B::GetCamera)
        .Method("GetViewCenter", &B::GetViewCenter);
}

// The reactors share the UpdateLod entry but no common binding code, so a new reactor needs its
// own block here.
void BindReactors(engine::LuaState& state) {
    // The layer goes through SetShowLayer so that the C++ setter sees the change, whereas
    // m_is_change_layer is written straight into the object.
    LuaClass<LodAutoScale>(state, "LodAutoScale")
        .Inherits<LodBase>()
        .Method("UpdateLod", &LodAutoScale::UpdateLod)
        .Field("mScaleCurve", &LodAutoScale::mScaleCurve)
        .Field("m_is_change_layer", &LodAutoScale::m_is_change_layer)
        .Property(
            "showLayer", [](const LodAutoScale& s) { return s.showLayer(); },
            [](LodAutoScale& s, int layer) { s.SetShowLayer(layer); });
    // ResetInitLocalPosS is static: scripts call it on the class and not on one object.
    LuaClass<LodAutoShift>(state, "LodAutoShift")
        .Inherits<LodBase>()
        .Method("UpdateLod", &LodAutoShift::UpdateLod)
        .Static("ResetInitLocalPosS", &LodAutoShift::ResetInitLocalPosS)
        .Field("mShiftCurve", &LodAutoShift::mShiftCurve);
    // Here angle is a direct field, unlike in the two map UI classes below, which use a getter and
    // a setter.
    LuaClass<LodFacetsTweak>(state, "LodFacetsTweak")
        .Inherits<LodBase>()
        .Method("TweakRot", &LodFacetsTweak::TweakRot)
        .Method("UpdateLod", &LodFacetsTweak::UpdateLod)
        .Field("angle", &LodFacetsTweak::angle);
    // Has the same qualities field and updateShadowSetting entry as LodSecondCamera, but bound
    // separately, so a change to one binding does not reach the other.
    LuaClass<LodMainLight>(state, "LodMainLight")
        .Inherits<LodBase>()
        .Method("UpdateLod", &LodMainLight::UpdateLod)
        .Method("updateShadowSetting", &LodMainLight::updateShadowSetting)
        .Field("qualities", &LodMainLight::qualities);
    using H = LodMapHighUISp;
    // The getter returns a copy of angle. Changing one component of the value read leaves the
    // object as it was; the script has to assign the whole vector back.
    LuaClass<H>(state, "LodMapHighUISp")
        .Inherits<LodBase>()
        .Method("TweakRot", &H::TweakRot)
        .Method("UpdateLod", &H::UpdateLod)
        .Field("ratio", &H::ratio)
        .Field("ifEnableTweak", &H::ifEnableTweak)
        .Property(
            "angle", [](const H& h) { return h.angle; }, [](H& h, engine::Vector3 a) { h.angle = a; });
    // The angle works by copy here too: read it, change it, then assign it.
    LuaClass<LodMapUI>(state, "LodMapUI")
        .Inherits<LodBase>()
        .Method("TweakRot", &LodMapUI::TweakRot)
        .Method("UpdateLod", &LodMapUI::UpdateLod)
        .Property(
            "angle", [](const LodMapUI& m) { return m.angle; }, [](LodMapUI& m, engine::Vector3 a) { m.angle = a; });
    // rate is stored without a check in this binding, and UpdateLod is bound beside it for scripts
    // to call.
    LuaClass<LodModel>(state, "LodModel")
        .Inherits<LodBase>()
        .Method("UpdateLod", &LodModel::UpdateLod)
        .Field("rate", &LodModel::rate);
}

}  // namespace

void RegisterLodReactors(engine::LuaState& state) {
    // The lookup goes by C++ type, so a Light class bound earlier under that type is kept and not
    // bound a second time. Otherwise a bare one is made, with only what Behaviour gives it. This
    // has to come before BindCameras, where LodSecondCamera exposes its light.
    if (state.FindClass(engine::lua_detail::TypeKey<engine::Light>()) == nullptr)
        LuaClass<engine::Light>(state, "Light").Inherits<engine::Behaviour>();
    BindCameras(state);
    BindReactors(state);
}

}  // namespace kez

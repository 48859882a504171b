/*
 * Exposes the lighting manager, its handler, the night objects and several scene components to
 * Lua. Scene component types and the animation curve are registered first, then each class with
 * its base. Plain fields are read and written directly, whereas properties with a setter run C++
 * code on assignment. Failures from the lighting update come back as Lua errors.
 */
#include "scripting/SceneLightingBinding.h"

#include <string>

#include "platform/lua/Lua.h"
#include "platform/render/Light.h"
#include "rendering/SceneComponentTypes.h"
#include "rendering/lighting/LightingHandler.h"
#include "rendering/lighting/LightingManager.h"
#include "rendering/lighting/NightObject.h"
#include "rendering/lighting/NightParticle.h"
#include "rendering/scene/CloudPlane.h"
#include "rendering/scene/HeroSceneRenderingSetting.h"
#include "rendering/scene/LightBeamConfigurator.h"
#include "rendering/scene/TimelineCameraSetter.h"
#include "scripting/EngineValues.h"
#include "scripting/SpringManagerBinding.h"

namespace kez {

void RegisterSceneLighting(engine::LuaState& state) {
    using engine::LuaClass;
    RegisterSceneComponentTypes();
    RegisterAnimationCurve(state);
    // Light gets no members of its own here, just those of Behaviour; scripts use it as a handle,
    // for example to fill directionLight. RegisterShadowSettings binds the same class in the same
    // way, so keep the two alike.
    LuaClass<engine::Light>(state, "Light").Inherits<engine::Behaviour>();

    LuaClass<NightObject>(state, "NightObject").Inherits<engine::Behaviour>();
    // NightParticle names NightObject as its base, which is bound just before it.
    LuaClass<NightParticle>(state, "NightParticle").Inherits<NightObject>();

    using H = LightingHandler;
    LuaClass<H>(state, "LightingHandler")
        .Inherits<engine::Behaviour>()
        .Method("setEnvironment", &H::setEnvironment)
        .Method("setFog", &H::setFog)
        .Field("directionLight", &H::directionLight)
        .Field("isUpdatingLight", &H::isUpdatingLight)
        .Field("updateTimer", &H::updateTimer)
        .Field("updateTime", &H::updateTime)
        .Field("originalDirectionColor", &H::originalDirectionColor)
        .Field("originalDirectionIntensity", &H::originalDirectionIntensity)
        .Field("newDirectionColor", &H::newDirectionColor)
        .Field("newDirectionIntensity", &H::newDirectionIntensity)
        .Field("lightDirectionColor", &H::lightDirectionColor)
        .Field("lightDirectionIntensity", &H::lightDirectionIntensity);

    using M = LightingManager;
    // GetInstance returns the address of the shared manager, so scripts change the object that C++
    // code gets from the same call; constructing one from Lua makes a separate manager. Assigning
    // isNight calls SetIsNightFlag, not SetIsNight, so the two are not interchangeable.
    LuaClass<M>(state, "LightingManager")
        .Constructors<M()>()
        .Static("GetInstance", [] { return &M::GetInstance(); })
        .Method("UpdateLighting",
                [](M& m, engine::Color originalColor, float originalIntensity, engine::Color newColor,
                   float newIntensity, float updateTime, float passedTime) {
                    std::string error;
                    // The manager reports failure by returning false and filling error. The
                    // binding turns that into a raised LuaError, so a script gets no result value
                    // to test and needs pcall to carry on after a failure.
                    if (!m.UpdateLighting(originalColor, originalIntensity, newColor, newIntensity, updateTime,
                                          passedTime, &error))
                        throw engine::LuaError(error);
                })
        .Method("RegisterNightObject", [](M& m, NightObject* obj) { m.RegisterNightObject(obj); })
        .Method("SetIsNight", &M::SetIsNight)
        .Property("lightingHandler", &M::lightingHandler, &M::SetLightingHandler)
        .Property("isNight", &M::isNight, &M::SetIsNightFlag);

    using S = HeroSceneRenderingSetting;
    // The getter returns the colour by value. Changing a component of the colour read in a script
    // leaves the setting alone; the whole colour has to be assigned back.
    LuaClass<S>(state, "HeroSceneRenderingSetting")
        .Inherits<engine::Behaviour>()
        .Method("SaveOriginSetting", &S::SaveOriginSetting)
        .Method("resetToOriginSetting", &S::resetToOriginSetting)
        .Property(
            "originAmbientLight", [](const S& s) { return s.originAmbientLight; },
            [](S& s, engine::Color c) { s.originAmbientLight = c; });

    using B = LightBeamConfigurator;
    // MainColor goes through SetMainColor on each assignment, unlike a bound field, which would
    // just store the value.
    LuaClass<B>(state, "LightBeamConfigurator")
        .Inherits<engine::Behaviour>()
        .Property("MainColor", &B::MainColor, &B::SetMainColor);

    using C = CloudPlane;
    // Scripts may tune the curve and the duration, but the other four values can only be read.
    LuaClass<C>(state, "CloudPlane")
        .Inherits<engine::Behaviour>()
        .Method("setupAnimation", &C::setupAnimation)
        .Field("alphaCurve", &C::alphaCurve)
        .Field("animationTime", &C::animationTime)
        .ReadOnlyField("BaseColorPpid", &C::BaseColorPpid)
        .ReadOnlyField("Row", &C::Row)
        .ReadOnlyField("Col", &C::Col)
        .ReadOnlyField("BaseMap", &C::BaseMap);

    using T = TimelineCameraSetter;
    LuaClass<T>(state, "TimelineCameraSetter")
        .Inherits<engine::Behaviour>()
        .Method("bindCamera", &T::bindCamera)
        .Field("sceneCamera", &T::sceneCamera);
}

}  // namespace kez

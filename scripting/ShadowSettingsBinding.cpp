/*
 * Lets scripts adjust shadow distance and character shadow quality. Light is bound first because
 * the configurator exposes one as shadowLight. Methods go through lambdas that fix the argument
 * list and return nothing, while fields give direct access to the components' members.
 */
#include "scripting/ShadowSettingsBinding.h"

#include "platform/lua/Lua.h"
#include "platform/render/Light.h"
#include "platform/scene/Behaviour.h"
#include "rendering/shadows/CharaShadowConfigurator.h"
#include "rendering/shadows/ShadowDistanceModify.h"

namespace kez {

void RegisterShadowSettings(engine::LuaState& state) {
    // The scripts only hand lights on to the configurator.
    engine::LuaClass<engine::Light>(state, "Light").Inherits<engine::Behaviour>();
    using M = ShadowDistanceModify;
    // SetDistance runs the component's own code, but assigning m_shadow_distance just stores the
    // number, so the two are not equivalent from a script.
    engine::LuaClass<M>(state, "ShadowDistanceModify")
        .Inherits<engine::Behaviour>()
        .Method("SetDistance", [](M& m, float value) { m.SetDistance(value); })
        .Field("m_shadow_distance", &M::m_shadow_distance)
        .Field("m_near_clipping_plane", &M::m_near_clipping_plane)
        .Field("m_far_clipping_plane", &M::m_far_clipping_plane);
    using C = CharaShadowConfigurator;
    // The default and target values are separate fields. Writing one calls neither setHighQuality
    // nor setDefault.
    engine::LuaClass<C>(state, "CharaShadowConfigurator")
        .Inherits<engine::Behaviour>()
        .Method("setHighQuality", [](C& c) { c.setHighQuality(); })
        .Method("setDefault", [](C& c) { c.setDefault(); })
        .Field("shadowLight", &C::shadowLight)
        .Field("defaultNearClipPlane", &C::defaultNearClipPlane)
        .Field("defaultShadowDistance", &C::defaultShadowDistance)
        .Field("defaultDepthBias", &C::defaultDepthBias)
        .Field("defaultNormalBias", &C::defaultNormalBias)
        .Field("targetClipPlane", &C::targetClipPlane)
        .Field("targetDepthBias", &C::targetDepthBias)
        .Field("targetNormalBias", &C::targetNormalBias)
        .Field("targetShadowDistance", &C::targetShadowDistance)
        .Field("charaCamera", &C::charaCamera);
}

}  // namespace kez

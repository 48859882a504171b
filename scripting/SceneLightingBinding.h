#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds scene lighting and the scene configurators the scripts drive:
// LightingManager (New, GetInstance, UpdateLighting, RegisterNightObject,
// SetIsNight, lightingHandler, isNight), LightingHandler (setEnvironment,
// setFog and its fields), NightObject and NightParticle,
// HeroSceneRenderingSetting, LightBeamConfigurator, CloudPlane and
// TimelineCameraSetter; and makes every scene component type known by name.
// The engine classes must be bound first.
void RegisterSceneLighting(engine::LuaState& state);

}  // namespace kez

#pragma once

#include "characters/skinning/VosselPlayer.h"
#include "platform/lua/LuaRef.h"

namespace engine {
class LuaState;
}

namespace kez {

// Binds GPU skinning for the scripts: VosselPlayer (constructible),
// VosselPlayerMono (a behaviour), VosselPlayerResources,
// VosselPlayerMonoManager, VosselMaterial, VosselClip with VosselFrame and
// VosselAnimEvent, VosselAnimation (an asset), VosselPlayerJoint, the
// enumerations VosselWrapMode, VOsselCullingMode, MaterialState and
// AppearanceState, and the property block the resource sets write into.
// Script functions become the delegates: DissolveDelegate (the dissolve
// callback), OnClipFinish (`finishEvent`, with the player and the clip
// name) and OnAnimEvent (`onAnimEvent`, with the player and the event id;
// setting it replaces the listeners, nil clears them). The engine classes
// must be bound first.
void RegisterVossel(engine::LuaState& state);

// A dissolve callback made from a script function (null for nil); an error
// the function raises is logged as a warning.
DissolveDelegate ScriptDissolveDelegate(engine::LuaFunction fn);

}  // namespace kez

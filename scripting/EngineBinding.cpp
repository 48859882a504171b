/*
 * Runs the engine's registration steps in dependency order: objects precede assets, because the
 * asset bindings inherit and extend the Object class.
 */
#include "scripting/EngineBinding.h"

#include "scripting/EngineAssetBinding.h"
#include "scripting/EngineObjectBinding.h"
#include "scripting/EngineServicesBinding.h"
#include "scripting/EngineValues.h"

namespace kez {

void RegisterEngineClasses(engine::LuaState& state) {
    RegisterEngineValues(state);
    RegisterEngineObjects(state);
    RegisterEngineServices(state);
    RegisterEngineAssets(state);
}

}  // namespace kez

#pragma once

#include <string_view>

#include "platform/lua/LuaRef.h"
#include "platform/scene/Behaviour.h"

namespace engine {
class LuaState;
}

namespace kez {

// Fires the scripts' beats: "UpdateBeat" in the frame update (frame time,
// unscaled frame time), "LateUpdateBeat" late in the frame and
// "FixedUpdateBeat" at each fixed step (fixed time step). A failing beat is
// reported once per call and the looper stays bound.
class LuaLooper : public engine::Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(LuaLooper)
    ~LuaLooper() override;

    engine::LuaTable UpdateEvent;
    engine::LuaTable LateUpdateEvent;
    engine::LuaTable FixedUpdateEvent;

    // Binds the looper to a state. A missing beat table is reported ("Lua
    // table {0} not exists"), the component removes itself and false comes
    // back.
    bool Run(engine::LuaState* state);
    // Disposes the beat handles and unbinds the state; the component stays.
    void Destroy();

    engine::LuaState* luaState() const { return _luaState; }

protected:
    void Update() override;
    void LateUpdate() override;
    void FixedUpdate() override;
    void OnDestroy() override;

private:
    engine::LuaTable GetEvent(std::string_view name, bool& ok);
    // Pops what the beat left and reports a failure.
    void OnBeatResult(int status);

    engine::LuaState* _luaState = nullptr;
};

}  // namespace kez

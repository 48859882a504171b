/*
 * Drives the script side's beats from the engine's frame callbacks. Run fetches three event tables
 * from the script state, and Update, LateUpdate and FixedUpdate each call their own one, then pass
 * the status to OnBeatResult, which clears the stack and reports errors. The state pointer is the
 * switch for all of this: once Destroy has set it to null, the frame callbacks return at once.
 */
#include "core/LuaLooper.h"

#include "core/Format.h"
#include "core/KEZReporter.h"
#include "platform/loop/Time.h"
#include "platform/lua/Lua.h"

namespace kez {

LuaLooper::~LuaLooper() = default;

engine::LuaTable LuaLooper::GetEvent(std::string_view name, bool& ok) {
    engine::LuaTable table = _luaState->GetTable(name);
    if (!table) {
        KEZReporter::ERROR(
            ScriptException{FormatText("Lua table {0} not exists", std::string(name)), _luaState->Traceback()});
        ok = false;
    }
    return table;
}

bool LuaLooper::Run(engine::LuaState* state) {
    _luaState = state;
    if (state == nullptr || state->IsDisposed()) {
        _luaState = nullptr;
        return false;
    }
    bool ok = true;
    UpdateEvent = GetEvent("UpdateBeat", ok);
    // Each lookup runs only if the one before it succeeded, so just the first missing table is
    // reported.
    if (ok) LateUpdateEvent = GetEvent("LateUpdateBeat", ok);
    if (ok) FixedUpdateEvent = GetEvent("FixedUpdateBeat", ok);
    if (!ok) {
        Destroy();
        engine::Object::Destroy(this);
    }
    return ok;
}

void LuaLooper::Destroy() {
    // Makes a second call harmless, as when Run has failed and OnDestroy follows later.
    if (_luaState == nullptr) return;
    UpdateEvent.Dispose();
    LateUpdateEvent.Dispose();
    FixedUpdateEvent.Dispose();
    _luaState = nullptr;
}

void LuaLooper::OnBeatResult(int status) {
    lua_State* L = _luaState->L();
    if (status != 0) {
        size_t n = 0;
        const char* text = lua_tolstring(L, -1, &n);
        // Copied before the pop, since Lua may free the string once it is off the stack.
        std::string message = text != nullptr ? std::string(text, n) : std::string("(error object is not a string)");
        lua_pop(L, 2);
        KEZReporter::ERROR(ScriptException{std::move(message), _luaState->LastTraceback()});
    } else {
        lua_pop(L, 1);
    }
}

void LuaLooper::Update() {
    if (_luaState == nullptr || _luaState->IsDisposed()) return;
    OnBeatResult(_luaState->CallBeat(UpdateEvent, engine::Time::deltaTime(), engine::Time::unscaledDeltaTime()));
    // A handler may have restarted the host; the state is then another one.
    if (_luaState != nullptr && !_luaState->IsDisposed()) _luaState->Collect();
}

void LuaLooper::LateUpdate() {
    if (_luaState == nullptr || _luaState->IsDisposed()) return;
    OnBeatResult(_luaState->CallBeat(LateUpdateEvent));
}

void LuaLooper::FixedUpdate() {
    if (_luaState == nullptr || _luaState->IsDisposed()) return;
    OnBeatResult(_luaState->CallBeat(FixedUpdateEvent, engine::Time::fixedDeltaTime()));
}

void LuaLooper::OnDestroy() { Destroy(); }

}  // namespace kez

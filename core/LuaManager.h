#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/LuaLooper.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"

namespace engine {
class LuaState;
}

namespace kez {

// The script host on the application root: owns the one Lua state of the
// client and keeps it tidy (a full collection every 600 s of game time and a
// one-slot-per-frame sweep of the object pool).
class LuaManager : public engine::Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(LuaManager)
    LuaManager();
    ~LuaManager() override;

    static LuaManager* Instance() { return _instance.get(); }

    // Registers the class bindings of the higher layers on a new state (core
    // cannot include them); the registration step runs every binder in order.
    using Binder = std::function<void(engine::LuaState&)>;
    static void AddBinder(std::string name, Binder binder);
    static void RemoveBinder(const std::string& name);
    // Runs before a state is disposed (e.g. connections whose threads call
    // into the state are closed first).
    static void AddStateDisposeHook(std::string name, std::function<void()> hook);
    static void RemoveStateDisposeHook(const std::string& name);

    // Disposes any live state and starts a new one.
    void StartInit();
    // ClearLua: disposes the state without calling any script function.
    void Reset() { ClearLua(); }
    // Writes the package reader's script status to the engine log.
    void Run();

    // One full collection between two log lines, when a state exists.
    void LuaGC();
    // LuaGC, then the collection clock restarts now.
    void ForceGCCollect();
    // The periodic collection check; the first check only starts the clock.
    void CheckGCCollect();
    // The one-slot object-pool check: drops the slot when it holds a destroyed
    // engine object.
    void AutoGC();
    // The full pool sweep, from the highest slot down to slot 1.
    void CheckAllObject();
    // Drops the binding layer's cached delegates that are no longer alive.
    void RefreshDelegateMap();

    engine::LuaState* GetLuaState() const { return _luaState.get(); }
    LuaLooper* GetLuaLooper() const { return _luaLooper.get(); }

    float lastGCTime() const { return _lastGCTime; }
    int poolCursor() const { return _cur; }

    // ---- the host's additions to the state ---------------------------------
    // The build globals, the default error handlers, then the base scripts.
    static void StartState(engine::LuaState& state);
    // "dir" + "/" (when missing) + "?.lua" as a search template of the lookup.
    static void AddSearchPath(engine::LuaState& state, std::string_view dir);
    // debug.traceback() in protected mode; the stack is left as found.
    static std::string GetCrashStackTrace(engine::LuaState& state);

    // The build globals in the order they are set.
    struct BuildGlobal {
        const char* name;
        bool value;
    };
    static const std::vector<BuildGlobal>& BuildGlobals();

protected:
    void Awake() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;

private:
    void ClearLua();
    void DisposeState();
    // Quit and destruction: "OnApplicationQuit", the beats, the state.
    void Destruction();
    void OpenLibs();
    void Bind();

    static inline engine::Ref<LuaManager> _instance;
    std::unique_ptr<engine::LuaState> _luaState;
    engine::Ref<LuaLooper> _luaLooper;
    float _GCIntervalTime = 600.0f;
    float _lastGCTime = -1.0f;
    int _cur = -1;
};

}  // namespace kez

#pragma once

#include <memory>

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

    engine::LuaState* GetLuaState() const { return _luaState.get(); }

    float lastGCTime() const { return _lastGCTime; }
    int poolCursor() const { return _cur; }

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    void ClearLua();

    static inline engine::Ref<LuaManager> _instance;
    std::unique_ptr<engine::LuaState> _luaState;
    float _GCIntervalTime = 600.0f;
    float _lastGCTime = -1.0f;
    int _cur = -1;
};

}  // namespace kez

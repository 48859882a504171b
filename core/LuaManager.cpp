#include "core/LuaManager.h"

#include "core/AppManagers.h"
#include "core/FileUtils.h"
#include "platform/log/Debug.h"
#include "platform/loop/Time.h"
#include "platform/lua/LuaState.h"

namespace kez {

LuaManager::LuaManager() = default;

LuaManager::~LuaManager() { AppManagers::Unregister(AppRole::LuaManager, this); }

void LuaManager::Awake() {
    _instance = engine::Ref<LuaManager>(this);
    engine::Ref<LuaManager> self(this);
    AppManagers::Register(AppRole::LuaManager, this,
                          {[self] {
                               if (self) self->Reset();
                           },
                           [self] {
                               if (self) self->Run();
                           }});
}

void LuaManager::OnDestroy() {
    AppManagers::Unregister(AppRole::LuaManager, this);
    // The scripts' quit call and the looper's disposal come with the state
    // start; here the state only goes.
    ClearLua();
}

void LuaManager::ClearLua() {
    // The beat looper's disposal comes first once the looper exists.
    if (_luaState) {
        _luaState->Dispose();
        _luaState.reset();
    }
}

void LuaManager::StartInit() {
    ClearLua();
    // The state creation, native libraries, bindings, search paths, globals,
    // base scripts, looper and the call of "main" are the Lua host's start,
    // added here as it is built.
}

void LuaManager::Run() {
    static constexpr const char* kBanner =
        "=============================== LUA STATUS ===============================";
    engine::Debug::Log(kBanner);
    engine::Debug::Log(FileUtils::GetLuaStatus());
    engine::Debug::Log(kBanner);
}

void LuaManager::LuaGC() {
    if (!_luaState || _luaState->IsDisposed()) return;
    engine::Debug::Log("=========================LuaGC Start=========================");
    lua_gc(_luaState->L(), LUA_GCCOLLECT, 0);
    engine::Debug::Log("=========================LuaGC Finish=========================");
}

void LuaManager::ForceGCCollect() {
    LuaGC();
    _lastGCTime = engine::Time::time();
}

void LuaManager::CheckGCCollect() {
    const float now = engine::Time::time();
    if (_lastGCTime == -1.0f || now - _lastGCTime >= _GCIntervalTime) {
        LuaGC();
        _lastGCTime = now;
    }
}

void LuaManager::AutoGC() {
    if (!_luaState || _luaState->IsDisposed()) return;
    engine::ObjectTranslator& translator = _luaState->Translator();
    ++_cur;
    if (_cur >= translator.Count()) _cur = 0;
    if (translator.IsDestroyed(_cur)) translator.Remove(_cur);
}

void LuaManager::CheckAllObject() {
    if (!_luaState || _luaState->IsDisposed()) return;
    engine::ObjectTranslator& translator = _luaState->Translator();
    for (int slot = translator.Count() - 1; slot >= 1; --slot) {
        if (translator.IsDestroyed(slot)) translator.Remove(slot);
    }
}

}  // namespace kez

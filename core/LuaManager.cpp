/*
 * Creates, runs and tears down the client's Lua state. StartInit drops the old state, makes a new
 * one, opens the native modules, runs the binders, sets the search paths and globals, attaches a
 * looper and then runs "main"; each stage relies on what the earlier ones put into the state.
 * Binders and dispose hooks sit in process-wide lists, so they outlast a state and apply to the
 * next one too. Quit, destruction and restart all end in DisposeState, which does nothing the
 * second time. The collection and pool methods touch Lua only while an undisposed state exists.
 */
#include "core/LuaManager.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/FileUtils.h"
#include "core/KEZLog.h"
#include "core/KEZReporter.h"
#include "core/LuaFileUtils.h"
#include "platform/log/Debug.h"
#include "platform/loop/Time.h"
#include "platform/lua/Lua.h"
#include "platform/lua/LuaNative.h"
#include "platform/lua/LuaWait.h"
#include "platform/lua/modules/Modules.h"
#include "platform/scene/GameObject.h"
#include "ui/toolkit/ToolkitHooks.h"

namespace kez {

namespace {

template <class F>
struct Named {
    std::string name;
    F fn;
};

// A function-local static is built on first use, so code in other units can register during static
// initialisation without depending on its order.
std::vector<Named<LuaManager::Binder>>& Binders() {
    static std::vector<Named<LuaManager::Binder>> binders;
    return binders;
}

std::vector<Named<std::function<void()>>>& DisposeHooks() {
    static std::vector<Named<std::function<void()>>> hooks;
    return hooks;
}

// A known name keeps its place and only its function changes: with a, b in the list, putting a
// again still runs a first. A new name goes to the end.
template <class F>
void Put(std::vector<Named<F>>& list, std::string name, F fn) {
    for (auto& item : list) {
        if (item.name == name) {
            item.fn = std::move(fn);
            return;
        }
    }
    list.push_back({std::move(name), std::move(fn)});
}

template <class F>
void Drop(std::vector<Named<F>>& list, const std::string& name) {
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& item) { return item.name == name; }),
               list.end());
}

// The text form of a handler argument, as tostring() gives it.
std::string ToText(lua_State* L, int idx) {
    // idx must be an absolute index. The push of tostring moves the top, so -1 would name that
    // function instead of the argument.
    lua_getglobal(L, "tostring");
    lua_pushvalue(L, idx);
    std::string out;
    // Success leaves the text on the stack and failure leaves the error value, so the single pop
    // below balances both. A failing __tostring therefore costs only the text, and the type name
    // stands in for it.
    if (engine::LuaState::BoundedPCall(L, 1, 1, 0) == 0) {
        size_t n = 0;
        const char* s = lua_tolstring(L, -1, &n);
        // Null means that tostring returned neither a string nor a number. The length is passed on
        // so that text with embedded zero bytes is not cut short.
        out = s != nullptr ? std::string(s, n) : std::string(lua_typename(L, lua_type(L, idx)));
    } else {
        out = lua_typename(L, lua_type(L, idx));
    }
    lua_pop(L, 1);
    return out;
}

// "__G__TRACKBACK_ERROR__"(prefix, message, stackTrace): one error line.
int DefaultErrorHandler(lua_State* L) {
    std::string text = ToText(L, 1) + ToText(L, 2) + "\n" + ToText(L, 3) + "\n";
    LogFrontEnd::Error(text);
    return 0;
}

// "__G__TRACKBACK_CRASH__"(path, stackTrace).
int DefaultCrashHandler(lua_State* L) {
    std::string text = "CRASH: " + ToText(L, 1) + "\n" + ToText(L, 2) + "\n";
    LogFrontEnd::Error(text);
    return 0;
}

// The scripts' logger: Debugger.Log / LogWarning / LogError(text) through the
// logging front end.
int ScriptLog(lua_State* L) {
    // luaL_error does not return. The check stands before the first std::string is built, so that
    // a long jump out of here skips no destructor.
    if (engine::LuaState::HostNestingFull()) return luaL_error(L, "%s", engine::LuaState::kHostNestingError);
    // The level comes from the closure's upvalue, set in BindDebugger: 0 is info, 1 is warning and
    // anything else is an error.
    const int level = static_cast<int>(lua_tointeger(L, lua_upvalueindex(1)));
    std::string text;
    // The count is taken once, before ToText starts using the stack. Log("a", 2) gives "a" and "2"
    // with a tab between them.
    const int n = lua_gettop(L);
    for (int i = 1; i <= n; ++i) {
        if (i > 1) text += "\t";
        text += ToText(L, i);
    }
    if (level == 0) LogFrontEnd::Info(text);
    else if (level == 1) LogFrontEnd::Warning(text);
    else LogFrontEnd::Error(text);
    return 0;
}

// One C function serves all three names, each closure carrying its own level. Each setfield pops
// its closure, so the table is back on top for the next round, and setglobal pops the table at the
// end.
void BindDebugger(engine::LuaState& state) {
    lua_State* L = state.L();
    lua_newtable(L);
    const char* names[] = {"Log", "LogWarning", "LogError"};
    for (int level = 0; level < 3; ++level) {
        lua_pushinteger(L, level);
        lua_pushcclosure(L, &ScriptLog, 1);
        lua_setfield(L, -2, names[level]);
    }
    lua_setglobal(L, "Debugger");
}

void BindHost(engine::LuaState& state) {
    engine::LuaClass<LuaManager>(state, "LuaManager")
        .Method("LuaGC", &LuaManager::LuaGC)
        .Method("RefreshDelegateMap", &LuaManager::RefreshDelegateMap)
        .Method("CheckGCCollect", &LuaManager::CheckGCCollect)
        .Method("ForceGCCollect", &LuaManager::ForceGCCollect)
        .Method("AutoGC", &LuaManager::AutoGC)
        .Method("CheckAllObject", &LuaManager::CheckAllObject)
        // The same host always gives the same script object, so == compares identity.
        .StaticProperty("Instance", [] { return LuaManager::Instance(); })
        .ToString([](const LuaManager& m) { return m.name() + " (LuaManager)"; });
}

}  // namespace

const std::vector<LuaManager::BuildGlobal>& LuaManager::BuildGlobals() {
    static const std::vector<BuildGlobal> globals = {
        {"ENGINE_EDITOR", false},     {"ENGINE_EDITOR_WIN", false}, {"ENGINE_EDITOR_OSX", false},
        {"ENGINE_STANDALONE", false}, {"ENGINE_IOS", false},        {"ENGINE_ANDROID", true},
        {"KEZ_DEBUG", false},         {"KEZ_BUNDLE", false},        {"IS_CLIENT", true},
        {"KEZ_TEST", false},          {"KEZ_UWA", false},           {"KEZ_TESTLANG", false},
    };
    return globals;
}

// Binders are read only while a state starts, so one added later takes effect at the next
// StartInit, not on the running state.
void LuaManager::AddBinder(std::string name, Binder binder) { Put(Binders(), std::move(name), std::move(binder)); }
void LuaManager::RemoveBinder(const std::string& name) { Drop(Binders(), name); }
void LuaManager::AddStateDisposeHook(std::string name, std::function<void()> hook) {
    Put(DisposeHooks(), std::move(name), std::move(hook));
}
void LuaManager::RemoveStateDisposeHook(const std::string& name) { Drop(DisposeHooks(), name); }

LuaManager::LuaManager() = default;

// Covers a host that goes away without OnDestroy; after a normal destruction the state is already
// null and DisposeState returns at once. The instance is cleared only if it is still this host,
// since a later one may have taken its place.
LuaManager::~LuaManager() {
    ToolkitHooks::Get().ScriptStackTrace.Remove(this);
    if (_instance.get() == this) _instance = engine::Ref<LuaManager>();
    DisposeState();
}

// The host that woke last is the one Instance() returns. The stack hook captures this, so it has
// to be removed under the same key before the object dies, which OnDestroy and the destructor both
// do.
void LuaManager::Awake() {
    _instance = engine::Ref<LuaManager>(this);
    // The toolkit's diagnostics quote the script stack while a state exists.
    ToolkitHooks::Get().ScriptStackTrace.Install(this, [this]() -> std::optional<std::string> {
        if (!_luaState) return std::nullopt;
        return _luaState->Traceback();
    });
}

// The hook goes first, so diagnostics raised during the teardown do not ask for the traceback of a
// state that is being disposed.
void LuaManager::OnDestroy() {
    ToolkitHooks::Get().ScriptStackTrace.Remove(this);
    Destruction();
    // Whether or not a state existed, the record never outlives the host.
    if (_instance.get() == this) _instance = engine::Ref<LuaManager>();
}

void LuaManager::OnApplicationPause(bool paused) {
    if (!_luaState || _luaState->IsDisposed()) return;
    if (engine::LuaFunction fn = _luaState->GetFunction("OnApplicationPause", false)) fn.Invoke(paused);
}

void LuaManager::OnApplicationQuit() { Destruction(); }

// Quit is normally followed by destruction, so this can run twice. DisposeState leaves _luaState
// null, and the second call returns here without calling the scripts' "OnApplicationQuit" again.
void LuaManager::Destruction() {
    if (!_luaState) return;
    if (!_luaState->IsDisposed()) {
        if (engine::LuaFunction fn = _luaState->GetFunction("OnApplicationQuit", false)) fn.Invoke();
    }
    // The looper lets go of its beat handles while the state they belong to still exists; after
    // DisposeState they would refer to a state that is gone.
    if (LuaLooper* looper = _luaLooper.get()) looper->Destroy();
    _luaLooper = engine::Ref<LuaLooper>();
    DisposeState();
    if (_instance.get() == this) _instance = engine::Ref<LuaManager>();
}

// The hooks run while the state is still usable, in the order they were added. The file lookup is
// released last, because the state was given LuaFileUtils::Lookup and may call it until it is
// gone.
void LuaManager::DisposeState() {
    if (!_luaState) return;
    for (auto& hook : DisposeHooks()) {
        if (hook.fn) hook.fn();
    }
    _luaState->Dispose();
    _luaState.reset();
    LuaFileUtils::Release();
}

// Unlike Destruction, this keeps _instance, so the host stays reachable across a restart. The
// looper component also stays and StartInit can bind it again; one already marked for removal is
// left alone.
void LuaManager::ClearLua() {
    if (LuaLooper* looper = _luaLooper.get(); looper != nullptr && !looper->IsDestroyRequested()) looper->Destroy();
    _luaLooper = engine::Ref<LuaLooper>();
    DisposeState();
}

// The entries of the module table are picked by position, so it must hold at least four and keep
// their order. Reordering it would open different modules here without any compile error.
void LuaManager::OpenLibs() {
    engine::LuaState& state = *_luaState;
    const auto& modules = engine::ScriptModules();
    // pb, sproto.core, protobuf.c, lpeg, socket.core, lsqlite3. Each entry
    // point runs guarded: an error inside one is reported and the start goes on.
    state.OpenNativeModule(modules[0].open);
    state.OpenNativeModule(modules[1].open);
    state.OpenNativeModule(modules[2].open);
    state.OpenNativeModule(luaopen_lpeg);
    state.OpenNativeModule(luaopen_socket_core);
    state.OpenNativeModule(modules[3].open);
    state.OpenNativeModule(luaopen_cjson, "cjson");
    state.OpenNativeModule(luaopen_cjson_safe, "cjson.safe");
    if (LuaConst::openLuaSocket) {
        state.AddPreload("socket.core", luaopen_socket_core);
        state.AddPreload("mime.core", luaopen_mime_core);
    }
}

void LuaManager::Bind() {
    engine::LuaState& state = *_luaState;
    BindHost(state);
    BindDebugger(state);
    // A binder that throws a std::exception is reported by name and the rest still run, so one
    // broken binding does not stop the start. Empty binders are passed over.
    for (auto& binder : Binders()) {
        if (!binder.fn) continue;
        try {
            binder.fn(state);
        } catch (const std::exception& e) {
            KEZReporter::ERROR(ScriptException{"binding " + binder.name + " failed: " + e.what(), ""});
        }
    }
    // Delegates are made by the binding layer on demand; the waits run on this
    // component and end with it.
    state.SetWaitRunner(std::make_shared<engine::LuaBehaviourWaitRunner>(this));
    state.BeginModule("kez");
    state.EndModule();
}

void LuaManager::StartInit() {
    ClearLua();
    KEZReporter::InstallEngineForwarding();
    _luaState = std::make_unique<engine::LuaState>();
    engine::LuaState& state = *_luaState;
    // The reporter is set before any module or script runs, so errors from the earliest steps
    // reach KEZReporter as well.
    state.SetReporter([](const std::string& message, const std::string& traceback) {
        KEZReporter::ERROR(ScriptException{message, traceback});
    });
    state.SetFileLookup(&LuaFileUtils::Lookup);
    // DisposeState releases the lookup only when there was a state, so this call also covers the
    // first start. It has to come before AddSearchPath, or the paths added there would be lost.
    LuaFileUtils::Release();  // a fresh lookup per state

    OpenLibs();
    // Clears whatever the module entry points left on the stack, so binding starts from an empty
    // one.
    lua_settop(state.L(), 0);
    Bind();
    AddSearchPath(state, "src/");
    AddSearchPath(state, "src/base/");
    StartState(state);
    // The base scripts may have reset or restarted the host. The state behind the local reference
    // is then freed, so nothing below may touch it; the same test follows the run of "main".
    if (!_luaState || _luaState.get() != &state) return;  // a script restarted the host meanwhile

    // A looper left from the previous state is reused, unless its removal is already requested;
    // binding that one would lose the beats as soon as it goes.
    LuaLooper* looper = gameObject()->GetComponent<LuaLooper>();
    if (looper == nullptr || looper->IsDestroyRequested()) looper = gameObject()->AddComponent<LuaLooper>();
    _luaLooper = engine::Ref<LuaLooper>(looper);
    // A false result means that a beat table is missing and the looper is removing itself. The
    // reference is dropped and "main" is not run, while the state itself stays alive.
    if (!looper->Run(&state)) {
        _luaLooper = engine::Ref<LuaLooper>();
        return;
    }

    // The file runner: a missing "main" ends the start; one that fails to
    // compile or run is reported and the start goes on.
    std::optional<Bytes> mainFile = LuaFileUtils::Instance()->ReadFile("main");
    if (!mainFile) {
        KEZReporter::ERROR(ScriptException{
            "cannot open main: No such file or directory" + LuaFileUtils::Instance()->FindFileError("main"),
            GetCrashStackTrace(state)});
        return;
    }
    // The leading @ tells Lua that the chunk name is a file name, so messages read like "main:12:"
    // instead of quoting the source text.
    state.DoString(std::string_view(reinterpret_cast<const char*>(mainFile->data()), mainFile->size()), "@main");
    if (!_luaState || _luaState.get() != &state) return;
    if (engine::LuaFunction main = state.GetFunction("main")) {
        main.Invoke();
        main.Dispose();
    }
}

// The flags and default handlers are set before the base scripts run, so those scripts can read
// the flags and put their own handlers in place of the defaults.
void LuaManager::StartState(engine::LuaState& state) {
    LogFrontEnd::Info("LuaState start");
    lua_State* L = state.L();
    // A false flag is still set as a global, which lets scripts tell it from a name that was never
    // defined.
    for (const BuildGlobal& g : BuildGlobals()) {
        lua_pushboolean(L, g.value ? 1 : 0);
        lua_setglobal(L, g.name);
    }
    lua_pushcfunction(L, &DefaultErrorHandler);
    lua_setglobal(L, "__G__TRACKBACK_ERROR__");
    lua_pushcfunction(L, &DefaultCrashHandler);
    lua_setglobal(L, "__G__TRACKBACK_CRASH__");
    state.RunBaseScripts();
}

void LuaManager::AddSearchPath(engine::LuaState& state, std::string_view dir) {
    (void)state;  // the lookup is one per state
    // "src/base" and "src\base\" both become "src/base/?.lua". An empty directory gets no slash
    // and gives "?.lua".
    std::string path(dir);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!path.empty() && path.back() != '/') path += '/';
    path += "?.lua";
    LuaFileUtils::Instance()->AddSearchPath(std::move(path), false);
}

std::string LuaManager::GetCrashStackTrace(engine::LuaState& state) {
    lua_State* L = state.L();
    if (L == nullptr) return {};
    const int top = lua_gettop(L);
    std::string out;
    lua_getglobal(L, "debug");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "traceback");
        // The call takes the function and leaves one value, the traceback or an error; the error
        // is dropped and the result stays empty. The settop below removes that value and the debug
        // table together, so no path has to count its pops.
        if (lua_pcall(L, 0, 1, 0) == 0) {
            size_t n = 0;
            const char* s = lua_tolstring(L, -1, &n);
            if (s != nullptr) out.assign(s, n);
        }
    }
    lua_settop(L, top);
    return out;
}

void LuaManager::Run() {
    static constexpr const char* kBanner = "=============================== LUA STATUS ===============================";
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

// The clock restarts even when there was no live state to collect, which delays the next periodic
// check all the same.
void LuaManager::ForceGCCollect() {
    LuaGC();
    _lastGCTime = engine::Time::time();
}

void LuaManager::CheckGCCollect() {
    const float now = engine::Time::time();
    // The value -1 marks that no collection has been timed yet, so the first call collects at
    // once. After one at 12 s, the next comes at the first check from 612 s on.
    if (_lastGCTime == -1.0f || now - _lastGCTime >= _GCIntervalTime) {
        LuaGC();
        _lastGCTime = now;
    }
}

// The cursor starts at -1 and moves one slot per call: with three slots it visits 0, 1, 2 and then
// 0 again. The count is read anew each time because the pool grows and shrinks between calls.
void LuaManager::AutoGC() {
    if (!_luaState || _luaState->IsDisposed()) return;
    engine::ObjectTranslator& translator = _luaState->Translator();
    ++_cur;
    if (_cur >= translator.Count()) _cur = 0;
    if (translator.IsEngineObject(_cur) && translator.IsDestroyed(_cur)) translator.Remove(_cur);
}

void LuaManager::CheckAllObject() {
    if (!_luaState || _luaState->IsDisposed()) return;
    engine::ObjectTranslator& translator = _luaState->Translator();
    // Going downwards keeps the slots still to be visited below any that Remove has touched. Slot
    // 0 is left out here, although AutoGC's cursor does pass it.
    for (int slot = translator.Count() - 1; slot >= 1; --slot) {
        if (translator.IsEngineObject(slot) && translator.IsDestroyed(slot)) translator.Remove(slot);
    }
}

void LuaManager::RefreshDelegateMap() {
    if (_luaState && !_luaState->IsDisposed()) _luaState->RefreshDelegateMap();
}

}  // namespace kez

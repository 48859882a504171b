#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/loop/Seam.h"
#include "platform/lua/LuaCore.h"
#include "platform/lua/ObjectTranslator.h"

namespace engine {

class LuaFunction;
class LuaTable;
class LuaWaitRunner;

// A script file as the lookup hook returns it.
struct LuaScriptFile {
    std::string bytes;
    std::string chunkName;  // empty: "@" + the name asked for
};

// Module: a `require`; the name has its dots turned into "/" already.
// File: DoFile; the name is passed as given.
enum class LuaLookupKind { Module, File };

// Finds a script by name. On a miss it returns nullopt and may fill `notFound`
// with the text listing what was tried (appended to the error).
using LuaFileLookup =
    std::function<std::optional<LuaScriptFile>(const std::string& name, LuaLookupKind kind, std::string& notFound)>;

// Receives every script error the layer catches: the error text and the
// script traceback ("stack traceback:\n..."). Without one, errors go to the
// engine log.
using LuaReporter = std::function<void(const std::string& message, const std::string& traceback)>;

// A base script compiled into the library (platform/lua/base/<name>.lua).
struct LuaEmbeddedScript {
    const char* name;
    const char* source;
};
const std::vector<LuaEmbeddedScript>& LuaEmbeddedBaseScripts();

// The base script every state runs before the game's scripts.
inline constexpr const char* kLuaBaseScript = "kezlua";

namespace lua_detail {
struct BindingBase {
    virtual ~BindingBase() = default;
};
int BoxEq(lua_State* L);
}  // namespace lua_detail

// One embedded LuaJIT state with the binding layer opened on it. Main thread
// only. Every protected call reports its error through the reporter and
// returns normally; no script error leaves the layer as a C++ exception.
class LuaState {
public:
    // Opens the standard libraries and the layer's own, switches the JIT
    // compiler off and empties the module search path: every module is found
    // through the file lookup hook.
    LuaState();
    ~LuaState();
    LuaState(const LuaState&) = delete;
    LuaState& operator=(const LuaState&) = delete;

    // Closes the state. References, delegates and waits made from it turn
    // into no-ops. Safe to call twice.
    void Dispose();
    bool IsDisposed() const { return L_ == nullptr; }
    lua_State* L() const { return L_; }
    // The state a lua_State (or one of its threads) belongs to.
    static LuaState* From(lua_State* L);

    void SetFileLookup(LuaFileLookup lookup) { lookup_ = std::move(lookup); }
    void SetReporter(LuaReporter reporter) { reporter_ = std::move(reporter); }
    // Hands an error to the reporter. An error reported while the reporter
    // runs goes to the engine log instead, so a failing handler cannot loop.
    void Report(const std::string& message, const std::string& traceback);
    // Traceback of the last error caught by a protected call.
    const std::string& LastTraceback() const { return lastTraceback_; }
    void SetLastTraceback(std::string text) { lastTraceback_ = std::move(text); }

    // Calls the function below `nargs` arguments on the top of the stack in
    // protected mode. On success leaves `nresults` values (LUA_MULTRET: all);
    // on failure reports the error, leaves nothing and returns false.
    bool PCall(int nargs, int nresults);

    // Script code that the host runs may call the host, which runs script
    // code again, and so on (a __tostring that logs, a wait of zero frames
    // that waits again): every level holds host frames on the C stack, so the
    // levels are bounded on each thread. Past the bound a script call is not
    // made and fails with kHostNestingError instead.
    static constexpr int kMaxHostNesting = 200;
    static constexpr const char* kHostNestingError = "host and script calls nest too deeply";
    // Whether one more level would pass the bound: a host function about to
    // run script code raises kHostNestingError instead.
    static bool HostNestingFull();
    // lua_pcall counted as one level: past the bound nothing is called, the
    // function and its arguments are popped and kHostNestingError is left as
    // a failed call leaves its message (LUA_ERRRUN).
    static int BoundedPCall(lua_State* L, int nargs, int nresults, int errfunc);
    // Runs a chunk of text; the chunk name defaults to the text itself.
    bool DoString(std::string_view code, std::string_view chunkName = {});
    // Runs a script file found by the lookup hook (chunk name "@" + name).
    bool DoFile(const std::string& name);
    // Runs the layer's base script "kezlua": the script tree's copy when the
    // lookup finds one, else the copy compiled into the library. It defines the
    // beat tables UpdateBeat, LateUpdateBeat, FixedUpdateBeat, KEZLua.Event and
    // the coroutine wait helpers.
    bool RunBaseScripts();
    // `require(name)` in protected mode.
    bool Require(const std::string& name);
    // debug.traceback() of the current call stack; leaves the stack as it was.
    std::string Traceback();

    // The layer's logging front end for its own Info lines ("Init lua state
    // cost: ...", "Lua function {0} not exists"). Default: the engine log; the
    // client's logger installs its front end, whose level filter drops them.
    static Seam<void(std::string_view text)>& InfoLog();

    // A global function or table by dotted name ("a.b.c"); empty when missing.
    // A missing function is logged as "Lua function {0} not exists" (Info).
    LuaFunction GetFunction(std::string_view name, bool logMiss = true);
    LuaTable GetTable(std::string_view name);
    // Pushes the value at a dotted global path (nil when missing).
    void PushGlobal(std::string_view name);

    // Nested module tables, as in BeginModule("KEZ"); BeginModule("Net"):
    // classes bound in between land in KEZ.Net. EndModule closes one level.
    void BeginModule(std::string_view name);
    void EndModule();
    // Pushes the table of the open module (the globals when none is open).
    void PushCurrentModule();
    std::string CurrentModulePath() const;

    // package.preload[name] = fn.
    void AddPreload(const std::string& name, lua_CFunction fn);
    // Calls a native module's entry point in protected mode. With `loadedName`
    // its first result is stored as package.loaded[loadedName]. Returns false
    // (after reporting) when the entry point raised an error.
    bool OpenNativeModule(lua_CFunction entry, const char* loadedName = nullptr);

    ObjectTranslator& Translator() { return translator_; }
    // Releases the registry references that host objects dropped. The host
    // calls it once per frame.
    void Collect();
    int PendingReleaseCount() const;
    // Drops the cached script delegates that nothing holds any more.
    void RefreshDelegateMap();
    int DelegateCount() const { return static_cast<int>(delegates_.size()); }

    // Calls a beat (an event table, or anything callable) in protected mode with
    // the traceback function as error handler. Returns 0 on success, leaving
    // one value (the handler) on the stack; otherwise the status, leaving two
    // (the handler, then the error message). The caller pops them.
    int CallBeat(const LuaTable& beat);
    int CallBeat(const LuaTable& beat, float a);
    int CallBeat(const LuaTable& beat, float a, float b);

    // The script wait helpers run their waits on this runner (see LuaWait.h).
    void SetWaitRunner(std::shared_ptr<LuaWaitRunner> runner);
    LuaWaitRunner* WaitRunner() const { return waitRunner_.get(); }

    // ---- binder internals -------------------------------------------------
    std::shared_ptr<lua_detail::SharedCore> Core() const { return core_; }
    LuaClassInfo* FindClass(const void* key) const;
    LuaClassInfo* AddClass(const void* key);
    std::vector<LuaClassInfo*> Classes() const;
    void MapRuntimeType(const std::type_info& type, LuaClassInfo* cls) { byRuntimeType_[type] = cls; }
    LuaClassInfo* FindRuntimeClass(const std::type_info& type) const {
        auto it = byRuntimeType_.find(type);
        return it == byRuntimeType_.end() ? nullptr : it->second;
    }
    template <class B>
    B* Keep(std::unique_ptr<B> binding) {
        B* raw = binding.get();
        bindings_.push_back(std::move(binding));
        return raw;
    }
    int UboxRef() const { return uboxRef_; }
    int EqRef() const { return eqRef_; }
    int GcRef() const { return gcRef_; }
    int FnMetaRef() const { return fnMetaRef_; }
    // The shared cell of a script function (for delegates); the function is
    // at `idx` of L (the state or one of its threads).
    std::shared_ptr<lua_detail::RefCell> FunctionCell(lua_State* L, int idx);
    // Pushes the traceback error handler; returns its stack index.
    int PushErrorHandler();

private:
    void Open();
    void InstallLoader();
    void ReportTop();

    lua_State* L_ = nullptr;
    std::shared_ptr<lua_detail::SharedCore> core_;
    ObjectTranslator translator_;
    LuaFileLookup lookup_;
    LuaReporter reporter_;
    bool reporting_ = false;
    std::string lastTraceback_;
    std::unordered_map<const void*, std::unique_ptr<LuaClassInfo>> classes_;
    std::unordered_map<std::type_index, LuaClassInfo*> byRuntimeType_;
    std::vector<std::unique_ptr<lua_detail::BindingBase>> bindings_;
    std::vector<int> modules_;  // registry refs of open module tables
    std::vector<std::string> moduleNames_;
    int uboxRef_ = LUA_NOREF;
    int eqRef_ = LUA_NOREF;
    int gcRef_ = LUA_NOREF;
    int fnMetaRef_ = LUA_NOREF;
    std::unordered_map<const void*, std::weak_ptr<lua_detail::RefCell>> delegates_;
    size_t delegatePruneAt_ = 256;
    std::shared_ptr<LuaWaitRunner> waitRunner_;

    friend int LuaStateLoader(lua_State* L);
};

}  // namespace engine

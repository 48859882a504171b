/*
 * Owns one Lua VM and is the bridge between it and the host: it opens the libraries, routes module
 * loading through a lookup hook, runs chunks and calls under protection, and hands C++ objects to
 * scripts as boxes. A closure that needs the host object carries its pointer as first upvalue, and
 * other code finds it through a registry entry. Errors travel from a message handler, which saves
 * the traceback, to Report and the installed reporter. Pooled objects live in translator slots,
 * with a weak Lua table mapping a slot to its userdata. Teardown order matters, because finalizers
 * still read the classes and the translator while the VM closes.
 */
#include "platform/lua/LuaState.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "platform/log/Debug.h"
#include "platform/loop/MainThread.h"
#include "platform/lua/LuaRef.h"
#include "platform/lua/LuaStack.h"
#include "platform/lua/LuaWait.h"

namespace engine {

namespace {

// registry[&kStateKey] = the LuaState (light userdata).
const char kStateKey = 0;

// Needs a closure pushed with the LuaState pointer as upvalue 1, as Open, InstallLoader and
// PushErrorHandler do. A function registered without it must not call this.
LuaState* Upstate(lua_State* L) { return static_cast<LuaState*>(lua_touserdata(L, lua_upvalueindex(1))); }

// Text of any error value, without raising.
std::string ErrorText(lua_State* L, int idx) {
    size_t n = 0;
    // Strings and numbers are told apart by raw type, so no metamethod runs here. A table, for
    // example, ends up as "(error object is a table value)".
    if (lua_type(L, idx) == LUA_TSTRING || lua_type(L, idx) == LUA_TNUMBER) {
        const char* s = lua_tolstring(L, idx, &n);
        // Built from pointer and length, so a message with embedded zero bytes is kept whole.
        return std::string(s, n);
    }
    if (lua_isnil(L, idx)) return "nil";
    return std::string("(error object is a ") + luaL_typename(L, idx) + " value)";
}

// Message handler of every protected call: keeps the traceback aside and
// returns the message (a __tostring error object is turned into its text).
int TracebackHandler(lua_State* L) {
    // Runs before the failed call's stack is unwound, the last moment at which its frames can
    // still be listed.
    LuaState* state = Upstate(L);
    // Nil passes through unchanged and ErrorText later turns it into "nil". Other non-string
    // values become text here, while the error object is still at hand.
    if (!lua_isstring(L, 1) && !lua_isnil(L, 1)) {
        if (luaL_callmeta(L, 1, "__tostring") && lua_isstring(L, -1)) {
            lua_replace(L, 1);
        } else {
            // Drops whatever a __tostring that gave no string left behind, so that index 1 is
            // again the top.
            lua_settop(L, 1);
            lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
            lua_replace(L, 1);
        }
    }
    // Level 1 leaves this handler out of the trace.
    luaL_traceback(L, L, nullptr, 1);
    size_t n = 0;
    const char* tb = lua_tolstring(L, -1, &n);
    state->SetLastTraceback(std::string(tb, n));
    // The handler must return one value, the message at index 1. The traceback travels separately
    // through the state, where ReportTop picks it up.
    lua_settop(L, 1);
    return 1;
}

// Wrapped as a C function so that Open can run it under lua_cpcall. An error while opening a
// library then comes back as a status instead of reaching Panic.
int OpenLibs(lua_State* L) {
    luaL_openlibs(L);
    return 0;
}

// Reached for errors raised outside any protected call. Lua ends the process once this returns, so
// the log entry is the last trace of the failure.
int Panic(lua_State* L) {
    Debug::LogError(std::string("Lua panic: ") + ErrorText(L, -1));
    return 0;
}

// KEZLua.Report(message, traceback): the base scripts report through the
// same hook as the host.
int ScriptReport(lua_State* L) {
    LuaState* state = Upstate(L);
    std::string msg = ErrorText(L, 1);
    std::string tb = lua_isstring(L, 2) ? lua_tostring(L, 2) : "";
    state->Report(msg, tb);
    return 0;
}

// KEZLua.IsNull(obj): nil, a removed object or a destroyed engine object.
int ScriptIsNull(lua_State* L) {
    if (lua_isnoneornil(L, 1)) {
        lua_pushboolean(L, 1);
        return 1;
    }
    LuaBox* box = lua_detail::ToBox(L, 1);
    // A value that is not a box, such as a number or a plain table, counts as not null. A box is
    // null once BoxAlive says its object is gone.
    lua_pushboolean(L, box != nullptr && !lua_detail::BoxAlive(L, box));
    return 1;
}

// Userdata finalizer of every box.
int BoxGc(lua_State* L) {
    LuaBox* box = lua_detail::ToBox(L, 1);
    if (box == nullptr) return 0;
    // Slot 0 marks a box outside the pool, such as one from NewValueBox, whose value sits inside
    // the userdata. Only the destructor step is needed, since Lua frees the memory. A null ptr
    // means that no value was ever built there.
    if (box->slot == 0) {
        if (box->ptr != nullptr && box->cls->isValue && box->cls->destroyValue != nullptr) {
            box->cls->destroyValue(box->ptr);
        }
        box->ptr = nullptr;
        return 0;
    }
    // Pooled boxes hand the decision about the slot to the translator. Clearing ptr afterwards
    // makes BoxAlive answer false for this box.
    Upstate(L)->Translator().Collected(L, *box);
    box->ptr = nullptr;
    return 0;
}

// Destroys the heap function owned by a holder from PushStdFunction. Clearing fn keeps a second
// run from destroying it again.
int FnHolderGc(lua_State* L) {
    auto* h = static_cast<lua_detail::FnHolder*>(lua_touserdata(L, 1));
    if (h != nullptr && h->fn != nullptr) {
        h->destroy(h->fn);
        h->fn = nullptr;
    }
    return 0;
}

}  // namespace

int LuaStateLoader(lua_State* L);

// package.loaders entry: finds a module through the lookup hook. Never raises:
// C++ objects live in this frame.
int LuaStateLoader(lua_State* L) {
    LuaState* state = Upstate(L);
    std::string name = luaL_optstring(L, 1, "");
    std::string path = name;
    // Module names use dots and the hook takes slashes: "ui.panel" is looked up as "ui/panel".
    for (char& c : path) {
        if (c == '.') c = '/';
    }
    std::string notFound;
    std::optional<LuaScriptFile> file;
    try {
        if (state->lookup_) file = state->lookup_(path, LuaLookupKind::Module, notFound);
    } catch (const std::exception& e) {
        notFound = std::string("\n\tfile lookup failed: ") + e.what();
    }
    if (!file) {
        if (notFound.empty()) notFound = "\n\tno file '" + path + "' (file lookup)";
        // Returning a string instead of a function tells require that this searcher found nothing.
        // It adds the text to its own error message.
        lua_pushlstring(L, notFound.data(), notFound.size());
        return 1;
    }
    std::string chunk = file->chunkName.empty() ? "@" + path : file->chunkName;
    if (luaL_loadbuffer(L, file->bytes.data(), file->bytes.size(), chunk.c_str()) != 0) {
        // The message is copied and popped first, because the traceback is built on the same
        // stack.
        std::string msg = ErrorText(L, -1);
        lua_pop(L, 1);
        luaL_traceback(L, L, nullptr, 1);
        std::string tb = lua_tostring(L, -1);
        lua_pop(L, 1);
        state->Report(msg, tb);
        // The error is reported, not raised: the module loads as empty.
        luaL_loadbuffer(L, "", 0, chunk.c_str());
    }
    return 1;
}

// The shared core is filled before Open runs, so references made from then on can be tied to this
// state.
LuaState::LuaState() : translator_(*this) {
    auto start = std::chrono::steady_clock::now();
    L_ = luaL_newstate();
    if (L_ == nullptr) throw std::runtime_error("cannot create a Lua state");
    core_ = std::make_shared<lua_detail::SharedCore>();
    core_->L = L_;
    core_->owner = this;
    Open();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    char text[96];
    std::snprintf(text, sizeof text, "Init lua state cost: %.3f ms", ms);
    InfoLog()(text);
}

// One seam shared by all states in the process, set up on first use to write to the debug log.
Seam<void(std::string_view text)>& LuaState::InfoLog() {
    static Seam<void(std::string_view text)> seam{[](std::string_view text) { Debug::Log(std::string(text)); }};
    return seam;
}

LuaState::~LuaState() { Dispose(); }

void LuaState::Open() {
    lua_State* L = L_;
    lua_atpanic(L, &Panic);
    // The address of kStateKey is the key, so it cannot collide with string keys or with the
    // integer refs from luaL_ref.
    lua_pushlightuserdata(L, const_cast<char*>(&kStateKey));
    lua_pushlightuserdata(L, this);
    lua_rawset(L, LUA_REGISTRYINDEX);

    if (lua_cpcall(L, &OpenLibs, nullptr) != 0) {
        std::string msg = ErrorText(L, -1);
        lua_pop(L, 1);
        Report("cannot open the standard libraries: " + msg, "");
    }
    // Switches the JIT compiler off for the whole VM, so scripts run in the interpreter.
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);

    // Weak table slot -> userdata: the same object gives the same userdata.
    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    // Kept as an integer ref, so NewBox and PushPooled reach the table with one raw registry read.
    uboxRef_ = luaL_ref(L, LUA_REGISTRYINDEX);

    // One __eq for every class: Lua compares objects of different classes only
    // when both metatables hold the same function.
    lua_pushlightuserdata(L, this);
    lua_pushcclosure(L, &lua_detail::BoxEq, 1);
    eqRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushlightuserdata(L, this);
    lua_pushcclosure(L, &BoxGc, 1);
    gcRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    // Metatable for FnHolder userdata. Its __gc is what releases the std::function behind a pushed
    // closure.
    lua_newtable(L);
    lua_pushcfunction(L, &FnHolderGc);
    lua_setfield(L, -2, "__gc");
    fnMetaRef_ = luaL_ref(L, LUA_REGISTRYINDEX);

    InstallLoader();

    // The layer's own library.
    lua_newtable(L);
    lua_pushlightuserdata(L, this);
    lua_pushcclosure(L, &ScriptReport, 1);
    lua_setfield(L, -2, "Report");
    // A plain C function is enough here, since ScriptIsNull does not read the state from an
    // upvalue.
    lua_pushcfunction(L, &ScriptIsNull);
    lua_setfield(L, -2, "IsNull");
    lua_setglobal(L, "KEZLua");
    OpenWaitHelpers(*this);
}

void LuaState::InstallLoader() {
    lua_State* L = L_;
    lua_getglobal(L, "package");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "path");
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "cpath");
    // Keep the preload searcher; every other module comes through the hook.
    lua_getfield(L, -1, "loaders");
    // A fresh table replaces the old searcher list, so searchers after the first are dropped. Slot
    // 1 keeps the preload searcher, so AddPreload entries win over files, and slot 2 is the hook.
    lua_newtable(L);
    if (lua_istable(L, -2)) {
        lua_rawgeti(L, -2, 1);
        lua_rawseti(L, -2, 1);
    }
    lua_pushlightuserdata(L, this);
    lua_pushcclosure(L, &LuaStateLoader, 1);
    lua_rawseti(L, -2, 2);
    // At this point the stack holds package, the old loaders and the new table, so package is at
    // -3. The pop below removes the first two.
    lua_setfield(L, -3, "loaders");
    lua_pop(L, 2);
}

// Does nothing on a second call, so an explicit Dispose followed by the destructor is fine.
void LuaState::Dispose() {
    if (L_ == nullptr) return;
    // Waits are cancelled while the VM is still open, so their cleanup can still use Lua.
    if (waitRunner_) waitRunner_->CancelAll();
    {
        // The core is detached before lua_close, so a holder of it finds a null L rather than a VM
        // being torn down. Queued releases can be thrown away, because the whole registry goes
        // with the VM.
        std::lock_guard<std::mutex> guard(core_->lock);
        core_->L = nullptr;
        core_->owner = nullptr;
        core_->pendingUnrefs.clear();
    }
    lua_State* L = L_;
    lua_close(L);  // finalizers still see the translator and the classes
    L_ = nullptr;
    // These maps may be cleared only now: BoxGc reads box->cls and the translator while lua_close
    // runs.
    translator_.Clear();
    delegates_.clear();
    modules_.clear();
    moduleNames_.clear();
    classes_.clear();
    byRuntimeType_.clear();
    bindings_.clear();
    waitRunner_.reset();
}

// Works from any coroutine, because all threads of one VM share the registry. Gives null for a VM
// that has no entry under the key.
LuaState* LuaState::From(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&kStateKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* state = static_cast<LuaState*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return state;
}

void LuaState::Report(const std::string& message, const std::string& traceback) {
    // An error raised while the reporter is running goes straight to the log, so a failing
    // reporter cannot call itself without end.
    if (reporting_ || !reporter_) {
        Debug::LogError(traceback.empty() ? message : message + "\n" + traceback);
        return;
    }
    reporting_ = true;
    try {
        reporter_(message, traceback);
    } catch (const std::exception& e) {
        Debug::LogError(std::string("script error reporter failed: ") + e.what());
    } catch (...) {
        // Reports come from inside Lua calls too: nothing may leave here.
        Debug::LogError("script error reporter failed: unknown exception");
    }
    reporting_ = false;
}

// Leaves a new handler closure on the stack and returns its absolute index, the form lua_pcall
// needs. Taking it off again is up to the caller.
int LuaState::PushErrorHandler() {
    lua_pushlightuserdata(L_, this);
    lua_pushcclosure(L_, &TracebackHandler, 1);
    return lua_gettop(L_);
}

// Pairs the message on top with lastTraceback_. If the handler did not run for this error, that
// field must be set or cleared first, or an older trace would be attached.
void LuaState::ReportTop() {
    std::string msg = ErrorText(L_, -1);
    lua_pop(L_, 1);
    Report(msg, lastTraceback_);
}

namespace {

// Counted per thread, not per state, because nested calls from several states use up the same C
// stack.
thread_local int t_hostNesting = 0;

}  // namespace

bool LuaState::HostNestingFull() { return t_hostNesting >= kMaxHostNesting; }

// When the limit is reached it acts like a failed lua_pcall: function and arguments are popped, a
// message is pushed and an error status returned. Callers need no special case, but the message
// handler does not run on this path.
int LuaState::BoundedPCall(lua_State* L, int nargs, int nresults, int errfunc) {
    if (HostNestingFull()) {
        lua_pop(L, nargs + 1);
        lua_pushstring(L, kHostNestingError);
        return LUA_ERRRUN;
    }
    ++t_hostNesting;
    const int status = lua_pcall(L, nargs, nresults, errfunc);
    --t_hostNesting;
    return status;
}

// Expects the function and its nargs arguments on top. On success the results replace them; on
// failure the error is reported and nothing is left behind.
bool LuaState::PCall(int nargs, int nresults) {
    if (L_ == nullptr) return false;
    if (HostNestingFull()) {
        // Reported where the runaway nesting is, with its traceback.
        lua_pop(L_, nargs + 1);
        luaL_traceback(L_, L_, nullptr, 0);
        lastTraceback_ = lua_tostring(L_, -1);
        lua_pop(L_, 1);
        Report(kHostNestingError, lastTraceback_);
        return false;
    }
    // Index of the function. With a top of 5 and two arguments it is 3; the handler, pushed at 6,
    // is moved to 3 and the function shifts to 4.
    int base = lua_gettop(L_) - nargs;
    PushErrorHandler();
    lua_insert(L_, base);
    int status = BoundedPCall(L_, nargs, nresults, base);
    lua_remove(L_, base);
    if (status != 0) {
        ReportTop();
        return false;
    }
    return true;
}

bool LuaState::DoString(std::string_view code, std::string_view chunkName) {
    if (L_ == nullptr) return false;
    // Without a name the code itself becomes the chunk name, which Lua shows in messages as a
    // shortened quote of the source.
    std::string chunk = chunkName.empty() ? std::string(code) : std::string(chunkName);
    int top = lua_gettop(L_);
    if (luaL_loadbuffer(L_, code.data(), code.size(), chunk.c_str()) != 0) {
        // A syntax error never reaches the message handler, so the trace of some earlier failure
        // must not be attached to it.
        lastTraceback_.clear();
        ReportTop();
        return false;
    }
    bool ok = PCall(0, 0);
    lua_settop(L_, top);
    return ok;
}

bool LuaState::DoFile(const std::string& name) {
    if (L_ == nullptr) return false;
    std::string notFound;
    std::optional<LuaScriptFile> file;
    try {
        if (lookup_) file = lookup_(name, LuaLookupKind::File, notFound);
    } catch (const std::exception& e) {
        // A throwing hook is treated as a miss, with its text added to the report below.
        notFound = std::string("\n\tfile lookup failed: ") + e.what();
    }
    if (!file) {
        Report("cannot open " + name + ": No such file or directory" + notFound, Traceback());
        return false;
    }
    std::string chunk = file->chunkName.empty() ? "@" + name : file->chunkName;
    return DoString(file->bytes, chunk);
}

// The lookup hook comes first, so a file can override the built-in script. The embedded copy is
// used if the hook finds nothing or throws, but not if the file it found fails to run.
bool LuaState::RunBaseScripts() {
    if (L_ == nullptr) return false;
    std::string notFound;
    std::optional<LuaScriptFile> file;
    try {
        if (lookup_) file = lookup_(kLuaBaseScript, LuaLookupKind::File, notFound);
    } catch (const std::exception&) {
        file.reset();
    }
    if (file) {
        return DoString(file->bytes, file->chunkName.empty() ? std::string("@") + kLuaBaseScript : file->chunkName);
    }
    for (const LuaEmbeddedScript& s : LuaEmbeddedBaseScripts()) {
        if (std::string_view(s.name) == kLuaBaseScript) {
            return DoString(s.source, std::string("@") + kLuaBaseScript);
        }
    }
    Report(std::string("cannot open ") + kLuaBaseScript + ": No such file or directory", "");
    return false;
}

bool LuaState::Require(const std::string& name) {
    if (L_ == nullptr) return false;
    int top = lua_gettop(L_);
    lua_getglobal(L_, "require");
    lua_pushlstring(L_, name.data(), name.size());
    bool ok = PCall(1, 0);
    lua_settop(L_, top);
    return ok;
}

// Prefers the script-visible debug.traceback, so a replacement installed by scripts is honoured.
// If that is missing, fails or returns no string, the library's own trace is used.
std::string LuaState::Traceback() {
    if (L_ == nullptr) return {};
    int top = lua_gettop(L_);
    std::string out;
    PushGlobal("debug.traceback");
    if (lua_isfunction(L_, -1) && lua_pcall(L_, 0, 1, 0) == 0 && lua_isstring(L_, -1)) {
        // Copied before the stack is reset, since Lua may free the string once it is no longer on
        // the stack.
        out = lua_tostring(L_, -1);
    } else {
        lua_settop(L_, top);
        luaL_traceback(L_, L_, nullptr, 0);
        out = lua_tostring(L_, -1);
    }
    lua_settop(L_, top);
    return out;
}

// Walks a dotted path and leaves exactly one value, nil if a step on the way is not a table. For
// "debug.traceback" the first part ends at 5 and the second starts at 6. Raw reads keep __index
// metamethods from running, so a lookup cannot raise through one.
void LuaState::PushGlobal(std::string_view name) {
    lua_pushvalue(L_, LUA_GLOBALSINDEX);
    size_t pos = 0;
    while (true) {
        size_t dot = name.find('.', pos);
        std::string_view part = name.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
        if (!lua_istable(L_, -1)) {
            lua_pop(L_, 1);
            lua_pushnil(L_);
            return;
        }
        lua_pushlstring(L_, part.data(), part.size());
        lua_rawget(L_, -2);
        lua_remove(L_, -2);
        if (dot == std::string_view::npos) return;
        pos = dot + 1;
    }
}

LuaFunction LuaState::GetFunction(std::string_view name, bool logMiss) {
    if (L_ == nullptr) return {};
    PushGlobal(name);
    if (!lua_isfunction(L_, -1)) {
        lua_pop(L_, 1);
        if (logMiss) InfoLog()("Lua function " + std::string(name) + " not exists");
        return {};
    }
    // The cell holds its own registry reference, so the stack value can be popped right after.
    LuaFunction f(LuaRef::MakeCell(L_, -1));
    lua_pop(L_, 1);
    return f;
}

LuaTable LuaState::GetTable(std::string_view name) {
    if (L_ == nullptr) return {};
    PushGlobal(name);
    if (!lua_istable(L_, -1)) {
        lua_pop(L_, 1);
        return {};
    }
    LuaTable t(LuaRef::MakeCell(L_, -1));
    lua_pop(L_, 1);
    return t;
}

void LuaState::PushCurrentModule() {
    if (modules_.empty()) lua_pushvalue(L_, LUA_GLOBALSINDEX);
    else lua_rawgeti(L_, LUA_REGISTRYINDEX, modules_.back());
}

std::string LuaState::CurrentModulePath() const { return moduleNames_.empty() ? "" : moduleNames_.back(); }

// Opens a module inside the current one and makes it current until the matching EndModule. Missing
// tables along the path are created, and a non-table value in the way is replaced. Beginning "B"
// inside "A" gives the path "A.B".
void LuaState::BeginModule(std::string_view name) {
    PushCurrentModule();
    size_t pos = 0;
    // For "UI.Panel", size 8, the parts are taken at 0 and 3. pos then becomes 9, which ends the
    // loop.
    while (pos <= name.size()) {
        size_t dot = name.find('.', pos);
        if (dot == std::string_view::npos) dot = name.size();
        std::string part(name.substr(pos, dot - pos));
        lua_pushlstring(L_, part.data(), part.size());
        lua_rawget(L_, -2);
        if (!lua_istable(L_, -1)) {
            lua_pop(L_, 1);
            lua_newtable(L_);
            lua_pushlstring(L_, part.data(), part.size());
            lua_pushvalue(L_, -2);
            // The stack is parent, new table, key, value, so the parent is at -4. The set pops
            // two, leaving parent and child for the lua_remove below.
            lua_rawset(L_, -4);
        }
        lua_remove(L_, -2);
        pos = dot + 1;
    }
    // luaL_ref pops the table, so the stack is balanced again. modules_ and moduleNames_ must grow
    // and shrink together.
    modules_.push_back(luaL_ref(L_, LUA_REGISTRYINDEX));
    std::string path = CurrentModulePath();
    moduleNames_.push_back(path.empty() ? std::string(name) : path + "." + std::string(name));
}

void LuaState::EndModule() {
    if (modules_.empty()) return;
    luaL_unref(L_, LUA_REGISTRYINDEX, modules_.back());
    modules_.pop_back();
    moduleNames_.pop_back();
}

// Runs nothing yet: the preload searcher kept by InstallLoader calls fn on the first require of
// this name.
void LuaState::AddPreload(const std::string& name, lua_CFunction fn) {
    if (L_ == nullptr) return;
    PushGlobal("package.preload");
    if (!lua_istable(L_, -1)) {
        lua_pop(L_, 1);
        return;
    }
    lua_pushlstring(L_, name.data(), name.size());
    lua_pushcfunction(L_, fn);
    lua_rawset(L_, -3);
    lua_pop(L_, 1);
}

bool LuaState::OpenNativeModule(lua_CFunction entry, const char* loadedName) {
    if (L_ == nullptr) return false;
    int top = lua_gettop(L_);
    lua_pushcfunction(L_, entry);
    // The entry gets the module name as its argument, just as require would pass it.
    if (loadedName != nullptr) lua_pushstring(L_, loadedName);
    else lua_pushnil(L_);
    if (!PCall(1, 1)) {
        lua_settop(L_, top);
        return false;
    }
    if (loadedName != nullptr) {
        // The registry's _LOADED table is package.loaded. Storing the result there lets a later
        // require return it without searching.
        lua_getfield(L_, LUA_REGISTRYINDEX, "_LOADED");
        if (lua_istable(L_, -1)) {
            lua_pushvalue(L_, -2);
            lua_setfield(L_, -2, loadedName);
        }
    }
    lua_settop(L_, top);
    return true;
}

// The queue is swapped out under the lock and released after it, so other users of the queue wait
// only for the swap. luaL_unref touches the VM, so call this where Lua may be used.
void LuaState::Collect() {
    if (L_ == nullptr) return;
    std::vector<int> refs;
    {
        std::lock_guard<std::mutex> guard(core_->lock);
        refs.swap(core_->pendingUnrefs);
    }
    for (int ref : refs) luaL_unref(L_, LUA_REGISTRYINDEX, ref);
}

int LuaState::PendingReleaseCount() const {
    std::lock_guard<std::mutex> guard(core_->lock);
    return static_cast<int>(core_->pendingUnrefs.size());
}

void LuaState::RefreshDelegateMap() {
    for (auto it = delegates_.begin(); it != delegates_.end();) {
        if (it->second.expired()) it = delegates_.erase(it);
        else ++it;
    }
}

// Gives the same cell for the same Lua function as long as someone holds it. The map is keyed by
// address, which is sound because a live cell's registry reference keeps the function from being
// collected. A stale entry at a reused address fails lock() and is overwritten.
std::shared_ptr<lua_detail::RefCell> LuaState::FunctionCell(lua_State* L, int idx) {
    const void* key = lua_topointer(L, idx);
    auto it = delegates_.find(key);
    if (it != delegates_.end()) {
        if (auto cell = it->second.lock()) return cell;
    }
    auto cell = LuaRef::MakeCell(L, idx);
    delegates_[key] = cell;
    // Keep the cache bounded even when the host never refreshes it.
    if (delegates_.size() > delegatePruneAt_) {
        RefreshDelegateMap();
        // The limit follows the number of live entries, so scans stay rare: 100 survivors give
        // 256, 400 give 800.
        delegatePruneAt_ = std::max<size_t>(256, delegates_.size() * 2);
    }
    return cell;
}

// Calls the table itself, so it needs a __call metamethod. Unlike PCall, it neither reports nor
// removes the handler: the handler stays on the stack, with the error message above it on failure.
// The caller has to handle the status and restore the stack.
int LuaState::CallBeat(const LuaTable& beat) {
    int h = PushErrorHandler();
    beat.Push(L_);
    return BoundedPCall(L_, 0, 0, h);
}

int LuaState::CallBeat(const LuaTable& beat, float a) {
    int h = PushErrorHandler();
    beat.Push(L_);
    lua_pushnumber(L_, a);
    return BoundedPCall(L_, 1, 0, h);
}

int LuaState::CallBeat(const LuaTable& beat, float a, float b) {
    int h = PushErrorHandler();
    beat.Push(L_);
    lua_pushnumber(L_, a);
    lua_pushnumber(L_, b);
    return BoundedPCall(L_, 2, 0, h);
}

void LuaState::SetWaitRunner(std::shared_ptr<LuaWaitRunner> runner) {
    // Waits of a runner being replaced are cancelled; setting the same runner again leaves them
    // running.
    if (waitRunner_ && waitRunner_ != runner) waitRunner_->CancelAll();
    waitRunner_ = std::move(runner);
}

LuaClassInfo* LuaState::FindClass(const void* key) const {
    auto it = classes_.find(key);
    return it == classes_.end() ? nullptr : it->second.get();
}

std::vector<LuaClassInfo*> LuaState::Classes() const {
    std::vector<LuaClassInfo*> out;
    out.reserve(classes_.size());
    for (const auto& [key, cls] : classes_) out.push_back(cls.get());
    return out;
}

// Returns the existing entry if the key is already known. The info is held by unique_ptr, so
// pointers kept in boxes stay valid when the map grows.
LuaClassInfo* LuaState::AddClass(const void* key) {
    auto& slot = classes_[key];
    if (!slot) {
        slot = std::make_unique<LuaClassInfo>();
        slot->key = key;
        slot->translator = &translator_;
    }
    return slot.get();
}

namespace lua_detail {
// The caller must stop when this returns false; the refusal is only logged here.
bool OnMainThread(const char* what) {
    if (MainThread::IsMainThread()) return true;
    Debug::LogError(std::string("lua: ") + what + " was called off the main thread; the call is dropped");
    return false;
}
}  // namespace lua_detail

// ---- object pushing ----------------------------------------------------------

namespace lua_detail {

namespace {

// A class counts as deriving from itself, and a null class derives from nothing.
bool DerivesFrom(const LuaClassInfo* cls, const void* key) {
    for (; cls != nullptr; cls = cls->base) {
        if (cls->key == key) return true;
    }
    return false;
}

// Leaves the new userdata on top and enters it in the weak table under its slot. The slot and
// generation tie the box to one use of that pool entry.
void NewBox(lua_State* L, LuaState* state, void* ptr, const LuaClassInfo* cls, int slot, std::uint32_t gen) {
    auto* box = static_cast<LuaBox*>(lua_newuserdata(L, sizeof(LuaBox)));
    *box = LuaBox{LuaBox::kMagic, ptr, cls, slot, gen};
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metaRef);
    lua_setmetatable(L, -2);
    lua_rawgeti(L, LUA_REGISTRYINDEX, state->UboxRef());
    lua_pushvalue(L, -2);
    lua_rawseti(L, -2, slot);
    lua_pop(L, 1);
}

}  // namespace

// Pushes one value: nil for an unbound class, a copy for a value class, otherwise the pooled
// userdata of the object.
void PushPooled(lua_State* L, void* ptr, const void* key, std::shared_ptr<void> hold,
                bool (*alive)(const std::shared_ptr<void>&, void*), const std::type_info* dynamicType,
                void* mostDerived) {
    LuaState* state = LuaState::From(L);
    LuaClassInfo* cls = state != nullptr ? state->FindClass(key) : nullptr;
    if (dynamicType != nullptr && mostDerived != nullptr && state != nullptr) {
        // Pushed through a base pointer: use the object's own bound class.
        LuaClassInfo* dyn = state->FindRuntimeClass(*dynamicType);
        // The dynamic class is taken only if it is bound and derives from the requested one. ptr
        // must change along with it, since a base subobject may lie at another address than the
        // full object.
        if (dyn != nullptr && dyn != cls && DerivesFrom(dyn, key)) {
            cls = dyn;
            ptr = mostDerived;
            key = dyn->key;
        }
    }
    if (cls == nullptr) {
        lua_pushnil(L);
        if (state != nullptr) {
            std::string type = dynamicType != nullptr ? dynamicType->name() : "unknown";
            state->Report("cannot push an object of a class that is not bound (" + type + ")", state->Traceback());
        }
        return;
    }
    if (cls->isValue && cls->copyValue != nullptr) {
        // Value objects are copied, also when handed over by pointer or reference.
        void* mem = NewValueBox(L, cls->key);
        cls->copyValue(mem, ptr);
        // ptr is set after the copy succeeded. If copying throws, BoxGc finds null and does not
        // destroy a value that was never built.
        static_cast<LuaBox*>(lua_touserdata(L, -1))->ptr = mem;
        return;
    }
    ObjectTranslator& tr = state->Translator();
    if (int slot = tr.Find(ptr); slot != 0) {
        const ObjectTranslator::Entry* e = tr.Get(slot);
        bool dead = e->alive != nullptr && !e->alive(e->hold, e->ptr);
        // If the object was pushed as a derived class and now comes as its base, the box keeps the
        // derived class. In the reverse case, base first and derived now, slot and box are raised
        // to the derived class, so scripts see the fuller type under the same userdata.
        bool sameOrBase = DerivesFrom(e->cls, key);  // pushed before as this class or a derived one
        bool derived = !sameOrBase && DerivesFrom(cls, e->cls->key);
        if (!dead && (sameOrBase || derived)) {
            if (derived) tr.Upgrade(slot, cls);
            const LuaClassInfo* use = derived ? cls : e->cls;
            lua_rawgeti(L, LUA_REGISTRYINDEX, state->UboxRef());
            lua_rawgeti(L, -1, slot);
            lua_remove(L, -2);
            if (LuaBox* box = ToBox(L, -1); box != nullptr) {
                if (derived) {
                    box->cls = use;
                    lua_rawgeti(L, LUA_REGISTRYINDEX, use->metaRef);
                    lua_setmetatable(L, -2);
                }
                // The entry keeps the hold it was created with; the one passed in this time is
                // dropped.
                return;
            }
            lua_pop(L, 1);
            // The weak table can lose a userdata before its finalizer has freed the slot. The
            // object then gets a new box on the same slot and generation.
            NewBox(L, state, ptr, use, slot, e->gen);
            return;
        }
        // A dead object, or another object at a reused address.
        tr.Remove(slot);
    }
    // The generation is read back from the new entry, so older boxes for a reused slot no longer
    // match.
    int slot = tr.Add(ptr, cls, std::move(hold), alive);
    NewBox(L, state, ptr, cls, slot, tr.Get(slot)->gen);
}

// Allocates box header and value in one userdata, the value at kValueOffset. ptr stays null until
// the caller has built the value and set it, as PushPooled does. If the class is unknown or not a
// value class, it returns null and pushes nothing.
void* NewValueBox(lua_State* L, const void* key) {
    LuaState* state = LuaState::From(L);
    LuaClassInfo* cls = state != nullptr ? state->FindClass(key) : nullptr;
    if (cls == nullptr || !cls->isValue) return nullptr;
    void* mem = lua_newuserdata(L, kValueOffset + cls->valueSize);
    auto* box = static_cast<LuaBox*>(mem);
    *box = LuaBox{LuaBox::kMagic, nullptr, cls, 0, 0};
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metaRef);
    lua_setmetatable(L, -2);
    return static_cast<char*>(mem) + kValueOffset;
}

bool BoxAlive(lua_State* L, const LuaBox* box) {
    if (box->ptr == nullptr) return false;
    if (box->slot == 0) return true;
    // The box's class knows its pool: no lookup of the state on this hot path.
    const ObjectTranslator* pool = box->cls->translator;
    const ObjectTranslator::Entry* e = (pool != nullptr ? pool : &LuaState::From(L)->Translator())->Get(box->slot);
    // A slot may have been reused since this box was made: a box with generation 2 is dead once
    // its slot is at 3.
    if (e == nullptr || e->gen != box->gen) return false;
    return e->alive == nullptr || e->alive(e->hold, e->ptr);
}

// The returned copy shares ownership, so the object outlives its slot for as long as the caller
// keeps it.
std::shared_ptr<void> SlotHold(lua_State* L, int slot) {
    if (slot == 0) return {};
    const ObjectTranslator::Entry* e = LuaState::From(L)->Translator().Get(slot);
    // Owned objects and shared engine objects; engine objects the host owns
    // have no owner here.
    bool owned = e != nullptr && (e->alive == nullptr || e->alive == &OwnedObjectAlive);
    return owned ? e->hold : std::shared_ptr<void>();
}

// Takes ownership of heapFn. The holder becomes upvalue 1 of the thunk, so the function lives as
// long as the closure and is destroyed by FnHolderGc after it.
void PushStdFunction(lua_State* L, void* heapFn, void (*destroy)(void*), lua_CFunction thunk) {
    auto* h = static_cast<FnHolder*>(lua_newuserdata(L, sizeof(FnHolder)));
    h->fn = heapFn;
    h->destroy = destroy;
    lua_rawgeti(L, LUA_REGISTRYINDEX, LuaState::From(L)->FnMetaRef());
    lua_setmetatable(L, -2);
    lua_pushcclosure(L, thunk, 1);
}

// Two boxes are equal if they point to the same object or if the left one's class has an equals
// that accepts the right one. Two different boxes with null pointers are not equal.
int BoxEq(lua_State* L) {
    LuaBox* a = ToBox(L, 1);
    LuaBox* b = ToBox(L, 2);
    bool eq = false;
    if (a != nullptr && b != nullptr) {
        if (a == b) {
            eq = true;
        } else if (a->ptr != nullptr && a->ptr == b->ptr) {
            eq = true;
        } else if (a->ptr != nullptr && b->ptr != nullptr && a->cls->equals != nullptr) {
            // The right side is cast to the left side's class first, since equals expects that
            // type. If the cast fails, the result stays false.
            if (void* other = CastBox(b, a->cls->key)) eq = a->cls->equals(a->ptr, other);
        }
    }
    lua_pushboolean(L, eq ? 1 : 0);
    return 1;
}

}  // namespace lua_detail

// ---- LuaRef ----------------------------------------------------------------------

std::shared_ptr<lua_detail::RefCell> LuaRef::MakeCell(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return {};
    LuaState* state = LuaState::From(L);
    lua_pushvalue(L, idx);
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    return std::make_shared<lua_detail::RefCell>(state->Core(), ref);
}

// Pushes exactly one value, nil for a dead reference, so callers can pop a fixed count.
void LuaRef::Push(lua_State* L) const {
    if (!IsAlive()) lua_pushnil(L);
    else lua_rawgeti(L, LUA_REGISTRYINDEX, cell_->ref);
}

bool LuaRef::operator==(const LuaRef& other) const {
    // Also makes two empty references equal. Different cells are compared by the Lua values they
    // refer to, without __eq, and only if both belong to the same live state.
    if (cell_ == other.cell_) return true;
    lua_State* L = StateL();
    if (L == nullptr || other.StateL() != L) return false;
    Push(L);
    other.Push(L);
    bool eq = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return eq;
}

// The key is used whole and read raw: dots do not split it, unlike in LuaState::GetFunction, and
// __index is not consulted.
LuaFunction LuaTable::GetFunction(std::string_view key) const {
    lua_State* L = StateL();
    if (L == nullptr) return {};
    Push(L);
    lua_pushlstring(L, key.data(), key.size());
    lua_rawget(L, -2);
    LuaFunction f;
    if (lua_isfunction(L, -1)) f = LuaFunction(MakeCell(L, -1));
    lua_pop(L, 2);
    return f;
}

LuaTable LuaTable::GetTable(std::string_view key) const {
    lua_State* L = StateL();
    if (L == nullptr) return {};
    Push(L);
    lua_pushlstring(L, key.data(), key.size());
    lua_rawget(L, -2);
    LuaTable t;
    if (lua_istable(L, -1)) t = LuaTable(MakeCell(L, -1));
    lua_pop(L, 2);
    return t;
}

int LuaTable::Length() const {
    lua_State* L = StateL();
    if (L == nullptr) return 0;
    Push(L);
    // Raw length without __len. For an array with holes Lua may return any border, so the number
    // is reliable only for gapless arrays.
    int n = static_cast<int>(lua_objlen(L, -1));
    lua_pop(L, 1);
    return n;
}

}  // namespace engine

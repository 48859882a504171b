#include "platform/lua/LuaWait.h"

#include <string>
#include <unordered_map>

#include "platform/lua/LuaRef.h"
#include "platform/lua/LuaState.h"
#include "platform/scene/Behaviour.h"

namespace engine {

namespace {

// Pending waits by coroutine, so coroutine.stop can cancel them. Kept in the
// registry-owned userdata below, one per state.
struct WaitTable {
    std::unordered_map<const void*, std::uint64_t> byThread;
};

WaitTable* Table(lua_State* L) { return static_cast<WaitTable*>(lua_touserdata(L, lua_upvalueindex(1))); }

int WaitTableGc(lua_State* L) {
    static_cast<WaitTable*>(lua_touserdata(L, 1))->~WaitTable();
    return 0;
}

// Resumes a coroutine whose wait ended; errors inside it are reported.
void ResumeThread(const std::shared_ptr<lua_detail::RefCell>& cell, WaitTable* table) {
    lua_State* L = cell->Live();
    if (L == nullptr) return;  // the state is gone
    LuaState* state = LuaState::From(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, cell->ref);
    lua_State* co = lua_tothread(L, -1);
    lua_pop(L, 1);
    if (co == nullptr) return;
    table->byThread.erase(co);
    if (lua_status(co) != LUA_YIELD) return;
    int status = lua_resume(co, 0);
    if (status != 0 && status != LUA_YIELD) {
        std::string msg = lua_isstring(co, -1) ? lua_tostring(co, -1) : "error in coroutine";
        luaL_traceback(L, co, nullptr, 0);
        std::string tb = lua_tostring(L, -1);
        lua_pop(L, 1);
        lua_settop(co, 0);
        state->Report(msg, tb);
    }
}

// KEZLua.Wait(kind, amount): the running coroutine waits. Returns true when
// the script must yield now (coroutine.wait does both); false when the wait
// was over at once (zero frames).
int ScriptWait(lua_State* L) {
    WaitTable* table = Table(L);
    int kind = static_cast<int>(luaL_checknumber(L, 1));
    double amount = luaL_optnumber(L, 2, 0);
    if (lua_pushthread(L) == 1) return luaL_error(L, "a wait must run inside a coroutine");
    LuaState* state = LuaState::From(L);
    LuaWaitRunner* runner = state->WaitRunner();
    if (runner == nullptr) return luaL_error(L, "no component runs the script waits");
    if (kind < 0 || kind > 4) return luaL_error(L, "unknown wait kind %d", kind);
    const void* key = L;
    // The cell keeps the coroutine alive until the wait ends.
    bool failed = false;
    bool mustYield = true;
    try {
        auto cell = LuaRef::MakeCell(L, -1);
        auto previous = table->byThread.find(key);
        if (previous != table->byThread.end()) runner->Cancel(previous->second);
        // A wait that ends inside Start (the coroutine is still running) is
        // not resumed; the script just goes on.
        auto starting = std::make_shared<int>(1);  // 1 starting, 2 ended during start, 0 started
        std::uint64_t id = runner->Start(static_cast<LuaWaitRunner::Kind>(kind), amount, [cell, table, starting]() {
            if (*starting != 0) {
                *starting = 2;
                return;
            }
            ResumeThread(cell, table);
        });
        if (*starting == 2) {
            mustYield = false;
            table->byThread.erase(key);
        } else {
            table->byThread[key] = id;
        }
        *starting = 0;
    } catch (const std::exception&) {
        failed = true;
    }
    if (failed) return luaL_error(L, "the wait could not be started");
    lua_pop(L, 1);
    lua_pushboolean(L, mustYield ? 1 : 0);
    return 1;
}

// KEZLua.StopWait(co): cancels the pending wait of a coroutine.
int ScriptStopWait(lua_State* L) {
    WaitTable* table = Table(L);
    lua_State* co = lua_tothread(L, 1);
    if (co == nullptr) return 0;
    auto it = table->byThread.find(co);
    if (it == table->byThread.end()) return 0;
    if (LuaWaitRunner* runner = LuaState::From(L)->WaitRunner()) runner->Cancel(it->second);
    table->byThread.erase(it);
    return 0;
}

Routine RunWait(LuaWaitRunner::Kind kind, double amount, std::function<void()> done, std::uint64_t id,
                std::weak_ptr<std::unordered_map<std::uint64_t, Coroutine>> running) {
    switch (kind) {
        case LuaWaitRunner::Kind::Seconds: co_await WaitForSeconds(static_cast<float>(amount)); break;
        case LuaWaitRunner::Kind::SecondsRealtime: co_await WaitForSecondsRealtime(static_cast<float>(amount)); break;
        case LuaWaitRunner::Kind::Frames: co_await WaitForFrames(static_cast<int>(amount)); break;
        case LuaWaitRunner::Kind::EndOfFrame: co_await WaitForEndOfFrame{}; break;
        case LuaWaitRunner::Kind::FixedUpdate: co_await WaitForFixedUpdate{}; break;
    }
    if (auto map = running.lock()) map->erase(id);
    done();
}

}  // namespace

LuaBehaviourWaitRunner::LuaBehaviourWaitRunner(Behaviour* host)
    : host_(host), running_(std::make_shared<std::unordered_map<std::uint64_t, Coroutine>>()) {}

LuaBehaviourWaitRunner::~LuaBehaviourWaitRunner() { CancelAll(); }

std::uint64_t LuaBehaviourWaitRunner::Start(Kind kind, double amount, std::function<void()> done) {
    Behaviour* host = host_.get();
    if (host == nullptr) return 0;  // the component is gone: the wait never ends
    std::uint64_t id = nextId_++;
    Coroutine c = host->StartCoroutine(RunWait(kind, amount, std::move(done), id, running_));
    if (c.IsRunning()) (*running_)[id] = c;
    return id;
}

void LuaBehaviourWaitRunner::Cancel(std::uint64_t id) {
    auto it = running_->find(id);
    if (it == running_->end()) return;
    Coroutine c = it->second;
    running_->erase(it);
    if (Behaviour* host = host_.get()) host->StopCoroutine(c);
}

void LuaBehaviourWaitRunner::CancelAll() {
    auto pending = std::move(*running_);
    running_->clear();
    if (Behaviour* host = host_.get()) {
        for (auto& [id, c] : pending) host->StopCoroutine(c);
    }
}

void OpenWaitHelpers(LuaState& state) {
    lua_State* L = state.L();
    lua_getglobal(L, "KEZLua");
    void* mem = lua_newuserdata(L, sizeof(WaitTable));
    new (mem) WaitTable();
    lua_newtable(L);
    lua_pushcfunction(L, &WaitTableGc);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_pushcclosure(L, &ScriptWait, 1);
    lua_setfield(L, -3, "Wait");
    lua_pushcclosure(L, &ScriptStopWait, 1);
    lua_setfield(L, -2, "StopWait");
    lua_pop(L, 1);
}

}  // namespace engine

// A bound instance method called from a Lua loop, against the same work done by
// a hand-written lua_CFunction; and a bound property read against a
// hand-written __index. Prints bound / hand-written ratios of the fastest
// repetitions (goal: <= 1.5).
// BM_BoundCall uses a class that also has a property (its member lookup goes
// through the binder's __index function); BM_BoundCallMethodsOnly a class
// whose methods are found in a plain table.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <string_view>

#include "bench/FastestRatio.h"
#include "bench/ReferenceUnit.h"
#include "platform/log/Debug.h"
#include "platform/lua/Lua.h"

namespace {

using kez::bench::Unit;

// Each call from the Lua loop adds 1.5 * 2.5 plus the tag length 3, which is 6.75, so one run of
// 1,000 calls adds 6,750. The total is never reset between runs.
struct Worker {
    double total = 0;
    double Work(double a, double b, std::string_view tag) {
        total += a * b + static_cast<double>(tag.size());
        return total;
    }
};

// ---- hand-written binding -------------------------------------------------------

int HandWork(lua_State* L) {
    // The userdata block holds a pointer to the Unit and not the Unit itself, hence the extra
    // dereference. A value with another metatable raises a Lua error here.
    auto* u = *static_cast<Unit**>(luaL_checkudata(L, 1, "HandUnit"));
    double a = luaL_checknumber(L, 2);
    double b = luaL_checknumber(L, 3);
    size_t n = 0;
    const char* s = luaL_checklstring(L, 4, &n);
    // The view points into the Lua string without copying it. That string stays alive during the
    // call because it is still an argument on the stack.
    lua_pushnumber(L, u->Work(a, b, std::string_view(s, n)));
    return 1;
}

// The property name is compared first, and any other key is looked up in the methods table kept in
// the metatable.
int HandIndex(lua_State* L) {
    auto* u = *static_cast<Unit**>(luaL_checkudata(L, 1, "HandUnitIndexed"));
    const char* key = lua_tostring(L, 2);
    // lua_tostring gives null for a key that is neither a string nor a number, and strcmp must not
    // receive null.
    if (key != nullptr && std::strcmp(key, "Level") == 0) {
        lua_pushnumber(L, u->level);
        return 1;
    }
    lua_getmetatable(L, 1);
    lua_getfield(L, -1, "methods");
    lua_pushvalue(L, 2);
    // Replaces the key copy on top of the stack with the method found, or nil for an unknown name.
    // Only that top value is returned, so the metatable and methods table below it need no pop.
    lua_rawget(L, -2);
    return 1;
}

// Lua receives only the address of u, so the Unit must outlive its use from scripts and must not
// move.
void BindHand(lua_State* L, Unit* u, const char* global, bool withIndexFunction) {
    *static_cast<Unit**>(lua_newuserdata(L, sizeof(Unit*))) = u;
    luaL_newmetatable(L, withIndexFunction ? "HandUnitIndexed" : "HandUnit");
    lua_newtable(L);
    lua_pushcfunction(L, &HandWork);
    lua_setfield(L, -2, "Work");
    // With the function, the table holding Work becomes the "methods" field and HandIndex is left
    // on top. Without it, the table itself is on top. The next setfield stores whichever it is as
    // __index, so plain lookups need no C call.
    if (withIndexFunction) {
        lua_setfield(L, -2, "methods");
        lua_pushcfunction(L, &HandIndex);
    }
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_setglobal(L, global);
}

// The object arrives as the chunk's argument and is kept in a local, so the global is looked up
// once per run and not 1,000 times. The many rounds also spread the cost of lua_pcall thinly.
constexpr const char* kCallLoop = "local u = ...; for i = 1, 1000 do u:Work(1.5, 2.5, 'tag') end";
constexpr const char* kReadLoop = "local u = ...; local x = 0; for i = 1, 1000 do x = x + u.Level end; return x";

void RunLoop(benchmark::State& st, engine::LuaState& state, const char* code, const char* global) {
    lua_State* L = state.L();
    if (luaL_loadstring(L, code) != 0) {
        st.SkipWithError("compile failed");
        return;
    }
    // luaL_ref pops the compiled chunk and keeps it in the registry, so compiling happens once,
    // outside the timing.
    int fn = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : st) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
        lua_getglobal(L, global);
        // Asking for zero results discards the sum that the read loop returns, so the stack does
        // not grow between iterations. On failure the one error message is popped before leaving.
        if (lua_pcall(L, 1, 0, 0) != 0) {
            st.SkipWithError(lua_tostring(L, -1));
            lua_pop(L, 1);
            break;
        }
    }
    // One iteration is 1,000 Lua calls or reads, so the reported rate is per operation and not per
    // chunk.
    st.SetItemsProcessed(st.iterations() * 1000);
    luaL_unref(L, LUA_REGISTRYINDEX, fn);
}

// Owns the Lua state and the objects its globals refer to. BindHand stores the addresses of hand
// and handIndexed, so a Fixture must stay where it was built.
struct Fixture {
    engine::LuaState state;
    Unit bound, hand, handIndexed;
    Worker worker;
    Fixture() {
        engine::LuaClass<Unit>(state, "Unit").Method("Work", &Unit::Work).Property("Level", &Unit::Level);
        // A class without instance properties looks its methods up in a plain table.
        engine::LuaClass<Worker>(state, "Worker").Method("Work", &Worker::Work);
        engine::LuaPush(state.L(), &worker);
        lua_setglobal(state.L(), "worker");
        engine::LuaPush(state.L(), &bound);
        lua_setglobal(state.L(), "bound");
        BindHand(state.L(), &hand, "hand", false);
        BindHand(state.L(), &handIndexed, "handIndexed", true);
    }
};

// Built on first use and never deleted, so the state and the object addresses inside it stay valid
// until the process ends.
Fixture& Shared() {
    static Fixture* f = [] {
        engine::Debug::SetConsoleOutput(false);
        return new Fixture();
    }();
    return *f;
}

// These five differ only in the loop and the global they pick, and the global decides the lookup
// path: "hand" uses a plain table, "handIndexed" goes through HandIndex.
void BM_HandWrittenCall(benchmark::State& st) { RunLoop(st, Shared().state, kCallLoop, "hand"); }
void BM_BoundCall(benchmark::State& st) { RunLoop(st, Shared().state, kCallLoop, "bound"); }
void BM_BoundCallMethodsOnly(benchmark::State& st) { RunLoop(st, Shared().state, kCallLoop, "worker"); }
void BM_HandWrittenPropertyRead(benchmark::State& st) { RunLoop(st, Shared().state, kReadLoop, "handIndexed"); }
void BM_BoundPropertyRead(benchmark::State& st) { RunLoop(st, Shared().state, kReadLoop, "bound"); }

BENCHMARK(BM_HandWrittenCall)->Apply(kez_bench::Repeated);
BENCHMARK(BM_BoundCall)->Apply(kez_bench::Repeated);
BENCHMARK(BM_BoundCallMethodsOnly)->Apply(kez_bench::Repeated);
BENCHMARK(BM_HandWrittenPropertyRead)->Apply(kez_bench::Repeated);
BENCHMARK(BM_BoundPropertyRead)->Apply(kez_bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    kez_bench::FastestReporter reporter;
    kez_bench::RunInterleaved(argc, argv, reporter);
    reporter.PrintRatio("BM_BoundCall", "BM_HandWrittenCall", "bound call / hand-written", 1.5);
    // Both bound calls are divided by the same hand-written time, so the two ratios can be
    // compared directly.
    reporter.PrintRatio("BM_BoundCallMethodsOnly", "BM_HandWrittenCall", "bound call, methods only / hand-written",
                        1.5);
    reporter.PrintRatio("BM_BoundPropertyRead", "BM_HandWrittenPropertyRead", "bound property read / hand-written",
                        1.5);
    benchmark::Shutdown();
    return 0;
}

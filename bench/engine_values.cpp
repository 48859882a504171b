// The engine's value types from a script: 1,000,000 Vector3 additions beside
// the same arithmetic on plain Lua tables (and on userdata values, the other
// way to bind them), and 100,000 transform.position reads and writes beside
// bound method calls of the binding layer. Prints the ratios; goals: vector
// arithmetic at most 1.5 times plain tables, a position round trip at most
// 2 bound calls.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "bench/FastestRatio.h"
#include "bench/ReferenceUnit.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/lua/Lua.h"
#include "platform/scene/GameObject.h"
#include "scripting/EngineBinding.h"
#include "scripting/EngineValues.h"

namespace {

using namespace engine;

// A vector bound the other way: a userdata value with bound fields and a
// bound addition.
struct BoxedVector3 {
    float x = 0, y = 0, z = 0;
};

using kez::bench::Unit;

// The Lua chunks spell out their loop bounds, so this count and kTransformOps must change together
// with them. They only feed the items-per-second figure.
constexpr int kAdds = 1000000;
constexpr int kTransformOps = 100000;

// Builds a new table on every pass, so the baseline includes allocation and garbage. A million
// steps of 1e-6 take a.x from 1 to about 2.
const char* const kPlainAdd = R"(
    local a, b = { x = 1, y = 2, z = 3 }, { x = 1e-6, y = 2e-6, z = 3e-6 }
    for i = 1, 1000000 do a = { x = a.x + b.x, y = a.y + b.y, z = a.z + b.z } end
    return a.x)";
const char* const kVector3Add = R"(
    local a, b = Vector3(1, 2, 3), Vector3(1e-6, 2e-6, 3e-6)
    for i = 1, 1000000 do a = a + b end
    return a.x)";
// Works through the __add entry that the Fixture constructor installs; the class registration
// alone only provides a static Add.
const char* const kBoxedAdd = R"(
    local a, b = BoxedVector3.New(1, 2, 3), BoxedVector3.New(1e-6, 2e-6, 3e-6)
    for i = 1, 1000000 do a = a + b end
    return a.x)";
// One read and one write per pass. The value goes back unchanged, so the hero stays at its
// position. The local saves a global lookup on each pass.
const char* const kPositionRoundTrip = R"(
    local t = hero
    for i = 1, 100000 do t.position = t.position end
    return 0)";
// Passes two numbers and a string, so each call includes converting three arguments.
const char* const kBoundCall = R"(
    local u = unit
    for i = 1, 100000 do u:Work(1.5, 2.5, 'tag') end
    return 0)";
const char* const kTransformCall = R"(
    local t = hero
    for i = 1, 100000 do t:GetSiblingIndex() end
    return 0)";

// Lua receives the address of unit, so the fixture must stay in place for as long as scripts run;
// Shared() keeps a single one on the heap.
struct Fixture {
    LuaState state;
    Unit unit;
    Fixture() {
        // The engine is reset before the hero is created, and classes are registered before
        // objects of them are pushed to Lua.
        PlayerLoop::Reset();
        kez::RegisterEngineClasses(state);
        LuaClass<BoxedVector3>(state, "BoxedVector3", LuaClassKind::Value)
            .Static("New",
                    [](float x, float y, float z) {
                        return BoxedVector3{x, y, z};
                    })
            .Field("x", &BoxedVector3::x)
            .Field("y", &BoxedVector3::y)
            .Field("z", &BoxedVector3::z)
            .Static("Add", [](const BoxedVector3& a, const BoxedVector3& b) {
                return BoxedVector3{a.x + b.x, a.y + b.y, a.z + b.z};
            });
        // Reaches the metatable through a throwaway instance. The addition in kBoxedAdd relies on
        // later instances sharing that metatable.
        state.DoString("getmetatable(BoxedVector3.New(0, 0, 0)).__add = BoxedVector3.Add");
        LuaClass<Unit>(state, "Unit").Method("Work", &Unit::Work).Property("Level", &Unit::Level);
        LuaPush(state.L(), &unit);
        lua_setglobal(state.L(), "unit");
        GameObject* hero = GameObject::Create("hero");
        hero->transform()->SetPosition(Vector3(1, 2, 3));
        LuaPush(state.L(), hero->transform());
        lua_setglobal(state.L(), "hero");
    }
};

Fixture& Shared() {
    // Runs on the first call only and turns console output off before the engine is set up. The
    // fixture is never deleted, so the Lua state stays open until the process ends.
    static Fixture* f = [] {
        Debug::SetConsoleOutput(false);
        return new Fixture();
    }();
    return *f;
}

// Compiles the chunk once and keeps it in the registry, so iterations time execution and not
// parsing. Each iteration leaves the Lua stack as it found it, which matters because all
// benchmarks share one state.
void RunChunk(benchmark::State& st, const char* code, int items) {
    lua_State* L = Shared().state.L();
    // A failed load leaves its message on the stack; it is popped after being reported.
    if (luaL_loadstring(L, code) != 0) {
        st.SkipWithError(lua_tostring(L, -1));
        lua_pop(L, 1);
        return;
    }
    // luaL_ref pops the function. The reference is needed because lua_pcall consumes the function
    // it calls, so each iteration has to push it again.
    int fn = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : st) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
        // On an error the message takes the place of the one result, so a single pop suits both
        // paths. The break still reaches luaL_unref.
        if (lua_pcall(L, 0, 1, 0) != 0) {
            st.SkipWithError(lua_tostring(L, -1));
            lua_pop(L, 1);
            break;
        }
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
        // Steps the collector inside the timed loop, so part of the cost of a chunk's garbage
        // falls on the chunk that made it.
        lua_gc(L, LUA_GCSTEP, 0);
    }
    // Counts operations, not chunk runs: 3 iterations of an addition chunk report 3,000,000 items.
    st.SetItemsProcessed(st.iterations() * items);
    luaL_unref(L, LUA_REGISTRYINDEX, fn);
}

void BM_PlainTableAdd(benchmark::State& st) { RunChunk(st, kPlainAdd, kAdds); }
void BM_Vector3Add(benchmark::State& st) { RunChunk(st, kVector3Add, kAdds); }
void BM_UserdataVector3Add(benchmark::State& st) { RunChunk(st, kBoxedAdd, kAdds); }
void BM_PositionRoundTrip(benchmark::State& st) { RunChunk(st, kPositionRoundTrip, kTransformOps); }
void BM_BoundCall(benchmark::State& st) { RunChunk(st, kBoundCall, kTransformOps); }
void BM_TransformBoundCall(benchmark::State& st) { RunChunk(st, kTransformCall, kTransformOps); }

BENCHMARK(BM_PlainTableAdd)->Apply(kez_bench::Repeated);
BENCHMARK(BM_Vector3Add)->Apply(kez_bench::Repeated);
BENCHMARK(BM_UserdataVector3Add)->Apply(kez_bench::Repeated);
BENCHMARK(BM_PositionRoundTrip)->Apply(kez_bench::Repeated);
BENCHMARK(BM_BoundCall)->Apply(kez_bench::Repeated);
BENCHMARK(BM_TransformBoundCall)->Apply(kez_bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    kez_bench::FastestReporter reporter;
    kez_bench::RunInterleaved(argc, argv, reporter);
    reporter.PrintRatio("BM_Vector3Add", "BM_PlainTableAdd", "Vector3 additions / plain tables", 1.5);
    // The last argument is 0 for the two ratios that have no stated goal.
    reporter.PrintRatio("BM_UserdataVector3Add", "BM_PlainTableAdd", "userdata vector additions / plain tables", 0);
    reporter.PrintRatio("BM_PositionRoundTrip", "BM_BoundCall", "position round trip / bound call", 2.0);
    reporter.PrintRatio("BM_PositionRoundTrip", "BM_TransformBoundCall",
                        "position round trip / bound call on a transform", 0);
    benchmark::Shutdown();
    return 0;
}

// The script modules' encoders and decoders beside lua-cjson, on one message of
// about 2 KiB (nested messages, repeated fields, strings, 64-bit ids) and the
// same data as JSON text, in one Lua state with the JIT off as the client runs
// them. Prints each module's time as a fraction of cjson's.
//
// Goals (fractions of cjson's time): pb encode <= 0.2, decode <= 0.6;
// protobuf.c (through the script tree's protobuf.lua) encode <= 0.3, decode
// with every field read <= 1.0 (against cjson decode with every field read);
// sproto encode <= 0.2, decode <= 0.7. The counter cxx_allocs is the C++ heap
// allocations per operation (the Lua values themselves are not counted).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "bench/CountingNew.h"
#include "bench/FastestRatio.h"

#include "platform/lua/LuaNative.h"
#include "platform/lua/modules/Modules.h"

namespace {

// Times one Lua loop per benchmark. A fixture builds a fresh Lua state, loads the modules and runs
// the setup chunk, which creates the message in every encoded form and fills the global table
// loops. RunLoop picks a function from that table by name and calls it with an operation count, so
// C++ takes part only once per hundred operations. A failure in the setup travels as text in the
// fixture and becomes a skipped benchmark. After all runs, main sets each module's time against
// the cjson loop of the same kind.
constexpr int kOps = 100;  // operations per benchmark iteration, inside one Lua loop

// The message, its schemas and the loops, in Lua.
constexpr const char* kSetup = R"lua(
local cjson = require "cjson"
local pb = require "pb"
local core = require "sproto.core"

msg = {
  uid = 1234567890123456, name = "Commander Alice of the North", level = 42, vip = 7, exp = 9876543210,
  pos = {x = 120, y = -45}, guild = "Wardens of the Silver Dawn", guild_id = 4503599627370497,
  items = {}, heroes = {}, tags = {},
}
for i = 1, 20 do
  msg.items[i] = {id = 1000 + i, name = "item_name_" .. i, count = i * 3, expire = 1700000000000 + i}
end
for i = 1, 10 do
  msg.heroes[i] = {id = i, name = "hero_" .. i, level = 30 + i, star = 5, skills = {101, 102, 103, 104}}
end
for i = 1, 8 do msg.tags[i] = "tag" .. i end
json = cjson.encode(msg)

-- pb: a descriptor set written by hand (the wire form of FileDescriptorSet)
local function varint(n)
  local out = {}
  repeat
    local b = n % 128
    n = (n - b) / 128
    out[#out + 1] = string.char(n > 0 and b + 128 or b)
  until n == 0
  return table.concat(out)
end
local function field(num, s) return varint(num * 8 + 2) .. varint(#s) .. s end
local function int(num, v) return varint(num * 8) .. varint(v) end
local LABEL = {optional = 1, repeated = 3}
local TYPE = {int32 = 5, int64 = 3, uint32 = 13, string = 9, message = 11}
local function fdesc(name, number, label, ty, tname)
  local s = field(1, name) .. int(3, number) .. int(4, LABEL[label]) .. int(5, TYPE[ty])
  if tname then s = s .. field(6, tname) end
  return field(2, s)
end
local function message(name, fields) return field(4, field(1, name) .. table.concat(fields)) end
local file = field(1, "bench.proto") .. field(2, "bench") .. field(12, "proto3") ..
  message("Item", {fdesc("id", 1, "optional", "uint32"), fdesc("name", 2, "optional", "string"),
                   fdesc("count", 3, "optional", "int64"), fdesc("expire", 4, "optional", "int64")}) ..
  message("Hero", {fdesc("id", 1, "optional", "uint32"), fdesc("name", 2, "optional", "string"),
                   fdesc("level", 3, "optional", "int32"), fdesc("star", 4, "optional", "int32"),
                   fdesc("skills", 5, "repeated", "int32")}) ..
  message("Pos", {fdesc("x", 1, "optional", "int32"), fdesc("y", 2, "optional", "int32")}) ..
  message("Player", {fdesc("uid", 1, "optional", "int64"), fdesc("name", 2, "optional", "string"),
                     fdesc("level", 3, "optional", "int32"), fdesc("vip", 4, "optional", "int32"),
                     fdesc("exp", 5, "optional", "int64"), fdesc("pos", 6, "optional", "message", ".bench.Pos"),
                     fdesc("items", 7, "repeated", "message", ".bench.Item"),
                     fdesc("heroes", 8, "repeated", "message", ".bench.Hero"),
                     fdesc("tags", 9, "repeated", "string"), fdesc("guild", 10, "optional", "string"),
                     fdesc("guild_id", 11, "optional", "int64")})
descriptors = field(1, file)
assert(pb.load(descriptors))
pb_bytes = pb.encode("bench.Player", msg)

-- sproto: the same structure, compiled by the script tree's sprotoparser
local parser = require "sprotoparser"
local sp = core.newproto(parser.parse [[
.Item { id 0 : integer  name 1 : string  count 2 : integer  expire 3 : integer }
.Hero { id 0 : integer  name 1 : string  level 2 : integer  star 3 : integer  skills 4 : *integer }
.Pos { x 0 : integer  y 1 : integer }
.Player {
  uid 0 : integer  name 1 : string  level 2 : integer  vip 3 : integer  exp 4 : integer  pos 5 : Pos
  items 6 : *Item  heroes 7 : *Hero  tags 8 : *string  guild 9 : string  guild_id 10 : integer
}
]])
sproto_type = core.querytype(sp, "Player")
sproto_bytes = core.encode(sproto_type, msg)

-- reads every field of a decoded player, as game code would
function read_all(p)
  local n = p.uid + p.level + p.vip + p.exp + p.pos.x + p.pos.y + #p.name + #p.guild + p.guild_id
  for _, it in ipairs(p.items) do n = n + it.id + #it.name + it.count + it.expire end
  for _, h in ipairs(p.heroes) do
    n = n + h.id + #h.name + h.level + h.star
    for _, s in ipairs(h.skills) do n = n + s end
  end
  for _, t in ipairs(p.tags) do n = n + #t end
  return n
end
assert(read_all(pb.decode("bench.Player", pb_bytes)) == read_all(msg))
assert(read_all(core.decode(sproto_type, sproto_bytes)) == read_all(msg))

-- protobuf.c through the script tree's protobuf.lua, on the same descriptors
local protobuf = require "protobuf"
protobuf.register(descriptors)
pbc_bytes = protobuf.encode("bench.Player", msg)
assert(read_all(protobuf.decode("bench.Player", pbc_bytes)) == read_all(msg))

local encode, decode = cjson.encode, cjson.decode
local cencode, cdecode = protobuf.encode, protobuf.decode
local pencode, pdecode = pb.encode, pb.decode
local sencode, sdecode = core.encode, core.decode
loops = {
  cjson_encode = function(n) for i = 1, n do encode(msg) end end,
  cjson_decode = function(n) for i = 1, n do decode(json) end end,
  cjson_decode_read = function(n) for i = 1, n do read_all(decode(json)) end end,
  pb_encode = function(n) for i = 1, n do pencode("bench.Player", msg) end end,
  pb_decode = function(n) for i = 1, n do pdecode("bench.Player", pb_bytes) end end,
  sproto_encode = function(n) for i = 1, n do sencode(sproto_type, msg) end end,
  sproto_decode = function(n) for i = 1, n do sdecode(sproto_type, sproto_bytes) end end,
  pbc_encode = function(n) for i = 1, n do cencode("bench.Player", msg) end end,
  pbc_decode_read = function(n) for i = 1, n do read_all(cdecode("bench.Player", pbc_bytes)) end end,
}
)lua";

// Owns one Lua state for the length of a run. It must not be copied, since two copies would close
// the same state. An empty error means that the setup chunk ran to its end and the global table
// loops exists; otherwise error holds the message and the table may be absent.
struct Fixture {
    lua_State* L = nullptr;
    std::string error;
    ~Fixture() { lua_close(L); }
    Fixture() {
        L = luaL_newstate();
        luaL_openlibs(L);
        // Mode index 0 addresses the whole engine rather than one function, so all Lua code of
        // this state is interpreted. It comes after luaL_openlibs because opening LuaJIT's own
        // library sets up the compiler's flags.
        luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
        for (const auto& m : engine::ScriptModules()) {
            // No results are kept, so the stack stays level however many modules there are. The
            // modules have to be opened before the setup chunk, which requires pb and sproto.core
            // by name.
            lua_pushcfunction(L, m.open);
            lua_call(L, 0, 0);
        }
        // _LOADED in the registry is the table that require looks in first. Storing the one result
        // of luaopen_cjson there under "cjson" lets the setup's require return it without
        // searching any path. After the call the table lies at -2 and the module at -1;
        // lua_setfield pops the module and lua_pop the table.
        lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
        lua_pushcfunction(L, luaopen_cjson);
        lua_call(L, 0, 1);
        lua_setfield(L, -2, "cjson");
        lua_pop(L, 1);
        // Replaces the search path instead of extending it, so Lua source modules come from these
        // two directories alone. The question mark takes the module's name and the order counts:
        // require "protobuf" tries sproto/protobuf.lua first, then pbc/protobuf.lua.
        std::string path = std::string(KEZ_SOURCE_DIR) + "/tests/fixtures/modules/sproto/?.lua;" + KEZ_SOURCE_DIR +
                           "/tests/fixtures/modules/pbc/?.lua";
        lua_getglobal(L, "package");
        lua_pushstring(L, path.c_str());
        lua_setfield(L, -2, "path");
        lua_pop(L, 1);
        // The chunk runs only if it compiled. Either failure leaves one message on the stack, and
        // this includes the chunk's own asserts, which check that each decoded player sums to the
        // same value as the source message.
        if (luaL_loadstring(L, kSetup) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            // Copied before the pop, because the characters belong to Lua and may be collected
            // once the value has left the stack.
            error = lua_tostring(L, -1);
            lua_pop(L, 1);
        }
    }
};

// Each run has a Lua state of its own, so no run inherits another's heap.
void RunLoop(benchmark::State& st, const char* name) {
    Fixture f;
    // Returning before the timed loop is allowed once the run is marked as skipped; the fixture
    // still closes its state.
    if (!f.error.empty()) {
        st.SkipWithError(f.error.c_str());
        return;
    }
    lua_getglobal(f.L, "loops");
    lua_getfield(f.L, -1, name);
    // Takes the loops table out from under the function, so that only the function stays.
    lua_remove(f.L, -2);
    // An absolute index, because a relative one would shift with each push below. The fixture
    // leaves the stack empty, so this is 1.
    int fn = lua_gettop(f.L);
    lua_gc(f.L, LUA_GCCOLLECT, 0);  // each loop starts from a clean heap
    // The counter runs for the whole process and is never reset here, so the difference from this
    // point is what counts. Reading it after the fixture and the collection leaves out the setup's
    // allocations.
    std::uint64_t before = g_allocations.load();
    for (auto _ : st) {
        // lua_pcall consumes the function and its argument, so each iteration pushes a fresh copy
        // and keeps the original at fn. With no results requested, the stack is back at the same
        // height after a successful call.
        lua_pushvalue(f.L, fn);
        lua_pushinteger(f.L, kOps);
        // A name absent from loops also ends here: the lookup gave nil, and calling nil is an
        // ordinary Lua error.
        if (lua_pcall(f.L, 1, 0, 0) != 0) {
            st.SkipWithError(lua_tostring(f.L, -1));
            break;
        }
    }
    // Drops the function and, after a failed call, the error message above it.
    lua_settop(f.L, fn - 1);
    st.SetItemsProcessed(st.iterations() * kOps);
    // C++ heap allocations per operation (Lua's own values are not counted)
    st.counters["cxx_allocs"] = static_cast<double>(g_allocations.load() - before) /
                                static_cast<double>(std::max<int64_t>(1, st.iterations() * kOps));
}

// One name serves as both the key in the Lua table loops and, after BM_, the benchmark's name. A
// new case therefore needs a function in loops, a line below and, for a ratio, the BM_ name in
// main.
#define KEZ_LOOP(name)                                           \
    void BM_##name(benchmark::State& st) { RunLoop(st, #name); } \
    BENCHMARK(BM_##name)->Apply(kez_bench::Repeated)

KEZ_LOOP(cjson_encode);
KEZ_LOOP(cjson_decode);
// Adds a walk over every decoded field, which brings in work that a decoder may put off until a
// field is read.
KEZ_LOOP(cjson_decode_read);
KEZ_LOOP(pb_encode);
KEZ_LOOP(pb_decode);
KEZ_LOOP(sproto_encode);
KEZ_LOOP(sproto_decode);
KEZ_LOOP(pbc_encode);
KEZ_LOOP(pbc_decode_read);

}  // namespace

int main(int argc, char** argv) {
    // The reporter gathers the times during the run, so the ratios can only be printed afterwards.
    // They find their benchmarks by name, and the strings must match those made by KEZ_LOOP.
    kez_bench::FastestReporter r;
    kez_bench::RunInterleaved(argc, argv, r);
    // The last argument is the goal. At 0.2, an encode that takes cjson 100 microseconds should
    // take pb at most 20.
    r.PrintRatio("BM_pb_encode", "BM_cjson_encode", "pb encode / cjson encode", 0.2);
    r.PrintRatio("BM_pb_decode", "BM_cjson_decode", "pb decode / cjson decode", 0.6);
    r.PrintRatio("BM_sproto_encode", "BM_cjson_encode", "sproto encode / cjson encode", 0.2);
    r.PrintRatio("BM_sproto_decode", "BM_cjson_decode", "sproto decode / cjson decode", 0.7);
    r.PrintRatio("BM_pbc_encode", "BM_cjson_encode", "protobuf.c encode / cjson encode", 0.3);
    // Both sides include read_all, so the cost of walking the fields is in the numerator and the
    // denominator alike.
    r.PrintRatio("BM_pbc_decode_read", "BM_cjson_decode_read",
                 "protobuf.c decode, every field read / cjson decode, every field read", 1.0);
    benchmark::Shutdown();
    return 0;
}

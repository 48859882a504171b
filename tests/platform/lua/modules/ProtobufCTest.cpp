/*
 * Runs Lua scripts against the protobuf script module and the native functions below it in
 * protobuf.c, from table-level calls down to raw handles. SetUp publishes the fixture bytes and a
 * number helper as Lua globals, then runs kSetup, which loads the module, registers the schema and
 * defines army() and u32(). Most tests use that prepared state; the one on dependencies builds a
 * second state in which the schema has not been registered. Schema, handles and last error live in
 * an environment, so the order of calls within a script matters.
 */
#include "tests/platform/lua/modules/ScriptState.h"

namespace kez::test {
namespace {

// Takes a bare file name and returns the file's content from the fixtures directory set by the
// build. Internal linkage keeps this definition apart from the one in PbTest.cpp.
std::string Fixture(const char* name) {
    return ScriptState::ReadFile(std::string(KEZ_PROTOBUF_FIXTURES_DIR) + "/" + name);
}

// The table tests/fixtures/protobuf/army.txt describes, as the script module
// shows it (fixed32 as light userdata, fixed64 as 8 bytes).
constexpr const char* kSetup = R"lua(
    protobuf = require "protobuf"
    c = protobuf.c
    protobuf.register(pbc_game_pb)
    function u32(n) return pbc_test_u32(n) end
    function army()
      return {
        uid = 9007199254740991,
        heroes = {{id = 1, name = "Ann", skills = {3, 4}, rank = "GENERAL"}, {id = 2}},
        at = {x = -5, y = 6},
        crc = u32(4294967295),
        stamp = "\0\104\229\207\139\1\0\0",
        gold = 12345678901,
        blob = "\0\255",
        speed = 2.5,
        active = false,
        delta = -3,
        tags = {"a", "b"},
        ["kez.pbc.Bonus.morale"] = 9,
      }
    end
)lua";

// Lua function that turns a number into light userdata, the form in which the module shows fixed32
// values. Light userdata compare equal when their addresses match, so two calls with the same
// number can be compared with == in a script. The argument must be between 0 and 4294967295,
// because converting a double outside the range of the target type is undefined behaviour in C++.
int U32(lua_State* L) {
    // The value is cut to 32 bits before it is widened to pointer size, so the upper half of a
    // 64-bit pointer is zero: 4294967295 becomes address FFFFFFFF. An argument that is not a
    // number raises a Lua error inside luaL_checknumber, before anything is pushed.
    lua_pushlightuserdata(
        L, reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(luaL_checknumber(L, 1)))));
    return 1;
}

// Every test here starts with the schema of pbc_game_pb already registered and with the globals
// protobuf, c, u32 and army in place. army is a function, so each call returns new tables and a
// script cannot disturb a later use by changing them.
class ProtobufC : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before kSetup runs, because the first line of kSetup requires the protobuf script
        // module.
        s.UseScripts("pbc");
        // kSetup passes this global to protobuf.register at once, so it has to be set before Run.
        s.SetString("pbc_game_pb", Fixture("pbc_game.pb"));
        s.SetString("army_bin", Fixture("army.bin"));
        s.SetString("order_bin", Fixture("order.bin"));
        s.SetString("game_pb", Fixture("game.pb"));
        lua_pushcfunction(s.L, U32);
        // The u32 function in kSetup looks this global up each time it is called, so the name has
        // to match the one used there.
        lua_setglobal(s.L, "pbc_test_u32");
        std::string error = s.Run(kSetup);
        // Stops the test before its body when the module cannot be loaded or the schema is
        // refused, and shows the Lua error.
        ASSERT_TRUE(error.empty()) << error;
    }
    ScriptState s;
};

// Unlike the pb module, which takes names with or without a leading dot, this one knows only the
// form without it. The descriptor types are present before any registration, which lets scripts
// encode and decode schemas with the module itself. Their field set is limited:
// FileDescriptorProto has no syntax field here.
TEST_F(ProtobufC, RegistersAsAModuleAndTheScriptSideRunsOnIt) {
    EXPECT_SCRIPT(s, R"lua(
        assert(package.loaded["protobuf.c"] == c and type(c._env_new) == "function")
        assert(protobuf.c == c, "the module table reuses the global of protobuf.c")
        assert(protobuf.check("kez.pbc.Army") and not protobuf.check("kez.pbc.None"))
        assert(protobuf.check("kez.pbc.Army", "heroes") and not protobuf.check("kez.pbc.Army", "nope"))
        assert(not protobuf.check(".kez.pbc.Army"), "names have no leading dot")
        assert(protobuf.enum_id("kez.pbcc.Rank", "GENERAL") == 3 and protobuf.enum_id("kez.pbcc.Rank", "X") == nil)
        -- the standard descriptor types are there from the start
        assert(protobuf.check("google.protobuf.FileDescriptorSet") and protobuf.check("google.protobuf.FieldOptions", "packed"))
        assert(not protobuf.check("google.protobuf.FileDescriptorProto", "syntax"))
        -- registering the same set again is fine; files already known are skipped
        protobuf.register(pbc_game_pb)
    )lua");
}

// A decoded sub-message starts as a pair, its type name in slot 1 and its bytes in slot 2, and the
// first access to a field replaces the pair with real fields. Damage inside a sub-message can
// therefore stay hidden until that access. For this reason the random loop wraps extract in pcall
// but calls decode directly, which has to report failure as a value.
TEST_F(ProtobufC, DecodesProtocBytesLazilyWithDefaults) {
    // The uid is 2^53 - 1, so it fits a double exactly. stamp is the little-endian form of
    // 1700000000000, hex 18BCFE56800, whose bytes from the low end are 0, 104, 229, 207, 139 and
    // 1. In "\8\1\199" the first two bytes are a valid uid, while 199 has its high bit set and
    // announces another tag byte that does not follow.
    EXPECT_SCRIPT(s, R"lua(
        local t = assert(protobuf.decode("kez.pbc.Army", army_bin))
        assert(t.uid == 9007199254740991 and t.gold == 12345678901 and t.delta == -3 and t.speed == 2.5)
        assert(t.active == false and t.blob == "\0\255" and t["kez.pbc.Bonus.morale"] == 9)
        assert(type(t.crc) == "userdata" and t.crc == u32(4294967295))
        assert(t.stamp == "\0\104\229\207\139\1\0\0")
        same(t.tags, {"a", "b"})
        -- sub-messages are decoded on first access
        local hero = t.heroes[1]
        assert(rawget(hero, 1) == "kez.pbc.Hero" and type(rawget(hero, 2)) == "string")
        assert(hero.name == "Ann" and rawget(hero, 1) == nil)
        same(hero.skills, {3, 4})
        assert(hero.rank == "GENERAL" and t.heroes[2].rank == "CAPTAIN", "the declared default of an enum")
        assert(t.at.x == -5 and t.at.y == 6)
        -- absent fields read as defaults; absent repeated fields as a stored empty table
        local e = assert(protobuf.decode("kez.pbc.Army", ""))
        assert(e.speed == 1.5 and e.active == true and e.uid == 0 and e.blob == "")
        local tags = e.tags
        assert(type(tags) == "table" and #tags == 0 and rawget(e, "tags") == tags)
        assert(e.at.x == 0 and rawget(e, "at") ~= nil)
        fails("nope", function() return e.nope end)
        -- extract expands everything
        local all = protobuf.extract(assert(protobuf.decode("kez.pbc.Army", army_bin)))
        assert(rawget(all.heroes[1], "name") == "Ann" and rawget(all.at, 1) == nil)
        -- failures are values
        local ok, err = protobuf.decode("kez.pbc.None", army_bin)
        assert(ok == false and err == "Proto not found")
        ok, err = protobuf.decode("kez.pbc.Army", army_bin:sub(1, 12))
        assert(ok == false and err == "decode context error")
        ok, err = protobuf.decode("kez.pbc.Army", "\8\1\199")  -- garbage in an unknown field fails the whole decode
        assert(ok == false)
        -- random damage never crashes
        math.randomseed(5)
        for i = 1, 2000 do
          local r = protobuf.decode("kez.pbc.Army", mutate(army_bin))
          if r then pcall(protobuf.extract, r) end
        end
    )lua");
}

// Decoded tables carry a metatable that supplies defaults. It is taken off the two outer tables
// before they are compared, so that a missing field cannot read as its default. Enums are written
// by name only: rank = "GENERAL" works, while the number 2 is refused like the unknown name
// COLONEL.
TEST_F(ProtobufC, EncodesTablesAndRefusesWhatTheTypeLacks) {
    // A field left at its default produces no bytes unless it is required, so id = 0 gives "\8\0".
    // With a function as third argument, encode returns what the function returns: uid = 7 takes
    // two bytes, tag 8 and value 7, and so len is 2. The schema for tt.M is itself a Lua table
    // encoded through the built-in descriptor types, then registered and used at once.
    EXPECT_SCRIPT(s, R"lua(
        local bytes = protobuf.encode("kez.pbc.Army", army())
        local back = protobuf.extract(assert(protobuf.decode("kez.pbc.Army", bytes)))
        local expected = protobuf.extract(assert(protobuf.decode("kez.pbc.Army", army_bin)))
        same(setmetatable(back, nil), setmetatable(expected, nil))
        -- optional fields holding their default are not written
        assert(protobuf.encode("kez.pbc.Army", {speed = 1.5, active = true, uid = 0}) == "")
        assert(protobuf.encode("kez.pbc.Hero", {id = 0}) == "\8\0", "required fields are always written")
        -- with a function, the bytes are handed over as pointer and length
        local len = protobuf.encode("kez.pbc.Army", {uid = 7}, function(ptr, n, extra)
          assert(type(ptr) == "userdata" and extra == "x")
          assert(protobuf.decode("kez.pbc.Army", ptr, n).uid == 7)
          return n
        end, "x")
        assert(len == 2)
        fails("bogus", protobuf.encode, "kez.pbc.Army", {bogus = 1})
        fails("Write string error : 2", protobuf.encode, "kez.pbc.Hero", {id = 1, rank = 2})
        fails("Write string error : COLONEL", protobuf.encode, "kez.pbc.Hero", {id = 1, rank = "COLONEL"})
        fails("Need a lightuserdata for int32", protobuf.encode, "kez.pbc.Army", {crc = 5})
        fails("Need an 8 length string for int64", protobuf.encode, "kez.pbc.Army", {stamp = "short"})
        fails("negative number", protobuf.encode, "kez.pbc.Army", {gold = -1})
        fails("userdata 1 is nil", protobuf.encode, "kez.pbc.None", {})
        -- a descriptor set built as a table, as a schema compiler does
        local set = {file = {{name = "t.proto", package = "tt", message_type = {{name = "M", field = {
          {name = "a", number = 1, label = "LABEL_REQUIRED", type = "TYPE_INT32"},
          {name = "b", number = 2, label = "LABEL_REPEATED", type = "TYPE_STRING"}}}}}}}
        protobuf.register(protobuf.encode("google.protobuf.FileDescriptorSet", set))
        same(setmetatable(protobuf.decode("tt.M", protobuf.encode("tt.M", {a = 3, b = {"x"}})), nil), {a = 3, b = {"x"}})
        -- protoc's own set read back through the bootstrap types, its files reversed: order does not matter
        local fds = protobuf.extract(protobuf.decode("google.protobuf.FileDescriptorSet", pbc_game_pb))
        assert(#fds.file == 2 and fds.file[1].name == "pbc_common.proto")
    )lua");
}

// Registration raises an error, and lasterror gives the reason once and then clears it. The game
// file depends on the common file, so it fails alone but succeeds when both are in one set, even
// with the dependent file first. The earlier failures do not block that final attempt.
TEST_F(ProtobufC, RegistrationFollowsDependencies) {
    // The fixture's own state has the schema registered by SetUp, so a missing dependency could
    // not show up there. This state gets only the script path and the bytes.
    ScriptState fresh;
    fresh.UseScripts("pbc");
    fresh.SetString("pbc_game_pb", Fixture("pbc_game.pb"));
    // plain copies the extracted descriptors into tables without metatables. pairs visits just the
    // fields really stored, so defaults do not enter the copies that are encoded again.
    EXPECT_SCRIPT(fresh, R"lua(
        local protobuf = require "protobuf"
        local fds = protobuf.extract(protobuf.decode("google.protobuf.FileDescriptorSet", pbc_game_pb))
        local function plain(t)
          if type(t) ~= "table" then return t end
          local r = {}
          for k, v in pairs(t) do r[k] = plain(v) end
          return r
        end
        local common, game = plain(fds.file[1]), plain(fds.file[2])
        fails("register fail", protobuf.register, protobuf.encode("google.protobuf.FileDescriptorSet", {file = {game}}))
        assert(protobuf.lasterror() == "register dependency error")
        assert(protobuf.lasterror() == "", "reading the error clears it")
        fails("register fail", protobuf.register, "")
        assert(protobuf.lasterror() == "register empty")
        fails("register fail", protobuf.register, "\10\255")
        protobuf.register(protobuf.encode("google.protobuf.FileDescriptorSet", {file = {game, common}}))
        assert(protobuf.check("kez.pbc.Army") and protobuf.check("kez.pbcc.Point"))
    )lua");
}

// A pattern is a type name followed by field names, and values are given or returned in that
// order. Absent fields give defaults, so a missing rank comes back as 2, the number of CAPTAIN.
// Sub-messages come back as a pointer and a length that the next unpack reads; army_bin is a
// global and so is still held while those nested calls run.
TEST_F(ProtobufC, PatternsPackAndUnpackPositionally) {
    // An absent message still gives a pair, with length 0. In "\8" the tag of uid has no value
    // after it, and unpack then returns no results at all, not nil, which is why the script counts
    // them with select.
    EXPECT_SCRIPT(s, R"lua(
        local packed = protobuf.decode("kez.pbc.Hero", protobuf.pack("kez.pbc.Hero id name skills", 1, "Ann", {3, 4}))
        assert(packed.id == 1 and packed.name == "Ann")
        same(packed.skills, {3, 4})
        local id, name, skills, rank = protobuf.unpack("kez.pbc.Hero id name skills rank", protobuf.encode("kez.pbc.Hero", {id = 1, skills = {3, 4}}))
        assert(id == 1 and name == "" and rank == 3 - 1, "enums unpack as numbers; the default is CAPTAIN = 2")
        same(skills, {3, 4})
        -- messages come back as (pointer, length) slices that unpack further
        local heroes, at = protobuf.unpack("kez.pbc.Army heroes at", army_bin)
        assert(#heroes == 2 and type(heroes[1][1]) == "userdata")
        assert(protobuf.unpack("kez.pbc.Hero name", heroes[1][1], heroes[1][2]) == "Ann")
        assert(protobuf.unpack("kez.pbcc.Point x", at[1], at[2]) == -5)
        local none = protobuf.unpack("kez.pbc.Army at", "")
        assert(none[2] == 0)
        local uid, crc, stamp, gold = protobuf.unpack("kez.pbc.Army uid crc stamp gold", army_bin)
        assert(uid == 9007199254740991 and crc == u32(4294967295) and #stamp == 8 and gold == 12345678901)
        -- pack with a sub-message given as bytes and as a slice
        local p = protobuf.pack("kez.pbc.Army at", protobuf.encode("kez.pbcc.Point", {x = 1}))
        assert(protobuf.decode("kez.pbc.Army", p).at.x == 1)
        assert(protobuf.pack("kez.pbc.Army uid", 5) == "\8\5")
        fails("", protobuf.unpack, "kez.pbc.Army nope", "")
        fails("need table for array type", protobuf.pack, "kez.pbc.Army tags", "x")
        assert(select("#", protobuf.unpack("kez.pbc.Army uid", "\8")) == 0, "malformed data unpacks to nothing")
        fails("Need a userdata", c._pattern_unpack, c._pattern_new(select(1, c._env_new()), "google.protobuf.FileOptions", "@java_package %s"), "s", 16, true)
    )lua");
}

// Calls the native functions directly, where the script has to manage handles itself. A repeated
// field answers its type code plus 128, so heroes gives 134. Deleting a message also ends the
// handles of its sub-messages, as h and hw show. An unknown type or key can yield a NULL userdata,
// which is true in Lua, so a plain truth test does not detect the failure; using it raises an
// error.
TEST_F(ProtobufC, HandleInterfaceAnswersLikeTheNativeModule) {
    // The writer drops the unknown key and the default speed, leaving "\8\5\18\4\8\3\32\3": uid 5,
    // then field 2 with four bytes that hold id 3 and rank 3. _decode calls its function once for
    // each of two heroes and one point. The point has 13 bytes, since a negative x takes a tag and
    // ten bytes, and y takes two. The object from _gc owns the environment, so gc is set to nil
    // before collectgarbage; a live reference would keep the environment and the last handles
    // usable.
    EXPECT_SCRIPT(s, R"lua(
        local env = c._env_new()
        c._env_register(env, pbc_game_pb)
        assert(c._env_type(env, "kez.pbc.Army") == true and c._env_type(env, "kez.pbc.Nope") == false)
        local code, sub = c._env_type(env, "kez.pbc.Army", "heroes")
        assert(code == 128 + 6 and sub == "kez.pbc.Hero")
        code, sub = c._env_type(env, "kez.pbc.Hero", "rank")
        assert(code == 4 and sub == "kez.pbcc.Rank")
        local codes = {}
        for _, k in ipairs{"uid", "crc", "stamp", "gold", "blob", "speed", "active", "delta", "tags"} do
          codes[#codes + 1] = (c._env_type(env, "kez.pbc.Army", k))
        end
        same(codes, {10, 8, 7, 11, 9, 2, 3, 1, 128 + 5})
        assert(c._env_type(env, "kez.pbc.Army", "kez.pbc.Bonus.morale") == 1)
        assert(c._env_enum_id(env, "kez.pbcc.Rank", "SOLDIER") == 1)

        local m = assert(c._rmessage_new(env, "kez.pbc.Army", army_bin))
        assert(c._rmessage_int52(m, "uid", 0) == 9007199254740991 and c._rmessage_uint52(m, "gold", 0) == 12345678901)
        assert(c._rmessage_integer(m, "delta", 0) == -3 and c._rmessage_real(m, "speed", 0) == 2.5)
        assert(c._rmessage_int32(m, "crc", 0) == u32(4294967295) and #c._rmessage_int64(m, "stamp", 0) == 8)
        assert(c._rmessage_size(m, "heroes") == 2 and c._rmessage_size(m, "uid") == 1 and c._rmessage_size(m, "kez.pbc.Bonus.morale") == 1)
        assert(c._rmessage_string(m, "tags", 1) == "b")
        local h = c._rmessage_message(m, "heroes", 0)
        assert(c._rmessage_string(h, "name", 0) == "Ann" and c._rmessage_string(h, "rank", 0) == "GENERAL")
        assert(c._rmessage_message(m, "heroes", 0) == h, "the same sub-message, the same handle")
        local absent = c._rmessage_message(c._rmessage_message(m, "heroes", 1), "nothing", 0)
        assert(type(absent) == "userdata" and absent, "an unknown key answers NULL, which is truthy")
        local empty = c._rmessage_new(env, "kez.pbc.Army", "")
        assert(c._rmessage_real(empty, "speed", 0) == 1.5 and c._rmessage_integer(c._rmessage_message(empty, "at", 0), "x", 0) == 0)
        assert(select("#", c._rmessage_new(env, "kez.pbc.Army", "\255")) == 0)
        c._rmessage_delete(m)
        fails("userdata 1 is not a live handle", c._rmessage_integer, h, "id", 0)
        fails("userdata 1 is nil", c._rmessage_integer, nil, "id", 0)

        local w = c._wmessage_new(env, "kez.pbc.Army")
        c._wmessage_int52(w, "uid", 5)
        local hw = c._wmessage_message(w, "heroes")
        c._wmessage_integer(hw, "id", 3)
        c._wmessage_string(hw, "rank", "GENERAL")
        c._wmessage_integer(w, "nothing", 1)
        c._wmessage_real(w, "speed", 1.5)
        local bytes = c._wmessage_buffer_string(w)
        assert(bytes == "\8\5\18\4\8\3\32\3", hex(bytes))
        local ptr, n = c._wmessage_buffer(w)
        assert(type(ptr) == "userdata" and n == #bytes)
        c._wmessage_delete(w)
        fails("not a live handle", c._wmessage_integer, hw, "id", 1)
        local bad = c._wmessage_new(env, "kez.pbc.Nope")
        assert(type(bad) == "userdata" and bad)
        fails("userdata 1 is nil", c._wmessage_integer, bad, "x", 1)
        fails("create patten kez.pbc.Army (@nope %d) failed", c._pattern_new, env, "kez.pbc.Army", "@nope %d")
        fails("create patten kez.pbc.Army (@uid %s) failed", c._pattern_new, env, "kez.pbc.Army", "@uid %s")
        assert(c._pattern_size("iSrM") == 4 + 64 + 8 + 64)

        local t = {}
        local calls = 0
        assert(c._decode(env, function(tn, b) calls = calls + 1; return tn .. #b end, t, "kez.pbc.Army", army_bin) == true)
        assert(calls == 3 and t.at == "kez.pbcc.Point13" and t.heroes[1] == "kez.pbc.Hero13", t.at)
        assert(c._decode(env, print, {}, "kez.pbc.Army", "\26\1") == false and c._last_error(env) == "decode context error")
        local gc = c._gc(env)
        c._add_rmessage(gc, c._rmessage_new(env, "kez.pbc.Army", ""))
        -- what was made on an environment goes with it
        local liveWriter = c._wmessage_new(env, "kez.pbc.Army")
        local liveReader = c._rmessage_new(env, "kez.pbc.Army", army_bin)
        local livePattern = c._pattern_new(env, "kez.pbc.Army", "@uid %D")
        gc = nil
        collectgarbage()
        fails("not a live handle", c._env_type, env, "kez.pbc.Army")
        fails("not a live handle", c._wmessage_integer, liveWriter, "uid", 1)
        fails("not a live handle", c._rmessage_integer, liveReader, "uid", 0)
        fails("not a live handle", c._pattern_unpack, livePattern, "d", 8, "")
    )lua");
}

}  // namespace
}  // namespace kez::test

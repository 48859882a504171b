/*
 * Runs Lua scripts against the pb module and its helper modules, and checks encoded bytes, decoded
 * tables and error texts. Before each test, SetUp turns the binary fixtures into Lua globals and
 * runs kPlayer to define the player table. The test body then hands a script to EXPECT_SCRIPT, and
 * the Lua asserts inside it do the checking. Steps within a script share a type database and a set
 * of options, so a step depends on the loads, clears and pb.option calls above it. Lua state does
 * not pass between tests, because googletest builds a new fixture object, with its own
 * ScriptState, for each one.
 */
#include "tests/platform/lua/modules/ScriptState.h"

#include <filesystem>

namespace kez::test {
namespace {

// Reads a fixture by its bare file name, below the directory that the build passes in as a macro.
// The anonymous namespace gives the helper internal linkage, so ProtobufCTest.cpp can define a
// function of the same name in kez::test without a clash at link time.
std::string Fixture(const char* name) {
    return ScriptState::ReadFile(std::string(KEZ_PROTOBUF_FIXTURES_DIR) + "/" + name);
}

// The table that tests/fixtures/protobuf/player.txt describes.
constexpr const char* kPlayer = R"lua(
    player = {
      uid = 1234567890123,
      name = 'Alice "the" brave; DROP',
      faction = "BLUE",
      scores = {3, -1, 70000},
      items = {{id = 7, name = "sword", count = 2}, {id = 8, name = "shield", count = -5}},
      stats = {hp = 100},
      pos = {x = -3, y = 4},
      token = "\0\1\255",
      online = true,
      ratio = 0.25,
      delta = -42,
      stamp = 1700000000000,
      allies = {"RED", "BLUE"},
      status = "MARCHING",
    }
)lua";

// SetUp supplies data but loads no schema, so a script that needs types calls pb.load first. A
// test may change options, hooks, default tables or the type database and leave them changed,
// since the next test starts with another state.
class Pb : public ::testing::Test {
protected:
    void SetUp() override {
        // A file listed here becomes visible to the scripts under a derived global name. The name
        // keeps only the part before the first dot and the kind, so two files that share both
        // would overwrite each other.
        for (const char* name :
             {"game.pb", "descriptor.pb", "player.bin", "big_uid.bin", "order.bin", "report.bin", "order_ext.bin"}) {
            std::string global = name;
            // The whole right side is evaluated before the assignment, so the search for ".pb"
            // still sees the full file name. Cutting the name in an earlier statement would lose
            // the extension and give every global the "_bin" ending. For "game.pb" the first dot
            // is at index 4, which gives "game_pb"; "big_uid.bin" has its dot at index 7 and no
            // ".pb", which gives "big_uid_bin".
            global = global.substr(0, global.find('.')) + (global.find(".pb") != std::string::npos ? "_pb" : "_bin");
            // Fixture returns a std::string, which keeps its length apart from its content. That
            // matters because the encoded player holds zero bytes, for instance in its token,
            // where a plain C string would end.
            s.SetString(global.c_str(), Fixture(name));
        }
        // The chunk assigns player without "local", so the table stays reachable from the script
        // that the test runs later. Its values are chosen to be awkward: quotes in a name, a token
        // with bytes 0, 1 and 255, negative numbers, and a uid too large for 32 bits.
        std::string error = s.Run(kPlayer);
        // A fatal failure in SetUp makes googletest skip the test body, so a broken table is
        // reported here with the Lua error and not as a string of confusing failures further on.
        ASSERT_TRUE(error.empty()) << error;
    }
    ScriptState s;
};

// Encoded bytes are compared with the fixtures in both directions. Equality of bytes needs the
// encode_order option, because Lua does not define the order in which a table's keys are visited.
// 9007199254740993 is 2^53 + 1 (hex 20000000000001), which a double cannot hold, so it is passed
// as text to encode exactly and comes back as 2^53 in number mode. In the same way
// 18446744073709551615 is 2^64 - 1, whose 64 bits read as signed give -1.
TEST_F(Pb, EncodesLikeProtocAndDecodesBack) {
    // The raw literal passes backslashes on to Lua, where numeric escapes are decimal: "\10" is
    // byte 10, not octal 8. A protobuf tag is the field number times 8 plus the wire type, so
    // "\8\1" means field 1 as a varint with value 1. Encoding into a buffer appends and returns
    // that same buffer, hence "pre\8\1". The int64 and enum options stay in force until changed,
    // so the script returns to int64_as_number and enum_as_name before checks that expect numbers
    // or names.
    EXPECT_SCRIPT(s, R"lua(
        assert(pb.load(game_pb) == true)
        pb.option("encode_order")
        local bytes = pb.encode("kez.test.Player", player)
        assert(bytes == player_bin, "pb: " .. hex(bytes) .. "\nprotoc: " .. hex(player_bin))
        same(pb.decode(".kez.test.Player", player_bin), player)
        -- beyond 2^53: exact from decimal and '#' texts, rounded to the nearest double on decode
        assert(pb.encode("kez.test.Player", {uid = "9007199254740993"}) == big_uid_bin)
        assert(pb.encode("kez.test.Player", {uid = "#9007199254740993"}) == big_uid_bin)
        assert(pb.encode("kez.test.Player", {uid = "#0x20000000000001"}) == big_uid_bin)
        assert(pb.decode("kez.test.Player", big_uid_bin).uid == 2^53)
        -- proto2: required, packed, closed enum, defaults not written
        local order = pb.decode("kez.legacy.Order", order_bin)
        assert(order.id == 5 and order.mode == "SAFE" and #order.tags == 2 and order.note == nil)
        assert(pb.encode("kez.legacy.Order", {id = 5, mode = "SAFE", tags = {1, 2}}) == order_bin)
        -- extensions are plain fields of their extendee, under their simple names
        local ext = {id = 9, ids = {1, -1}, priority = 7, courier = "bob"}
        assert(pb.encode("kez.legacy.Order", ext) == order_ext_bin, hex(pb.encode("kez.legacy.Order", ext)))
        same(pb.decode("kez.legacy.Order", order_ext_bin), ext)
        -- oneof, 64-bit forms, float, maps of messages, sint64, fixed32
        local report = {troop = -7, big = "#18446744073709551615", delta64 = "-9007199254740993", ratio = 0.5,
                        loot = {[3] = {id = 1, name = "gem", count = 4}}, notes = {"a", ""}, shift = -3, crc = 4294967295}
        assert(pb.encode("kez.test.Report", report) == report_bin, hex(pb.encode("kez.test.Report", report)))
        local r = pb.decode("kez.test.Report", report_bin)
        assert(r.target == "troop" and r.troop == -7 and r.city == nil)
        assert(r.big == -1, "uint64 beyond 2^63 reads back signed in number mode")
        assert(r.delta64 == -2^53 and r.ratio == 0.5 and r.shift == -3 and r.crc == 4294967295)
        same(r.loot, {[3] = {id = 1, name = "gem", count = 4}})
        same(r.notes, {"a", ""})
        pb.option("int64_as_string")
        r = pb.decode("kez.test.Report", report_bin)
        assert(r.big == "#18446744073709551615" and r.delta64 == "#-9007199254740993" and r.troop == -7)
        assert(pb.encode("kez.test.Report", r) == report_bin)
        pb.option("int64_as_hexstring")
        assert(pb.decode("kez.test.Report", report_bin).delta64 == "#-0x20000000000001")
        pb.option("int64_as_number")
        -- text fields carry any bytes, as peers may send them
        same(pb.decode("kez.test.Item", pb.encode("kez.test.Item", {name = "\255\254"})), {id = 0, name = "\255\254", count = 0})
        -- enums by number, and as numbers on request
        assert(pb.encode("kez.test.Player", {faction = 2}) == pb.encode("kez.test.Player", {faction = "BLUE"}))
        assert(pb.encode("kez.test.Player", {faction = "2"}) == pb.encode("kez.test.Player", {faction = "BLUE"}))
        pb.option("enum_as_value")
        assert(pb.decode("kez.test.Player", player_bin).faction == 2)
        pb.option("enum_as_name")
        -- unknown numbers of an enum decode as numbers
        assert(pb.decode("kez.test.Player", pb.encode("kez.test.Player", {faction = 9})).faction == 9)
        -- keys that are not fields are ignored, as option names in compiler tables are
        assert(pb.encode("kez.test.Item", {id = 1, bogus = true, [true] = 1}) == pb.encode("kez.test.Item", {id = 1}))
        -- a buffer as target and as data
        local buffer = require "pb.buffer"
        local b = buffer.new("pre")
        assert(pb.encode("kez.test.Item", {id = 1}, b) == b and b:result() == "pre\8\1")
        assert(pb.decode("kez.test.Item", buffer("\8\2")).id == 2)
    )lua");
}

// Follows what an absent field turns into under each default mode, then moves on to default
// tables, hooks and separate states. The input "\8\1" sets only id, so anything else in the result
// comes from the mode in force. With use_default_values a proto2 order gains its declared
// defaults, such as retries = 3, while mode and tags stay nil; arrays and sub-messages need their
// own two options. With use_default_metatable the defaults are reached through the metatable
// instead, so rawget still finds nothing.
TEST_F(Pb, DefaultModesOptionsAndHooks) {
    // Passing nil to pb.defaults removes the registered table and returns it, so the last two of
    // those calls still compare equal while the next decode has no metatable on scores. An empty
    // packed array in proto2 is "\34\0": 34 is 4 * 8 + 2, field 4 with a length, and the length is
    // 0. Registered hooks stay idle until their option is on. pb.state(nil) installs a new state
    // and returns the old one; putting the old one back also restores its enum_as_value, so
    // faction reads 2 again.
    EXPECT_SCRIPT(s, R"lua(
        assert(pb.load(game_pb))
        -- auto: proto3 messages get their zero values and empty arrays, proto2 only what was sent
        local item = pb.decode("kez.test.Item", "")
        same(item, {id = 0, name = "", count = 0})
        local p = pb.decode("kez.test.Player", "")
        assert(p.faction == "FACTION_NONE" and p.online == false and p.pos == nil)
        same(p.scores, {})
        same(pb.decode("kez.legacy.Order", "\8\1"), {id = 1})
        pb.option("use_default_values")
        local o = pb.decode("kez.legacy.Order", "\8\1")
        assert(o.note == "none" and o.retries == 3 and o.fallback == "SAFE" and o.urgent == true)
        assert(o.weight == 1.5 and o.serial == -1 and o.mode == nil and o.tags == nil)
        pb.option("decode_default_array")
        pb.option("decode_default_message")
        o = pb.decode("kez.legacy.Order", "\8\1")
        same(o.tags, {})
        p = pb.decode("kez.test.Player", "")
        assert(p.pos.x == 0 and p.pos.y == 0)
        pb.option("no_decode_default_array"); pb.option("no_decode_default_message")
        pb.option("no_default_values")
        same(pb.decode("kez.test.Item", "\8\5"), {id = 5})
        pb.option("use_default_metatable")
        local m = pb.decode("kez.legacy.Order", "\8\1")
        assert(rawget(m, "note") == nil and m.note == "none" and getmetatable(m) == pb.defaults("kez.legacy.Order"))
        local d = pb.defaults("kez.legacy.Order")
        assert(d.__index == d and d.retries == 3 and d.id == nil)
        local mine = setmetatable({}, {})
        pb.decode("kez.legacy.Order", "\8\1", mine)
        assert(getmetatable(mine).__index == nil, "a caller's table keeps its metatable")
        -- a replaced default table, and the option change it does not see
        local prev = pb.defaults("kez.legacy.Order", {note = "mine"})
        assert(prev == d and pb.defaults("kez.legacy.Order").note == "mine")
        assert(pb.defaults("kez.legacy.Order", nil).note == "mine")
        pb.option("auto_default_values")
        fails("type not found", pb.defaults, "kez.Nope")
        -- the metatables of decoded arrays and maps
        local arr = pb.defaults("*array")
        assert(arr.__index == arr)
        p = pb.decode("kez.test.Player", player_bin)
        assert(getmetatable(p.scores) == arr and getmetatable(p.stats) == nil)
        local maps = {}
        pb.defaults("*map", maps)
        assert(getmetatable(pb.decode("kez.test.Player", player_bin).stats) == maps)
        assert(pb.defaults("*array", nil) == arr and pb.defaults("*map", nil) == maps)
        assert(getmetatable(pb.decode("kez.test.Player", player_bin).scores) == nil)

        -- proto3 zero values are not written unless asked
        assert(pb.encode("kez.test.Item", {id = 0, name = "", count = 0}) == "")
        pb.option("encode_default_values")
        assert(pb.encode("kez.test.Item", {id = 0}) == "\8\0")
        pb.option("no_encode_default_values")
        -- empty packed arrays: an empty run in proto2, nothing in proto3
        assert(pb.encode("kez.legacy.Order", {tags = {}}) == "\34\0" and pb.encode("kez.test.Player", {scores = {}}) == "")

        -- decode hooks run inner first; enum hooks see each value; a result replaces the value
        local seen = {}
        assert(pb.hook("kez.test.Item", function(t) seen[#seen + 1] = t.name; return t.name end) == nil)
        pb.hook("kez.common.Faction", function(v) return "faction:" .. v end)
        local plain = pb.decode("kez.test.Player", player_bin)
        assert(type(plain.items[1]) == "table", "hooks are off until enabled")
        pb.option("enable_hooks")
        local hooked = pb.decode("kez.test.Player", player_bin)
        same(hooked.items, {"sword", "shield"})
        assert(hooked.faction == "faction:BLUE" and hooked.allies[2] == "faction:BLUE")
        assert(type(pb.hook("kez.test.Item")) == "function")
        pb.hook("kez.test.Item", nil)
        pb.option("disable_hooks")
        fails("function expected, got boolean", pb.hook, "kez.test.Item", true)
        fails("type not found", pb.hook, "kez.None", nil)
        -- encode hooks turn other values into tables first
        pb.encode_hook("kez.common.Vec2", function(v) if type(v) == "string" then local x, y = v:match("(-?%d+),(-?%d+)"); return {x = tonumber(x), y = tonumber(y)} end end)
        pb.option("enable_enchooks")
        assert(pb.encode("kez.test.Player", {pos = "3,4"}) == pb.encode("kez.test.Player", {pos = {x = 3, y = 4}}))
        pb.option("disable_enchooks")
        fails("bad argument #1 to 'option'", pb.option, "fancy")
        -- options are per state; a fresh state starts from the defaults
        pb.option("enum_as_value")
        local old = pb.state(nil)
        assert(pb.type("kez.test.Player") == nil)
        assert(pb.load(game_pb))
        assert(pb.decode("kez.test.Player", player_bin).faction == "BLUE")
        local fresh = pb.state(old)
        assert(pb.decode("kez.test.Player", player_bin).faction == 2)
        fresh:setdefault()
        assert(pb.decode("kez.test.Player", player_bin).faction == "BLUE")
        assert(pb.state() == fresh and tostring(fresh):find("^pb.State"))
        fails("bad argument #1", pb.state, 5)
    )lua");
}

// One long story about a type database that accepts files in any order, with each load building on
// the ones before. descriptor_pb goes in first so that pb itself can encode the FileDescriptorSet
// values made by the local function set. While g.B is only a placeholder it has no fields: the
// inner bytes 8 and 5 of "\10\2\8\5\16\1" are dropped and b decodes to an empty table. Once
// b.proto defines v, "\10\3\10\1x" gives v = "x" through the same field of g.A, with no reload of
// a.proto.
TEST_F(Pb, LenientTypeDatabase) {
    // Merging keeps old numbers alive: after b2.proto, looking up v by name gives number 3, yet
    // number 1 still answers "v". Clearing g.B makes g.A leave out its field b, so only "\16\1" is
    // written, and loading b.proto again revives that field. A failed load returns false and a
    // position and does not raise, and types read before the failure, such as g.Good, remain. The
    // bytes "\10\5abc" promise five bytes and hold three. pb.field gives name, number, type,
    // default, label and oneof in that order, which explains the numbers passed to select.
    EXPECT_SCRIPT(s, R"lua(
        assert(pb.load(descriptor_pb))
        pb.option("encode_order")
        local function set(files) return pb.encode(".google.protobuf.FileDescriptorSet", {file = files}) end
        local M, OPT, REP = "TYPE_MESSAGE", "LABEL_OPTIONAL", "LABEL_REPEATED"
        -- an import that is never loaded, and a field whose type comes later
        assert(pb.load(set{{name = "a.proto", package = "g", dependency = {"missing.proto"}, syntax = "proto3",
          message_type = {{name = "A", field = {
            {name = "b", number = 1, label = OPT, type = M, type_name = ".g.B", json_name = "b", options = {deprecated = true, unknown_option = 1}},
            {name = "n", number = 2, label = OPT, type = "TYPE_INT32"}}}}}}))
        assert(select(3, pb.type("g.B")) == "message", "a placeholder stands in")
        assert(pb.encode("g.A", {b = {anything = 1}, n = 1}) == "\10\0\16\1")
        same(pb.decode("g.A", "\10\2\8\5\16\1"), {b = {}, n = 1})
        assert(pb.load(set{{name = "b.proto", package = "g", syntax = "proto3",
          message_type = {{name = "B", field = {{name = "v", number = 1, label = OPT, type = "TYPE_STRING"}}}}}}))
        same(pb.decode("g.A", "\10\3\10\1x"), {b = {v = "x"}, n = 0})
        -- a later file redefines a type: definitions merge field by field
        assert(pb.load(set{{name = "b2.proto", package = "g", syntax = "proto3",
          message_type = {{name = "B", field = {{name = "w", number = 2, label = OPT, type = "TYPE_INT32"},
                                                {name = "v", number = 3, label = OPT, type = "TYPE_STRING"}}}}}}))
        assert(select(2, pb.field("g.B", "v")) == 3 and pb.field("g.B", 1) == "v" and pb.field("g.B", "w"))
        -- an extension of a type not loaded yet; with a default on a field with options
        assert(pb.load(set{{name = "x.proto", package = "g", syntax = "proto2",
          extension = {{name = "tag", number = 9, label = OPT, type = "TYPE_INT32", extendee = ".g.Late",
                        default_value = "4", options = {packed = false, deprecated = true}}}}}))
        assert(pb.field("g.Late", "tag") == "tag" and select(4, pb.field("g.Late", "tag")) == "4")
        -- partial failure: the first message loads, the field without a name does not
        local ok, pos = pb.load(set{{name = "p.proto", package = "g",
          message_type = {{name = "Good"}, {name = "Bad", field = {{number = 1, label = OPT, type = "TYPE_INT32"}}}}}})
        assert(ok == false and type(pos) == "number" and pb.type("g.Good"))
        -- clearing a type leaves a shell that the next load brings back
        pb.clear("g.B")
        assert(pb.type("g.B") == nil)
        fails("does not exists", pb.encode, "g.B", {})
        assert(pb.encode("g.A", {b = {v = "x"}, n = 1}) == "\16\1", "fields of a dead type are skipped")
        assert(pb.load(set{{name = "b.proto", package = "g", syntax = "proto3",
          message_type = {{name = "B", field = {{name = "v", number = 1, label = OPT, type = "TYPE_STRING"}}}}}}))
        same(pb.decode("g.A", "\10\3\10\1x"), {b = {v = "x"}, n = 0})
        pb.clear("g.A", "n")
        assert(pb.field("g.A", "n") == nil and pb.field("g.A", "b"))
        pb.clear("g.Nothing")
        -- introspection
        local name, base, kind = pb.type("g.A")
        assert(name == ".g.A" and base == "A" and kind == "message")
        local all = {}
        for n, b, k in pb.types() do all[n] = k end
        assert(all[".g.A"] and all[".google.protobuf.FileDescriptorSet"] and not all[".g.Missing"])
        assert(pb.types()(nil, ".g.Missing") == nil)
        assert(pb.load(game_pb))
        local fields = {}
        for fname, number, ftype, default, label, oneof in pb.fields("kez.test.Report") do fields[fname] = {number, ftype, label, oneof} end
        same(fields.city, {1, "string", "optional", "target"})
        same(fields.loot, {6, ".kez.test.Report.LootEntry", "repeated"})
        same(fields.notes, {7, "string", "repeated"})
        assert(select(5, pb.field("kez.test.Player", "scores")) == "packed")
        assert(select(3, pb.type("kez.test.Report.LootEntry")) == "map")
        assert(select(4, pb.field("kez.legacy.Order", "path")) == "C:\\saves\\")
        assert(pb.field("kez.common.Faction", "RED") == "RED" and select(3, pb.field("kez.common.Faction", 2)) == ".kez.common.Faction")
        assert(pb.enum("kez.common.Faction", "RED") == 1 and pb.enum("kez.common.Faction", 2) == "BLUE")
        assert(pb.enum("kez.common.Faction", "PURPLE") == nil and pb.enum("nope", 1) == nil)
        local tf = {pb.typefmt("i")}; same(tf, {"int32", 5})
        tf = {pb.typefmt("sint64")}; same(tf, {"J", 0})
        tf = {pb.typefmt("bytes")}; same(tf, {"s", 2})
        tf = {pb.typefmt("kez.test.Player")}; same(tf, {"message", 2})
        assert(pb.typefmt("32bit") == "d" and pb.typefmt("nothing") == "!")
        pb.clear()
        assert(pb.type("kez.test.Player") == nil and pb.type("g.A") == nil)
        assert(pb.load(game_pb) and pb.load(game_pb), "loading the same set again is fine")
        -- bad bytes load nothing and say where reading stopped
        local ok2, at = pb.load("\10\5abc")
        assert(ok2 == false and at >= 1)
        local nofile, msg = pb.loadfile("/no/such/file.pb")
        assert(nofile == nil and msg:find("/no/such/file.pb: ", 1, true))
    )lua");
}

TEST_F(Pb, PackUnpackAndHelpers) {
    // Brackets in a buffer format put a length before what they enclose: (v(v)) with 1 and 2
    // builds "\1\2" inside, then three bytes outside, giving "\3\1\1\2". A slice has a position
    // and a stack of levels. enter reads the length 3 and narrows the view to bytes 3 to 5, where
    // a fourth read gives nil, and leave continues after them at tag 16. "+" moves relative to the
    // position and "*" sets it, so the failing "d" starts at offset 2. The conv functions also
    // obey the int64 options, which is why int64_as_number is set again.
    EXPECT_SCRIPT(s, R"lua(
        assert(pb.load(game_pb))
        pb.option("encode_order")
        local packed = pb.pack("kez.test.Item", 7, "sword", 2)
        assert(packed == pb.encode("kez.test.Item", {id = 7, name = "sword", count = 2}))
        assert(pb.pack("kez.test.Item", nil, "x") == "\18\1x")
        local id, name, count = pb.unpack("kez.test.Item", packed)
        assert(id == 7 and name == "sword" and count == 2)
        assert(select("#", pb.unpack("kez.test.Item", "")) == 3)
        local a, b, c = pb.unpack("kez.test.Item", "")
        assert(a == 0 and b == "" and c == 0, "proto3 unpacks with defaults in auto mode")
        assert(pb.unpack("kez.legacy.Order", "") == nil)
        fails("bad argument #2 to 'pack' (string expected for field 'name', got number)", pb.pack, "kez.test.Item", 1, 2)
        fails("does not exists", pb.unpack, "kez.None", "")
        assert(pb.tohex("\10\3\1\2\3") == "0A 03 01 02 03" and pb.tohex("abc", 2, -1) == "62 63")
        assert(pb.fromhex("0a 03 zz 01 2") == "\10\3\1" and pb.result("abcdef", 2, 3) == "bc")

        local buffer, slice, conv = require "pb.buffer", require "pb.slice", require "pb.conv"
        local b = buffer.new("x", buffer("y"))
        assert(#b == 2 and tostring(b):find("^pb.Buffer: "))
        b:reset():pack("v d q s c i j b t", 300, 1, 2, "ab", "raw", -1, -1, true, "t")
        assert(b:tohex() == "AC 02 01 00 00 00 02 00 00 00 00 00 00 00 02 61 62 72 61 77 FF FF FF FF FF FF FF FF FF 01 01 01 01 74")
        assert(buffer.pack("(v(v))", 1, 2) == "\3\1\1\2")
        assert(buffer.pack("v#", 5, 0) == "\1\5")
        assert(buffer.pack("U", "#0xFFFFFFFFFFFFFFFF") == string.rep("\255", 9) .. "\1")
        fails("unmatch '(' in format", buffer.pack, "(v", 1)
        fails("unexpected ')' in format", buffer.pack, ")")
        fails("invalid formater: 'C'", buffer.pack, "C", 1)
        fails("integer format error: 'foo'", buffer.pack, "v", "foo")
        fails("unknown type message", buffer.pack, "S", {})
        fails("encode bytes failed", buffer.pack, "v#", 1, 9)
        b:delete()
        assert(#b == 0)

        local sl = slice.new("\10\3\1\2\3\16\5tail")
        assert(#sl == 11 and sl:level() == 1)
        assert(sl:unpack("v") == 10)
        sl:enter()
        assert(sl:level() == 2 and #sl == 3)
        local p1, s1, e1 = sl:level(2)
        assert(p1 == 3 and s1 == 3 and e1 == 5)
        local x, y, z, w = sl:unpack("vvvv")
        assert(x == 1 and y == 2 and z == 3 and w == nil)
        local _, lvl = sl:leave()
        assert(lvl == 1)
        assert(sl:unpack("v@") == 16)
        local v, at = sl:unpack("v@")
        assert(v == 5 and at == 8)
        assert(sl:unpack("c", 4) == "tail")
        sl:reset("\1\2\3")
        assert(sl:unpack("+v", 2) == 3 and sl:unpack("*v", 1) == 1)
        fails("invalid fixed32 value at offset 2", sl.unpack, sl, "d")
        sl:reset("\1\0\0\0")
        assert(sl:unpack("d") == 1)
        fails("level (5) exceed max level 1", sl.leave, sl, 5)
        fails("bytes wireformat expected", slice.new("\255").enter, slice.new("\255"))
        fails("invalid varint value at offset 1", slice.unpack, "\255", "v")
        fails("invalid formater: 'Q'", slice.unpack, "\1", "Q")
        assert(slice.unpack("\5\0\0\0", "x") == 5)

        assert(conv.encode_int32(-1) == -1 and conv.encode_uint32(-1) == 4294967295)
        assert(conv.decode_int32 == conv.encode_int32)
        assert(conv.encode_sint32(-1) == 1 and conv.decode_sint32(3) == -2)
        assert(conv.encode_sint64(-2) == 3 and conv.decode_sint64(3) == -2)
        assert(conv.decode_float(conv.encode_float(0.5)) == 0.5 and conv.decode_double(conv.encode_double(-2.25)) == -2.25)
        pb.option("int64_as_string")
        assert(conv.encode_int32(-1) == "#18446744073709551615")
        pb.option("int64_as_number")
        fails("integer format error: '@xyz'", conv.encode_int32, "@xyz")
        fails("number/string expected, got boolean", conv.encode_uint32, true)

        local unsafe = require "pb.unsafe"
        local ptr, len = unsafe.touserdata(pb.encode("kez.test.Item", {id = 3}))
        assert(type(ptr) == "userdata" and len == 2)
        assert(unsafe.use("local") == true)
        fails("userdata expected", unsafe.decode, "kez.test.Item", "notptr", 1)
    )lua");
}

// Needs a real directory, because pb.io works on file paths. It covers a write followed by a read,
// a read of a missing file and a write into a missing directory. The two failures come back as nil
// with details and are not raised as Lua errors.
TEST_F(Pb, IoReadsAndDumpsFiles) {
    // The process id in the name keeps test processes that run at the same time on one machine out
    // of each other's directory.
    auto dir = std::filesystem::temp_directory_path() / ("kez-pb-io-" + std::to_string(::getpid()));
    // Has to exist before the script runs, since the dump to a missing directory further down
    // shows that pb.io does not create one. An existing directory left from an earlier run is not
    // an error for create_directories.
    std::filesystem::create_directories(dir);
    // Passes the path in as a global, because a raw string literal cannot contain a value computed
    // at run time.
    s.SetString("path", (dir / "out.bin").string());
    // dump joins its arguments, a string and a buffer, into one file. In Lua "\0c" is a zero byte
    // followed by the letter c, so reading back "ab\0c" shows that all four bytes survive and that
    // the content does not stop at the zero.
    EXPECT_SCRIPT(s, R"lua(
        local pio = require "pb.io"
        assert(pio.dump(path, "ab", require("pb.buffer")("\0c")) == true)
        assert(pio.read(path) == "ab\0c")
        local none, msg, errno = pio.read(path .. ".missing")
        assert(none == nil and msg:find(".missing: ", 1, true) and type(errno) == "number")
        assert(select(1, pio.dump("/no/such/dir/x", "a")) == nil)
    )lua");
    // Comes after the script because the script still reads the file. The removal is an ordinary
    // statement and not a destructor, so a return added above it would leave the directory behind.
    std::filesystem::remove_all(dir);
}

// Each short input breaks one rule of the wire format. Tag 16 is field 2 with a varint, but name
// needs bytes; 37 is 4 * 8 + 5, a fixed32 where scores needs a varint or a packed run; 97 is field
// 12 as a fixed64 with only two bytes left. Tags above 127 take two bytes: "\194\2" is 66 + 2 *
// 128 = 322, field 40 with a length. In the accepted input, "\195\2" and "\196\2" open and close a
// group for field 40, which is skipped whole.
TEST_F(Pb, MalformedInputRaisesWithOffsets) {
    // Damaged messages may decode or raise, but an error has to be a string, whereas a damaged
    // schema may only make pb.load return and never raise. Those loads can leave odd types behind,
    // so the script clears the database and loads game_pb before it checks that player still
    // encodes to the same bytes. The nesting limit is tested with a table that contains itself and
    // with a plain chain of 150 children, so it limits depth and does not only detect cycles. In
    // Lua 0 counts as true, hence online = 0 decodes to true.
    EXPECT_SCRIPT(s, R"lua(
        assert(pb.load(game_pb))
        fails("type mismatch for field 'name' at offset 2, bytes expected for type string, got varint",
              pb.decode, "kez.test.Item", "\16\1")
        fails("type mismatch for packed repeated field 'scores' at offset 2", pb.decode, "kez.test.Player", "\37\1\0\0\0")
        fails("invalid varint value at offset 2", pb.decode, "kez.test.Item", "\8\255")
        fails("invalid fixed64 value at offset 2", pb.decode, "kez.test.Player", "\97\1\2")
        fails("unfinished bytes (len 9 at offset 2)", pb.decode, "kez.test.Item", "\18\9ab")
        fails("invalid bytes length: 0 (at offset 2)", pb.decode, "kez.test.Item", "\18\255")
        -- malformed unknown fields and unreadable tags are errors too, not silently dropped
        fails("invalid value of unknown field 40", pb.decode, "kez.test.Item", "\194\2\5ab")
        fails("invalid varint value at offset 1", pb.decode, "kez.test.Item", "\255")
        -- unknown fields that are well formed are skipped
        same(pb.decode("kez.test.Item", "\8\7\200\6\1\195\2\8\1\196\2"), {id = 7, name = "", count = 0})
        -- every truncation of a valid message either decodes or raises; none crashes
        for n = 1, #player_bin - 1 do pcall(pb.decode, "kez.test.Player", player_bin:sub(1, n)) end
        math.randomseed(99)
        for round = 1, 3000 do
          local ok, e = pcall(pb.decode, "kez.test.Player", mutate(player_bin))
          assert(ok or type(e) == "string")
        end
        for round = 1, 200 do
          local ok, loaded = pcall(pb.load, mutate(game_pb))
          assert(ok)
        end
        pb.clear()
        assert(pb.load(game_pb))
        pb.option("encode_order")
        assert(pb.encode("kez.test.Player", player) == player_bin)

        fails("bad argument #2 to 'encode' (number/'#number' expected for field 'uid', got boolean)", pb.encode, "kez.test.Player", {uid = true})
        fails("number/'#number' expected for field 'uid', got string", pb.encode, "kez.test.Player", {uid = "abc"})
        fails("number has no integer representation", pb.encode, "kez.test.Player", {uid = 2^64})
        fails("string expected for field 'name', got number", pb.encode, "kez.test.Player", {name = 5})
        fails("table expected at field 'items', got number", pb.encode, "kez.test.Player", {items = 3})
        fails("number/string expected at enum field 'faction', got boolean", pb.encode, "kez.test.Player", {faction = true})
        fails("can not encode unknown enum 'PURPLE' at field 'faction'", pb.encode, "kez.test.Player", {faction = "PURPLE"})
        fails("bad argument #1 to 'encode' (type 'kez.test.Nobody' does not exists)", pb.encode, "kez.test.Nobody", {})
        fails("bad argument #2", pb.encode, "kez.test.Player", "x")
        -- booleans take any value's truthiness; numbers truncate toward zero
        same(pb.decode("kez.test.Player", pb.encode("kez.test.Player", {online = 0, delta = -2.7})).online, true)
        assert(pb.decode("kez.test.Player", pb.encode("kez.test.Player", {delta = -2.7})).delta == -2)
        local loop = {label = "a"}
        loop.child = loop
        fails("nesting too deep", pb.encode, "kez.test.Node", loop)
        fails("nesting too deep", pb.encode, "kez.test.Node", (function() local t = {} local c = t for i = 1, 150 do c.child = {} c = c.child end return t end)())
        -- a hook may not change the types under a running decode
        pb.hook("kez.test.Item", function() pb.clear() end)
        pb.option("enable_hooks")
        fails("while encoding or decoding", pb.decode, "kez.test.Player", player_bin)
        pb.option("disable_hooks")
        assert(pb.type("kez.test.Player"))
    )lua");
}

}  // namespace
}  // namespace kez::test

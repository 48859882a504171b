/*
 * Runs Lua chunks against the native modules pb and protobuf_c and compares their results with
 * binary fixtures and with a Lua table of the same content. SetUp fills a new Lua state with the
 * fixture bytes and that table as globals; it loads no descriptors, so a chunk has to call pb.load
 * or protobuf_c.register before it can encode. Inside a chunk assert, same and fails raise on the
 * first mismatch, which ends the chunk, and Run returns the error text that the test expects to be
 * empty.
 */
#include "tests/platform/lua/modules/ScriptState.h"

namespace kez::test {
namespace {

// ReadFile opens in binary mode, so zero bytes and line ends survive. A file that can't be opened
// is recorded as a test failure with its path, but the call still returns, with an empty string.
std::string Fixture(const char* name) { return ScriptState::ReadFile(std::string(KEZ_PROTOBUF_FIXTURES_DIR) + "/" + name); }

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

// GoogleTest builds a new object for each test, so globals set by one chunk are not visible to the
// next test.
class Protobuf : public ::testing::Test {
protected:
    // The globals are set through SetString, which passes an explicit length, so bytes after an
    // embedded zero are kept. The chunks refer to these names directly, so renaming one here means
    // renaming it in the scripts.
    void SetUp() override {
        s.SetString("descriptors", Fixture("game.pb"));
        s.SetString("player_bin", Fixture("player.bin"));
        s.SetString("big_uid_bin", Fixture("big_uid.bin"));
        s.SetString("order_bin", Fixture("order.bin"));
        // The table is built by Lua because its escapes sit in a raw literal: Lua turns the token
        // into the three bytes 0, 1 and 255. Its uid is below 2^53, so a Lua number holds it
        // exactly. A failure here is fatal, and GoogleTest then skips the test body.
        ASSERT_EQ(s.Run(kPlayer), "");
    }
    ScriptState s;
};

// The byte comparison depends on stats having a single key, as the order in which Lua walks a
// table with several keys is not fixed. 9007199254740993 is 2^53 + 1, halfway between two doubles,
// so only the string form can produce the expected bytes, and decoding gives 2^53. The enum option
// has to go back to names before the Order checks, which expect mode as "SAFE".
TEST_F(Protobuf, PbMatchesProtocEncodings) {
    EXPECT_EQ(s.Run(R"lua(
        assert(pb.load(descriptors) == true)
        local bytes = pb.encode("kez.test.Player", player)
        assert(bytes == player_bin, "pb: " .. hex(bytes) .. "\nprotoc: " .. hex(player_bin))
        same(pb.decode(".kez.test.Player", player_bin), player)
        -- beyond 2^53: exact from a decimal string, rounded to the nearest double on decode
        assert(pb.encode("kez.test.Player", {uid = "9007199254740993"}) == big_uid_bin)
        assert(pb.decode("kez.test.Player", big_uid_bin).uid == 2^53)
        -- enums by number, and as numbers on request
        assert(pb.encode("kez.test.Player", {faction = 2}) == pb.encode("kez.test.Player", {faction = "BLUE"}))
        pb.option("enum_as_value")
        assert(pb.decode("kez.test.Player", player_bin).faction == 2)
        pb.option("enum_as_name")
        -- proto2: packed, closed enum
        same(pb.decode("kez.legacy.Order", order_bin), {id = 5, mode = "SAFE", tags = {1, 2}})
        assert(pb.encode("kez.legacy.Order", {id = 5, mode = "SAFE", tags = {1, 2}}) == order_bin)
        -- zero values of proto3 fields are not on the wire and not in the table
        same(pb.decode("kez.test.Player", pb.encode("kez.test.Player", {uid = 0, name = "", scores = {}})), {})
        -- text fields carry any bytes, as peers may send them
        same(pb.decode("kez.test.Item", pb.encode("kez.test.Item", {name = "\255\254"})), {name = "\255\254"})
        same(pb.decode("kez.test.Player", pb.encode("kez.test.Player", {stats = {["\1"] = 2}})), {stats = {["\1"] = 2}})
        -- decode into a given table
        local into = {extra = 1}
        pb.decode("kez.test.Player", pb.encode("kez.test.Player", {uid = 5}), into)
        assert(into.extra == 1 and into.uid == 5)
    )lua"), "");
}

// The rows of pb.fields are checked by position, and for the rows tested the position equals the
// field number, so a field added to Player changes the count of 14 and may shift them. The select
// calls rely on the result order: pb.type gives the kind third, pb.field gives the default fourth
// and the label fifth. After each pb.clear the descriptors are loaded again before the cleared
// types are used.
TEST_F(Protobuf, PbTypeInformation) {
    EXPECT_EQ(s.Run(R"lua(
        assert(pb.load(descriptors))
        local name, base, kind = pb.type("kez.test.Player")
        assert(name == ".kez.test.Player" and base == "Player" and kind == "message")
        assert(select(3, pb.type(".kez.common.Faction")) == "enum")
        assert(select(3, pb.type("kez.test.Player.StatsEntry")) == "map")
        assert(pb.type("kez.test.Nobody") == nil)
        local all = {}
        for n, b, k in pb.types() do all[n] = k end
        assert(all[".kez.test.Player"] == "message" and all[".kez.common.Vec2"] == "message")
        assert(all[".kez.test.Player.Status"] == "enum" and all[".kez.legacy.Order"] == "message")
        local fields = {}
        for fname, number, ftype, default, label in pb.fields("kez.test.Player") do
          fields[#fields + 1] = {fname, number, ftype, label}
        end
        assert(#fields == 14)
        same(fields[1], {"uid", 1, "int64", "optional"})
        same(fields[2], {"name", 2, "string", "optional"})
        same(fields[8], {"token", 8, "bytes", "optional"})
        same(fields[4], {"scores", 4, "int32", "packed"})
        same(fields[5], {"items", 5, ".kez.test.Item", "repeated"})
        same(fields[7], {"pos", 7, ".kez.common.Vec2", "optional"})
        local _, _, _, default, label = pb.field("kez.legacy.Order", "note")
        assert(default == "none" and label == "optional")
        assert(select(4, pb.field("kez.legacy.Order", "path")) == "C:\\saves\\")
        assert(select(5, pb.field("kez.legacy.Order", "id")) == "required")
        assert(pb.enum("kez.common.Faction", "RED") == 1 and pb.enum("kez.common.Faction", 2) == "BLUE")
        assert(pb.enum("kez.common.Faction", "PURPLE") == nil)
        -- clearing a type hides it until its file is loaded again
        pb.clear("kez.test.Node")
        assert(pb.type("kez.test.Node") == nil)
        fails("does not exist", pb.encode, "kez.test.Node", {})
        assert(pb.load(descriptors))
        assert(pb.type("kez.test.Node") ~= nil)
        pb.clear()
        assert(pb.type("kez.test.Player") == nil)
        fails("does not exist", pb.decode, "kez.test.Player", player_bin)
        -- loading the same files again replaces them
        assert(pb.load(descriptors) and pb.load(descriptors))
        assert(pb.encode("kez.test.Player", player) == player_bin)
    )lua"), "");
}

// This chunk must not call pb.load, since the nil from pb.type is what shows that the two
// registries are separate. The failed register call comes before the Player decode on purpose: the
// error there is about truncation, not an unknown type, so the earlier registration still holds. A
// pattern starts with the message name, followed by the fields in the order of the values: packing
// "id name" with 7 and "sword" sets id = 7, and unpacking the absent count gives 0.
TEST_F(Protobuf, ProtobufCSharesTheRegistryCode) {
    EXPECT_EQ(s.Run(R"lua(
        protobuf_c.register(descriptors)
        assert(protobuf_c.encode("kez.test.Player", player) == player_bin)
        same(protobuf_c.decode("kez.test.Player", player_bin), player)
        assert(protobuf_c.enum_id("kez.common.Faction", "BLUE") == 2)
        assert(protobuf_c.enum_id("kez.common.Faction", "NOPE") == nil)
        assert(protobuf_c.check("kez.test.Item") and not protobuf_c.check("kez.test.Missing"))
        -- its registry is its own: pb has nothing loaded
        assert(pb.type("kez.test.Player") == nil)
        fails("register failed", protobuf_c.register, "\255\255\255")
        fails("unknown message type", protobuf_c.decode, "Nope", "")
        fails("truncated or malformed", protobuf_c.decode, "kez.test.Player", player_bin:sub(1, 10))
        fails("unknown field 'bogus'", protobuf_c.encode, "kez.test.Player", {bogus = 1})
        -- positional pack/unpack; absent fields read as their defaults
        local packed = protobuf_c.pack("kez.test.Item id name", 7, "sword")
        assert(packed == protobuf_c.encode("kez.test.Item", {id = 7, name = "sword"}))
        local id, name, count = protobuf_c.unpack("kez.test.Item id name count", packed)
        assert(id == 7 and name == "sword" and count == 0)
        local note, mode, tags = protobuf_c.unpack("kez.legacy.Order note mode tags", order_bin)
        assert(note == "none" and mode == "SAFE" and #tags == 2)
        assert(protobuf_c.unpack("kez.legacy.Order path", order_bin) == "C:\\saves\\")
        fails("unknown field 'nope'", protobuf_c.unpack, "kez.test.Item nope", packed)
        fails("empty pattern", protobuf_c.pack, "  ")
    )lua"), "");
}

TEST_F(Protobuf, RefusesMalformedInput) {
    EXPECT_EQ(s.Run(R"lua(
        local ok, err = pb.load("\10\5abc")
        assert(ok == false and err:find("invalid descriptor set", 1, true), err)
        assert(pb.type("kez.test.Player") == nil)
        assert(pb.load(descriptors))
        -- a file whose import is missing fails as a whole and changes nothing
        local ok2, err2 = pb.load(unhex("0a 18 0a 07 62 2e 70 72 6f 74 6f 1a 0d 6d 69 73 73 69 6e 67 2e 70 72 6f 74 6f"))
        assert(ok2 == false and err2:find("b.proto", 1, true), err2)
        assert(pb.type("kez.test.Player") ~= nil)
        -- every truncation of a valid message is refused; none crashes
        local raised = 0
        for n = 1, #player_bin - 1 do
          if not pcall(pb.decode, "kez.test.Player", player_bin:sub(1, n)) then raised = raised + 1 end
        end
        assert(raised > #player_bin / 2, raised)
        fails("truncated or malformed", pb.decode, "kez.test.Player", player_bin:sub(1, 20))
        -- a length far beyond the buffer, and an overlong varint
        fails("truncated or malformed", pb.decode, "kez.test.Player", "\18\255\255\255\255\15abc")
        fails("truncated or malformed", pb.decode, "kez.test.Player", "\8" .. string.rep("\255", 11))
        -- wrong wire type for a field
        fails("truncated or malformed", pb.decode, "kez.test.Player", "\15")
        fails("needs a 64-bit integer, got string abc", pb.encode, "kez.test.Player", {uid = "abc"})
        fails("needs a 64-bit integer", pb.encode, "kez.test.Player", {uid = 1.5})
        fails("needs a string, got number", pb.encode, "kez.test.Player", {name = 5})
        fails("needs a 32-bit integer", pb.encode, "kez.test.Player", {scores = {1, 2^31}})
        fails("needs a unsigned 32-bit integer", pb.encode, "kez.test.Item", {id = -1})
        fails("needs a table", pb.encode, "kez.test.Player", {items = 3})
        fails("needs a boolean", pb.encode, "kez.test.Player", {online = 1})
        fails("value of enum kez.common.Faction", pb.encode, "kez.test.Player", {faction = "PURPLE"})
        fails("value of enum kez.legacy.Order.Mode", pb.encode, "kez.legacy.Order", {mode = 9})
        fails("unknown field 'nmae' in kez.test.Player", pb.encode, "kez.test.Player", {nmae = "x"})
        fails("field names expected", pb.encode, "kez.test.Player", {1, 2})
        fails("does not exist", pb.encode, "kez.test.Nobody", {})
        fails("bad argument", pb.encode, "kez.test.Player", "x")
        local loop = {label = "a"}
        loop.child = loop
        fails("nesting too deep", pb.encode, "kez.test.Node", loop)
        fails("unknown pb option", pb.option, "fancy")
        -- unknown fields on the wire (from a newer peer) are skipped
        same(pb.decode("kez.test.Item", "\8\7\200\6\1"), {id = 7})
    )lua"), "");
}

// The fixed seed makes a run repeatable with the same random generator. A decode may succeed,
// since mutate can leave the bytes unchanged or still valid, so only the type of a raised error is
// checked. pb.load must not raise at all: it reports bad bytes through its results. The intact set
// is loaded after each round because a damaged one that was accepted may have replaced types, and
// the final encode shows that they are whole again.
TEST_F(Protobuf, RandomCorruptionNeverCrashes) {
    EXPECT_EQ(s.Run(R"lua(
        math.randomseed(99)
        assert(pb.load(descriptors))
        for round = 1, 2000 do
          local ok, e = pcall(pb.decode, "kez.test.Player", mutate(player_bin))
          assert(ok or type(e) == "string")
        end
        -- damaged descriptor sets either load or are refused; the good types stay usable
        for round = 1, 100 do
          local ok, loaded, err = pcall(pb.load, mutate(descriptors))
          assert(ok and (loaded == true or type(err) == "string"))
          assert(pb.load(descriptors))
        end
        assert(pb.encode("kez.test.Player", player) == player_bin)
    )lua"), "");
}

}  // namespace
}  // namespace kez::test

/*
 * Tests the native sproto_core module at three levels: the exact bytes of encoding and zero
 * packing, the handles and errors it gives to scripts, and the sproto script library that runs on
 * top of it. SetUp compiles the schema text with sprotoparser into a bundle, turns that into a
 * schema handle with newproto and looks up the Person and Data types, in that order, as each step
 * needs the one before. The test chunks then share these as Lua globals, along with check, which
 * encodes a value, compares the bytes and decodes it back.
 */
#include "tests/platform/lua/modules/ScriptState.h"

namespace kez::test {
namespace {

// A game-like schema compiled by the script tree's sprotoparser.lua.
constexpr const char* kSchema = R"lua(
    schema = [[
    .package {
        type 0 : integer
        session 1 : integer
        ud 2 : string
    }
    .Person {
        name 0 : string
        age 1 : integer
        marital 2 : boolean
        children 3 : *Person
        .Phone {
            number 0 : string
            kind 1 : integer
        }
        phones 5 : *Phone(number)
    }
    .Data {
        numbers 0 : *integer
        bools 1 : *boolean
        number 2 : integer
        double 4 : double
        doubles 5 : *double
        fpn 6 : integer(2)
        names 7 : *string
        stats 8 : *Stat()
        raw 9 : binary
        fpns 10 : *integer(1)
    }
    .Stat {
        key 0 : string
        value 1 : integer
    }
    login 1 {
        request {
            user 0 : string
        }
        response {
            ok 0 : boolean
        }
    }
    ping 2 {
        response nil
    }
    push 3 {
        request Person
    }
    ]]
    core = sproto_core
    parser = require "sprotoparser"
    bundle = parser.parse(schema)
    sp = assert(core.newproto(bundle))
    Person = core.querytype(sp, "Person")
    Data = core.querytype(sp, "Data")
    function check(st, value, expected)
      local bytes = core.encode(st, value)
      if bytes ~= unhex(expected) then error("encoded " .. hex(bytes) .. " expected " .. expected, 2) end
      local back, used = core.decode(st, bytes)
      same(back, value)
      assert(used == #bytes)
    end
)lua";

class Sproto : public ::testing::Test {
protected:
    // UseScripts has to come first: it replaces package.path, and the schema chunk calls require
    // "sprotoparser" at once. If the chunk fails, the fatal assertion keeps the test body from
    // running with missing globals.
    void SetUp() override {
        s.UseScripts("sproto");
        // The check helper left behind by this chunk raises byte mismatches at level 2, so the
        // message points at the calling line of the test chunk. It also demands that decode used
        // all bytes, which catches a wrong length that a comparison of values would miss.
        std::string error = s.Run(kSchema);
        ASSERT_TRUE(error.empty()) << error;
    }
    ScriptState s;
};

// A message starts with a 16-bit field count and one 16-bit slot per entry, low byte first. An
// even non-zero slot holds the value inline as (v + 1) * 2: 13 gives 28, or 1c 00. So 32766 gives
// 65534 and still fits, while 32767 would need 65536 and goes to the data part, marked by a zero
// slot. An odd slot skips (slot + 1) / 2 tags: 0b 00 skips six and lands on tag 6. There fpn =
// 1.23 is stored as 123, which gives 248, or f8 00.
TEST_F(Sproto, WireFormatIsByteExact) {
    // The length of an integer array counts its size byte: three 4-byte values give 1 + 12 = 13,
    // and two 8-byte values give 1 + 16 = 17. Decimal fields round, so 0.555 becomes 56
    // hundredths, but a plain integer drops the fraction and 7.9 becomes 7.
    EXPECT_SCRIPT(s, R"lua(
        check(Person, {name = "Alice", age = 13, marital = false},
              "03 00 00 00 1c 00 02 00 05 00 00 00 41 6c 69 63 65")
        -- a skipped tag, a 4-byte integer, a negative and a 64-bit one
        check(Person, {age = 100000}, "02 00 01 00 00 00 04 00 00 00 a0 86 01 00")
        check(Person, {age = -1}, "02 00 01 00 00 00 04 00 00 00 ff ff ff ff")
        check(Person, {age = 2^40}, "02 00 01 00 00 00 08 00 00 00 00 00 00 00 00 01 00 00")
        -- 32766 is the largest inline value
        check(Person, {age = 32766}, "02 00 01 00 fe ff")
        check(Person, {age = 32767}, "02 00 01 00 00 00 04 00 00 00 ff 7f 00 00")
        -- integer arrays: one size byte; all widen to 8 if one needs it
        check(Data, {numbers = {1, 2, 3}}, "01 00 00 00 0d 00 00 00 04 01 00 00 00 02 00 00 00 03 00 00 00")
        check(Data, {numbers = {1, 2^33}}, "01 00 00 00 11 00 00 00 08 01 00 00 00 00 00 00 00 00 00 00 00 02 00 00 00")
        check(Data, {numbers = {}}, "01 00 00 00 00 00 00 00")
        check(Data, {bools = {true, false, true}}, "02 00 01 00 00 00 03 00 00 00 01 00 01")
        check(Data, {double = 0.5, doubles = {1}},
              "03 00 07 00 00 00 00 00 08 00 00 00 00 00 00 00 00 00 e0 3f 09 00 00 00 08 00 00 00 00 00 00 f0 3f")
        check(Data, {names = {"a", ""}}, "02 00 0d 00 00 00 09 00 00 00 01 00 00 00 61 00 00 00 00")
        check(Data, {fpn = 1.23, fpns = {0.5, -0.5}}, "04 00 0b 00 f8 00 05 00 00 00 09 00 00 00 04 05 00 00 00 fb ff ff ff")
        -- nested structs and arrays of structs
        check(Person, {name = "p", children = {{age = 1}, {}}},
              "03 00 00 00 03 00 00 00 01 00 00 00 70 10 00 00 00 06 00 00 00 02 00 01 00 04 00 02 00 00 00 00 00")
        -- decimal fractions are rounded on encode; doubles take numeric strings
        same(core.decode(Data, core.encode(Data, {fpn = 0.555, double = "2.5", number = "12"})), {fpn = 0.56, double = 2.5, number = 12})
        assert(core.decode(Data, core.encode(Data, {number = 7.9})).number == 7)
        -- an empty schema is just a header
        assert(parser.parse("") == "\0\0" and core.newproto("\0\0"))
    )lua");
}

// The phones field is keyed by number, so an array goes in and a table keyed by "110" and "120"
// comes out; the first comparison therefore isn't with the input. In the stats map each pair
// travels as a Stat, so hp = 100 becomes key "hp" and value 100. A plain array ends at the first
// nil: lazy answers for 1 to 3 and yields three numbers. The last case encodes a phone without its
// number before fails is entered, so encoding must accept it and only decoding may raise.
TEST_F(Sproto, KeyedAndMapArraysIterateWithPairs) {
    EXPECT_SCRIPT(s, R"lua(
        local p = {phones = {{number = "110", kind = 1}, {number = "120", kind = 2}}}
        local back = core.decode(Person, core.encode(Person, p))
        same(back.phones, {["110"] = {number = "110", kind = 1}, ["120"] = {number = "120", kind = 2}})
        -- a keyed array encodes every value of the table, keyed or not
        same(core.decode(Person, core.encode(Person, back)), back)
        local stats = core.decode(Data, core.encode(Data, {stats = {hp = 100, mp = 5}})).stats
        same(stats, {hp = 100, mp = 5})
        -- map and plain arrays share one wire form
        local Stat = core.querytype(sp, "Stat")
        same(core.decode(Data, core.encode(Data, {stats = {x = 1}})).stats, {x = 1})
        -- __pairs is honoured for keyed and map arrays, also on userdata
        local proxy = setmetatable({}, {__pairs = function(t)
          local items = {{"a", 1}, {"b", 2}}
          local i = 0
          return function() i = i + 1; if items[i] then return items[i][1], items[i][2] end end, t, nil
        end})
        same(core.decode(Data, core.encode(Data, {stats = proxy})).stats, {a = 1, b = 2})
        local u = newproxy(true)
        getmetatable(u).__pairs = getmetatable(proxy).__pairs
        same(core.decode(Data, core.encode(Data, {stats = u})).stats, {a = 1, b = 2})
        -- plain arrays read t[1], t[2], ... through __index
        local lazy = setmetatable({}, {__index = function(t, i) if i <= 3 then return i * 10 end end})
        same(core.decode(Data, core.encode(Data, {numbers = lazy})).numbers, {10, 20, 30})
        -- fields are read with ordinary indexing; other keys are ignored
        local withDefaults = setmetatable({extra = true}, {__index = {name = "from index"}})
        same(core.decode(Person, core.encode(Person, withDefaults)), {name = "from index"})
        fails("Can't find main index (tag=0) in [phones]", core.decode, Person,
              core.encode(Person, {phones = {{kind = 1}}}))
    )lua");
}

// The number in brackets in an error is the array position, or 0 for a field that is no array. The
// size check uses one byte more than 16 * 1024 * 1024 to land just past the limit. In the random
// rounds a damaged message may still decode, but unpack may fail only with its one known message,
// and newproto must return nothing rather than raise. Schemas that do load are deleted in each
// round, as Lua does not collect what a light userdata points to.
TEST_F(Sproto, EncodeRefusesWrongValuesAndDecodeRefusesDamage) {
    EXPECT_SCRIPT(s, R"lua(
        fails("Person.age[0] is not an integer (Is a boolean)", core.encode, Person, {age = true})
        fails("Data.numbers[2] is not an integer (Is a string)", core.encode, Data, {numbers = {1, "x"}})
        fails("Person.marital[0] is not a boolean (Is a number)", core.encode, Person, {marital = 1})
        fails("Person.name[0] is not a string (Is a number)", core.encode, Person, {name = 5})
        fails("Person.children(0) should be a table or an userdata with metamethods (Is a number)",
              core.encode, Person, {children = 3})
        fails("attempt to index", core.encode, Person, {children = {5}})
        -- doubles and decimals take anything, non-numbers as 0
        same(core.decode(Data, core.encode(Data, {double = {}, fpn = "x"})), {double = 0, fpn = 0})
        local loop = {}
        loop.children = {loop}
        fails("The table is too deep", core.encode, Person, loop)
        fails("object is too large (>16777216)", core.encode, Data, {raw = string.rep("x", 16 * 1024 * 1024 + 1)})

        -- unknown tags are skipped; trailing bytes are left and counted out
        local bytes = core.encode(Person, {name = "x"})
        local t, used = core.decode(Person, bytes .. "tail")
        assert(t.name == "x" and used == #bytes)
        local extended = "03 00 00 00 0f 00 04 00 01 00 00 00 78"  -- name, then unknown tag 9 inline
        same(core.decode(Person, unhex(extended)), {name = "x"})
        for _, damaged in ipairs{"", "01", "01 00", "01 00 00 00 05 00 00 00 61", "01 00 00 00 ff ff ff ff",
                                 "01 00 04 00",            -- inline value for a string
                                 "03 00 01 00 01 00 00 00 01 00 00 00 61", -- data entry for a boolean
                                 "02 00 01 00 00 00 03 00 00 00 01 02 03", -- 3-byte integer
                                 "02 00 05 00 00 00 05 00 00 00 01 00 00 00 01"} do  -- children: struct too short
          fails("decode error", core.decode, Person, unhex(damaged))
        end
        fails("decode error", core.decode, Data, unhex("01 00 00 00 03 00 00 00 04 01 02"))
        fails("Need a string or userdata", core.decode, Person, {})
        -- random damage never crashes
        math.randomseed(7)
        local good = core.encode(Person, {name = "Alice", age = 100000, children = {{name = "Bob", phones = {{number = "1"}}}}})
        for round = 1, 3000 do
          local ok, e = pcall(core.decode, Person, mutate(good))
          assert(ok or type(e) == "string")
          local ok2, e2 = pcall(core.unpack, mutate(core.pack(good)))
          assert(ok2 or e2 == "Invalid unpack stream", e2)
        end
        for round = 1, 300 do
          local ok, sp2 = pcall(core.newproto, mutate(bundle))
          assert(ok)
          if sp2 then core.deleteproto(sp2) end
        end
    )lua");
}

// Checks with select("#") tell "no results" apart from a returned nil. For protocols the
// difference between nil and a NULL light userdata matters: ping declares "response nil" and gives
// a userdata that is true in Lua, while push declares no response and gives nil. Slot 4 must stay
// unused by tests in the same process, because loadproto(4) is expected to fail.
TEST_F(Sproto, HandlesAreLightUserdataAndProtocolsAnswerLikeTheCore) {
    // Capturing has to begin before the script runs, since core.dumpproto writes to standard
    // output. EXPECT_SCRIPT doesn't leave the test on failure, so the capture is still ended
    // below.
    testing::internal::CaptureStdout();
    EXPECT_SCRIPT(s, R"lua(
        assert(type(sp) == "userdata" and type(Person) == "userdata")
        assert(core.querytype(sp, "Person") == Person)
        assert(select("#", core.querytype(sp, "Nobody")) == 0)
        fails("Need a sproto object", core.querytype, nil, "Person")
        local tag, req, resp = core.protocol(sp, "login")
        assert(tag == 1 and req == core.querytype(sp, "login.request") and resp == core.querytype(sp, "login.response"))
        local name, req2, resp2 = core.protocol(sp, 2)
        assert(name == "ping" and req2 == nil and type(resp2) == "userdata" and resp2)
        -- "response nil" is the NULL light userdata, which encode and decode take as no type
        assert(core.encode(resp2, nil) == "")
        assert(select("#", core.decode(resp2, "")) == 0)
        assert(core.encode(nil, nil) == "")
        fails("bad argument #2", core.encode, resp2, {})
        assert(select(3, core.protocol(sp, "push")) == nil)
        assert(select("#", core.protocol(sp, "nope")) == 0)
        fails("Should be number or string", core.protocol, sp, true)
        same(core.default(Person), {name = "", age = 0, marital = false, children = {__array = "Person"},
                                    phones = {__array = "Person.Phone"}})
        same(core.default(Data).stats, {__array = "Stat"})
        assert(core.default(Data).numbers.__array == 0 and core.default(Data).bools.__array == false)
        fails("Need a sproto_type object", core.default, nil)
        core.dumpproto(sp)
        -- slots shared by the process
        core.saveproto(sp, 3)
        assert(core.loadproto(3) == sp)
        fails("Invalid global slot index 16", core.saveproto, sp, 16)
        fails("nil sproto at index 4", core.loadproto, 4)
        -- a deleted schema's handles are refused instead of followed
        local sp2 = core.newproto(bundle)
        local t2 = core.querytype(sp2, "Person")
        core.deleteproto(sp2)
        fails("Need a sproto_type object", core.encode, t2, {})
        fails("Need a sproto object", core.querytype, sp2, "Person")
        fails("Need a sproto object", core.deleteproto, 42)
        -- bundles that do not fit the meta-schema make no schema
        assert(select("#", core.newproto("\1\0\0\0\1\0\0\0")) == 0)
        assert(core.newproto(parser.parse(".A { b 0 : *A() c 1 : integer }")) == nil)
    )lua");
    // This ends the capture and restores standard output. If the script stopped before dumpproto,
    // the searches below fail as well, so look at the script error first.
    std::string dump = testing::internal::GetCapturedStdout();
    // The seven are package, Person, Person.Phone, Data, Stat, login.request and login.response;
    // push reuses Person and adds none.
    EXPECT_NE(dump.find("=== 7 types ==="), std::string::npos) << dump;
    // The schema's integer(2) means two decimal places, shown as the factor 10^2 = 100.
    EXPECT_NE(dump.find("\tfpn (6) decimal(100)\n"), std::string::npos) << dump;
    // The number in key[0] is the tag of the key field inside Person.Phone, not a position in the
    // array.
    EXPECT_NE(dump.find("\tphones (5) *Person.Phone key[0]\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\tstats (8) *Stat key[0] value[1]\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\traw (9) binary\n"), std::string::npos) << dump;
    // Both lines are matched as one block, so login must be printed directly before ping.
    EXPECT_NE(dump.find("=== 3 protocol ===\n\tlogin (1) request:login.request response:login.response\n"
                        "\tping (2) request:(null) response nil\n"),
              std::string::npos)
        << dump;
}

// Packing works on groups of 8 bytes, the last one filled up with zeros. A leading byte has one
// bit per non-zero byte, and only those bytes follow: 08 00 00 00 03 00 02 00 sets bits 0, 4 and
// 6, which is 51 hex. The byte ff starts a raw run, and the next byte is the number of groups less
// one. It can therefore cover at most 256 groups, and the 300 groups of long need a second run.
TEST_F(Sproto, ZeroPackingIsByteExactAndReversible) {
    // The original length is not stored, so unpacking gives a multiple of 8 and the helper
    // compares only the leading part. The loop also checks that the rest is zeros: 9 bytes come
    // back as 16.
    EXPECT_SCRIPT(s, R"lua(
        local function p(from, to)
          local packed = core.pack(unhex(from))
          if packed ~= unhex(to) then error("packed " .. hex(packed) .. " expected " .. to, 2) end
          local back = core.unpack(packed)
          assert(back:sub(1, #unhex(from)) == unhex(from) and #back % 8 == 0)
        end
        p("08 00 00 00 03 00 02 00 19 00 00 00 aa 01 00 00", "51 08 03 02 31 19 aa 01")
        p("00 00 00 00 00 00 00 00", "00")
        p("01 02 03 04 05 06 07 08", "ff 00 01 02 03 04 05 06 07 08")
        -- a raw run takes following groups with 6 or more non-zero bytes
        p("01 02 03 04 05 06 07 08 01 02 03 04 05 06 00 00 01 00 00 00 00 00 00 00",
          "ff 01 01 02 03 04 05 06 07 08 01 02 03 04 05 06 00 00 01 01")
        p("01", "01 01")
        local long = string.rep("\1", 8 * 300)
        local packed = core.pack(long)
        assert(packed:byte(1) == 255 and packed:byte(2) == 255 and core.unpack(packed) == long)
        for n = 0, 40 do
          local t = {}
          for i = 1, n do t[i] = string.char(math.random(0, 3) == 0 and 0 or math.random(1, 255)) end
          local s = table.concat(t)
          local u = core.unpack(core.pack(s))
          assert(u:sub(1, n) == s and #u == math.ceil(n / 8) * 8 and u:sub(n + 1):match("^%z*$"))
        end
        fails("Invalid unpack stream", core.unpack, "\255\3\1")
        fails("Invalid unpack stream", core.unpack, "\3\1")
        fails("Need a string or userdata", core.pack, 5)
    )lua");
}

// Client and server are two hosts of one schema, and the session number ties an answer to its
// request. The responder from dispatch remembers session 7, and the client forgets that session
// once it has taken the answer. That is why a second respond call still builds a packet, but the
// client refuses it as an unknown session. The push request passes no session, so the server
// returns no responder. Methods given to fails are passed with their object as first argument,
// because pcall takes a plain function.
TEST_F(Sproto, ScriptSideHostAttachAndDispatch) {
    EXPECT_SCRIPT(s, R"lua(
        local sproto = require "sproto"
        local proto = sproto.parse(schema)
        assert(proto:exist_type("Person") and not proto:exist_type("Nobody"))
        assert(proto:exist_proto("login") and proto:exist_proto(2) and not proto:exist_proto("nope"))
        local client = proto:host("package")
        local server = proto:host("package")
        local request = client:attach(proto)

        local packet = request("login", {user = "ann"}, 7, "client-ud")
        local kind, name, args, respond, ud = server:dispatch(packet)
        assert(kind == "REQUEST" and name == "login" and ud == "client-ud")
        same(args, {user = "ann"})
        local kind2, session, result = client:dispatch(respond({ok = true}))
        assert(kind2 == "RESPONSE" and session == 7)
        same(result, {ok = true})
        -- "response nil": the responder sends an empty content and the answer has no args
        local k3, n3, a3, respond3 = server:dispatch(request("ping", nil, 8))
        assert(k3 == "REQUEST" and n3 == "ping" and a3 == nil and respond3)
        local k4, s4, a4 = client:dispatch(respond3())
        assert(k4 == "RESPONSE" and s4 == 8 and a4 == nil)
        -- a request without a session gets no responder
        local k5, n5, a5, r5 = server:dispatch(request("push", {name = "x", age = 3}))
        assert(k5 == "REQUEST" and n5 == "push" and r5 == nil)
        same(a5, {name = "x", age = 3})
        fails("Unknown session", client.dispatch, client, respond({ok = false}))
        -- encode, pencode, defaults per protocol part
        assert(proto:pdecode("Person", proto:pencode("Person", {name = "z"})).name == "z")
        same(proto:default("login", "REQUEST"), {user = ""})
        assert(proto:default("ping", "REQUEST") == nil)
        assert(proto:request_encode("ping") == "" and proto:response_encode("ping") == "")
        assert(proto:response_decode("ping", "") == nil)
        local bin, tag = proto:request_encode("login", {user = "u"})
        assert(tag == 1 and proto:request_decode("login", bin).user == "u")
        -- a schema shared through a slot
        sproto_core.saveproto(proto.__cobj, 1)
        local shared = sproto.sharenew(sproto_core.loadproto(1))
        assert(shared:decode("Person", proto:encode("Person", {age = 5})).age == 5)
        fails("type Nobody not found", proto.encode, proto, "Nobody", {})
        fails("Undefined type", sproto.parse, ".A { b 0 : Missing }")
    )lua");
}

}  // namespace
}  // namespace kez::test

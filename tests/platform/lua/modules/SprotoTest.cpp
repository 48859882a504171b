#include "tests/platform/lua/modules/ScriptState.h"

#include <cstdint>
#include <vector>

namespace kez::test {
namespace {

// Writes sproto structs the way the public description lays them out; used to
// make the schema bundle that the schema compiler would produce.
class Struct {
public:
    Struct& Int(int tag, int64_t v) {
        if (v >= 0 && v < 0x7fff) return Word(tag, static_cast<uint16_t>((v + 1) * 2));
        Word(tag, 0);
        Le(data_, 4, 4);
        Le(data_, static_cast<uint64_t>(v), 4);
        return *this;
    }
    Struct& Bool(int tag, bool v) { return Word(tag, v ? 4 : 2); }
    Struct& Bytes(int tag, const std::string& s) {
        Word(tag, 0);
        Le(data_, s.size(), 4);
        data_ += s;
        return *this;
    }
    Struct& Items(int tag, const std::vector<std::string>& items) {
        std::string body;
        for (const auto& i : items) {
            Le(body, i.size(), 4);
            body += i;
        }
        return Bytes(tag, body);
    }
    std::string Build() const {
        std::string out;
        Le(out, words_.size(), 2);
        for (uint16_t w : words_) Le(out, w, 2);
        return out + data_;
    }

private:
    Struct& Word(int tag, uint16_t w) {
        int gap = tag - last_ - 1;
        if (gap > 0) words_.push_back(static_cast<uint16_t>(gap * 2 - 1));
        words_.push_back(w);
        last_ = tag;
        return *this;
    }
    static void Le(std::string& out, uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    }
    std::vector<uint16_t> words_;
    std::string data_;
    int last_ = -1;
};

enum { kInteger = 0, kBoolean = 1, kString = 2, kDouble = 3 };

std::string Builtin(const std::string& name, int tag, int builtin, bool array = false, int extra = -1) {
    Struct f;
    f.Bytes(0, name).Int(1, builtin);
    if (extra >= 0) f.Int(2, extra);
    f.Int(3, tag);
    if (array) f.Bool(4, true);
    return f.Build();
}

std::string Ref(const std::string& name, int tag, int type, bool array, int key = -1, bool map = false) {
    Struct f;
    f.Bytes(0, name).Int(2, type).Int(3, tag);
    if (array) f.Bool(4, true);
    if (key >= 0) f.Int(5, key);
    if (map) f.Bool(6, true);
    return f.Build();
}

std::string Type(const std::string& name, const std::vector<std::string>& fields) {
    Struct t;
    t.Bytes(0, name);
    if (!fields.empty()) t.Items(1, fields);
    return t.Build();
}

// Types sorted by name as the schema compiler emits them:
// 0 Data, 1 Pair, 2 Person, 3 login.request, 4 login.response, 5 package.
std::string Bundle() {
    std::vector<std::string> types = {
        Type("Data", {Builtin("numbers", 0, kInteger, true), Builtin("bools", 1, kBoolean, true),
                      Builtin("number", 2, kInteger), Builtin("bignumber", 3, kInteger),
                      Builtin("double", 4, kDouble), Builtin("doubles", 5, kDouble, true),
                      Builtin("fpn", 6, kInteger, false, 2), Builtin("names", 7, kString, true),
                      Ref("pairs", 8, 1, true, 0, true)}),
        Type("Pair", {Builtin("key", 0, kString), Builtin("value", 1, kInteger)}),
        Type("Person", {Builtin("name", 0, kString), Builtin("age", 1, kInteger), Builtin("marital", 2, kBoolean),
                        Ref("children", 3, 2, true), Ref("friends", 4, 2, true, 0)}),
        Type("login.request", {Builtin("user", 0, kString), Builtin("token", 1, kString, false, 1)}),
        Type("login.response", {Builtin("ok", 0, kBoolean)}),
        Type("package", {Builtin("type", 0, kInteger), Builtin("session", 1, kInteger)}),
    };
    std::vector<std::string> protocols = {
        Struct().Bytes(0, "login").Int(1, 1).Int(2, 3).Int(3, 4).Build(),
        Struct().Bytes(0, "ping").Int(1, 2).Bool(4, true).Build(),
    };
    Struct group;
    group.Items(0, types).Items(1, protocols);
    return group.Build();
}

class Sproto : public ::testing::Test {
protected:
    void SetUp() override {
        s.SetString("bundle", Bundle());
        ASSERT_EQ(s.Run(R"lua(
            core = sproto_core
            sp = core.newproto(bundle)
            Person = core.querytype(sp, "Person")
            Data = core.querytype(sp, "Data")
            function check(st, value, expected)
              local bytes = core.encode(st, value)
              if bytes ~= unhex(expected) then error("encoded " .. hex(bytes) .. " expected " .. expected, 2) end
              local back, used = core.decode(st, bytes)
              same(back, value)
              assert(used == #bytes)
            end
        )lua"), "");
    }
    ScriptState s;
};

TEST_F(Sproto, EncodesThePublishedExamples) {
    EXPECT_EQ(s.Run(R"lua(
        check(Person, {name = "Alice", age = 13, marital = false},
              "03 00 00 00 1C 00 02 00 05 00 00 00 41 6C 69 63 65")
        check(Person, {name = "Bob", age = 40, children = {{name = "Alice", age = 13}, {name = "Carol", age = 5}}},
              "04 00 00 00 52 00 01 00 00 00 03 00 00 00 42 6F 62 26 00 00 00" ..
              "0F 00 00 00 02 00 00 00 1C 00 05 00 00 00 41 6C 69 63 65" ..
              "0F 00 00 00 02 00 00 00 0C 00 05 00 00 00 43 61 72 6F 6C")
        check(Data, {numbers = {1, 2, 3, 4, 5}},
              "01 00 00 00 15 00 00 00 04 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00")
        check(Data, {numbers = {2^32 + 1, 2^32 + 2, 2^32 + 3}},
              "01 00 00 00 19 00 00 00 08 01 00 00 00 01 00 00 00 02 00 00 00 01 00 00 00 03 00 00 00 01 00 00 00")
        check(Data, {bools = {false, true, false}}, "02 00 01 00 00 00 03 00 00 00 00 01 00")
        check(Data, {number = 100000, bignumber = -10000000000},
              "03 00 03 00 00 00 00 00 04 00 00 00 A0 86 01 00 08 00 00 00 00 1C F4 AB FD FF FF FF")
        check(Data, {double = 0.01171875, doubles = {0.01171875, 23, 4}},
              "03 00 07 00 00 00 00 00 08 00 00 00 00 00 00 00 00 00 88 3F" ..
              "19 00 00 00 08 00 00 00 00 00 00 88 3F 00 00 00 00 00 00 37 40 00 00 00 00 00 00 10 40")
        check(Data, {fpn = 1.82}, "02 00 0B 00 6E 01")
        -- negative fixed-point values round to the nearest step, like positive ones
        same(core.decode(Data, core.encode(Data, {fpn = -1.82})), {fpn = -1.82})
        same(core.decode(Data, core.encode(Data, {fpn = 0.004})), {fpn = 0})
        -- the inline limit: 0x7ffe fits a field word, 0x7fff goes to the data part
        check(Data, {number = 0x7ffe}, "02 00 03 00 FE FF")
        check(Data, {number = 0x7fff}, "02 00 03 00 00 00 04 00 00 00 FF 7F 00 00")
        check(Data, {number = -1}, "02 00 03 00 00 00 04 00 00 00 FF FF FF FF")
        check(Data, {numbers = {}, names = {"a", ""}},
              "03 00 00 00 0B 00 00 00 00 00 00 00 09 00 00 00 01 00 00 00 61 00 00 00 00")
    )lua"), "");
}

TEST_F(Sproto, KeyedArraysMapsAndUnknownFields) {
    EXPECT_EQ(s.Run(R"lua(
        local p = {name = "Ann", friends = {Bob = {name = "Bob", age = 3}, Cid = {name = "Cid"}}}
        local back = core.decode(Person, core.encode(Person, p))
        same(back, p)
        local d = {pairs = {hp = 100, mp = 7}}
        same(core.decode(Data, core.encode(Data, d)), d)
        -- tags the schema doesn't know (a newer peer) are skipped
        local future = unhex("04 00 00 00 1C 00 07 00 00 00 02 00 00 00 41 6C 02 00 00 00 5A 5A")
        local t, used = core.decode(Person, future)
        same(t, {name = "Al", age = 13})
        assert(used == #future)
        -- decoding ignores bytes after the struct and reports what it read
        local bytes = core.encode(Person, {age = 1}) .. "\0\0\0"
        local _, n = core.decode(Person, bytes)
        assert(n == #bytes - 3)
        -- decode into a given table
        local into = {keep = true}
        core.decode(Person, core.encode(Person, {age = 2}), into)
        assert(into.keep and into.age == 2)
        same(core.default(Person), {name = "", age = 0, marital = false})
    )lua"), "");
}

TEST_F(Sproto, ProtocolsAndTypes) {
    EXPECT_EQ(s.Run(R"lua(
        local tag, req, resp = core.protocol(sp, "login")
        assert(tag == 1)
        local name, req2, resp2 = core.protocol(sp, 1)
        assert(name == "login")
        local login = core.encode(req, {user = "u", token = "\0\1"})
        same(core.decode(req2, login), {user = "u", token = "\0\1"})
        same(core.decode(resp2, core.encode(resp, {ok = true})), {ok = true})
        local ptag, preq, presp = core.protocol(sp, "ping")
        assert(ptag == 2 and preq == nil and presp == true)
        assert(core.protocol(sp, "nope") == nil and core.protocol(sp, 99) == nil)
        fails("type not found", core.querytype, sp, "Nobody")
        assert(tostring(Person) == "sproto type Person")
        -- types stay valid after their schema is deleted
        core.deleteproto(sp)
        fails("deleted sproto schema", core.querytype, sp, "Person")
        same(core.decode(Person, core.encode(Person, {age = 9})), {age = 9})
    )lua"), "");
}

TEST_F(Sproto, ZeroPackingMatchesTheExamples) {
    EXPECT_EQ(s.Run(R"lua(
        local plain = unhex("08 00 00 00 03 00 02 00 19 00 00 00 aa 01 00 00")
        local packed = unhex("51 08 03 02 31 19 aa 01")
        assert(core.pack(plain) == packed, hex(core.pack(plain)))
        assert(core.unpack(packed) == plain)
        local raw = string.rep("\138", 30)
        local rp = core.pack(raw)
        assert(rp == "\255\3" .. raw .. "\0\0", hex(rp))
        assert(core.unpack(rp) == raw .. "\0\0")
        assert(core.pack("") == "" and core.unpack("") == "")
        -- every length and mixture comes back, padded to whole 8-byte groups
        math.randomseed(7)
        for n = 0, 300, 7 do
          local t = {}
          for i = 1, n do
            local r = math.random()
            t[i] = string.char(r < 0.4 and 0 or math.random(1, 255))
          end
          local s = table.concat(t)
          local u = core.unpack(core.pack(s))
          assert(u:sub(1, n) == s and #u == math.ceil(n / 8) * 8 and u:sub(n + 1):match("^%z*$"))
        end
        -- runs longer than 256 groups split
        local long = string.rep("\1", 8 * 300)
        assert(core.unpack(core.pack(long)) == long)
        -- a struct through pack and unpack
        local msg = core.encode(Person, {name = "Bob", age = 40})
        local back = core.decode(Person, core.unpack(core.pack(msg)))
        same(back, {name = "Bob", age = 40})
    )lua"), "");
}

TEST_F(Sproto, ScriptHostAttachAndDispatch) {
    s.SetString("script", std::string(KEZ_SOURCE_DIR) + "/platform/lua/modules/sproto/sproto.lua");
    EXPECT_EQ(s.Run(R"lua(
        package.preload.sproto = assert(loadfile(script))
        local sproto = require "sproto"
        local proto = sproto.new(bundle)
        local client = proto:host("package")
        local server = proto:host("package")
        local request = client:attach(proto)
        local reply_to = server:attach(proto)

        local packet = request("login", {user = "ann"}, 7)
        -- the envelope: pack(header .. request)
        assert(packet == core.pack(core.encode(core.querytype(sp, "package"), {type = 1, session = 7}) ..
                                   core.encode(core.querytype(sp, "login.request"), {user = "ann"})))
        local kind, name, args, respond = server:dispatch(packet)
        assert(kind == "REQUEST" and name == "login")
        same(args, {user = "ann"})
        local kind2, session, result = client:dispatch(respond({ok = true}))
        assert(kind2 == "RESPONSE" and session == 7)
        same(result, {ok = true})
        fails("unknown session", client.dispatch, client, respond({ok = true}))

        -- "response nil": the answer carries no content
        local k, n, a, r = server:dispatch(request("ping", nil, 8))
        assert(k == "REQUEST" and n == "ping" and a == nil)
        local k2, s2, res2 = client:dispatch(r())
        assert(k2 == "RESPONSE" and s2 == 8 and res2 == nil)
        -- no session: nothing to answer
        local k3, n3, a3, r3 = server:dispatch(request("login", {user = "b"}))
        assert(k3 == "REQUEST" and r3 == nil and a3.user == "b")

        same(proto:pdecode("Person", proto:pencode("Person", {name = "x", age = 3})), {name = "x", age = 3})
        assert(proto:exist_type("Person") and not proto:exist_type("Nope"))
        assert(proto:exist_proto("login") and not proto:exist_proto("nope"))
        fails("protocol not found", request, "nope", {})
        fails("invalid packed data", server.dispatch, server, "\255")
    )lua"), "");
}

TEST_F(Sproto, RefusesMalformedInput) {
    EXPECT_EQ(s.Run(R"lua(
        local good = core.encode(Person, {name = "Bob", age = 40, children = {{name = "Alice", age = 13}}})
        -- every truncation either raises or reads a shorter valid struct; none crashes
        local raised = 0
        for n = 0, #good - 1 do
          local ok = pcall(core.decode, Person, good:sub(1, n))
          if not ok then raised = raised + 1 end
        end
        assert(raised == #good, "raised " .. raised .. " of " .. #good)
        fails("truncated header", core.decode, Person, "\1")
        fails("truncated field part", core.decode, Person, "\5\0\0\0")
        fails("beyond the end", core.decode, Person, unhex("01 00 00 00 FF FF FF FF 41"))
        fails("bad integer size", core.decode, Person, unhex("02 00 01 00 00 00 03 00 00 00 01 02 03"))
        fails("not an 8-byte double", core.decode, Data, unhex("02 00 07 00 00 00 02 00 00 00 01 02"))
        fails("valid number array", core.decode, Data, unhex("01 00 00 00 02 00 00 00 03 01"))
        fails("whole number array", core.decode, Data, unhex("01 00 00 00 04 00 00 00 04 01 02 03"))
        fails("is not a string", core.decode, Person, unhex("01 00 04 00"))
        fails("is not a boolean", core.decode, Person, unhex("02 00 03 00 00 00 00 00 00 00"))
        fails("complete array", core.decode, Person, unhex("02 00 05 00 00 00 03 00 00 00 09 00 00"))
        -- encoding checks types
        fails("Person.age must be a number, got string", core.encode, Person, {age = "40"})
        fails("must be a boolean", core.encode, Person, {marital = 1})
        fails("must be a table", core.encode, Person, {children = "x"})
        fails("not an integer", core.encode, Person, {age = 1.5})
        fails("not an integer", core.encode, Person, {age = 2^64})
        fails("bad argument", core.encode, Person, "x")
        fails("bad argument", core.encode, sp, {})
        local loop = {name = "x"}
        loop.children = {loop}
        fails("nesting too deep", core.encode, Person, loop)
        -- nested structs deeper than the limit are refused on decode too
        local function le32(n) return string.char(n % 256, math.floor(n / 256) % 256, math.floor(n / 65536) % 256, 0) end
        local function nest(levels)
          local deep = core.encode(Person, {age = 1})
          for i = 1, levels do deep = "\2\0\5\0\0\0" .. le32(#deep + 4) .. le32(#deep) .. deep end
          return deep
        end
        local ten = core.decode(Person, nest(10))
        for i = 1, 10 do ten = ten.children[1] end
        assert(ten.age == 1)
        fails("nesting too deep", core.decode, Person, nest(80))
        -- packing
        fails("truncated run count", core.unpack, "\255")
        fails("truncated run", core.unpack, "\255\0\1\2")
        fails("truncated group", core.unpack, "\3\1")
        fails("bad argument", core.pack, {})
        -- schema bundles
        fails("invalid sproto", core.newproto, "")
        fails("invalid sproto", core.newproto, bundle:sub(1, #bundle - 5))
        fails("invalid sproto", core.newproto, "\1\0\0\0\4\0\0\0\1\0\2\0")
    )lua"), "");
}

// Corrupted messages, bundles and packed data: every call returns or raises a
// script error; the sanitizer builds check that nothing reads out of bounds.
TEST_F(Sproto, RandomCorruptionNeverCrashes) {
    EXPECT_EQ(s.Run(R"lua(
        math.randomseed(20240611)
        local samples = {
          {Person, core.encode(Person, {name = "Bob", age = 40, marital = true,
                                        children = {{name = "Al", age = 1}}, friends = {Zed = {name = "Zed"}}})},
          {Data, core.encode(Data, {numbers = {1, 2^40}, bools = {true}, number = -5, double = 1.5,
                                    doubles = {2}, fpn = 3.25, names = {"x"}, pairs = {k = 1}})},
        }
        local outcomes = {ok = 0, err = 0}
        for round = 1, 3000 do
          local st, bytes = unpack(samples[math.random(#samples)])
          local ok, e = pcall(core.decode, st, mutate(bytes))
          assert(ok or type(e) == "string")
          outcomes[ok and "ok" or "err"] = outcomes[ok and "ok" or "err"] + 1
          ok, e = pcall(core.unpack, mutate(core.pack(bytes)))
          assert(ok or type(e) == "string")
          if round % 10 == 0 then
            ok, e = pcall(core.newproto, mutate(bundle))
            assert(ok or type(e) == "string")
          end
        end
        assert(outcomes.ok > 0 and outcomes.err > 0)
    )lua"), "");
}

}  // namespace
}  // namespace kez::test

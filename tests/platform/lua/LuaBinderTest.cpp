/*
 * Checks how C++ classes behave once bound to Lua. SetUp registers four sample classes, and the
 * tests then push C++ objects or build them in script, run short snippets through Eval and compare
 * the text of the script global result. Objects pushed by address are shared with the test, so a
 * script write shows up in the C++ local, while Vec2 travels as a copy. Errors that reach the host
 * are collected in reports; errors caught with pcall are checked as text inside the script.
 * Calling LuaClass again without a name reopens a class that is already bound, which several tests
 * use to add members late.
 */
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <tuple>

#include "tests/platform/lua/LuaTestSupport.h"

namespace engine::luatest {
namespace {

// value is a double while Get and Set work in int, so the tests can tell the raw field from the
// property: 2.5 read through value stays 2.5, but through Get it would be 2.
struct Counter {
    Counter() = default;
    Counter(int start, std::string label) : value(start), name(std::move(label)) {}

    // Returns the new running total, not a + b: with value at 1, Add(2, 3) gives 6.
    double Add(double a, double b) { return value += a + b; }
    int Get() const { return static_cast<int>(value); }
    void Set(int v) { value = v; }
    // Each Describe overload uses its own separator (":", "/" or "#"), so the returned text shows
    // which one the binder picked.
    std::string Describe(int n) const { return name + ":" + std::to_string(n); }
    std::string Describe(const std::string& s) const { return name + "/" + s; }
    std::string Describe(int a, int b) const { return name + "#" + std::to_string(a + b); }
    // The tuple reaches the script as three separate results, not as a table.
    std::tuple<int, std::string, bool> Triple() const { return {7, name, true}; }
    void Fail() const { throw std::runtime_error("counter broke"); }
    static int Twice(int x) { return 2 * x; }

    double value = 0;
    std::string name = "c";
    std::function<void(int)> onChange;
    // Empty until assigned. Calling an empty std::function throws std::bad_function_call, so the
    // Apply binding tests it first and returns -1.
    std::function<int(int, int)> combine;
    static inline int instances = 0;
};

// Equality is exact float comparison, which holds for the small whole numbers used in these tests.
struct Vec2 {
    float x = 0, y = 0;
    Vec2() = default;
    Vec2(float a, float b) : x(a), y(b) {}
    bool operator==(const Vec2& o) const { return x == o.x && y == o.y; }
    Vec2 Plus(const Vec2& o) const { return {x + o.x, y + o.y}; }
};

// The virtual functions give Shape run-time type information. Without them typeid could not tell a
// Square behind a Shape* from a plain Shape.
struct Shape {
    virtual ~Shape() = default;
    virtual std::string Kind() const { return "shape"; }
    int sides = 0;
};
struct Square : Shape {
    std::string Kind() const override { return "square"; }
    int Area() const { return side * side; }
    // Separate from the inherited sides: Area uses side alone, so it stays 9 whatever a script
    // writes to sides.
    int side = 3;
};

class BinderTest : public LuaFixture {
protected:
    void SetUp() override {
        // Has to come first, because the registrations below dereference state.
        LuaFixture::SetUp();
        using DescInt = std::string (Counter::*)(int) const;
        using DescStr = std::string (Counter::*)(const std::string&) const;
        using DescTwo = std::string (Counter::*)(int, int) const;
        // &Counter::Describe names a set of overloads and has no single type, so each cast selects
        // one member. All three go under one script name and are told apart by the arguments of
        // the call. Name is given a getter and no setter, which makes it read-only for scripts.
        LuaClass<Counter>(*state, "Counter")
            .Constructors<Counter(), Counter(int, std::string)>()
            .Method("Add", &Counter::Add)
            .Method("Describe", static_cast<DescInt>(&Counter::Describe), static_cast<DescStr>(&Counter::Describe),
                    static_cast<DescTwo>(&Counter::Describe))
            .Method("Triple", &Counter::Triple)
            .Method("Fail", &Counter::Fail)
            .Method("Reset", [](Counter& c, int to) { c.value = to; })
            .Method("Apply", [](Counter& c, int x) { return c.combine ? c.combine(x, x) : -1; })
            .Static("Twice", &Counter::Twice)
            .Property("Count", &Counter::Get, &Counter::Set)
            .Property("Name", [](const Counter& c) { return c.name; })
            .Field("value", &Counter::value)
            .Field("onChange", &Counter::onChange)
            .Field("combine", &Counter::combine)
            .StaticField("instances", &Counter::instances)
            .ToString([](const Counter& c) { return "Counter(" + c.name + ")"; });
        // Registered as a value class, so a push stores a copy and script writes do not reach the
        // C++ original. Equality makes == compare contents; without it two separate userdata would
        // compare unequal.
        LuaClass<Vec2>(*state, "Vec2", LuaClassKind::Value)
            .Constructors<Vec2(), Vec2(float, float)>()
            .Field("x", &Vec2::x)
            .Field("y", &Vec2::y)
            .Method("Plus", &Vec2::Plus)
            .Equality();
        // Neither Shape nor Square registers a constructor, so the tests create the instances in
        // C++ and push them.
        LuaClass<Shape>(*state, "Shape").Method("Kind", &Shape::Kind).Field("sides", &Shape::sides);
        LuaClass<Square>(*state, "Square").Inherits<Shape>().Method("Area", &Square::Area);
    }
};

TEST_F(BinderTest, MethodsPropertiesFieldsStaticsAndTwins) {
    Counter c(1, "hero");
    // Pushed by address: the script works on this very local, which therefore has to outlive its
    // use from Lua.
    LuaPush(state->L(), &c);
    lua_setglobal(state->L(), "c");
    // The counter starts at 1, so 1 + 2 + 3 = 6, read back through the int getter.
    EXPECT_EQ(Eval("c:Add(2, 3); result = c.Count"), "6");
    EXPECT_EQ(Eval("c.Count = 10; result = c.value"), "10");
    EXPECT_EQ(c.value, 10);
    // The field skips the int accessors; the same number through Count would come back as 2.
    EXPECT_EQ(Eval("c.value = 2.5; result = c.value"), "2.5");
    EXPECT_EQ(Eval("result = c.Name"), "hero");
    EXPECT_EQ(Eval("result = Counter.Twice(21)"), "42");
    // Instance methods are also reachable from the class table: Class.M(obj, ...).
    EXPECT_EQ(Eval("Counter.Reset(c, 4); result = c.Count"), "4");
    // Mixes both call forms on one object: Reset leaves 5, then Add(c, 1, 1) gives 7.
    EXPECT_EQ(Eval("c:Reset(5); result = Counter.Add(c, 1, 1)"), "7");
    // Writes the C++ static through the class table. The 3 stays for the rest of the process, so a
    // later test that reads instances cannot count on 0.
    EXPECT_EQ(Eval("Counter.instances = 3; result = Counter.instances"), "3");
    EXPECT_EQ(Counter::instances, 3);
    EXPECT_EQ(Eval("result = tostring(c)"), "Counter(hero)");
    EXPECT_TRUE(reports.empty());
}

TEST_F(BinderTest, ConstructorsOverloadsAndMultipleResults) {
    // Class.New(...) and Class(...) both construct, and the argument count selects the
    // constructor.
    EXPECT_EQ(Eval("local a = Counter.New(3, 'x'); result = a:Describe(4)"), "x:4");
    EXPECT_EQ(Eval("local a = Counter(3, 'y'); result = a:Describe('s')"), "y/s");
    // Two arguments leave only the (int, int) overload: 1 + 2 = 3, after the default name "c".
    EXPECT_EQ(Eval("local a = Counter(); result = a:Describe(1, 2)"), "c#3");
    // The boolean needs tostring because Lua's .. operator accepts only strings and numbers.
    EXPECT_EQ(Eval("local n, s, b = Counter(0, 'm'):Triple(); result = n .. s .. tostring(b)"), "7mtrue");
    EXPECT_TRUE(reports.empty());
}

TEST_F(BinderTest, ContainersAndOptionalValues) {
    // Has no members of its own; it only supplies a type under which the static functions are
    // registered.
    struct Tools {};
    LuaClass<Tools>(*state, "Tools")
        .Static("Sum",
                [](const std::map<std::string, int>& m) {
                    int total = 0;
                    // Weights each value by its key's length, so a wrong key or a wrong value
                    // changes the sum: 1 * 1 + 2 * 3 = 7 for the table used below.
                    for (const auto& [k, v] : m) total += v * static_cast<int>(k.size());
                    return total;
                })
        .Static("Counts",
                []() {
                    return std::unordered_map<std::string, int>{{"a", 1}, {"bb", 2}};
                })
        .Static("Join", [](const std::vector<std::string>& parts, std::optional<std::string> sep) {
            std::string out;
            // The separator goes before each part except the first. A nil argument arrives as an
            // empty optional and falls back to ",".
            for (size_t i = 0; i < parts.size(); ++i) out += (i ? sep.value_or(",") : "") + parts[i];
            return out;
        });
    EXPECT_EQ(Eval("result = Tools.Sum({ a = 1, bcd = 2 })"), "7");
    EXPECT_EQ(Eval("local t = Tools.Counts(); result = t.a + t.bb"), "3");
    EXPECT_EQ(Eval("result = Tools.Join({'x', 'y', 'z'}, nil) .. ' ' .. Tools.Join({'x', 'y'}, '-')"), "x,y,z x-y");
    // The inner table cannot become an int, so the whole map argument is refused before the lambda
    // runs, and the error names the bound function.
    EXPECT_EQ(Eval("local ok, e = pcall(Tools.Sum, { a = {} }); result = e"), "invalid arguments to method: Tools.Sum");
    // Numbers out of range clamp instead of overflowing.
    LuaClass<Tools>(*state)
        .Static("AsInt", [](int v) { return v; })
        .Static("AsByte", [](std::uint8_t v) { return static_cast<int>(v); })
        .Static("AsFloat", [](float v) { return std::isinf(v) ? (v > 0 ? 1 : -1) : 0; });
    // Out-of-range values stop at the limits of int, NaN becomes 0, and fractions are cut toward
    // zero, so -7.9 gives -7 and not -8.
    EXPECT_EQ(Eval("result = Tools.AsInt(1e30) .. ' ' .. Tools.AsInt(-1e30) .. ' ' .. Tools.AsInt(0/0) .. ' ' .. "
                   "Tools.AsInt(-7.9)"),
              "2147483647 -2147483648 0 -7");
    // The byte conversion clamps to 0..255. A double too large for float becomes an infinity of
    // the same sign, which AsFloat reports as 1 or -1; the two are joined without a space, hence
    // "1-1".
    EXPECT_EQ(Eval("result = Tools.AsByte(300) .. ' ' .. Tools.AsByte(-5) .. ' ' .. Tools.AsFloat(1e300) .. "
                   "Tools.AsFloat(-1e300)"),
              "255 0 1-1");
    EXPECT_EQ(Eval("result = Tools.AsInt('12')"), "12");  // numeric text, as luaL_checknumber takes it
}

TEST_F(BinderTest, WrongArgumentTypesRaiseTheMethodName) {
    // No pcall surrounds this call, so the error travels out to DoString, which returns false and
    // files exactly one report with a traceback.
    EXPECT_FALSE(state->DoString("Counter():Describe({})"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].message, "invalid arguments to method: Counter.Describe");
    EXPECT_NE(reports[0].traceback.find("stack traceback:"), std::string::npos);
    // A script can catch it like any error.
    EXPECT_EQ(Eval("local ok, e = pcall(Counter.Twice, 'x'); result = e"),
              "invalid arguments to method: Counter.Twice");
    // Self of the wrong class.
    EXPECT_EQ(Eval("local ok, e = pcall(Counter.Add, Vec2(), 1, 2); result = e"),
              "invalid arguments to method: Counter.Add");
}

// A wrong argument count is handled differently from a wrong type: it is reported to the host and
// the call yields nil, but no Lua error is raised, so the statement after it still runs.
TEST_F(BinderTest, WrongArgumentCountIsReportedAndTheScriptGoesOn) {
    EXPECT_EQ(Eval("local r = Counter.Twice(1, 2); result = tostring(r) .. ' after'"), "nil after");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].message, "no overload for method 'Counter.Twice' takes '2' arguments");
}

TEST_F(BinderTest, CppExceptionBecomesScriptError) {
    // The text of what() becomes the Lua error as it stands, with no chunk name or line number in
    // front.
    EXPECT_EQ(Eval("local ok, e = pcall(function() Counter():Fail() end); result = e"), "counter broke");
    EXPECT_FALSE(state->DoString("Counter():Fail()"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].message, "counter broke");
    // The state is still usable.
    EXPECT_EQ(Eval("result = Counter.Twice(2)"), "4");

    // Getters, non-standard exceptions and C++ callables handed to the script.
    LuaClass<Counter>(*state)
        .Property("Broken", [](const Counter&) -> int { throw LuaError("no value"); })
        .Static("Odd", []() { throw 42; });
    Counter c;
    // Throws from a callable that the script reaches by reading a field, so conversion is checked
    // on that path as well as on bound methods.
    c.combine = [](int, int) -> int { throw std::out_of_range("range"); };
    LuaPush(state->L(), &c);
    lua_setglobal(state->L(), "c");
    EXPECT_EQ(Eval("local ok, e = pcall(function() return c.Broken end); result = e"), "no value");
    // An int carries no message, so a fixed text is used for exceptions that do not derive from
    // std::exception.
    EXPECT_EQ(Eval("local ok, e = pcall(Counter.Odd); result = e"), "unknown C++ exception");
    EXPECT_EQ(Eval("local ok, e = pcall(c.combine, 1, 2); result = e"), "range");
    // The arguments are checked before the callable runs, so the out_of_range is not reached. A
    // delegate has no bound name, hence the general wording.
    EXPECT_EQ(Eval("local ok, e = pcall(c.combine, 'x', 2); result = e"), "invalid arguments to delegate");
    // Hand-written functions: their own Lua errors pass, C++ exceptions are converted.
    LuaClass<Counter>(*state)
        .Raw("RawThrow", [](lua_State*) -> int { throw std::runtime_error("raw threw"); })
        .Raw("RawError", [](lua_State* L) -> int { return luaL_error(L, "raw error %d", 7); })
        .Raw("RawOk", [](lua_State* L) -> int {
            // Returns the number of arguments it was given. A raw function reads the Lua stack
            // itself and takes any number of them, so RawOk(1, 2, 3) gives 3.
            lua_pushinteger(L, lua_gettop(L));
            return 1;
        });
    EXPECT_EQ(Eval("local ok, e = pcall(Counter.RawThrow); result = e"), "raw threw");
    // luaL_error adds a source position only when the calling function is a Lua one; here it is a
    // C function, so the message has no prefix.
    EXPECT_EQ(Eval("local ok, e = pcall(Counter.RawError); result = e"), "raw error 7");
    EXPECT_EQ(Eval("result = Counter.RawOk(1, 2, 3)"), "3");
}

TEST_F(BinderTest, ValueClassesAreCopies) {
    // Copying happens when a value crosses between C++ and Lua. Plain Lua assignment only adds a
    // second name for one userdata, so the write through b is seen through a.
    EXPECT_EQ(Eval("local a = Vec2(1, 2); local b = a; b.x = 5; result = a.x"), "5");  // same userdata
    EXPECT_EQ(Eval("local a = Vec2(1, 2); local b = a:Plus(Vec2(3, 4)); result = b.x .. ',' .. b.y"), "4,6");
    EXPECT_EQ(Eval("result = Vec2(1, 2) == Vec2(1, 2)"), "true");
    EXPECT_EQ(Eval("result = Vec2(1, 2) == Vec2(2, 1)"), "false");
    Vec2 v(7, 8);
    LuaPush(state->L(), v);
    lua_setglobal(state->L(), "v");
    // The script's copy now holds 1 and 8, giving 9, while v still has x == 7.
    EXPECT_EQ(Eval("v.x = 1; result = v.x + v.y"), "9");
    EXPECT_EQ(v.x, 7);  // the script changed its copy
    // Returned by reference, a value object is still a copy.
    struct Holder {
        Vec2 pos{1, 1};
        const Vec2& Pos() const { return pos; }
    };
    // Holder itself is bound by reference, so h in the script is the C++ local, yet the Vec2 that
    // its method returns is copied.
    LuaClass<Holder>(*state, "Holder").Method("Pos", &Holder::Pos);
    Holder h;
    LuaPush(state->L(), &h);
    lua_setglobal(state->L(), "h");
    // Setting p.x to 9 touches only the first copy; the next h:Pos() reads 1 from the unchanged
    // member. Each call makes a new userdata, so rawequal is false.
    EXPECT_EQ(Eval("local p = h:Pos(); p.x = 9; result = h:Pos().x .. ',' .. tostring(rawequal(h:Pos(), h:Pos()))"),
              "1,false");
    EXPECT_EQ(h.pos.x, 1);
}

TEST_F(BinderTest, InheritanceAndExtensionMethods) {
    Square sq;
    // The cast hides the static type Square, leaving only the object itself to reveal its class.
    LuaPush(state->L(), static_cast<Shape*>(&sq));
    lua_setglobal(state->L(), "asShape");
    EXPECT_EQ(Eval("result = asShape:Kind()"), "square");
    // Pushed through a base pointer, the object comes out as its own bound class.
    EXPECT_EQ(Eval("result = asShape:Area()"), "9");
    LuaPush(state->L(), &sq);
    lua_setglobal(state->L(), "asSquare");
    // One address gives one userdata, whichever pointer type it was pushed through. Had they
    // differed, the result would be "false" instead of 9.
    EXPECT_EQ(Eval("result = rawequal(asShape, asSquare) and asSquare:Area()"), "9");
    // A derived object is accepted as self for a base method, and the virtual call still reaches
    // Square::Kind.
    EXPECT_EQ(Eval("asSquare.sides = 4; result = Shape.Kind(asSquare)"), "square");
    EXPECT_EQ(sq.sides, 4);
    // Extension method registered later on the base class shows up on derived objects.
    LuaClass<Shape>(*state).Method("Describe", [](const Shape& s) { return s.Kind() + "!"; });
    EXPECT_EQ(Eval("result = asSquare:Describe()"), "square!");
    // This class was never bound and no name is given, so reopening it throws. The braces matter:
    // with parentheses the statement would declare a pointer named state instead of constructing
    // anything.
    EXPECT_THROW(LuaClass<BinderTest>{*state}, std::logic_error);
}

// Script-side properties come first, are inherited, survive later bindings
// and leave methods and host properties as they were.
TEST_F(BinderTest, ScriptPropertiesComeBeforeTheHostsMembersAndAreInherited) {
    // A getter receives the object, a setter the object and the new value. The Kind entry shares
    // its name with a bound method to show which of the two wins.
    ASSERT_TRUE(state->DoString(R"(
        ShapeGet = { double = function(s) return s.sides * 2 end, Kind = function() return "from the script" end }
        ShapeSet = { double = function(s, v) s.sides = v / 2 end })"));
    LuaClass<Shape>(*state).ScriptProperties(state->GetTable("ShapeGet"), state->GetTable("ShapeSet"));
    Square sq;
    sq.sides = 4;
    LuaPush(state->L(), &sq);
    lua_setglobal(state->L(), "sq");
    // double is 4 * 2 = 8. Kind is now the getter's string rather than a method, Area still works
    // as a method and gives 3 * 3 = 9, and an unknown name still reads as nil.
    EXPECT_EQ(Eval("result = sq.double .. ' ' .. sq.Kind .. ' ' .. sq:Area() .. ' ' .. tostring(sq.nothing)"),
              "8 from the script 9 nil");
    // The setter halves the value, so writing 10 stores 5 in the C++ field.
    EXPECT_EQ(Eval("sq.double = 10; result = sq.sides"), "5");
    EXPECT_EQ(sq.sides, 5);
    // A class bound later relinks every class; the script properties stay.
    struct Later {
        int v = 1;
    };
    LuaClass<Later>(*state, "Later").Field("v", &Later::v);
    EXPECT_EQ(Eval("result = sq.double"), "10");
    // Area is a method, so it cannot be assigned. The message names Square, the object's own
    // class, not Shape where the script properties were added.
    EXPECT_EQ(Eval("local ok, e = pcall(function() sq.Area = 1 end); result = e"),
              "field or property 'Area' of Square does not exist or cannot be set");
}

TEST_F(BinderTest, PushingAnUnboundClassGivesNilAndAReport) {
    struct Unbound {
        int x = 0;
    };
    Unbound u;
    // The push leaves one value even when it fails, so the top is remembered and restored to drop
    // the nil.
    int top = lua_gettop(state->L());
    LuaPush(state->L(), &u);
    EXPECT_TRUE(lua_isnil(state->L(), -1));
    lua_settop(state->L(), top);
    ASSERT_EQ(reports.size(), 1u);
    // rfind with position 0 can match only at the start, which makes this a prefix test; whatever
    // follows in the message is left open.
    EXPECT_EQ(reports[0].message.rfind("cannot push an object of a class that is not bound", 0), 0u);
}

TEST_F(BinderTest, UnknownFieldsReadNilAndCannotBeSet) {
    // Reading an unknown name gives nil, as on a plain Lua table; only writing one raises an
    // error.
    EXPECT_EQ(Eval("result = Counter().nothing"), "nil");
    EXPECT_EQ(Eval("local ok, e = pcall(function() Counter().nothing = 1 end); result = e"),
              "field or property 'nothing' of Counter does not exist or cannot be set");
    // Name exists but has no setter, so assigning to it raises an error too.
    EXPECT_EQ(Eval("local ok, e = pcall(function() Counter().Name = 'x' end); result = ok"), "false");
}

TEST_F(BinderTest, DelegateFieldsTakeScriptFunctions) {
    Counter c;
    LuaPush(state->L(), &c);
    lua_setglobal(state->L(), "c");
    // Assigning a Lua function to a bound std::function member wraps it, so C++ can call it like
    // any other callable.
    ASSERT_TRUE(
        state->DoString("seen = 0; c.onChange = function(v) seen = seen + v end; "
                        "c.combine = function(a, b) return a * b end"));
    ASSERT_TRUE(c.onChange);
    // The two calls add 5 and 6, so the script's seen ends at 11.
    c.onChange(5);
    c.onChange(6);
    EXPECT_EQ(Eval("result = seen"), "11");
    EXPECT_EQ(c.combine(6, 7), 42);
    // Reading the field gives the script function back.
    EXPECT_EQ(Eval("result = c.combine(2, 3)"), "6");
    // A C++ callable assigned from C++ is callable from the script.
    c.combine = [](int a, int b) { return a - b; };
    EXPECT_EQ(Eval("result = c.combine(10, 3)"), "7");
    // An error inside the script function is reported, the call returns a default.
    ASSERT_TRUE(state->DoString("c.combine = function() error('bad combine') end"));
    // The wrapper cannot let a Lua error out into C++ code, so it returns the default of its
    // result type, 0 for int.
    EXPECT_EQ(c.combine(1, 2), 0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].message.find("bad combine"), std::string::npos);
    EXPECT_NE(reports[0].traceback.find("stack traceback:"), std::string::npos);
    // Assigning nil empties the std::function, so its bool test is false again.
    ASSERT_TRUE(state->DoString("c.onChange = nil"));
    EXPECT_FALSE(c.onChange);
}

TEST_F(BinderTest, BoundCallsAndDelegatesInsideCoroutines) {
    Counter c;
    LuaPush(state->L(), &c);
    lua_setglobal(state->L(), "c");
    // combine is created and assigned inside a coroutine, yet the host uses it from outside that
    // thread. The second resume goes from the coroutine into C++ (Apply) and from there back into
    // Lua.
    ASSERT_TRUE(state->DoString(R"(
        co = coroutine.create(function()
            c.combine = function(a, b) return a * 10 + b end
            local r = c:Add(1, 2)
            coroutine.yield(r)
            applied = c:Apply(4)          -- C++ calls back into the script from the thread
        end)
        ok1, r1 = coroutine.resume(co)
    )"));
    EXPECT_EQ(Eval("result = tostring(ok1) .. r1"), "true3");
    // 2 * 10 + 3 = 23.
    EXPECT_EQ(c.combine(2, 3), 23);  // while the thread is suspended
    ASSERT_TRUE(state->DoString("assert(coroutine.resume(co))"));
    // Apply passes its argument twice, so combine(4, 4) gives 4 * 10 + 4 = 44.
    EXPECT_EQ(Eval("result = applied"), "44");
    EXPECT_TRUE(reports.empty());
}

TEST_F(BinderTest, ModulesNestClasses) {
    // Modules nest like brackets: Net opens inside KEZ, and each BeginModule is matched by an
    // EndModule below. The class registered between them is reached as KEZ.Net.Conn.
    state->BeginModule("KEZ");
    state->BeginModule("Net");
    struct Conn {
        int port = 80;
    };
    LuaClass<Conn>(*state, "Conn").Constructors<Conn()>().Field("port", &Conn::port);
    state->EndModule();
    state->EndModule();
    EXPECT_EQ(Eval("result = KEZ.Net.Conn().port"), "80");
    // The only constructor takes no arguments, so this call is reported and returns nil without
    // raising an error; pcall succeeds and e is nil.
    EXPECT_EQ(Eval("local ok, e = pcall(KEZ.Net.Conn.New, 1); result = e"), "nil");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().message, "no overload for method 'KEZ.Net.Conn.New' takes '1' arguments");
}

}  // namespace
}  // namespace engine::luatest

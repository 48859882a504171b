/*
 * Checks the Lua state as a whole: how it starts up, finds modules, runs chunks and reports
 * errors. Module names pass through a lookup hook that maps them to files under the given roots,
 * not through Lua's own search path. Protected calls return false or an empty optional and hand
 * message and traceback to the reporter, which the fixture collects in reports. Several tests also
 * compare the stack top before and after, because a value left behind by each call would pile up
 * in a long-running host.
 */
#include <mutex>
#include <stdexcept>

#include "tests/platform/lua/LuaTestSupport.h"

namespace engine::luatest {
namespace {

const std::filesystem::path kSrc = std::filesystem::path(KEZ_FIXTURES_DIR) / "lua" / "src";

class StateTest : public LuaFixture {};

// Uses no fixture, because the listener has to be in place before the state is constructed in
// order to hear its start-up message.
TEST(LuaStateCreate, JitOffEmptySearchPathAndTimingLogged) {
    Debug::SetConsoleOutput(false);
    std::vector<std::string> logs;
    auto id = Debug::AddListener([&](const std::string& text, const std::string&, LogType) { logs.push_back(text); });
    LuaState state;
    Debug::RemoveListener(id);
    ASSERT_FALSE(logs.empty());
    // Only the start of the message is compared, since the time that follows changes from run to
    // run.
    EXPECT_EQ(logs.back().rfind("Init lua state cost: ", 0), 0u) << logs.back();

    lua_State* L = state.L();
    // jit.status returns several values and the assignment keeps the first, the on/off flag. Lua
    // 5.1 normally has four loaders; the shorter list and the empty paths mean require does not
    // search the disk by itself.
    ASSERT_TRUE(state.DoString("jit_on = jit.status(); p, c = package.path, package.cpath; n = #package.loaders"));
    lua_getglobal(L, "jit_on");
    EXPECT_FALSE(lua_toboolean(L, -1));
    lua_getglobal(L, "p");
    EXPECT_STREQ(lua_tostring(L, -1), "");
    lua_getglobal(L, "c");
    EXPECT_STREQ(lua_tostring(L, -1), "");
    lua_getglobal(L, "n");
    EXPECT_EQ(lua_tonumber(L, -1), 2);  // preload, then the lookup hook
    lua_settop(L, 0);
    // Standard libraries are there.
    ASSERT_TRUE(state.DoString("assert(string.format and table.concat and math.floor and io and os and debug)"));
}

TEST_F(StateTest, RequireGoesThroughTheLookupHookWithModuleChunkNames) {
    // util is found with these roots and only_in_base comes from the second one. The repeated
    // require of util gets the cached value, so both sides of the comparison are the same table.
    UseRoots({kSrc, kSrc / "base"});
    EXPECT_EQ(Eval("result = require('util').double(4) .. ',' .. tostring(require('util') == require('util'))"),
              "8,true");
    EXPECT_EQ(Eval("result = loaded_util"), "1");  // read once
    EXPECT_EQ(Eval("result = require('only_in_base')"), "from base");
    // The module name's dots become folders; errors name the chunk by module path.
    EXPECT_EQ(Eval("local w = require('ui.main_window'); local ok, e = pcall(w.open); result = e"),
              "ui/main_window:5: no window");
    EXPECT_TRUE(reports.empty());
    // A missing module lists what was tried.
    EXPECT_FALSE(state->Require("nope.missing"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].message.find("module 'nope.missing' not found"), std::string::npos);
    // The tried path is built from the root, with the dot of the module name turned into a folder
    // separator.
    EXPECT_NE(reports[0].message.find("no file '" + (kSrc / "nope/missing.lua").string() + "'"), std::string::npos);
}

TEST_F(StateTest, CompileErrorOfARequiredModuleIsReportedNotRaised) {
    UseRoots({kSrc});
    // The compile error goes to the reporter while the script carries on. require yields true,
    // which is what Lua gives for a module that returned nothing.
    EXPECT_EQ(Eval("result = tostring(require('broken'))"), "true");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].message.rfind("broken:1:", 0), 0u) << reports[0].message;
}

TEST_F(StateTest, DoFileRunsThroughTheHookAndReportsAMissingFile) {
    UseRoots({kSrc});
    // The name is passed without its .lua ending. Running the file defines the function main,
    // which the next call invokes by name.
    ASSERT_TRUE(state->DoFile("main"));
    EXPECT_TRUE(LuaInvoke(*state, "main"));
    EXPECT_EQ(Eval("result = main_result"), "42");
    EXPECT_FALSE(state->DoFile("absent"));
    ASSERT_EQ(reports.size(), 1u);
    // Compared in full, with the tried path on its own indented line.
    EXPECT_EQ(reports[0].message,
              "cannot open absent: No such file or directory\n\tno file '" + (kSrc / "absent.lua").string() + "'");
    // Without a hook nothing is found either.
    state->SetFileLookup(nullptr);
    EXPECT_FALSE(state->DoFile("main"));
    EXPECT_FALSE(state->Require("ui.main_window"));
}

TEST_F(StateTest, ProtectedCallsReportMessageAndTracebackAndReturn) {
    ASSERT_TRUE(state->DoString("function inner() error('boom') end function outer() inner() end"));
    // Taken before the failing call, so that a leftover error value or traceback would show as a
    // higher top.
    int top = lua_gettop(state->L());
    EXPECT_FALSE(LuaInvoke(*state, "outer"));
    EXPECT_EQ(lua_gettop(state->L()), top);
    ASSERT_EQ(reports.size(), 1u);
    // No chunk name was given, so Lua builds one from the source text and shortens it with "...".
    EXPECT_EQ(reports[0].message, "[string \"function inner() error('boom') end function o...\"]:1: boom");
    EXPECT_EQ(reports[0].traceback.rfind("stack traceback:", 0), 0u);
    EXPECT_NE(reports[0].traceback.find("in function 'inner'"), std::string::npos);
    EXPECT_NE(reports[0].traceback.find("in function 'error'"), std::string::npos);

    // Error objects that are not strings.
    EXPECT_FALSE(state->DoString("error(setmetatable({}, {__tostring = function() return 'custom' end}))"));
    // The error object's __tostring supplies the text; a table without one, as below, is described
    // by its type.
    EXPECT_EQ(reports.back().message, "custom");
    EXPECT_FALSE(state->DoString("error({})"));
    EXPECT_EQ(reports.back().message, "(error object is a table value)");
    // Compile errors too.
    EXPECT_FALSE(state->DoString("x = = 1", "=chunk"));
    // The leading "=" tells Lua to use the chunk name as written, so the message starts with
    // "chunk:1:" and not with a [string ...] form.
    EXPECT_EQ(reports.back().message.rfind("chunk:1:", 0), 0u);
}

TEST_F(StateTest, AnErrorInsideTheReporterDoesNotLoop) {
    int calls = 0;
    state->SetReporter([&](const std::string&, const std::string&) {
        ++calls;
        // The host's handler itself fails.
        state->DoString("error('handler failed')");
    });
    EXPECT_FALSE(state->DoString("error('first')"));
    // The failure inside the handler is not passed to the handler again; otherwise this count
    // would keep growing.
    EXPECT_EQ(calls, 1);
}

TEST_F(StateTest, AThrowingReporterNeitherEscapesNorSilencesLaterReports) {
    // A report made from inside a script call (KEZLua.Report) must not let the
    // handler's exception unwind the script, whatever it throws.
    for (bool standard : {true, false}) {
        SCOPED_TRACE(standard ? "std::exception" : "int");
        int calls = 0;
        state->SetReporter([&](const std::string&, const std::string&) {
            // Only the first report throws. The second returns normally, so it serves just to show
            // that reporting still works.
            if (++calls > 1) return;
            if (standard) throw std::runtime_error("handler broke");
            throw 42;
        });
        // The assignment after the Report call is reached only if the handler's exception stays
        // out of the running script.
        EXPECT_EQ(Eval("KEZLua.Report('from script', ''); result = 'went on'"), "went on");
        EXPECT_FALSE(state->DoString("error('second')"));
        EXPECT_EQ(calls, 2);
    }
}

TEST_F(StateTest, CallsByDottedNameWithResults) {
    ASSERT_TRUE(
        state->DoString("game = { net = { add = function(a, b) return a + b, a .. b end } } "
                        "function greet(s) return 'hi ' .. s end"));
    EXPECT_EQ(LuaCall<std::string>(*state, "greet", "bob"), std::optional<std::string>("hi bob"));
    // The tuple collects both results: 2 + 3 = 5, and 2 .. 3 joins the numbers as the text "23".
    auto both = LuaCall<std::tuple<int, std::string>>(*state, "game.net.add", 2, 3);
    ASSERT_TRUE(both);
    EXPECT_EQ(std::get<0>(*both), 5);
    EXPECT_EQ(std::get<1>(*both), "23");
    EXPECT_FALSE(LuaCall<int>(*state, "game.net.nothing"));
    // The path already breaks at game.missing; this too gives false, not an indexing error.
    EXPECT_FALSE(LuaInvoke(*state, "game.missing.deep"));
    EXPECT_TRUE(reports.empty());  // a missing function is not an error

    LuaTable t = state->GetTable("game.net");
    ASSERT_TRUE(t);
    t.Set("port", 8080);
    EXPECT_EQ(t.Get<int>("port"), std::optional<int>(8080));
    EXPECT_EQ(t.GetFunction("add").Call<int>(1, 1), std::optional<int>(2));
    // greet exists but is a function, so asking for it as a table gives an empty reference.
    EXPECT_FALSE(state->GetTable("greet"));
}

TEST_F(StateTest, TracebackLeavesTheStackAsItWas) {
    int top = lua_gettop(state->L());
    // Repeated so that even one value leaked per call would leave the top three higher.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(state->Traceback().rfind("stack traceback:", 0), 0u);
    EXPECT_EQ(lua_gettop(state->L()), top);
}

TEST_F(StateTest, PreloadsAndModuleTables) {
    // The returned 1 is the number of results on the stack, so require hands 42 to the script.
    state->AddPreload("answer", [](lua_State* L) {
        lua_pushnumber(L, 42);
        return 1;
    });
    EXPECT_EQ(Eval("result = require('answer')"), "42");
    state->BeginModule("kez");
    state->EndModule();
    // Opening and closing a module creates its global table even when nothing is registered in it.
    EXPECT_EQ(Eval("result = type(kez) == 'table' and next(kez) == nil"), "true");
}

// ---- native modules --------------------------------------------------------------

int FailingEntry(lua_State* L) { return luaL_error(L, "entry failed"); }

TEST_F(StateTest, NativeModulesOpenAndCjsonRoundTrips) {
    ASSERT_TRUE(state->OpenNativeModule(luaopen_lpeg));
    ASSERT_TRUE(state->OpenNativeModule(luaopen_socket_core));
    ASSERT_TRUE(state->OpenNativeModule(luaopen_cjson, "cjson"));
    ASSERT_TRUE(state->OpenNativeModule(luaopen_cjson_safe, "cjson.safe"));
    // Preloads are opened on the first require, unlike the modules above, which are opened at
    // once.
    state->AddPreload("socket.core", luaopen_socket_core);
    state->AddPreload("mime.core", luaopen_mime_core);
    // Opening a module may push its table; the stack has to be empty again afterwards.
    EXPECT_EQ(lua_gettop(state->L()), 0);

    EXPECT_EQ(
        Eval("local cjson = require('cjson'); local t = cjson.decode(cjson.encode({a = 1, b = {'x', 'y'}, c = true})); "
             "result = t.a .. t.b[2] .. tostring(t.c)"),
        "1ytrue");
    // The safe variant returns nil and a message for bad input, where plain cjson raises an error,
    // as the pcall below shows.
    EXPECT_EQ(Eval("local s = require('cjson.safe'); local v, err = s.decode('{bad'); result = tostring(v) .. ' ' .. "
                   "type(err)"),
              "nil string");
    EXPECT_EQ(Eval("local ok = pcall(require('cjson').decode, '{bad'); result = ok"), "false");
    // The pattern captures one or more letters from a to z and stops at the first digit, so
    // "hello42" gives "hello".
    EXPECT_EQ(Eval("local m = lpeg.match(lpeg.C(lpeg.R('az')^1), 'hello42'); result = m"), "hello");
    EXPECT_EQ(Eval("result = type(require('socket.core').tcp)"), "function");
    EXPECT_EQ(Eval("result = require('mime.core').b64('hi')"), "aGk=");
    EXPECT_TRUE(reports.empty());

    // An error inside an entry point is reported; the process goes on.
    EXPECT_FALSE(state->OpenNativeModule(&FailingEntry, "failing"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].message, "entry failed");
    EXPECT_EQ(lua_gettop(state->L()), 0);
}

}  // namespace
}  // namespace engine::luatest

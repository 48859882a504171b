/*
 * Tests the base Lua script together with the C++ side that drives it: beats, which call their
 * handlers when fired, and coroutine waits, which the player loop resumes. The scripts note words
 * in a Lua table named log, whose joined text the tests compare, and errors are collected in
 * reports. The player loop outlives a single test, so the fixture resets it before and after each
 * one, which lets frames be counted from 1.
 */
#include <unistd.h>

#include "platform/loop/PlayerLoop.h"
#include "platform/loop/Time.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"
#include "tests/platform/lua/LuaTestSupport.h"

namespace engine::luatest {
namespace {

const std::filesystem::path kBase = std::filesystem::path(KEZ_SOURCE_DIR) / "platform" / "lua" / "base";

// Adds no behaviour of its own; it gives the wait runner a component to be tied to.
class WaitHost : public Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(WaitHost)
};

class BaseScriptTest : public LuaFixture {
protected:
    void SetUp() override {
        LuaFixture::SetUp();
        PlayerLoop::Reset();
        ASSERT_TRUE(state->RunBaseScripts());
        ASSERT_TRUE(state->DoString("log = {} function note(s) log[#log + 1] = tostring(s) end"));
    }
    void TearDown() override {
        LuaFixture::TearDown();
        PlayerLoop::Reset();
    }
    std::string Log() { return Eval("result = table.concat(log, ' ')"); }
    // Fires a beat the way the looper does and checks the stack contract.
    void Fire(const char* beat, float a, float b) {
        LuaTable t = state->GetTable(beat);
        ASSERT_TRUE(t);
        lua_State* L = state->L();
        // Measured after GetTable, so only what CallBeat leaves is counted: one value on success,
        // two on failure with the message on top.
        int top = lua_gettop(L);
        int status = state->CallBeat(t, a, b);
        if (status == 0) {
            EXPECT_EQ(lua_gettop(L), top + 1);
        } else {
            EXPECT_EQ(lua_gettop(L), top + 2);
            state->Report(lua_tostring(L, -1), state->LastTraceback());
        }
        // Drops what CallBeat left, so repeated firing does not grow the stack.
        lua_settop(L, top);
    }
};

TEST_F(BaseScriptTest, TheTreeCopyMatchesTheCompiledInScript) {
    auto onDisk = ReadFile(kBase / "kezlua.lua");
    ASSERT_TRUE(onDisk);
    bool found = false;
    for (const auto& s : LuaEmbeddedBaseScripts()) {
        if (std::string_view(s.name) == kLuaBaseScript) {
            found = true;
            EXPECT_EQ(*onDisk, s.source);
        }
    }
    EXPECT_TRUE(found);
    // The sample package assembled in the build tree ships a copy; it must stay
    // current (test fixtures may carry deliberately broken variants).
    auto sampleCopy = std::filesystem::path(KEZ_BINARY_DIR) / "sample-package" / "src" / "base" / "kezlua.lua";
    if (std::filesystem::exists(sampleCopy)) {
        EXPECT_EQ(ReadFile(sampleCopy), onDisk) << sampleCopy << " differs from platform/lua/base";
    }
    // A script tree's own copy is preferred when the lookup finds one.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kez_lua_base_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // This copy only sets tree_copy, so reading that global back shows that the script found in
    // the root ran and not the compiled-in one.
    std::ofstream(dir / "kezlua.lua") << "tree_copy = true";
    UseRoots({dir});
    ASSERT_TRUE(state->RunBaseScripts());
    EXPECT_EQ(Eval("result = tree_copy"), "true");
    std::filesystem::remove_all(dir);
}

TEST_F(BaseScriptTest, BeatsCallHandlersInOrderWithTheirArguments) {
    // A handler added with an object gets that object as its first argument, which is how obj:tick
    // receives self. The numbers are exact in binary, so they print as 0.5, 0.25 and 0.125 without
    // rounding.
    ASSERT_TRUE(state->DoString(R"(
        local obj = { name = 'obj' }
        function obj:tick(dt, udt) note(self.name .. ':' .. dt .. '/' .. udt) end
        UpdateBeat:Add(function(dt, udt) note('fn:' .. dt .. '/' .. udt) end)
        UpdateBeat:Add(obj.tick, obj)
        LateUpdateBeat:Add(function(...) note('late:' .. select('#', ...)) end)
        FixedUpdateBeat:Add(function(step) note('fixed:' .. step) end)
        beatObj = obj
    )"));
    Fire("UpdateBeat", 0.5f, 0.25f);
    LuaTable late = state->GetTable("LateUpdateBeat");
    int top = lua_gettop(state->L());
    // Called without numbers, so the handler gets no arguments and select('#', ...) gives 0.
    EXPECT_EQ(state->CallBeat(late), 0);
    lua_settop(state->L(), top);
    LuaTable fixed = state->GetTable("FixedUpdateBeat");
    EXPECT_EQ(state->CallBeat(fixed, 0.125f), 0);
    lua_settop(state->L(), top);
    EXPECT_EQ(Log(), "fn:0.5/0.25 obj:0.5/0.25 late:0 fixed:0.125");
    ASSERT_TRUE(state->DoString(
        "log = {} assert(UpdateBeat:Remove(beatObj.tick, beatObj)) assert(not UpdateBeat:Remove(beatObj.tick))"));
    Fire("UpdateBeat", 1, 1);
    EXPECT_EQ(Log(), "fn:1/1");
    EXPECT_TRUE(reports.empty());
}

TEST_F(BaseScriptTest, AFailingHandlerIsReportedOncePerFrameAndTheOthersRun) {
    ASSERT_TRUE(state->DoString(R"(
        UpdateBeat:Add(function() note('a') end)
        UpdateBeat:Add(function() error('beat broke') end)
        UpdateBeat:Add(function() note('c') end)
    )"));
    int top = lua_gettop(state->L());
    // The failing handler stays registered: three frames give three reports, and the handlers
    // around it run in each frame.
    for (int frame = 0; frame < 3; ++frame) Fire("UpdateBeat", 0.1f, 0.1f);
    EXPECT_EQ(lua_gettop(state->L()), top);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_NE(reports[0].message.find("beat broke"), std::string::npos);
    EXPECT_EQ(reports[0].traceback.rfind("stack traceback:", 0), 0u);
    EXPECT_EQ(Log(), "a c a c a c");
}

TEST_F(BaseScriptTest, HandlersAddedOrRemovedWhileFiring) {
    // A removal counts at once, an addition from the next firing on. In the first firing, second
    // is gone before its turn and the new handler has to wait. The second firing runs first, which
    // adds another, and then the earlier addition; together with first that makes a count of 3.
    ASSERT_TRUE(state->DoString(R"(
        local second
        local function first() note('first') UpdateBeat:Remove(second) UpdateBeat:Add(function() note('late-added') end) end
        second = function() note('second') end
        UpdateBeat:Add(first)
        UpdateBeat:Add(second)
    )"));
    Fire("UpdateBeat", 0, 0);
    EXPECT_EQ(Log(), "first");
    Fire("UpdateBeat", 0, 0);
    EXPECT_EQ(Log(), "first first late-added");
    EXPECT_EQ(Eval("result = UpdateBeat:Count()"), "3");
}

TEST_F(BaseScriptTest, ABeatThatIsNotCallableFailsWithTwoValuesLeft) {
    // A plain table without __call, so the call itself fails before a handler could run.
    ASSERT_TRUE(state->DoString("NotABeat = {}"));
    Fire("NotABeat", 0, 0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].message.find("attempt to call"), std::string::npos);
}

// ---- waits -----------------------------------------------------------------------

class WaitTest : public BaseScriptTest {
protected:
    void SetUp() override {
        BaseScriptTest::SetUp();
        host = GameObject::Create("lua")->AddComponent<WaitHost>();
        runner = std::make_shared<LuaBehaviourWaitRunner>(host);
        state->SetWaitRunner(runner);
    }
    WaitHost* host = nullptr;
    std::shared_ptr<LuaBehaviourWaitRunner> runner;
};

TEST_F(WaitTest, FramesSecondsAndEndOfFrame) {
    PlayerLoop::Step(0.25);  // frame 1
    // Started in frame 1, step(2) resumes in frame 3. The wait of 0.5 s counts from there: frame 4
    // brings only 0.25 s and frame 5 completes it. step(0) does not wait for another frame, so
    // "done" is logged in frame 5 as well.
    ASSERT_TRUE(state->DoString(R"(
        co = coroutine.start(function(x)
            note('start' .. x)
            coroutine.step(2)
            note('stepped')
            coroutine.wait(0.5)
            note('waited')
            coroutine.waitforendofframe()
            note('eof')
            coroutine.step(0)
            note('done')
        end, 7)
    )"));
    EXPECT_EQ(Log(), "start7");
    PlayerLoop::Step(0.25);
    EXPECT_EQ(Log(), "start7");
    PlayerLoop::Step(0.25);  // frame 3: two frames later; the time wait starts
    EXPECT_EQ(Log(), "start7 stepped");
    PlayerLoop::Step(0.25);
    EXPECT_EQ(Log(), "start7 stepped");
    PlayerLoop::Step(0.25);  // 0.5 s later, then the end of the same frame
    EXPECT_EQ(Log(), "start7 stepped waited eof done");
    EXPECT_EQ(Eval("result = coroutine.status(co)"), "dead");
    EXPECT_EQ(runner->PendingCount(), 0);
    EXPECT_TRUE(reports.empty());
}

TEST_F(WaitTest, StoppedCoroutineIsNotResumed) {
    // Stopped while its wait of one frame is pending; the three frames that follow would otherwise
    // resume it.
    ASSERT_TRUE(
        state->DoString("co = coroutine.start(function() coroutine.step(1) note('resumed') end) coroutine.stop(co)"));
    PlayerLoop::Run(3, 0.1);
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(runner->PendingCount(), 0);
}

TEST_F(WaitTest, ErrorsAfterAWaitAreReportedWithTheCoroutinesTraceback) {
    // The error is raised after the wait, when DoString has already returned true, so it has to
    // come out through reports.
    ASSERT_TRUE(state->DoString("coroutine.start(function() coroutine.step(1) local t = nil; t.x = 1 end)"));
    PlayerLoop::Step(0.1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].message.find("attempt to index"), std::string::npos);
    EXPECT_EQ(reports[0].traceback.rfind("stack traceback:", 0), 0u);
    // Outside a coroutine a wait is an error.
    EXPECT_FALSE(state->DoString("coroutine.wait(1)"));
    EXPECT_NE(reports.back().message.find("a wait must run inside a coroutine"), std::string::npos);
}

TEST_F(WaitTest, WaitsDoNotResumeOnADisposedState) {
    ASSERT_TRUE(state->DoString("coroutine.start(function() coroutine.step(1) note('resumed') end)"));
    EXPECT_EQ(runner->PendingCount(), 1);
    // Disposing drops the pending wait at once, before a frame could resume a coroutine of the
    // closed state.
    state->Dispose();
    EXPECT_EQ(runner->PendingCount(), 0);
    PlayerLoop::Run(3, 0.1);  // nothing runs, nothing crashes
    // A runner whose host is destroyed starts nothing.
    Object::DestroyImmediate(host->gameObject());
    // The result 0 means that nothing was started, and the callback fails the test if it is ever
    // called.
    EXPECT_EQ(runner->Start(LuaWaitRunner::Kind::Frames, 1, [] { FAIL(); }), 0u);
}

}  // namespace
}  // namespace engine::luatest

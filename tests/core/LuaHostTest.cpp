/*
 * Takes a Lua host through its life: start, frames, pause, restart, quit and destruction. A test
 * usually copies a script tree into the package, creates the host and calls StartInit, which
 * builds the state and looper and runs main; Step then advances frames of 0.25 s. Results are read
 * back as text with Eval, which needs a live state, or counted in the recorded engine log. Binders
 * are kept statically, so they are added before StartInit and removed right after it.
 */
#include <thread>

#include "core/KEZReporter.h"
#include "core/LuaFileUtils.h"
#include "core/LuaLooper.h"
#include "platform/app/Application.h"
#include "platform/loop/Time.h"
#include "tests/core/LuaHostTestSupport.h"

namespace kez::test {
namespace {

using LuaHostTest = LuaHostFixture;

TEST_F(LuaHostTest, StartSetsUpTheStateBeforeMainRunsAndCallsMainOnce) {
    StartTree("start");
    ASSERT_NE(host_->GetLuaState(), nullptr);
    // The scripts of this tree record in Seen what they found when they ran, so the checks
    // describe the state before main and not the one after it.
    EXPECT_EQ(Eval("Seen.globals"),
              "ENGINE_EDITOR=false,ENGINE_EDITOR_WIN=false,ENGINE_EDITOR_OSX=false,ENGINE_STANDALONE=false,"
              "ENGINE_IOS=false,ENGINE_ANDROID=true,KEZ_DEBUG=false,KEZ_BUNDLE=false,IS_CLIENT=true,"
              "KEZ_TEST=false,KEZ_UWA=false,KEZ_TESTLANG=false");
    for (const char* fact : {"beatsDefined", "kezEmpty", "cjson", "cjsonSafe", "pb", "sproto", "protobuf", "lsqlite3",
                             "lpeg", "socketPreload", "mimePreload", "pathEmpty", "host", "mainAfterFile", "mime"}) {
        EXPECT_EQ(Eval(std::string("Seen.") + fact), "true") << fact;
    }
    EXPECT_EQ(Eval("Seen.errorHandler"), "function");
    EXPECT_EQ(Eval("Seen.crashHandler"), "function");
    EXPECT_EQ(Eval("Seen.ab"), "a.b");  // require "a.b" reads src/a/b.lua
    EXPECT_EQ(Eval("MainCalls"), "1");
    // A start that left values behind would let the stack grow with each restart.
    EXPECT_EQ(lua_gettop(State().L()), 0);
    ASSERT_NE(host_->GetLuaLooper(), nullptr);
    EXPECT_EQ(host_->GetLuaLooper()->luaState(), host_->GetLuaState());
    EXPECT_EQ(LuaFileUtils::Instance()->SearchPaths(), (std::vector<std::string>{"src/?.lua", "src/base/?.lua"}));
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// A __tostring that logs its own object runs the logger, which runs the
// __tostring again: the nesting stops at its bound with a script error
// instead of overflowing the C stack.
TEST_F(LuaHostTest, ALoggerCalledFromTheTostringItRunsStopsAtTheNestingBound) {
    StartTree("start");
    ASSERT_TRUE(
        State().DoString("levels = 0\n"
                         "loud = setmetatable({}, {__tostring = function(self)\n"
                         "    levels = levels + 1; Debugger.Log(self); return 'loud' end})\n"
                         "Debugger.Log(loud)"));
    const int levels = std::stoi(Eval("levels"));
    // The count may end at the bound or one below it, so the check does not depend on whether the
    // outermost call takes a level.
    EXPECT_GE(levels, engine::LuaState::kMaxHostNesting - 1);
    EXPECT_LE(levels, engine::LuaState::kMaxHostNesting);
    // Ten more runs within one pcall succeed, so the nesting count falls back after each run. A
    // count that leaked would leave the logger refusing calls.
    EXPECT_EQ(Eval("(pcall(function() for i = 1, 10 do Debugger.Log(loud) end end))"), "true");
}

TEST_F(LuaHostTest, DefaultErrorHandlerWritesOneErrorLineAndModuleErrorsNameTheirChunk) {
    StartTree("start");
    // The leading = makes Lua use the chunk name as it stands. The expected line still names
    // a/broken, because the error is raised in the module and not in this chunk.
    State().DoString("require('a.broken').fail()", "=test");
    ASSERT_EQ(CountErrors("LUA ERROR: "), 1);
    // The result can be dereferenced because the assertion above has ended the test unless such a
    // line exists.
    const std::string line = *std::find_if(errors_.begin(), errors_.end(), [](const std::string& l) {
        return l.find("LUA ERROR: ") != std::string::npos;
    });
    EXPECT_NE(line.find("LUA ERROR: a/broken:4: broken on purpose\nstack traceback:"), std::string::npos) << line;
    EXPECT_EQ(CountErrors("HOST ERROR: "), 0);  // the handler's own line is not fed back to it
}

TEST_F(LuaHostTest, MissingMainIsReportedWithEveryTemplateAndNothingIsCalled) {
    StartTree("nomain");
    EXPECT_EQ(CountErrors("Can't find lua file [main]."), 1);
    // CountErrors leaves out lines that carry the forwarding prefix, so the direct line and its
    // echo through the handler are checked separately.
    EXPECT_EQ(CountForwarded("Can't find lua file [main]."), 1);  // an error line reaches the handler too
    EXPECT_EQ(CountErrors("LUA ERROR: cannot open main: No such file or directory\n\tno file 'src/main.lua'\n\t"
                          "no file 'src/base/main.lua'"),
              1);
    ASSERT_NE(host_->GetLuaState(), nullptr);  // the host carries on with its state
    EXPECT_EQ(lua_gettop(State().L()), 0);
}

TEST_F(LuaHostTest, MissingMainEndsTheStartEvenWhenAFunctionMainExists) {
    UseTree("nomain");
    MakeHost();
    // Binders run before the main file is looked up, so a global main exists by then. The start
    // must still stop at the missing file and not call it.
    LuaManager::AddBinder("test", [](engine::LuaState& s) { s.DoString("function main() MainCalled = true end"); });
    host_->StartInit();
    LuaManager::RemoveBinder("test");
    EXPECT_EQ(Eval("MainCalled"), "nil");
}

// The script defines its function before the line that fails. Whether main is called depends on
// the function being there, not on the file having run to its end.
TEST_F(LuaHostTest, MainThatFailsIsReportedAndItsFunctionMainStillRuns) {
    UseTree("mainfails");
    MakeHost();
    host_->StartInit();
    EXPECT_EQ(CountErrors("LUA ERROR: main:2: main failed half-way"), 1);
    EXPECT_EQ(Eval("MainCalled"), "true");
}

TEST_F(LuaHostTest, FailingNativeEntryPointIsReportedAndTheStateGoesOn) {
    StartTree("forward");
    // luaL_error leaves the function by a jump and does not return, so no C++ object with a
    // destructor should be alive here.
    lua_CFunction failing = [](lua_State* L) -> int { return luaL_error(L, "entry point failed"); };
    EXPECT_FALSE(State().OpenNativeModule(failing, "broken"));
    EXPECT_EQ(Eval("Reports[1].prefix"), "LUA ERROR: ");
    EXPECT_EQ(Eval("Reports[1].message:find('entry point failed', 1, true) ~= nil"), "true");
    // The failed module is not recorded as loaded, and the empty stack below shows that the error
    // message was taken off as well.
    EXPECT_EQ(Eval("package.loaded.broken"), "nil");
    EXPECT_EQ(lua_gettop(State().L()), 0);
}

// Native entry points and bindings run before the default handlers exist:
// their failures reach the engine log once and the start goes on.
TEST_F(LuaHostTest, FailuresBeforeTheHandlersExistReachTheEngineLog) {
    UseTree("start");
    MakeHost();
    // Two kinds of failure in one binder: the Lua error is caught inside OpenNativeModule, so
    // control comes back and reaches the C++ throw, which ends only this binder. That makes two
    // error lines, one for each.
    LuaManager::AddBinder("test", [](engine::LuaState& s) {
        s.OpenNativeModule([](lua_State* L) -> int { return luaL_error(L, "entry point failed"); }, "broken");
        throw std::runtime_error("bad binder");
    });
    host_->StartInit();
    LuaManager::RemoveBinder("test");
    EXPECT_EQ(CountErrors("LUA ERROR: "), 2);
    EXPECT_EQ(CountErrors("entry point failed"), 1);
    EXPECT_EQ(CountErrors("LUA ERROR: binding test failed: bad binder"), 1);
    EXPECT_EQ(Eval("MainCalls"), "1");
    EXPECT_EQ(lua_gettop(State().L()), 0);
}

// Unlike a missing file, a main file that runs but defines no function is no error.
TEST_F(LuaHostTest, MainDefinedNowhereCallsNothingAndReportsNothing) {
    StartTree("nomainfn");
    EXPECT_EQ(Eval("FileRan"), "true");
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(LuaHostTest, FailingBeatIsReportedOncePerFrameWithTheStackUnchanged) {
    StartTree("beatfail");
    // A failing beat stays registered, so the reports number 1, 2 and 3 after the three frames.
    // The stack is checked each time because a leftover value per frame would add up.
    for (int frame = 1; frame <= 3; ++frame) {
        Step();
        EXPECT_EQ(Eval("#Reports"), std::to_string(frame));
        EXPECT_EQ(lua_gettop(State().L()), 0);
    }
    EXPECT_EQ(
        Eval("Reports[1]:find('LUA ERROR: ', 1, true) == 1 and Reports[1]:find('update beat failed', 1, true) ~= nil"),
        "true");
    EXPECT_EQ(Eval("LateCount"), "3");  // the other beats go on
}

// The beat tables are checked before the main file runs, so neither the file nor its function
// leaves a mark.
TEST_F(LuaHostTest, MissingBeatTableStopsTheStartBeforeMainAndRemovesTheLooper) {
    StartTree("nolate");
    EXPECT_EQ(CountErrors("LUA ERROR: Lua table LateUpdateBeat not exists"), 1);
    EXPECT_EQ(Eval("FileRan"), "nil");
    EXPECT_EQ(Eval("MainRan"), "nil");
    EXPECT_EQ(host_->GetLuaLooper(), nullptr);
    // The host has already dropped its pointer; the component itself is looked for after one
    // frame.
    Step();
    EXPECT_EQ(object_->GetComponent<LuaLooper>(), nullptr);
}

TEST_F(LuaHostTest, UpdateBeatFiresWithScaledAndUnscaledTimeAtTimeScaleZero) {
    StartTree("quit");
    State().DoString("Beats = {} UpdateBeat:Add(function(dt, u) Beats[#Beats + 1] = dt .. '/' .. u end)");
    // With scale 0 the scaled step is 0 while the unscaled one stays at 0.25, hence the text
    // 0/0.25.
    engine::Time::SetTimeScale(0);
    Step();
    EXPECT_EQ(Eval("Beats[1]"), "0/0.25");
    // The time scale is global, so the normal value is put back for later tests.
    engine::Time::SetTimeScale(1);
}

TEST_F(LuaHostTest, CollectionClockStartsAtTheFirstCheckAndForceCollectRestartsIt) {
    const std::string banner = "=========================LuaGC Start=========================";
    UseTree("quit");
    MakeHost();
    Step();
    host_->CheckGCCollect();  // no state yet: only starts the clock
    // Times are multiples of 0.25, which a float holds exactly, so they can be compared for
    // equality.
    EXPECT_EQ(host_->lastGCTime(), 0.25f);
    host_->StartInit();
    EXPECT_EQ(CountLogs(banner), 0);
    // Ends at 600.0, which is 599.75 s after the clock started at 0.25. The next frame makes it
    // exactly 600 s, and the collection runs.
    while (engine::Time::time() < 600.0f) {
        Step();
        host_->CheckGCCollect();
    }
    EXPECT_EQ(CountLogs(banner), 0);
    Step();  // 600.25
    host_->CheckGCCollect();
    EXPECT_EQ(CountLogs(banner), 1);
    EXPECT_EQ(host_->lastGCTime(), 600.25f);

    // 400 frames of 0.25 s add 100 s, well before the next collection is due.
    Step(400);  // 700.25
    host_->ForceGCCollect();
    EXPECT_EQ(CountLogs(banner), 2);
    host_->LuaGC();  // collects without moving the clock
    EXPECT_EQ(CountLogs(banner), 3);
    EXPECT_EQ(host_->lastGCTime(), 700.25f);
    // Passes 1200.25, where the old clock would have fired. Counted from the forced collection at
    // 700.25, the loop ends after 599.75 s, and the frame after it reaches 600.
    while (engine::Time::time() < 1300.0f) {
        Step();
        host_->CheckGCCollect();
    }
    EXPECT_EQ(CountLogs(banner), 3);  // not at 1200.25
    Step();
    host_->CheckGCCollect();
    EXPECT_EQ(CountLogs(banner), 4);
}

TEST_F(LuaHostTest, DestroyedEngineObjectIsSweptWithinOnePassAndAtOnceByCheckAllObject) {
    UseTree("quit");
    MakeHost();
    LuaManager::AddBinder("test", [](engine::LuaState& s) { engine::LuaClass<engine::GameObject>(s, "GameObject"); });
    host_->StartInit();
    LuaManager::RemoveBinder("test");
    engine::ObjectTranslator& pool = State().Translator();

    // Stores the object in a script table, so the pool slot stays in use and Lua's own collector
    // cannot free it. The global serves only to hand it over.
    auto hold = [&](engine::GameObject* go) {
        engine::LuaPush(State().L(), go);
        lua_setglobal(State().L(), "Held");
        State().DoString("HeldTable = HeldTable or {} HeldTable[#HeldTable + 1] = Held Held = nil");
    };
    auto destroyedSlots = [&] {
        int n = 0;
        // Starts at 1 because slot 0 holds nothing that belongs to the scripts.
        for (int slot = 1; slot < pool.Count(); ++slot) n += pool.IsDestroyed(slot) ? 1 : 0;
        return n;
    };

    engine::GameObject* first = engine::GameObject::Create("first");
    engine::GameObject* kept = engine::GameObject::Create("kept");
    hold(first);
    hold(kept);
    engine::Object::DestroyImmediate(first);
    ASSERT_EQ(destroyedSlots(), 1);
    // Taken before the loop, since sweeping may change the pool. As many calls as there are slots
    // make up one full pass.
    const int count = pool.Count();
    for (int i = 0; i < count; ++i) host_->AutoGC();
    EXPECT_EQ(destroyedSlots(), 0);
    EXPECT_EQ(Eval("KEZLua.IsNull(HeldTable[2])"), "false");  // the live object stays

    // The same setup again, but here a single call has to cover the whole pool.
    engine::GameObject* second = engine::GameObject::Create("second");
    hold(second);
    engine::Object::DestroyImmediate(second);
    ASSERT_EQ(destroyedSlots(), 1);
    host_->CheckAllObject();
    EXPECT_EQ(destroyedSlots(), 0);
}

TEST_F(LuaHostTest, OneSlotPoolIsVisitedEveryFrameAndNothingIsRemoved) {
    StartTree("quit");
    engine::ObjectTranslator& pool = State().Translator();
    ASSERT_EQ(pool.Count(), 1);  // slot 0 only: nothing the scripts hold
    for (int i = 0; i < 3; ++i) {
        host_->AutoGC();
        // With one slot the cursor has nowhere to go; it must stay at 0 and not run past the end.
        EXPECT_EQ(host_->poolCursor(), 0);
    }
    EXPECT_EQ(pool.Count(), 1);
}

TEST_F(LuaHostTest, RestartGivesFreshGlobalsAnEmptyKezAndNoQuitCall) {
    StartTree("restart");
    EXPECT_EQ(Eval("kez.marker"), "set by main");
    // A second StartInit on the same host replaces the state. Starts is 1 and not 2 because the
    // globals are new.
    host_->StartInit();
    EXPECT_EQ(Eval("Starts"), "1");
    EXPECT_EQ(Eval("KezWasEmpty"), "true");
    EXPECT_EQ(Eval("ENGINE_ANDROID and IS_CLIENT and not KEZ_TESTLANG"), "true");
    EXPECT_EQ(CountErrors("OnApplicationQuit called"), 0);
    // OnApplicationQuit belongs to the end of the application or the host, so a plain reset
    // disposes of the state without calling it.
    host_->Reset();  // no script function either
    EXPECT_EQ(host_->GetLuaState(), nullptr);
    EXPECT_EQ(CountErrors("OnApplicationQuit called"), 0);
}

TEST_F(LuaHostTest, PauseReachesTheScriptsAndQuitCallsOnApplicationQuitOnceBeforeTheStateGoes) {
    StartTree("quit");
    engine::Application::Pause(true);
    engine::Application::Pause(false);
    EXPECT_EQ(CountLogs("pause true"), 1);
    EXPECT_EQ(CountLogs("pause false"), 1);

    // Fetched before the quit because the host lets go of its looper; the test then checks that
    // the looper no longer holds the disposed state.
    LuaLooper* looper = host_->GetLuaLooper();
    ASSERT_NE(looper, nullptr);
    engine::Application::Quit(0);
    Step();
    EXPECT_EQ(CountLogs("quit: beats true"), 1);
    EXPECT_EQ(host_->GetLuaState(), nullptr);
    EXPECT_EQ(looper->luaState(), nullptr);
    EXPECT_EQ(LuaManager::Instance(), nullptr);
    engine::Object::DestroyImmediate(host_);
    // Destroying the host after a quit must not call the script function again, so the count stays
    // at 1.
    EXPECT_EQ(CountLogs("quit: beats true"), 1);
}

TEST_F(LuaHostTest, DestroyingTheHostCallsQuitAndClearsTheRecordedInstance) {
    StartTree("quit");
    engine::Object::DestroyImmediate(host_);
    EXPECT_EQ(CountLogs("quit: beats true"), 1);
    EXPECT_EQ(LuaManager::Instance(), nullptr);

    // Without a state the record goes as well.
    MakeHost();
    EXPECT_EQ(LuaManager::Instance(), host_);
    engine::Object::DestroyImmediate(host_);
    EXPECT_EQ(LuaManager::Instance(), nullptr);
}

TEST_F(LuaHostTest, WaitsDoNotResumeOnADisposedState) {
    StartTree("waits");
    // 8 frames of 0.25 s are enough for both waits of the script to end.
    Step(8);  // 2 s of game time
    EXPECT_EQ(CountErrors("wait resumed"), 1);
    EXPECT_EQ(CountErrors("step resumed"), 1);

    errors_.clear();
    // Three states are started from here on, and each begins its own waits. The first is disposed
    // of and given 2 s in which nothing may resume, the second is replaced while its waits are
    // pending. If old waits survived, the counts would be above 1.
    host_->StartInit();
    host_->Reset();
    Step(8);
    host_->StartInit();
    host_->StartInit();  // a restart while the waits of the state before are pending
    Step(8);
    EXPECT_EQ(CountErrors("wait resumed"), 1);  // only the last state's
    EXPECT_EQ(CountErrors("step resumed"), 1);
}

TEST_F(LuaHostTest, CrashStackTraceLeavesTheStackAsFound) {
    StartTree("quit");
    // A known value lies on the stack beforehand. After 50 traces it must be the only one, so even
    // one leftover per call would show.
    lua_pushinteger(State().L(), 7);
    for (int i = 0; i < 50; ++i) {
        const std::string text = LuaManager::GetCrashStackTrace(State());
        EXPECT_EQ(text.rfind("stack traceback:", 0), 0u) << text;
    }
    EXPECT_EQ(lua_gettop(State().L()), 1);
    EXPECT_EQ(lua_tointeger(State().L(), 1), 7);
}

// ---- error forwarding ---------------------------------------------------------

TEST_F(LuaHostTest, EngineErrorsReachTheHandlerOnTheMainThreadOnlyOnceAStateExists) {
    UseTree("forward");
    MakeHost();
    KEZReporter::InstallEngineForwarding();
    // Forwarding is installed but no state exists yet. The line is not kept for later, which is
    // why Reports is empty after the start.
    engine::Debug::LogError("before the state");
    host_->StartInit();
    EXPECT_EQ(Eval("#Reports"), "0");

    engine::Debug::LogError("engine broke");
    EXPECT_EQ(Eval("#Reports"), "1");
    EXPECT_EQ(Eval("Reports[1].prefix"), "HOST ERROR: ");
    EXPECT_EQ(Eval("Reports[1].message"), "engine broke");
    // The text searched for is 17 characters long: 16 for the words and colon, one for the line
    // break.
    EXPECT_EQ(Eval("Reports[1].stack:sub(1, 17)"), "stack traceback:\n");

    // A Lua state may be used by one thread at a time, so a worker's error is queued for the main
    // thread. Joining the worker does not deliver it; the next frame does.
    std::thread worker([] { engine::Debug::LogError("from a worker"); });
    worker.join();
    EXPECT_EQ(Eval("#Reports"), "1");
    Step();  // the main thread's queue
    EXPECT_EQ(Eval("#Reports"), "2");
    EXPECT_EQ(Eval("Reports[2].message"), "from a worker");
}

TEST_F(LuaHostTest, AFailingHandlerIsNotFedItsOwnFailure) {
    StartTree("forward");
    // Makes the script's handler raise an error after it has recorded its report.
    State().DoString("FailInHandler = true");
    engine::Debug::LogError("engine broke");
    State().DoString("error('script broke')", "=chunk");
    // One report for the engine error and one for the script error. Were the handler's own
    // failures forwarded, each would cause another call and the number would keep growing.
    EXPECT_EQ(Eval("#Reports"), "2");
    EXPECT_EQ(Eval("Reports[2].prefix .. Reports[2].message"), "LUA ERROR: chunk:1: script broke");
    EXPECT_EQ(CountErrors("handler failed"), 2);  // in the engine log, not in the handler
}

TEST_F(LuaHostTest, WrongArgumentCountOfABoundMethodIsReportedAsAScriptError) {
    StartTree("forward");
    // The colon passes the object as well, so the three extra arguments match no overload. The
    // call must end as a script error that reaches the handler.
    State().DoString("LuaManager.Instance:LuaGC(1, 2, 3)");
    EXPECT_EQ(Eval("Reports[1].prefix"), "LUA ERROR: ");
    EXPECT_EQ(Eval("Reports[1].message:find(\"no overload for method 'LuaManager.LuaGC' takes\", 1, true) ~= nil"),
              "true");
}

}  // namespace
}  // namespace kez::test

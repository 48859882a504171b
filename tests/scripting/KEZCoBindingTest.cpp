/*
 * Drives the coroutine waits, the app settings and the path constants from Lua, on a player loop
 * that the tests advance by hand. Scripts hand mark closures to the waits; each closure appends
 * its word to the Lua table log when it runs, so Log shows which waits fired and in what order.
 * Nothing but a zero-frame wait fires until Step is called. Errors raised inside callbacks end up
 * in reported_.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/KEZCo.h"
#include "core/KEZDef.h"
#include "core/KEZScheduler.h"
#include "platform/app/Application.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/loop/Time.h"
#include "platform/lua/Lua.h"
#include "platform/scene/GameObject.h"
#include "scripting/EngineServicesBinding.h"
#include "scripting/KEZAppBinding.h"
#include "scripting/KEZCoBinding.h"
#include "startup/KEZApp.h"
#include "tests/support/LuaEval.h"

namespace kez {
namespace {

class KEZCoScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        engine::GameObject::Create("Scheduler")->AddComponent<KEZScheduler>();
        state_ = std::make_unique<engine::LuaState>();
        state_->SetReporter([this](const std::string& m, const std::string&) { reported_.push_back(m); });
        RegisterKEZCo(*state_);
        RegisterKEZApp(*state_);
        RegisterKEZDef(*state_);
        // mark('a') returns a function and logs nothing by itself; 'a' is added only when the wait
        // calls that function.
        ASSERT_TRUE(state_->DoString("log = {} function mark(s) return function() log[#log + 1] = s end end"));
    }
    void TearDown() override {
        state_.reset();
        engine::PlayerLoop::Reset();
    }
    // The assertion leaves only this helper, so a test continues after a chunk that failed.
    void Run(const std::string& code) { ASSERT_TRUE(state_->DoString(code)) << code; }
    std::string Log() { return Global("table.concat(log, ',')"); }
    // The text form of a script expression.
    std::string Global(const std::string& expr) { return test::EvalText(*state_, expr); }
    // Each step advances the loop by 0.25, so a wait of 0.5 needs two steps.
    void Step(int n = 1) {
        for (int i = 0; i < n; ++i) engine::PlayerLoop::Step(0.25);
    }
    std::unique_ptr<engine::LuaState> state_;
    std::vector<std::string> reported_;
};

TEST_F(KEZCoScriptTest, WaitsFromScripts) {
    // With zero frames the function has already run when the call returns, and the name is no
    // longer pending on the next statement.
    Run("KEZCo.WaitForFrame(0, mark('now'), '__now__'); nowPending = KEZCo.IsWaitCoroutine('__now__')");
    EXPECT_EQ(Log(), "now");
    EXPECT_EQ(Global("nowPending"), "false");

    // The pieces join into one chunk, and Lua needs no separator between the calls. The second
    // wait named '__f__' takes the place of the first, so 'replaced' must not appear in the log. A
    // nil name to stop and a nil function to run are both accepted.
    Run("KEZCo.WaitForTime(0.5, mark('time'), '__t__')"
        "KEZCo.WaitForFrame(1, mark('replaced'), '__f__')"
        "KEZCo.WaitForFrame(1, mark('frame'), '__f__')"
        "KEZCo.WaitForEndOfFrame(mark('eof'), nil)"
        "KEZCo.WaitForFixedUpdate(mark('fixed'), '__fx__')"
        "KEZCo.WaitForFrame(1, mark('stopped'), '__s__')"
        "KEZCo.StopWait('__s__')"
        "KEZCo.StopWait(nil)"
        "KEZCo.WaitForFrame(1, nil, '__nil_fn__')");
    EXPECT_TRUE(KEZCo::IsWaitCoroutine("__t__"));
    EXPECT_FALSE(KEZCo::IsWaitCoroutine("__s__"));
    Step();
    // The order follows the phases of a frame and not the order of the calls: the end-of-frame
    // wait was requested before the fixed update but runs last. 'time' is missing because only
    // 0.25 of its 0.5 has passed.
    EXPECT_EQ(Log(), "now,fixed,frame,eof");
    Step();
    EXPECT_EQ(Log(), "now,fixed,frame,eof,time");
    EXPECT_FALSE(KEZCo::IsWaitCoroutine("__nil_fn__"));
    EXPECT_TRUE(reported_.empty());
}

TEST_F(KEZCoScriptTest, WrongArgumentsRaiseTheMethodError) {
    // Folds the two results of pcall into one text, 'ok' or the error, so that each case is a
    // single expression.
    Run("function try(f, ...) local ok, e = pcall(f, ...) return ok and 'ok' or tostring(e) end");
    struct Case {
        const char* call;
        const char* error;
    };
    // The function and the name may be nil but must both be passed: leaving out the name fails
    // just as an extra argument does. A number is not taken as a name, although Lua could convert
    // it to a string.
    const Case cases[] = {
        {"try(KEZCo.WaitForTime, 'x', nil, 'n')", "invalid arguments to method: KEZCo.WaitForTime"},
        {"try(KEZCo.WaitForTime, 1, function() end)", "invalid arguments to method: KEZCo.WaitForTime"},
        {"try(KEZCo.WaitForTime, 1, {}, 'n')", "invalid arguments to method: KEZCo.WaitForTime"},
        {"try(KEZCo.WaitForFrame, 1, 5, 'n')", "invalid arguments to method: KEZCo.WaitForFrame"},
        {"try(KEZCo.WaitForFrame, 1, function() end, 7)", "invalid arguments to method: KEZCo.WaitForFrame"},
        {"try(KEZCo.WaitForEndOfFrame, 1, 'n')", "invalid arguments to method: KEZCo.WaitForEndOfFrame"},
        {"try(KEZCo.WaitForEndOfFrame, function() end, 'n', 3)",
         "invalid arguments to method: KEZCo.WaitForEndOfFrame"},
        {"try(KEZCo.WaitForFixedUpdate, 'f', 'n')", "invalid arguments to method: KEZCo.WaitForFixedUpdate"},
        {"try(KEZCo.WaitForTime, 1, nil, nil)", "ok"},
    };
    for (const Case& c : cases) {
        const std::string result = Global(c.call);
        EXPECT_NE(result.find(c.error), std::string::npos) << c.call << " -> " << result;
    }
}

TEST_F(KEZCoScriptTest, ScriptErrorIsReportedAndTheNameIsGone) {
    // The waits end on successive frames, so the second shows that an error in one callback does
    // not stop the loop from serving later ones.
    Run("KEZCo.WaitForFrame(1, function() error('bad wait') end, '__err__')"
        "KEZCo.WaitForFrame(2, mark('after'), '__after__')");
    Step(2);
    ASSERT_EQ(reported_.size(), 1u);
    EXPECT_NE(reported_[0].find("bad wait"), std::string::npos);
    EXPECT_FALSE(KEZCo::IsWaitCoroutine("__err__"));
    EXPECT_EQ(Log(), "after");
}

TEST_F(KEZCoScriptTest, WaitOutlivingItsStateDoesNothing) {
    Run("KEZCo.WaitForTime(0.25, mark('time'), '__t__')"
        "KEZCo.WaitForFrame(1, mark('frame'), nil)"
        "KEZCo.WaitForFixedUpdate(mark('fixed'), nil)");
    state_.reset();  // the references are no longer alive
    // Three steps are more than each of these waits needs. They still run out and free their
    // names, but the dead functions are neither called nor reported.
    Step(3);
    EXPECT_FALSE(KEZCo::IsWaitCoroutine("__t__"));
    EXPECT_TRUE(reported_.empty());
}

// A wait of zero frames runs its function inside the call; a function that
// waits again nests host and script frames without end. The nesting stops at
// its bound with one reported script error; so does Debug.Log called from the
// __tostring it runs.
TEST_F(KEZCoScriptTest, RunawayNestingThroughTheHostStopsWithAScriptError) {
    Run("depth = 0 function again() depth = depth + 1 KEZCo.WaitForFrame(0, again, nil) end again()");
    // The first call runs in the chunk itself and each further one inside another WaitForFrame, so
    // depth counts the nested levels. Only the innermost failure is reported; the outer calls
    // return normally, which is why Run succeeds.
    EXPECT_EQ(Global("depth"), std::to_string(engine::LuaState::kMaxHostNesting));
    ASSERT_EQ(reported_.size(), 1u);
    EXPECT_NE(reported_[0].find(engine::LuaState::kHostNestingError), std::string::npos) << reported_[0];

    RegisterEngineServices(*state_);
    // Debug.Log turns its argument into text through __tostring, which logs the same object again,
    // so every round passes through the host once more.
    Run("levels = 0 loud = setmetatable({}, {__tostring = function(self)"
        " levels = levels + 1 Debug.Log(self) return 'loud' end}) Debug.Log(loud)");
    EXPECT_LE(std::stoi(Global("levels")), engine::LuaState::kMaxHostNesting);
    Step();  // still a working state
    Run("KEZCo.WaitForFrame(0, mark('after'), nil)");
    EXPECT_EQ(Log(), "after");
}

TEST_F(KEZCoScriptTest, AppAndPathScriptApi) {
    engine::Application::SetTargetFrameRate(45);
    // The old rate is read before the new one is written, so rate holds the 45 set by the host
    // while the application ends up at 20.
    Run("KEZApp.NeedRestart = true; KEZApp.ShowFps = true; rate = KEZApp.FrameRate; KEZApp.FrameRate = 20");
    EXPECT_TRUE(KEZApp::NeedRestart);
    EXPECT_TRUE(KEZApp::ShowFps);
    EXPECT_EQ(engine::Application::targetFrameRate(), 20);
    EXPECT_EQ(Global("rate"), "45");
    KEZApp::ShowFps = false;

    KEZDef::InitResSetting();
    // IsArabic goes through tostring because scripts see it as nil, and concatenating nil would
    // raise an error.
    EXPECT_EQ(Global("KEZDef.ABExt .. '|' .. KEZDef.GetBuildPlatformName() .. '|' .. KEZDef.RelativeResPath .. '|'"
                     " .. tostring(KEZDef.IsArabic) .. '|' .. KEZDef.LazyWebDownloadPrefix"),
              ".bytes|Android|Bundles/Android/|nil|__lazy_web_download__");
}

}  // namespace
}  // namespace kez

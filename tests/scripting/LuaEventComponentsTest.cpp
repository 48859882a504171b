/*
 * These tests cover three components that pass engine events on to Lua. LuaBehaviourEvent calls
 * functions of a script table by name, LuaAnimationEvent hands event names to a callback, and
 * LuaParticleEvent calls back once an effect's duration has passed. Scripts record what they
 * receive in global tables, the tests step virtual frames, and the joined records are compared as
 * text. Order and repetition are therefore checked along with the content.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/LuaAnimationEvent.h"
#include "core/LuaBehaviourEvent.h"
#include "core/LuaParticleEvent.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/loop/Time.h"
#include "platform/lua/Lua.h"
#include "platform/particles/ParticleSystem.h"
#include "platform/scene/GameObject.h"
#include "scripting/EngineBinding.h"
#include "scripting/LuaEventComponentsBinding.h"
#include "tests/support/LuaEval.h"

namespace kez {
namespace {

// Each test starts with a fresh Lua state, an empty calls list and a reset player loop. Frames are
// 0.1 s unless a test says otherwise.
class LuaEventComponentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        state_ = std::make_unique<engine::LuaState>();
        state_->SetReporter([this](const std::string& m, const std::string&) { reported_.push_back(m); });
        RegisterEngineClasses(*state_);
        RegisterLuaEventComponents(*state_);
        // Every call of the recording table appends "<name>:<self is t>".
        Run("calls = {} "
            "function record(t, name) return function(self) calls[#calls + 1] = name .. ':' .. tostring(self == t) "
            "end end");
    }
    void TearDown() override {
        state_.reset();
        engine::PlayerLoop::Reset();
    }
    void Run(const std::string& code) { ASSERT_TRUE(state_->DoString(code)) << code; }
    std::string Eval(const std::string& expr) { return test::EvalText(*state_, expr); }
    std::string Calls() { return Eval("table.concat(calls, ' ')"); }
    static void Frames(int n, double dt = 0.1) { engine::PlayerLoop::Run(n, dt); }

    std::unique_ptr<engine::LuaState> state_;
    std::vector<std::string> reported_;
};

TEST_F(LuaEventComponentsTest, BehaviourCallsTheTableWithSelfThroughItsLife) {
    engine::GameObject::Create("Host");
    Run("t = {} for _, n in ipairs({'onEnable', 'start', 'update', 'lateUpdate', 'onDisable', 'onDestroy'}) do "
        "t[n] = record(t, n) end "
        "go = GameObject.Find('Host') b = go:AddComponent('LuaBehaviourEvent') b.luaTable = t");
    // The table arrives after the first enable: that one is not forwarded.
    Frames(1);
    EXPECT_EQ(Calls(), "start:true update:true lateUpdate:true");
    Run("calls = {} go:SetActive(false) go:SetActive(true)");
    // Both calls arrive inside SetActive itself; no frame has run in between.
    EXPECT_EQ(Calls(), "onDisable:true onEnable:true");
    // Destroy takes effect at the end of the frame, after its updates.
    Run("calls = {} GameObject.Destroy(go)");
    Frames(1);
    EXPECT_EQ(Calls(), "update:true lateUpdate:true onDisable:true onDestroy:true");
    Frames(1);
    // A further frame adds nothing, so the destroyed object gets neither updates nor a second
    // onDestroy.
    EXPECT_EQ(Calls(), "update:true lateUpdate:true onDisable:true onDestroy:true");
    EXPECT_TRUE(reported_.empty());
}

TEST_F(LuaEventComponentsTest, BehaviourLooksUpEveryCallAndSurvivesErrors) {
    auto* go = engine::GameObject::Create("Host");
    auto* behaviour = go->AddComponent<LuaBehaviourEvent>();
    Run("t = {} t.update = record(t, 'update') "
        "u = setmetatable({}, {__index = {update = function(self) calls[#calls + 1] = 'class' end}}) "
        "bad = {update = function() error('boom') end, lateUpdate = 7}");
    behaviour->luaTable = state_->GetTable("t");
    // The table has only update; the other events of these frames find no function and pass
    // silently.
    Frames(2);
    EXPECT_EQ(Calls(), "update:true update:true");
    // Switching the table switches the target from the next event on;
    // methods found through a metatable count.
    Run("calls = {}");
    behaviour->luaTable = state_->GetTable("u");
    Frames(1);
    EXPECT_EQ(Calls(), "class");
    // A failing function is reported each time; a field that is no function is skipped.
    behaviour->luaTable = state_->GetTable("bad");
    Frames(2);
    // Two frames give two reports, both from update. The number stored under lateUpdate is passed
    // over without one.
    ASSERT_EQ(reported_.size(), 2u);
    EXPECT_NE(reported_[0].find("boom"), std::string::npos);
    Run("calls = {}");
    behaviour->luaTable = state_->GetTable("t");
    // A direct call looks the name up in the current table and needs no frame.
    behaviour->CallLuaFunction("update");
    EXPECT_EQ(Calls(), "update:true");
}

TEST_F(LuaEventComponentsTest, ADestroyedBehaviourReleasesItsTable) {
    auto* go = engine::GameObject::Create("Host");
    auto* behaviour = go->AddComponent<LuaBehaviourEvent>();
    // The handler reads a field of its own table, which shows that the table is still usable while
    // onDestroy runs.
    Run("t = {} t.onDestroy = function(self) calls[#calls + 1] = tostring(self.alive) end t.alive = 'yes'");
    behaviour->luaTable = state_->GetTable("t");
    engine::Ref<LuaBehaviourEvent> ref(behaviour);
    // The immediate form destroys within the call, so the result can be checked without stepping a
    // frame.
    engine::Object::DestroyImmediate(behaviour);
    EXPECT_EQ(Calls(), "yes");
    EXPECT_FALSE(ref);
}

TEST_F(LuaEventComponentsTest, AnimationEventsReachTheCallbackFromEverySource) {
    auto* go = engine::GameObject::Create("Hero");
    go->AddComponent<LuaAnimationEvent>();
    // The event sent before a callback is assigned is dropped: it is neither queued for later nor
    // reported.
    Run("names = {} a = GameObject.Find('Hero'):GetComponent('LuaAnimationEvent') "
        "a:AnimationEvent('before') "
        "a.callback = function(name) names[#names + 1] = name end "
        "a:AnimationEvent('direct')");
    // Clip events and the animation-state message arrive by name.
    go->SendMessage("AnimationEvent", std::string("hit"));
    go->SendMessage("AnimationEvent", std::string("enter_Attack"));
    EXPECT_EQ(Eval("table.concat(names, ' ')"), "direct hit enter_Attack");
    Run("a.callback = function(name) error('bad ' .. name) end");
    go->SendMessage("AnimationEvent", std::string("x"));
    // The error ends at the reporter, so SendMessage returns normally to its C++ caller.
    ASSERT_EQ(reported_.size(), 1u);
    EXPECT_NE(reported_[0].find("bad x"), std::string::npos);
}

// Adds an effect object and a done list holding the object's name for each completion. Tests call
// arm() themselves, which lets them choose when the callback is set.
class ParticleEventTest : public LuaEventComponentsTest {
protected:
    // An effect of `duration` seconds (none: no particle system) with the timer.
    LuaParticleEvent* Effect(float duration) {
        go_ = engine::GameObject::Create("Effect");
        if (duration > 0) go_->AddComponent<engine::ParticleSystem>()->main.duration = duration;
        auto* timer = go_->AddComponent<LuaParticleEvent>();
        // This defines arm() but does not call it, so the timer starts without a callback.
        Run("done = {} p = GameObject.Find('Effect'):GetComponent('LuaParticleEvent') "
            "function arm() p.complete = function(go) done[#done + 1] = go.name end end");
        return timer;
    }
    std::string Done() { return Eval("table.concat(done, ' ')"); }
    engine::GameObject* go_ = nullptr;
};

// With no particle system there is no duration to wait for, and the extra frames show that
// completion is not repeated.
TEST_F(ParticleEventTest, WithoutAParticleSystemItCompletesOnTheFirstFrame) {
    Effect(0);
    Run("arm()");
    Frames(1);
    EXPECT_EQ(Done(), "Effect");
    Frames(3);
    EXPECT_EQ(Done(), "Effect");
}

TEST_F(ParticleEventTest, CountsTheDurationOncePerArming) {
    LuaParticleEvent* timer = Effect(1.0f);
    // Eleven frames are 1.1 s, past the 1 s duration. The counts in these tests stop at 0.9 s or
    // go to 1.1 s, so rounding in the sum of 0.1 s steps cannot decide the outcome.
    Frames(11);  // completes with no callback set
    EXPECT_TRUE(timer->didComplete);
    // Completion sets the timer back to zero, so the arming that follows counts a full second.
    EXPECT_EQ(timer->mTimer, 0.0f);
    Run("arm()");
    Frames(9);
    EXPECT_EQ(Done(), "");
    Frames(2);
    EXPECT_EQ(Done(), "Effect");
    // Re-arming while counting keeps the time counted so far.
    Run("arm()");
    Frames(5);
    Run("arm()");
    // 0.5 s before the second arming and 0.4 s after it make 0.9 s, still short. Two more frames
    // reach 1.1 s; had arming restarted the count, it would stand at 0.6 s and nothing would be
    // called.
    Frames(4);
    EXPECT_EQ(Done(), "Effect");
    Frames(2);
    EXPECT_EQ(Done(), "Effect Effect");
}

TEST_F(ParticleEventTest, PauseHoldsTheTimerAndDisablingForgetsTheCallback) {
    LuaParticleEvent* timer = Effect(1.0f);
    Run("arm()");
    Frames(5);
    Run("p:Pause(true)");
    const float held = timer->mTimer;
    Frames(20);
    EXPECT_EQ(timer->mTimer, held);
    EXPECT_EQ(Done(), "");
    Run("p:Pause(false)");
    // 0.5 s counted before the pause and 0.6 s after it complete the second; the 2 s spent paused
    // do not count.
    Frames(6);
    EXPECT_EQ(Done(), "Effect");

    Run("arm()");
    Frames(3);
    go_->SetActive(false);
    go_->SetActive(true);
    EXPECT_EQ(timer->mTimer, 0.0f);
    // Three seconds are ample for the duration. The timer completes again, but the callback was
    // dropped when the object was disabled, so done keeps its single entry.
    Frames(30);
    EXPECT_EQ(Done(), "Effect");
    EXPECT_TRUE(timer->didComplete);
}

}  // namespace
}  // namespace kez

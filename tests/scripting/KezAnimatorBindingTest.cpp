/*
 * These tests drive KezAnimator from Lua scripts and check the results on the C++ side. The
 * fixture gives each test a fresh Lua state, a virtual-clock player loop and recording animators
 * that keep every value written to them. A test runs a chunk, steps frames, then compares the
 * animator's fields and written values with what scripts read back. Problems arrive on two
 * separate channels: log lines carrying the animator's tag, and script errors passed to the Lua
 * state's reporter.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/lua/Lua.h"
#include "platform/scene/GameObject.h"
#include "scripting/EngineBinding.h"
#include "scripting/KezAnimatorBinding.h"
#include "tests/support/LuaEval.h"
#include "tests/ui/anim/RecordingAnimator.h"

namespace kez {
namespace {

using KezAnimation::KezAnimator;
using KezAnimation::test::Driver;
using KezAnimation::test::RecordingAnimator;
using EState = KezAnimator::EState;
using Ease = KezAnimation::EaseManager::EaseType;

// Keeps the two kinds of complaint apart: tagged_ collects log messages containing the animator's
// tag, reported_ collects script errors. A refused value shows up in the first, a wrong type in
// the second, and a raising handler in both.
class KezAnimatorBindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        listener_ = engine::Debug::AddListener([this](const std::string& m, const std::string&, engine::LogType) {
            if (m.find("[KezAnimator]: ") != std::string::npos) tagged_.push_back(m);
        });
        state_ = std::make_unique<engine::LuaState>();
        state_->SetReporter([this](const std::string& m, const std::string&) { reported_.push_back(m); });
        RegisterEngineClasses(*state_);
        RegisterKezAnimator(*state_);
        window_ = engine::GameObject::Create("Window");
        driver_ = engine::GameObject::Create("Group")->AddComponent<Driver>();
        // Add uses the Lua state, the window and the driver, so this comes after all three exist.
        a_ = Add("a", 1);
        ASSERT_TRUE(state_->DoString("S = KezAnimation.KezAnimator.EState E = KezAnimation.EaseManager.EaseType"));
    }
    void TearDown() override {
        state_.reset();
        engine::PlayerLoop::Reset();
        // The listener captures this fixture, so it has to be gone before the fixture is.
        engine::Debug::RemoveListener(listener_);
    }
    // A recording animator of `channels` channels, as the global `name`.
    RecordingAnimator* Add(const char* name, int channels) {
        auto* a = window_->AddComponent<RecordingAnimator>(channels);
        // The driver steps the animators in its list, which is how frames of the player loop reach
        // them.
        driver_->animators.emplace_back(a);
        // Pushed as the base type, so scripts see the KezAnimator binding and not the recording
        // subclass.
        engine::LuaStack<KezAnimator*>::Push(state_->L(), a);
        lua_setglobal(state_->L(), name);
        return a;
    }
    std::string Eval(const std::string& expr) { return test::EvalText(*state_, expr); }

    std::unique_ptr<engine::LuaState> state_;
    std::vector<std::string> reported_, tagged_;
    engine::LogListenerId listener_{};
    engine::GameObject* window_ = nullptr;
    Driver* driver_ = nullptr;
    RecordingAnimator* a_ = nullptr;
};

TEST_F(KezAnimatorBindingTest, ScriptsSetUpAndPlayAnAnimator) {
    EXPECT_EQ(Eval("a.AnimationLength"), "0.5");
    EXPECT_EQ(Eval("a.State == S.STOP and not a:IsPlaying()"), "true");
    // realTarget is the explicitly assigned target and starts out nil, while Target falls back to
    // the animator's own game object.
    EXPECT_EQ(Eval("a.realTarget"), "nil");
    EXPECT_EQ(Eval("a.Target.name"), "Window");
    ASSERT_TRUE(state_->DoString(R"(
        a.LoopMode = KezAnimation.KezAnimator.ELoopMode.LOOP
        a.InterpolateMode = KezAnimation.KezAnimator.EInterpolateMode.IndependentEase
        a.EaseTypes = { E.InQuad }
        a.AnimationDelay = 0.25 a.AnimationLength = 2 a.LoopInterval = 1
        a.Target = GameObject.New('Panel')
    )"));
    EXPECT_EQ(a_->LoopMode, KezAnimator::ELoopMode::LOOP);
    EXPECT_EQ(a_->InterpolateMode, KezAnimator::EInterpolateMode::IndependentEase);
    EXPECT_EQ(a_->EaseTypes, std::vector<Ease>{Ease::InQuad});
    EXPECT_EQ(a_->AnimationDelay, 0.25f);
    EXPECT_EQ(a_->AnimationLength, 2.0f);
    EXPECT_EQ(a_->LoopInterval, 1.0f);
    EXPECT_EQ(a_->realTarget()->name(), "Panel");
    EXPECT_EQ(Eval("a.EaseTypes[1] == E.InQuad and #a.EaseTypes"), "1");

    // Handlers receive the animator and the states; the same function reads back.
    ASSERT_TRUE(state_->DoString(R"(
        changes = {} finished = 0
        function onChange(self, old, new) changes[#changes + 1] = old .. '>' .. new .. (self == a and '' or '?') end
        a.OnStateChanged = onChange
        a.OnFinish = function(self) finished = finished + 1 end
        a:Play()
    )"));
    // Reading the property gives back the very function that was assigned, not a wrapper around
    // it.
    EXPECT_EQ(Eval("rawequal(a.OnStateChanged, onChange)"), "true");
    EXPECT_EQ(Eval("a.State == S.DELAY and a:IsPlaying()"), "true");
    engine::PlayerLoop::Run(8, 0.0625);  // past the delay, then 3 steps
    EXPECT_EQ(Eval("table.concat(changes, ' ')"), "0>1 1>2");
    // Three steps of 0.0625 s are 0.1875 s, which is 0.09375 of the 2 s length; InQuad squares
    // that fraction.
    EXPECT_FLOAT_EQ(a_->written.back()[0], 0.09375f * 0.09375f);
    ASSERT_TRUE(state_->DoString("a:Finish()"));
    EXPECT_EQ(Eval("table.concat(changes, ' ') .. ' ' .. finished"), "0>1 1>2 2>0 1");
    // OnFinish is used up by the finish it reports, so a script must assign it again before the
    // next play.
    EXPECT_EQ(Eval("a.OnFinish"), "nil");

    // The seek, and the steps scripts may take themselves.
    ASSERT_TRUE(state_->DoString("a:Animate(0.25) a:ResetToInitialState(true) a:UpdateSelf() a:OnUpdate()"));
    // The last two writes are the seek and the reset. UpdateSelf and OnUpdate on the stopped
    // animator therefore wrote no value, although both are counted in updates.
    EXPECT_EQ(a_->written[a_->written.size() - 2][0], 0.25f);  // InQuad at 0.5 of the 2 s pass
    EXPECT_EQ(a_->written.back()[0], 0.0f);
    // Eight updates came from the player loop and two from the script's direct calls.
    EXPECT_EQ(a_->updates, 8 + 2);
    EXPECT_TRUE(reported_.empty());
    EXPECT_TRUE(tagged_.empty());
}

TEST_F(KezAnimatorBindingTest, ValuesAKindCannotUseAreRefused) {
    a_->AnimationDelay = 0.25f;
    a_->AnimationLength = 1;
    a_->LoopInterval = 0.5f;
    // 0/0 is NaN, and 1e300 is finite as a Lua number but far beyond the largest float, about
    // 3.4e38, so it would turn infinite in a float field.
    for (const char* bad : {"0/0", "math.huge", "-math.huge", "-1", "1e300"}) {
        tagged_.clear();
        for (const char* field : {"AnimationDelay", "AnimationLength", "LoopInterval"})
            ASSERT_TRUE(state_->DoString(std::string("a.") + field + " = " + bad));
        // One message for each of the three fields; the list is cleared at the start of each
        // round, so counts do not add up across values.
        EXPECT_EQ(tagged_.size(), 3u) << bad;
    }
    EXPECT_EQ(a_->AnimationDelay, 0.25f);
    EXPECT_EQ(a_->AnimationLength, 1.0f);
    EXPECT_EQ(a_->LoopInterval, 0.5f);
    // What remains is the last round's messages, and AnimationDelay is the first field of a round.
    ASSERT_FALSE(tagged_.empty());
    EXPECT_NE(tagged_[0].find("AnimationDelay of Window refused"), std::string::npos) << tagged_[0];

    tagged_.clear();
    Add("three", 3);
    // The animator a has one channel. Empty lists and lists of two are refused for it, as are
    // curve index 1 when only index 0 exists and loop modes on either side of the enum. These
    // refusals only log, so the chunk runs on until CopyTo raises.
    ASSERT_TRUE(state_->DoString(R"(
        a.EaseTypes = {}
        a.EaseTypes = { E.InQuad, E.InQuad }
        a:SetCurves({})
        local w = KezAnimation.KezAnimator.CurveWrapper
        a:SetCurves({ w(), w() })
        a:DupCurve(1)
        a.LoopMode = 3
        a.LoopMode = -1
        three:CopyTo(a)
    )") == false);  // the last line raises
    // Two ease lists, two curve lists, one DupCurve and two loop modes make seven; the failed copy
    // is reported as a script error instead.
    EXPECT_EQ(tagged_.size(), 7u);
    ASSERT_FALSE(reported_.empty());
    EXPECT_NE(reported_.back().find("fewer than 3"), std::string::npos) << reported_.back();
    // The field still holds its starting value, a single Linear entry, so a refused list is not
    // applied in part.
    EXPECT_EQ(a_->EaseTypes, std::vector<Ease>{Ease::Linear});
    EXPECT_EQ(a_->GetCurves().size(), 1u);
    EXPECT_EQ(a_->LoopMode, KezAnimator::ELoopMode::ONCE);
    EXPECT_EQ(a_->realTarget(), nullptr);  // the refused copy wrote nothing

    // Wrong types are script errors of the binding layer; nothing changes.
    reported_.clear();
    // Each statement runs as its own chunk, because the first error would end a shared one.
    // Assigning State is among them: scripts can read it but not set it.
    for (const char* bad : {"a.AnimationLength = 'long'", "a.EaseTypes = 'InQuad'", "a.EaseTypes = { 'x' }",
                            "a:SetCurves({ 1 })", "a:CopyTo(nil)", "a:Reverse(3)", "a.State = 2"})
        EXPECT_FALSE(state_->DoString(bad)) << bad;
    EXPECT_EQ(reported_.size(), 7u);
    EXPECT_EQ(a_->AnimationLength, 1.0f);
    EXPECT_EQ(a_->State(), EState::STOP);
    // Ease values outside the table are Linear.
    ASSERT_TRUE(state_->DoString("a.EaseTypes = { 99 } a:Animate(0.5)"));
    // AnimationLength is 1 here, so the seek lands halfway. Linear gives 0.5 there, where InQuad
    // would give 0.25.
    EXPECT_EQ(a_->written.back()[0], 0.5f);
}

// Covers curves built in a script and handed over to a second animator.
TEST_F(KezAnimatorBindingTest, CurvesFromScripts) {
    RecordingAnimator* two = Add("two", 2);
    RecordingAnimator* peer = Add("peer", 2);
    ASSERT_TRUE(state_->DoString(R"(
        local w = KezAnimation.KezAnimator.CurveWrapper()
        local c = AnimationCurve() c:AddKey(0, 2) c:AddKey(1, 4)
        w.Curve = c
        two:SetCurves({ w })
        two:DupCurve(0)
        two.InterpolateMode = KezAnimation.KezAnimator.EInterpolateMode.Curve
        two:Animate(1)
        two:CopyTo(peer)
    )"));
    // The length is still the default 0.5, so Animate(1) reads the curve at 0.5, halfway between 2
    // and 4.
    EXPECT_EQ(two->written.back(), (std::vector<float>{3, 0}));  // one curve set: the second channel has none
    // The copy shares the curve wrapper itself, so a later change to that wrapper is seen by both
    // animators.
    EXPECT_EQ(peer->GetCurves()[0], two->GetCurves()[0]);
    EXPECT_EQ(peer->GetCurves()[0]->Curve.length(), 2);
    EXPECT_TRUE(tagged_.empty());
}

// An error inside a handler must neither stop the state change that called it nor keep the other
// animators of the driver from being stepped.
TEST_F(KezAnimatorBindingTest, ARaisingHandlerIsLoggedAndTheGroupGoesOn) {
    RecordingAnimator* b = Add("b", 1);
    ASSERT_TRUE(state_->DoString(R"(
        a.OnStateChanged = function(self, old, new) error('broken handler') end
        a.OnFinish = function(self) error('broken finish') end
        b.OnStateChanged = function(self, old, new) seen = new end
        a:Play() b:Play()
    )"));
    // Play enters DELAY at once, before any frame, so a's handler has already failed one time; b's
    // handler has not.
    EXPECT_EQ(tagged_.size(), 1u);
    engine::PlayerLoop::Step(0.0625);
    // Both entered PLAY in the same frame, whatever a's handler did.
    EXPECT_EQ(a_->State(), EState::PLAY);
    EXPECT_EQ(b->State(), EState::PLAY);
    EXPECT_EQ(Eval("seen"), "2");
    ASSERT_TRUE(state_->DoString("a:Finish()"));
    EXPECT_EQ(a_->State(), EState::STOP);
    EXPECT_EQ(tagged_.size(), 4u);  // DELAY, PLAY, STOP and the finish
    EXPECT_NE(tagged_.back().find("OnFinish of Window raised an error"), std::string::npos) << tagged_.back();
    // Each failure reaches the script reporter as well as the tagged log, hence the same count.
    EXPECT_EQ(reported_.size(), 4u);
    EXPECT_NE(reported_[0].find("broken handler"), std::string::npos);
}

}  // namespace
}  // namespace kez

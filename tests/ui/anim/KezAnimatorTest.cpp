/*
 * Steps recording animators through a simulated frame loop and compares their state, progress and
 * ordered event log with expected values. The fixture puts the animators on one object and a
 * driver on another; each loop step lets the driver advance those that are playing, and their
 * hooks and handlers append to their logs. Play starts a pass and checks its opening events, then
 * Run feeds in a table of frames, clearing the log before each one. Other tests call the animator
 * directly to check seeking, channel modes, curve sharing, targets, handlers and destruction.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/loop/Time.h"
#include "platform/scene/GameObject.h"
#include "tests/ui/anim/RecordingAnimator.h"
#include "ui/anim/KezAnimator.h"

namespace KezAnimation {
namespace {

using test::Driver;
using test::RecordingAnimator;
using EState = KezAnimator::EState;
using Ease = EaseManager::EaseType;

const char* Name(EState s) {
    switch (s) {
        case EState::STOP: return "STOP";
        case EState::DELAY: return "DELAY";
        case EState::PLAY: return "PLAY";
        case EState::INTERVAL: return "INTERVAL";
        case EState::PINGPONG: return "PINGPONG";
    }
    // Reached when no case matches, so a failing check still prints something instead of running
    // off the end.
    return "?";
}

// The separator goes in once there is text before it, so an empty log gives "". Rows with ""
// therefore assert that the frame logged nothing at all.
std::string Join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : " ") + p;
    return out;
}

// One frame of a timeline: the frame's real delta and time scale, and what
// the animator shows after it. Times are binary fractions, so that progress
// sums are exact.
struct Frame {
    double dt;
    float scale;
    EState state;
    float progress;
    // Must not be null for rows given to Run, which compares it with a std::string.
    const char* events;  // hooks, evaluations ("=v"), state changes ("OLD>NEW"), "Finish"
};

class KezAnimatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        window_ = engine::GameObject::Create("Window");
        // The driver sits on an object of its own, so a test can destroy window_ in the middle of
        // a step while the list being walked stays alive.
        driver_ = engine::GameObject::Create("Driver")->AddComponent<Driver>();
        a_ = Add(1);
    }
    void TearDown() override { engine::PlayerLoop::Reset(); }

    // Animators are stepped in the order they were added, a_ first. The driver holds a Ref and
    // tests it before each step, so an animator that has been destroyed is passed over.
    RecordingAnimator* Add(int channels) {
        auto* a = window_->AddComponent<RecordingAnimator>(channels);
        a->OnStateChanged = [](KezAnimator* self, EState from, EState to) {
            // The cast holds because this handler is installed on the RecordingAnimator created
            // just above.
            static_cast<RecordingAnimator*>(self)->Note(std::string(Name(from)) + ">" + Name(to));
        };
        driver_->animators.emplace_back(a);
        return a;
    }
    // OnFinish is used up when it fires, so a test that finishes more than once has to call this
    // again for each pass.
    void SetFinishNote(RecordingAnimator* a) {
        a->OnFinish = [](KezAnimator* self) { static_cast<RecordingAnimator*>(self)->Note("Finish"); };
    }

    // For an animator that is stopped. One that is playing finishes its old pass first, which
    // would put more events in front of the expected ones.
    void Play(const char* events) {
        a_->log.clear();
        EXPECT_TRUE(a_->Play());
        EXPECT_EQ(Join(a_->log), events);
    }
    // Each row is one loop step. The scale is set before the step because it applies to that
    // step's delta, and it stays set after Run returns. Rows count from 1 within each call, so a
    // failure in a second Run starts again at row 1.
    void Run(const std::vector<Frame>& frames) {
        int row = 0;
        for (const Frame& f : frames) {
            ++row;
            a_->log.clear();
            engine::Time::SetTimeScale(f.scale);
            engine::PlayerLoop::Step(f.dt);
            // Compared as names, so that a failure prints the state and not a number.
            EXPECT_STREQ(Name(a_->State()), Name(f.state)) << "row " << row;
            EXPECT_FLOAT_EQ(a_->InterpolationArg(), f.progress) << "row " << row;
            EXPECT_EQ(Join(a_->log), f.events) << "row " << row;
        }
    }

    engine::GameObject* window_ = nullptr;
    Driver* driver_ = nullptr;
    RecordingAnimator* a_ = nullptr;
};

// Below the 0.1 s at which long frames are capped, so a step counts in full. One step is 0.125 of
// the default 0.5 s length.
constexpr double kStep = 0.0625;

// Each step adds 0.0625 / 0.125 = 0.5 to the delay and 0.0625 / 0.25 = 0.25 to the pass. The delay
// must be exceeded, so it takes a third step, and what that step has left over is dropped: PLAY
// begins at 0. The pass itself ends on reaching 1, at 0.75 + 0.25.
TEST_F(KezAnimatorTest, OncePassesThroughDelayAndPlayToItsEnd) {
    a_->AnimationDelay = 0.125f;
    a_->AnimationLength = 0.25f;
    SetFinishNote(a_);
    Play("Play =0 STOP>DELAY");
    Run({
        {kStep, 1, EState::DELAY, 0.5f, ""},
        {kStep, 1, EState::DELAY, 1, ""},  // reaching 1 is not passing it
        {kStep, 1, EState::PLAY, 0, "Start DELAY>PLAY"},
        {kStep, 1, EState::PLAY, 0.25f, "=0.25"},
        {kStep, 1, EState::PLAY, 0.5f, "=0.5"},
        {kStep, 1, EState::PLAY, 0.75f, "=0.75"},
        {kStep, 1, EState::STOP, 0, "=1 PLAY>STOP Stop Finish"},
        {kStep, 1, EState::STOP, 0, ""},
    });
    EXPECT_FALSE(a_->IsPlaying());
    EXPECT_FALSE(a_->OnFinish);  // used once
}

// The interval behaves like the delay: two steps of 0.5 reach 1 and the third leaves it. Nothing
// is evaluated meanwhile, so the target keeps the value of "=1". A new round calls OnStartPlay
// again but not OnPlay.
TEST_F(KezAnimatorTest, LoopHoldsTheEndThroughItsInterval) {
    a_->LoopMode = KezAnimator::ELoopMode::LOOP;
    a_->AnimationLength = 0.25f;
    a_->LoopInterval = 0.125f;
    Play("Play =0 STOP>DELAY");
    Run({
        {kStep, 1, EState::PLAY, 0, "Start DELAY>PLAY"},  // no delay: the first moving step
        {kStep, 1, EState::PLAY, 0.25f, "=0.25"},
        {kStep, 1, EState::PLAY, 0.5f, "=0.5"},
        {kStep, 1, EState::PLAY, 0.75f, "=0.75"},
        {kStep, 1, EState::INTERVAL, 0, "=1 PLAY>INTERVAL"},
        {kStep, 1, EState::INTERVAL, 0.5f, ""},
        {kStep, 1, EState::INTERVAL, 1, ""},
        {kStep, 1, EState::PLAY, 0, "Start INTERVAL>PLAY"},
        {kStep, 1, EState::PLAY, 0.25f, "=0.25"},
    });
}

// Even without an interval the end costs a frame in INTERVAL, so a round lasts longer than
// AnimationLength: here three steps, 0.1875 s, for a length of 0.125 s.
TEST_F(KezAnimatorTest, LoopWithoutIntervalReentersPlayOnTheNextStep) {
    a_->LoopMode = KezAnimator::ELoopMode::LOOP;
    a_->AnimationLength = 0.125f;
    Play("Play =0 STOP>DELAY");
    Run({
        {kStep, 1, EState::PLAY, 0, "Start DELAY>PLAY"},
        {kStep, 1, EState::PLAY, 0.5f, "=0.5"},
        {kStep, 1, EState::INTERVAL, 0, "=1 PLAY>INTERVAL"},
        {kStep, 1, EState::PLAY, 0, "Start INTERVAL>PLAY"},  // still showing the end
        {kStep, 1, EState::PLAY, 0.5f, "=0.5"},
    });
}

TEST_F(KezAnimatorTest, PingPongCarriesThePartPastTheEndIntoTheWayBack) {
    a_->LoopMode = KezAnimator::ELoopMode::PINGPONG;
    a_->AnimationLength = 1;
    Play("Play =0 STOP>DELAY");
    std::vector<Frame> frames = {{kStep, 1, EState::PLAY, 0, "Start DELAY>PLAY"}};
    for (int i = 1; i <= 15; ++i) {
        // The null text keeps these rows out of Run; the loop below compares state and progress
        // alone. The last row is at 15 x 0.0625 = 0.9375.
        frames.push_back({kStep, 1, EState::PLAY, static_cast<float>(i * kStep), nullptr});
    }
    // First check the way up without its texts, then the turn.
    for (const Frame& f : frames) {
        a_->log.clear();
        engine::PlayerLoop::Step(f.dt);
        EXPECT_EQ(a_->State(), f.state);
        EXPECT_FLOAT_EQ(a_->InterpolationArg(), f.progress);
    }
    // The turn mirrors the excess: 1.03125 is 0.03125 past the end, so the way back begins at 1 -
    // 0.03125 = 0.96875. The next step subtracts 0.09375 and gives 0.875.
    Run({
        {0.09375, 1, EState::PINGPONG, 0.96875f, "=0.9688 PLAY>PINGPONG"},  // 0.9375 + 0.09375 = 1.03125
        {0.09375, 1, EState::PINGPONG, 0.875f, "=0.875"},
    });
    // 13 x 0.0625 = 0.8125 takes 0.875 down to 0.0625, one step short of the start.
    for (int i = 0; i < 13; ++i) engine::PlayerLoop::Step(kStep);
    EXPECT_FLOAT_EQ(a_->InterpolationArg(), 0.0625f);
    Run({
        {kStep, 1, EState::INTERVAL, 0, "=0 PINGPONG>INTERVAL"},
        {kStep, 1, EState::PLAY, 0, "Start INTERVAL>PLAY"},
    });
}

TEST_F(KezAnimatorTest, PingPongNeverTurnsPastItsStart) {
    // A step of three lengths would carry the way back below 0.
    a_->LoopMode = KezAnimator::ELoopMode::PINGPONG;
    // The step of 0.09375 s is 3 lengths, 2 of them past the end. Mirrored, that would be 1 - 2 =
    // -1, which has to be held at 0. The state still passes through PINGPONG for a frame.
    a_->AnimationLength = 0.03125f;
    Play("Play =0 STOP>DELAY");
    Run({
        {kStep, 1, EState::PLAY, 0, "Start DELAY>PLAY"},
        {0.09375, 1, EState::PINGPONG, 0, "=0 PLAY>PINGPONG"},
        {kStep, 1, EState::INTERVAL, 0, "=0 PINGPONG>INTERVAL"},
    });
    // Checks the values handed to the target as well, since a progress clamped only after the
    // evaluation would pass the rows above.
    for (const auto& values : a_->written) EXPECT_GE(values[0], 0.0f);
}

TEST_F(KezAnimatorTest, NoDelayWaitsForAStepThatMoves) {
    // Delay 0: a frame at time scale 0 (a paused game) or of no time keeps the
    // animator waiting; the next moving frame starts the pass.
    SetFinishNote(a_);
    Play("Play =0 STOP>DELAY");
    Run({
        {kStep, 0, EState::DELAY, 0, ""},
        {0, 1, EState::DELAY, 0, ""},
        {kStep, 1, EState::PLAY, 0, "Start DELAY>PLAY"},
        {kStep, 1, EState::PLAY, 0.125f, "=0.125"},
        {kStep, 0, EState::PLAY, 0.125f, "=0.125"},  // paused: shows the same point
    });
}

// The cap comes before the scale: a 1 s frame counts as 0.1 s, and at scale 0.5 as 0.05 s, giving
// 0.1 + 0.05 = 0.15. Scaling first would give 0.5 s, capped to 0.1, and so 0.2.
TEST_F(KezAnimatorTest, LongFramesAdvanceByTheCapTimesTheTimeScale) {
    a_->AnimationLength = 1;
    Play("Play =0 STOP>DELAY");
    Run({
        {1, 1, EState::PLAY, 0, "Start DELAY>PLAY"},
        {1, 1, EState::PLAY, 0.1f, "=0.1"},
        {1, 0.5f, EState::PLAY, 0.15f, "=0.15"},
        {1, 0, EState::PLAY, 0.15f, "=0.15"},
    });
}

// A length this small counts as none. Moving frames do not leave DELAY, and IsPlaying stays true
// until Stop is called.
TEST_F(KezAnimatorTest, ZeroLengthStaysWaitingUntilEnded) {
    a_->AnimationLength = 5e-7f;
    SetFinishNote(a_);
    Play("Play =0 STOP>DELAY");
    Run({{kStep, 1, EState::DELAY, 0, ""}, {1, 1, EState::DELAY, 0, ""}});
    EXPECT_TRUE(a_->IsPlaying());
    a_->log.clear();
    a_->Stop();
    EXPECT_EQ(Join(a_->log), "DELAY>STOP Stop");  // stopped, not finished
    // Stop neither calls nor clears OnFinish, so the handler is still there for a later pass.
    EXPECT_TRUE(a_->OnFinish);
}

TEST_F(KezAnimatorTest, ThreeWaysToEnd) {
    // Finish shows the end, Stop leaves the target as it is, a reset shows
    // the start and calls no OnStop.
    struct Case {
        const char* name;
        void (*end)(KezAnimator&);
        const char* events;
    };
    // Disabling a playing animator counts as finishing it, so it gives the same events as Finish.
    // The forced reset differs in nothing here, because the animator is playing.
    const std::vector<Case> cases = {
        {"Finish", [](KezAnimator& a) { a.Finish(); }, "=1 PLAY>STOP Stop Finish"},
        {"Stop", [](KezAnimator& a) { a.Stop(); }, "PLAY>STOP Stop"},
        {"Reset", [](KezAnimator& a) { a.ResetToInitialState(); }, "=0 PLAY>STOP"},
        {"ForcedReset", [](KezAnimator& a) { a.ResetToInitialState(true); }, "=0 PLAY>STOP"},
        {"Disable", [](KezAnimator& a) { a.SetEnabled(false); }, "=1 PLAY>STOP Stop Finish"},
    };
    for (const Case& c : cases) {
        // Set again each round, since Finish uses the handler up while Stop and the resets should
        // leave it uncalled.
        SetFinishNote(a_);
        a_->SetEnabled(true);
        a_->Play();
        // The first step enters PLAY at 0 and the next two reach 0.25, so "=1" and "=0" both
        // differ from the point last shown.
        engine::PlayerLoop::Run(3, kStep);
        ASSERT_EQ(a_->State(), EState::PLAY) << c.name;
        a_->log.clear();
        c.end(*a_);
        EXPECT_EQ(Join(a_->log), c.events) << c.name;
        EXPECT_EQ(a_->State(), EState::STOP) << c.name;
        EXPECT_EQ(a_->InterpolationArg(), 0.0f) << c.name;
        // Clears a handler that the Stop and reset cases did not use, so that the next round's
        // Play starts without it.
        a_->OnFinish = nullptr;
    }
}

// The old pass ends completely, with its OnStop and OnFinish, before the new one logs its first
// event.
TEST_F(KezAnimatorTest, PlayWhilePlayingFinishesThePassFirst) {
    SetFinishNote(a_);
    a_->Play();
    engine::PlayerLoop::Run(3, kStep);
    a_->log.clear();
    a_->Play();
    EXPECT_EQ(Join(a_->log), "=1 PLAY>STOP Stop Finish Play =0 STOP>DELAY");
}

// The state handler runs before OnStop, and the state is already STOP by then, so its Play starts
// a pass at once. When the handler returns, Finish must notice that the animator is running again
// and leave out OnStop.
TEST_F(KezAnimatorTest, ReplayFromTheStateHandlerIsNotStopped) {
    // A script that replays from its state callback: the new pass gets no
    // OnStop, the old OnFinish fires once and the new one waits for its end.
    int finishes = 0, secondFinishes = 0;
    bool replayed = false;
    a_->OnFinish = [&](KezAnimator*) { ++finishes; };
    a_->OnStateChanged = [&](KezAnimator* self, EState from, EState to) {
        auto* r = static_cast<RecordingAnimator*>(self);
        r->Note(std::string(Name(from)) + ">" + Name(to));
        // Without the flag, the end of the second pass would start a third, and so on.
        if (to == EState::STOP && !replayed) {
            replayed = true;
            self->Play();
            // This overwrites whatever OnFinish holds, so the old handler must have been taken out
            // of the field before this point; otherwise it would be lost, or the new one would
            // fire too early.
            self->OnFinish = [&](KezAnimator*) { ++secondFinishes; };
        }
    };
    a_->Play();
    engine::PlayerLoop::Run(3, kStep);
    a_->log.clear();
    a_->Finish();
    EXPECT_EQ(Join(a_->log), "=1 PLAY>STOP Play =0 STOP>DELAY");
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(secondFinishes, 0);
    EXPECT_EQ(a_->State(), EState::DELAY);
    ASSERT_TRUE(a_->OnFinish);
    // One step enters PLAY and eight steps of 0.125 complete it, so the pass ends on the ninth;
    // the rest find the animator stopped.
    engine::PlayerLoop::Run(12, kStep);  // 0.5 s: the second pass ends
    EXPECT_EQ(secondFinishes, 1);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(a_->State(), EState::STOP);
}

// Finish calls OnFinish even on an animator that never played. The field is emptied before the
// call, so a handler assigned during it is kept: calls goes 1, then 1 + 10 = 11, and the third
// Finish finds nothing to call.
TEST_F(KezAnimatorTest, AFinishHandlerSetDuringTheCallStaysForTheNextFinish) {
    int calls = 0;
    a_->OnFinish = [&](KezAnimator* self) {
        ++calls;
        self->OnFinish = [&](KezAnimator*) { calls += 10; };
    };
    a_->Finish();
    EXPECT_EQ(calls, 1);
    a_->Finish();
    EXPECT_EQ(calls, 11);
    a_->Finish();
    EXPECT_EQ(calls, 11);
}

TEST_F(KezAnimatorTest, ModesFillTheChannels) {
    RecordingAnimator* three = Add(3);
    three->record = true;
    three->EaseTypes = {Ease::InQuad, Ease::Linear, Ease::Linear};
    three->Animate(0.25f);  // progress 0.125 with the default length
    // In Ease mode the first ease type serves all the channels: InQuad gives 0.125 x 0.125 =
    // 0.015625, and the Linear entries are not used.
    EXPECT_EQ(three->written.back(), (std::vector<float>{0.015625f, 0.015625f, 0.015625f}));

    three->InterpolateMode = KezAnimator::EInterpolateMode::IndependentEase;
    three->EaseTypes = {Ease::InQuad, Ease::Linear, Ease::OutQuad};
    three->Animate(1);
    // Each channel uses its own ease at progress 0.5: InQuad 0.25, Linear 0.5, OutQuad 1 - 0.25 =
    // 0.75.
    EXPECT_EQ(three->written.back(), (std::vector<float>{0.25f, 0.5f, 0.75f}));

    // Curve mode, and any mode value past it: an empty curve gives 0.
    for (int mode : {2, 7}) {
        three->InterpolateMode = static_cast<KezAnimator::EInterpolateMode>(mode);
        three->GetCurves()[0]->Curve.AddKey(0, 10);
        three->GetCurves()[0]->Curve.AddKey(1, 20);
        three->GetCurves()[2]->Curve.AddKey(0, -4);
        three->Animate(1);
        // At progress 0.5 the first curve is midway between 10 and 20, the second has no keys, and
        // the third holds its single key's value. The second round adds the same keys again and
        // must give the same row.
        EXPECT_EQ(three->written.back(), (std::vector<float>{15, 0, -4})) << mode;
    }

    // A shorter ease array fills only its channels; the others keep their values.
    three->InterpolateMode = KezAnimator::EInterpolateMode::Ease;
    ASSERT_TRUE(three->SetEaseTypes({Ease::Linear}));
    three->Animate(0.5f);
    // Animate(0.5) shows progress 0.25 on channel 0. The 0 and -4 come from the curve evaluation
    // before, because the channel values persist between evaluations.
    EXPECT_EQ(three->written.back(), (std::vector<float>{0.25f, 0, -4}));
}

// Animate multiplies its argument by AnimationLength, and the product, held within 0 and 1, is the
// progress shown: 2 x 0.25 = 0.5, while 2 x 0.75 = 1.5 becomes 1. Seeking sets the progress but
// does not start a pass, so the state stays STOP.
TEST_F(KezAnimatorTest, SeekShowsAPointOfThePass) {
    struct Seek {
        float length, timeArg, shown;
    };
    const std::vector<Seek> seeks = {
        {0.5f, 1, 0.5f},   // the default length: Animate(1) shows progress 0.5
        {0.5f, 1.5f, 0},   // above 1 counts as 0
        {2, 0.25f, 0.5f},  // a long pass
        {2, 0.75f, 1},     // never past the end of the pass
        {2, -0.5f, 0},     // nor before its start
        {2, std::nanf(""), 0},
    };
    for (const Seek& s : seeks) {
        a_->AnimationLength = s.length;
        a_->Animate(s.timeArg);
        EXPECT_EQ(a_->written.back()[0], s.shown) << s.length << " " << s.timeArg;
        EXPECT_EQ(a_->InterpolationArg(), s.shown);
        EXPECT_EQ(a_->State(), EState::STOP);
    }
}

TEST_F(KezAnimatorTest, CopyToSharesTheCurvesAndCopiesTheSettings) {
    engine::GameObject* other = engine::GameObject::Create("Other");
    RecordingAnimator* three = Add(3);
    three->LoopMode = KezAnimator::ELoopMode::PINGPONG;
    three->AnimationDelay = 0.25f;
    three->AnimationLength = 2;
    three->LoopInterval = 0.75f;
    three->maxDeltaTime = 0.05f;
    three->InterpolateMode = KezAnimator::EInterpolateMode::Curve;
    RecordingAnimator* copy = other->AddComponent<RecordingAnimator>(3);
    ASSERT_TRUE(three->CopyTo(*copy));
    EXPECT_EQ(copy->realTarget(), window_);  // the source's unset target is its own object
    // CopyTo resolves the source's target through its fallback, which also stores it in the
    // source.
    EXPECT_EQ(three->realTarget(), window_);
    EXPECT_EQ(copy->LoopMode, KezAnimator::ELoopMode::PINGPONG);
    EXPECT_EQ(copy->AnimationDelay, 0.25f);
    EXPECT_EQ(copy->AnimationLength, 2.0f);
    EXPECT_EQ(copy->LoopInterval, 0.75f);
    EXPECT_EQ(copy->maxDeltaTime, 0.05f);
    EXPECT_EQ(copy->InterpolateMode, KezAnimator::EInterpolateMode::Ease);  // not copied
    // Equal pointers: both animators hold the same wrappers, so a key added through one shows in
    // the other.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(copy->GetCurves()[size_t(i)], three->GetCurves()[size_t(i)]);

    // Into fewer channels: refused before anything is written.
    RecordingAnimator* one = other->AddComponent<RecordingAnimator>(1);
    EXPECT_FALSE(three->CopyTo(*one));
    EXPECT_EQ(one->realTarget(), nullptr);
    EXPECT_EQ(one->LoopMode, KezAnimator::ELoopMode::ONCE);
    EXPECT_EQ(one->AnimationLength, 0.5f);
    ASSERT_EQ(one->GetCurves().size(), 1u);
    EXPECT_NE(one->GetCurves()[0], three->GetCurves()[0]);

    // From fewer channels into more: the first channels are shared.
    ASSERT_TRUE(one->CopyTo(*three));
    // Channel 0 now points to the wrapper of one, while channel 1 is not taken over. The settings
    // are copied whatever the channel counts, hence ONCE.
    EXPECT_EQ(three->GetCurves()[0], one->GetCurves()[0]);
    EXPECT_NE(three->GetCurves()[1], one->GetCurves()[0]);
    EXPECT_EQ(three->LoopMode, KezAnimator::ELoopMode::ONCE);
}

// The setters accept from one entry up to the channel count and refuse an empty or longer array
// without changing anything. EaseTypes is also a public field, so evaluation has to cope with
// lengths the setter would refuse.
TEST_F(KezAnimatorTest, CurveArraysAndEaseArraysStayWithinTheChannels) {
    RecordingAnimator* two = Add(2);
    using Wrapper = KezAnimator::CurveWrapper;
    // A copy of the pointers, so the comparison below shows that the wrappers themselves were not
    // replaced.
    const auto before = two->GetCurves();
    EXPECT_FALSE(two->SetCurves({}));
    EXPECT_FALSE(
        two->SetCurves({std::make_shared<Wrapper>(), std::make_shared<Wrapper>(), std::make_shared<Wrapper>()}));
    EXPECT_EQ(two->GetCurves(), before);
    EXPECT_FALSE(two->SetEaseTypes({}));
    EXPECT_FALSE(two->SetEaseTypes({Ease::InQuad, Ease::InQuad, Ease::InQuad}));
    EXPECT_EQ(two->EaseTypes, (std::vector<Ease>{Ease::Linear, Ease::Linear}));

    auto shared = std::make_shared<Wrapper>();
    shared->Curve.AddKey(0, 3);
    shared->Curve.AddKey(1, 5);
    ASSERT_TRUE(two->SetCurves({shared}));
    two->InterpolateMode = KezAnimator::EInterpolateMode::Curve;
    two->Animate(1);  // progress 0.5
    // Midway between 3 and 5 is 4; channel 1 was given no curve and stays at 0.
    EXPECT_EQ(two->written.back(), (std::vector<float>{4, 0}));

    // An array set directly, longer than the channels, is read only as far as they go.
    two->EaseTypes.assign(8, Ease::OutQuad);
    two->InterpolateMode = KezAnimator::EInterpolateMode::IndependentEase;
    two->Animate(1);
    EXPECT_EQ(two->written.back(), (std::vector<float>{0.75f, 0.75f}));
    two->EaseTypes.clear();
    two->InterpolateMode = KezAnimator::EInterpolateMode::Ease;
    two->Animate(0.5f);
    EXPECT_EQ(two->written.back(), (std::vector<float>{0.75f, 0.75f}));  // nothing to ease with
}

// DupCurve writes the keys into the existing wrappers and does not replace them. An animator that
// shares them through CopyTo therefore sees the change too, as peer does.
TEST_F(KezAnimatorTest, DupCurveCopiesOneChannelsKeysIntoTheOthers) {
    RecordingAnimator* three = Add(3);
    RecordingAnimator* peer = Add(3);
    three->GetCurves()[1]->Curve.AddKey(0, 2);
    three->GetCurves()[1]->Curve.AddKey(1, 6);
    ASSERT_TRUE(three->CopyTo(*peer));
    ASSERT_TRUE(three->DupCurve(1));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(three->GetCurves()[size_t(i)]->Curve.keys(), three->GetCurves()[1]->Curve.keys());
    // Copies: changing one channel leaves the others.
    three->GetCurves()[0]->Curve.AddKey(0.5f, 100);
    EXPECT_EQ(three->GetCurves()[2]->Curve.length(), 2);
    // The wrappers stay those the peer shares.
    EXPECT_EQ(peer->GetCurves()[0]->Curve.length(), 3);
    EXPECT_FALSE(three->DupCurve(3));
    EXPECT_FALSE(three->DupCurve(-1));
}

// realTarget is the stored field and may be null. Target fills it with the animator's own object
// when it is unset or when its object has been destroyed, so reading the target can change the
// field.
TEST_F(KezAnimatorTest, TargetFallsBackToTheOwnObject) {
    EXPECT_EQ(a_->realTarget(), nullptr);
    EXPECT_EQ(a_->Target(), window_);
    EXPECT_EQ(a_->realTarget(), window_);  // stored
    engine::GameObject* panel = engine::GameObject::Create("Panel");
    a_->SetTarget(panel);
    EXPECT_EQ(a_->Target(), panel);
    engine::Object::DestroyImmediate(panel);
    EXPECT_EQ(a_->realTarget(), nullptr);
    EXPECT_EQ(a_->Target(), window_);
}

TEST_F(KezAnimatorTest, DestroyingFinishesAndClearsTheHandlers) {
    // Each handler holds a copy, so the use count shows whether both were released, and the value
    // counts state changes.
    auto token = std::make_shared<int>(0);
    int finishes = 0;
    a_->OnStateChanged = [token](KezAnimator*, EState, EState) { ++*token; };
    a_->OnFinish = [token, &finishes](KezAnimator*) { ++finishes; };
    a_->Play();
    engine::PlayerLoop::Run(3, kStep);
    // Two so far, STOP>DELAY and DELAY>PLAY; the destruction adds PLAY>STOP.
    const int changes = *token;
    engine::Object::Destroy(a_);
    // Lets the requested destruction take place. From here on a_ must not be used, so the checks
    // read locals.
    engine::PlayerLoop::Step(kStep);
    EXPECT_EQ(finishes, 1);  // disabled while playing: finished
    EXPECT_EQ(*token, changes + 1);
    EXPECT_EQ(token.use_count(), 1);  // the handlers went with it
}

TEST_F(KezAnimatorTest, AHandlerMayDestroyTheAnimatorMidStep) {
    // The object goes at once from inside the state handler; the step ends
    // there and nothing after it touches the animator.
    Add(1)->Play();  // stepped after it: gone by then
    // One step long: the first step enters PLAY and the second reaches 1, so the handler destroys
    // the window within the second.
    a_->AnimationLength = 0.0625f;
    a_->OnStateChanged = [this](KezAnimator*, EState, EState to) {
        if (to == EState::STOP) engine::Object::DestroyImmediate(window_);
    };
    // Refs taken beforehand, because the raw pointers dangle once the window is gone.
    engine::Ref<engine::GameObject> window(window_);
    engine::Ref<KezAnimator> self(a_);
    a_->Play();
    engine::PlayerLoop::Run(2, kStep);
    EXPECT_FALSE(window.alive());
    EXPECT_FALSE(self.alive());
}

// Clone copies the settings and the keys but not the running pass or the handlers. Its curve
// wrappers are new ones with equal content, whereas CopyTo shares them.
TEST_F(KezAnimatorTest, TemplateCopiesHaveCurvesOfTheirOwn) {
    a_->AnimationLength = 2;
    a_->GetCurves()[0]->Curve.AddKey(0, 1);
    a_->Play();
    std::unique_ptr<engine::Component> clone = a_->Clone();
    auto* copy = static_cast<RecordingAnimator*>(clone.get());
    EXPECT_EQ(copy->AnimationLength, 2.0f);
    EXPECT_EQ(copy->State(), EState::STOP);
    EXPECT_FALSE(copy->OnStateChanged);
    ASSERT_EQ(copy->GetCurves().size(), 1u);
    EXPECT_NE(copy->GetCurves()[0], a_->GetCurves()[0]);
    EXPECT_EQ(copy->GetCurves()[0]->Curve, a_->GetCurves()[0]->Curve);
}

}  // namespace
}  // namespace KezAnimation

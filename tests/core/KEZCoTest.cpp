/*
 * Drives KEZCo's waits by stepping the player loop by hand and compares the order in which things
 * were logged. Waits need a live KEZScheduler, which the fixture creates, while their names are
 * kept by KEZCo itself; several tests show how the two can drift apart. Mark's actions and the
 * Probe component write to the same list, so one comparison shows at which point of a frame an
 * action ran.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/KEZCo.h"
#include "core/KEZScheduler.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/loop/Time.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"

namespace kez {
namespace {

// Records the point of the frame at which things happen.
class Probe : public engine::Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(Probe)
    std::vector<std::string>* log = nullptr;
    bool recordFixed = true;

protected:
    void Update() override { log->push_back("update"); }
    void LateUpdate() override { log->push_back("late"); }
    void FixedUpdate() override {
        if (recordFixed) log->push_back("fixed");
    }
};

class KEZCoTest : public ::testing::Test {
protected:
    // KEZCo and the player loop keep state for the whole process, so both are reset before the
    // scheduler is created; otherwise names or objects from an earlier test could still be there.
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        KEZCo::Reset();
        go_ = engine::GameObject::Create("Scheduler");
        scheduler_ = go_->AddComponent<KEZScheduler>();
        errors_ = engine::Debug::AddListener([this](const std::string& m, const std::string&, engine::LogType t) {
            if (t == engine::LogType::Exception || t == engine::LogType::Error) errorLines_.push_back(m);
        });
    }
    void TearDown() override {
        // The listener captures the fixture, so it must be gone before the fixture is destroyed.
        engine::Debug::RemoveListener(errors_);
        engine::PlayerLoop::Reset();
        KEZCo::Reset();
    }
    // The default step of 0.25 has an exact binary form, so sums such as four steps making 1.0
    // carry no rounding error.
    void Step(int n = 1, double dt = 0.25) {
        for (int i = 0; i < n; ++i) engine::PlayerLoop::Step(dt);
    }
    KEZCo::Action Mark(const std::string& what) {
        return [this, what] { log_.push_back(what); };
    }

    engine::GameObject* go_ = nullptr;
    KEZScheduler* scheduler_ = nullptr;
    std::vector<std::string> log_;
    std::vector<std::string> errorLines_;
    engine::LogListenerId errors_ = 0;
};

TEST_F(KEZCoTest, ZeroOrNegativeFrameWaitRunsInsideTheCall) {
    // No frame is stepped here: the action has run by the time the call returns, and no name is
    // left pending.
    for (int frames : {0, -3}) {
        log_.clear();
        KEZCo::WaitForFrame(frames, Mark("ran"), "__now__");
        EXPECT_EQ(log_, std::vector<std::string>{"ran"}) << frames;
        EXPECT_FALSE(KEZCo::IsWaitCoroutine("__now__"));
    }
}

TEST_F(KEZCoTest, FrameWaitRunsAfterUpdateOfTheNthFrame) {
    Step();
    auto* probe = go_->AddComponent<Probe>();
    probe->log = &log_;
    probe->recordFixed = false;
    KEZCo::WaitForFrame(3, Mark("wait"), "__frames__");
    EXPECT_TRUE(KEZCo::IsWaitCoroutine("__frames__"));
    // Two of the three frames pass without the action. In the third it runs between Update and
    // LateUpdate.
    Step(2, 0.01);
    EXPECT_EQ(log_, (std::vector<std::string>{"update", "late", "update", "late"}));
    log_.clear();
    Step(1, 0.01);
    EXPECT_EQ(log_, (std::vector<std::string>{"update", "wait", "late"}));
    EXPECT_FALSE(KEZCo::IsWaitCoroutine("__frames__"));
}

TEST_F(KEZCoTest, EndOfFrameAndFixedStepWaits) {
    Step();
    auto* probe = go_->AddComponent<Probe>();
    probe->log = &log_;
    KEZCo::WaitForEndOfFrame(Mark("end"), "__eof__");
    KEZCo::WaitForFixedUpdate(Mark("after fixed"), "__fixed__");
    EXPECT_TRUE(log_.empty());
    // The frame is exactly one fixed step long, so FixedUpdate runs once and the expected list
    // holds a single "fixed". The waits were started in the reverse of the order in which they
    // end.
    Step(1, engine::Time::fixedDeltaTime());
    EXPECT_EQ(log_, (std::vector<std::string>{"fixed", "after fixed", "update", "late", "end"}));
    EXPECT_FALSE(KEZCo::IsWaitCoroutine("__eof__"));
    EXPECT_FALSE(KEZCo::IsWaitCoroutine("__fixed__"));
}

TEST_F(KEZCoTest, TimeWaitUsesScaledTime) {
    KEZCo::WaitForTime(1.0f, Mark("time"), "__t__");
    // Three steps make 0.75, short of 1.0; the fourth reaches it.
    Step(3);
    EXPECT_TRUE(log_.empty());
    Step();
    EXPECT_EQ(log_, std::vector<std::string>{"time"});
}

TEST_F(KEZCoTest, FrozenTimeHoldsOnlyTimeWaits) {
    engine::Time::SetTimeScale(0.0f);
    KEZCo::WaitForTime(0.5f, Mark("time"), "__t__");
    KEZCo::WaitForFrame(2, Mark("frames"), "__f__");
    KEZCo::WaitForEndOfFrame(Mark("eof"), "__e__");
    // With the time scale at 0, scaled time stands still however many frames pass. The
    // end-of-frame wait finishes in the first frame and the frame wait in the second.
    Step(50);
    EXPECT_EQ(log_, (std::vector<std::string>{"eof", "frames"}));
    EXPECT_TRUE(KEZCo::IsWaitCoroutine("__t__"));
    engine::Time::SetTimeScale(1.0f);
    // Two steps of 0.25 make up the 0.5 that the wait still needs in full.
    Step(2);
    EXPECT_EQ(log_.back(), "time");
}

TEST_F(KEZCoTest, SameNameReplacesTheEarlierWait) {
    KEZCo::WaitForFrame(1, Mark("first"), "__same__");
    // The name is shared between kinds of wait, so a time wait replaces a frame wait. Had the
    // first survived, it would have logged in the first of the five frames.
    KEZCo::WaitForTime(0.25f, Mark("second"), "__same__");
    Step(5);
    EXPECT_EQ(log_, std::vector<std::string>{"second"});
    // Unnamed waits never replace each other.
    KEZCo::WaitForFrame(1, Mark("a"));
    KEZCo::WaitForFrame(1, Mark("b"), "");
    Step();
    EXPECT_EQ(log_, (std::vector<std::string>{"second", "a", "b"}));
}

TEST_F(KEZCoTest, StopWait) {
    KEZCo::WaitForFrame(2, Mark("stopped"), "__stop__");
    KEZCo::WaitForFrame(2, Mark("kept"), "__keep__");
    // An empty name and a name that was never used are both ignored, and the two pending waits are
    // unaffected.
    KEZCo::StopWait("");
    KEZCo::StopWait("__never_used__");
    KEZCo::StopWait("__stop__");
    EXPECT_FALSE(KEZCo::IsWaitCoroutine("__stop__"));
    EXPECT_TRUE(KEZCo::IsWaitCoroutine("__keep__"));
    Step(4);
    EXPECT_EQ(log_, std::vector<std::string>{"kept"});
}

TEST_F(KEZCoTest, ActionMayStartANewWaitUnderItsOwnName) {
    bool pendingDuringAction = true;
    // The name is released before the action runs, which is why the action sees it as not pending.
    // Released afterwards, it would take the newly started wait's entry with it.
    KEZCo::WaitForFrame(
        1,
        [&] {
            pendingDuringAction = KEZCo::IsWaitCoroutine("__loop__");
            KEZCo::WaitForFrame(2, Mark("second"), "__loop__");
        },
        "__loop__");
    Step();
    EXPECT_FALSE(pendingDuringAction);
    EXPECT_TRUE(KEZCo::IsWaitCoroutine("__loop__"));
    // The new wait counts its two frames from the one after the action ran.
    Step(2);
    EXPECT_EQ(log_, std::vector<std::string>{"second"});
    EXPECT_FALSE(KEZCo::IsWaitCoroutine("__loop__"));

    // The same from a wait that ends inside its starting call.
    KEZCo::WaitForFrame(
        0, [&] { KEZCo::WaitForFrame(1, Mark("third"), "__nested__"); }, "__nested__");
    // The outer wait ends within its own call, after the inner one has taken the name. The outer
    // call must not erase or overwrite that entry on its way out.
    EXPECT_TRUE(KEZCo::IsWaitCoroutine("__nested__"));
    Step();
    EXPECT_EQ(log_.back(), "third");
}

TEST_F(KEZCoTest, NullActionIsAllowed) {
    KEZCo::WaitForFrame(1, nullptr, "__null__");
    Step();
    // The wait runs its course and gives up its name even though there is nothing to call.
    EXPECT_FALSE(KEZCo::IsWaitCoroutine("__null__"));
}

TEST_F(KEZCoTest, ThrowingActionIsLoggedByTheRoutineRunnerAndItsNameIsGone) {
    KEZCo::WaitForFrame(
        1, [] { throw std::runtime_error("boom"); }, "__throws__");
    // The exception does not leave Step; it turns up as one error line. The name is free although
    // the action never returned normally.
    Step();
    EXPECT_FALSE(KEZCo::IsWaitCoroutine("__throws__"));
    ASSERT_EQ(errorLines_.size(), 1u);
    EXPECT_NE(errorLines_[0].find("boom"), std::string::npos);
}

TEST_F(KEZCoTest, WithoutSchedulerNothingRunsAndNoNameIsStored) {
    engine::Object::DestroyImmediate(scheduler_);
    ASSERT_EQ(KEZScheduler::Instance(), nullptr);
    // Even a wait of 0 frames, which otherwise runs at once, does nothing without a scheduler.
    KEZCo::WaitForFrame(0, Mark("now"), "__none__");
    KEZCo::WaitForTime(0.1f, Mark("later"), "__none2__");
    Step(3);
    EXPECT_TRUE(log_.empty());
    EXPECT_FALSE(KEZCo::IsWaitCoroutine("__none__"));
    EXPECT_FALSE(KEZCo::IsWaitCoroutine("__none2__"));
    KEZCo::StopWait("__none__");  // no scheduler: nothing happens
}

TEST_F(KEZCoTest, SchedulerResetStopsEverythingAndKEZCoResetOnlyForgets) {
    KEZCo::WaitForFrame(1, Mark("named"), "__a__");
    KEZCo::WaitForFrame(1, Mark("unnamed"));
    scheduler_->Reset();
    EXPECT_TRUE(KEZCo::IsWaitCoroutine("__a__"));  // stopped, but the name stays until forgotten
    KEZCo::Reset();
    EXPECT_FALSE(KEZCo::IsWaitCoroutine("__a__"));
    Step(2);
    EXPECT_TRUE(log_.empty());

    // Forgetting stops nothing.
    KEZCo::WaitForFrame(1, Mark("still runs"), "__b__");
    // Only the name is dropped. The routine belongs to the scheduler and finishes in the next
    // frame.
    KEZCo::Reset();
    Step();
    EXPECT_EQ(log_, std::vector<std::string>{"still runs"});
}

TEST_F(KEZCoTest, DeactivatedSchedulerEndsRoutinesButNamesStayPending) {
    KEZCo::WaitForFrame(1, Mark("never"), "__held__");
    // Deactivating the object ends its routines for good: after reactivation "never" still does
    // not appear. KEZCo is not told, so the name looks pending until it is used again or
    // forgotten.
    go_->SetActive(false);
    Step(3);
    EXPECT_TRUE(log_.empty());
    EXPECT_TRUE(KEZCo::IsWaitCoroutine("__held__"));
    go_->SetActive(true);
    KEZCo::WaitForFrame(1, Mark("replaced"), "__held__");  // replacing the dead entry works
    Step();
    EXPECT_EQ(log_, std::vector<std::string>{"replaced"});
}

}  // namespace
}  // namespace kez

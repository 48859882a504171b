/*
 * Steps the player loop by hand with fixed time deltas and checks in which frame, and where inside
 * it, a suspended coroutine goes on. Routines are lambdas started on a Host behaviour; they write
 * frame-stamped strings or bump counters that the test reads between steps. The fixture resets the
 * loop before creating the host, so the first step of a test is frame 1. Captures live in the
 * lambda object and not in the coroutine frame, so a capturing lambda has to outlive the routines
 * started from it.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/loop/Coroutine.h"
#include "platform/loop/MainThread.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/loop/Time.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"

using namespace engine;

namespace {

std::vector<std::string> journal;

class Host : public Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(Host)
    std::function<void()> onUpdate;

protected:
    // Logs before calling the hook, so what the hook starts is listed after this frame's Update
    // entry.
    void Update() override {
        journal.push_back("Update" + std::to_string(Time::frameCount()));
        if (onUpdate) onUpdate();
    }
    void LateUpdate() override { journal.push_back("Late" + std::to_string(Time::frameCount())); }
};

// Stamps the text with the frame number at the moment of the call, so an entry shows when the
// routine ran and not when it was started.
std::string at(const std::string& what) { return what + std::to_string(Time::frameCount()); }

class RoutineTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlayerLoop::Reset();
        journal.clear();
        host = GameObject::Create("host")->AddComponent<Host>();
    }
    void TearDown() override { PlayerLoop::Reset(); }
    Host* host = nullptr;
};

TEST_F(RoutineTest, FirstStepRunsInsideStartAndFramesResumeAfterUpdate) {
    auto routine = []() -> Routine {
        journal.push_back(at("step"));
        co_await NextFrame();
        journal.push_back(at("step"));
        // The count begins in the frame that asks: asked for in frame 2, the routine goes on in
        // frame 4 and sits out frame 3.
        co_await WaitForFrames(2);
        journal.push_back(at("step"));
    };
    PlayerLoop::Step(0.01);  // frame 1
    journal.clear();
    // The body runs up to its first wait inside this call, so "step1" is in the journal before the
    // loop moves on. The later entries land between Update and LateUpdate of their frame.
    Coroutine c = host->StartCoroutine(routine());
    EXPECT_EQ(journal, (std::vector<std::string>{"step1"}));
    EXPECT_TRUE(c.IsRunning());
    PlayerLoop::Run(3, 0.01);
    EXPECT_EQ(journal, (std::vector<std::string>{"step1", "Update2", "step2", "Late2", "Update3", "Late3", "Update4",
                                                 "step4", "Late4"}));
    EXPECT_FALSE(c.IsRunning());
    EXPECT_EQ(RoutineScheduler::runningCount(), 0u);
}

TEST_F(RoutineTest, EndOfFrameAndFixedStepWaits) {
    Time::SetFixedDeltaTime(0.02f);
    std::vector<std::string> log;
    auto routine = [&]() -> Routine {
        co_await WaitForEndOfFrame();
        log.push_back(at("eof"));
        co_await WaitForEndOfFrame();  // asked for at the end of frame 1: end of frame 2
        log.push_back(at("eof"));
        // Asked for at the end of frame 2, after that frame's fixed step has passed. Frame 3
        // brings the clock to 0.03, which is short of the next step at 0.04, so the wait ends in
        // frame 4.
        co_await WaitForFixedUpdate();
        log.push_back(at(Time::inFixedTimeStep() ? "fixed" : "notfixed"));
    };
    // Starting from Update leaves the end of frame 1 still ahead, which is why the first entry is
    // "eof1". The frame check keeps later updates from starting a second routine.
    host->onUpdate = [&] {
        if (Time::frameCount() == 1) host->StartCoroutine(routine());
    };
    PlayerLoop::Run(3, 0.01);  // fixed steps are due in frames 2 and 4
    EXPECT_EQ(log, (std::vector<std::string>{"eof1", "eof2"}));
    PlayerLoop::Step(0.01);
    EXPECT_EQ(log, (std::vector<std::string>{"eof1", "eof2", "fixed4"}));
}

TEST_F(RoutineTest, TimeScaleZeroFreezesScaledWaitsButNotFrameOrRealtimeWaits) {
    std::vector<std::string> log;
    auto scaled = [&]() -> Routine {
        co_await WaitForSeconds(1.0f);
        log.push_back("scaled");
    };
    auto real = [&]() -> Routine {
        co_await WaitForSecondsRealtime(1.0f);
        log.push_back("real");
    };
    auto frames = [&]() -> Routine {
        co_await WaitForFrames(3);
        log.push_back("frames");
    };
    host->StartCoroutine(scaled());
    host->StartCoroutine(real());
    host->StartCoroutine(frames());
    Time::SetTimeScale(0);
    // Ten frames give 2.5 s of real time. The frame wait ends in frame 3, at 0.75 s, and the
    // realtime wait in frame 4, at 1.0 s, which fixes their order in the log. Game time stays at
    // 0, so the scaled wait makes no progress.
    PlayerLoop::Run(10, 0.25);
    EXPECT_EQ(log, (std::vector<std::string>{"frames", "real"}));
    EXPECT_EQ(Time::time(), 0.0f);
    EXPECT_EQ(Time::deltaTime(), 0.0f);
    // At scale 2 a step of 0.25 counts as 0.5 s of game time, so the one-second wait needs two
    // steps from here.
    Time::SetTimeScale(2);
    PlayerLoop::Step(0.25);
    EXPECT_EQ(log.size(), 2u);  // 0.5 s of game time so far
    PlayerLoop::Step(0.25);
    EXPECT_EQ(log, (std::vector<std::string>{"frames", "real", "scaled"}));
}

TEST_F(RoutineTest, WaitForSecondsResumesInTheFrameTheTimeIsReached) {
    float resumedAt = -1;
    auto routine = [&]() -> Routine {
        co_await WaitForSeconds(3.0f);
        resumedAt = Time::time();
    };
    host->StartCoroutine(routine());
    // Eleven steps reach 2.75 s and the twelfth reaches 3.0 s. Quarters are exact in binary, so
    // the sum has no rounding error that could move the resume by a frame. The -1 in resumedAt
    // means not resumed yet.
    PlayerLoop::Run(11, 0.25);
    EXPECT_LT(resumedAt, 0);
    PlayerLoop::Step(0.25);
    EXPECT_FLOAT_EQ(resumedAt, 3.0f);
}

TEST_F(RoutineTest, ConditionsAndNestedRoutines) {
    bool flag = false;
    std::vector<std::string> log;
    auto inner = [&]() -> Routine {
        log.push_back(at("inner"));
        co_await NextFrame();
        log.push_back(at("inner"));
    };
    auto outer = [&]() -> Routine {
        co_await WaitUntil([&] { return flag; });
        log.push_back(at("until"));
        // A nested routine starts at once, in the frame of the await, and its caller goes on in
        // the frame it ends. Hence "until3" and "inner3" share frame 3, and "inner4" and "outer4"
        // share frame 4.
        co_await inner();
        log.push_back(at("outer"));
    };
    Coroutine c = host->StartCoroutine(outer());
    PlayerLoop::Run(2, 0.01);
    EXPECT_TRUE(log.empty());
    flag = true;
    PlayerLoop::Step(0.01);  // frame 3
    PlayerLoop::Step(0.01);
    EXPECT_EQ(log, (std::vector<std::string>{"until3", "inner3", "inner4", "outer4"}));
    EXPECT_FALSE(c.IsRunning());

    // Awaiting another started routine.
    auto waiter = [&](Coroutine other) -> Routine {
        co_await other;
        log.push_back(at("joined"));
    };
    // This lambda object is gone at the end of the statement while its routine lives on. That
    // works because it captures nothing; with captures the routine would read a dead object after
    // its wait.
    Coroutine slow = host->StartCoroutine([]() -> Routine { co_await WaitForFrames(2); }());
    // Four frames have passed, so the two-frame wait of the awaited routine ends in frame 6, and
    // the waiter goes on in that same frame.
    host->StartCoroutine(waiter(slow));
    PlayerLoop::Run(3, 0.01);
    EXPECT_EQ(log.back(), "joined6");  // in the frame the awaited one ended
}

TEST_F(RoutineTest, StopCoroutineAndStopAll) {
    int steps = 0;
    auto loop = [&]() -> Routine {
        for (;;) {
            ++steps;
            co_await NextFrame();
        }
    };
    Coroutine a = host->StartCoroutine(loop());
    host->StartCoroutine(loop());
    PlayerLoop::Step(0.01);
    // Each of the two loops counts once when started and once in the frame just stepped, which
    // makes 4. With one stopped the next frame adds 1, and with both stopped it adds nothing.
    EXPECT_EQ(steps, 4);
    host->StopCoroutine(a);
    EXPECT_FALSE(a.IsRunning());
    PlayerLoop::Step(0.01);
    EXPECT_EQ(steps, 5);
    host->StopAllCoroutines();
    PlayerLoop::Step(0.01);
    EXPECT_EQ(steps, 5);

    // A routine that stops itself ends at its next wait.
    Coroutine self;
    auto selfStop = [&]() -> Routine {
        ++steps;
        // The first part runs before StartCoroutine has returned, when self is still empty. This
        // wait puts the stop after the assignment to self.
        co_await NextFrame();
        // Stopping from inside does not cut the body short: the next increment still runs, and the
        // wait after it does not come back. The count goes from 5 to 6 at the start and to 7 here.
        host->StopCoroutine(self);
        ++steps;
        co_await NextFrame();
        ++steps;
    };
    self = host->StartCoroutine(selfStop());
    PlayerLoop::Run(3, 0.01);
    EXPECT_EQ(steps, 7);
    EXPECT_EQ(RoutineScheduler::runningCount(), 0u);
}

TEST_F(RoutineTest, NamedRoutinesStopByNameOnTheirOwnBehaviourOnly) {
    std::map<std::string, int> steps;
    // The key is taken by value so that it is kept in the coroutine frame. A reference would point
    // to a temporary that is gone once the start statement ends.
    auto loop = [&](std::string key) -> Routine {
        for (;;) {
            ++steps[key];
            co_await NextFrame();
        }
    };
    Host* other = GameObject::Create("other")->AddComponent<Host>();
    host->StartCoroutine("DissolveFunc", loop("a"));
    // A name may be shared by several routines of one behaviour; a stop by name ends them all,
    // here both "a" and "b".
    host->StartCoroutine("DissolveFunc", loop("b"));
    Coroutine kept = host->StartCoroutine("Other", loop("c"));
    other->StartCoroutine("DissolveFunc", loop("d"));
    host->StartCoroutine(loop("unnamed"));
    PlayerLoop::Step(0.01);
    host->StopCoroutine("DissolveFunc");
    host->StopCoroutine("NotRunning");  // nothing
    PlayerLoop::Step(0.01);
    // Each loop counts at its start and in the first frame, which gives 2. The second frame adds 1
    // only to those left running: the other name, the same name on another behaviour, and the one
    // without a name.
    EXPECT_EQ(steps, (std::map<std::string, int>{{"a", 2}, {"b", 2}, {"c", 3}, {"d", 3}, {"unnamed", 3}}));
    EXPECT_TRUE(kept.IsRunning());

    // Stopping and starting again under the same name, from inside a routine of that name.
    int restarts = 0;
    // A std::function held by reference lets the lambda start itself again.
    std::function<Routine()> restarting = [&]() -> Routine {
        co_await NextFrame();
        if (++restarts < 3) {
            // Stop comes before start, since a stop by name after it would also end the new
            // routine. The body still reaches the start call because a stopped routine runs on to
            // its next wait. Runs 1 and 2 start a successor and run 3 does not.
            host->StopCoroutine("Again");
            host->StartCoroutine("Again", restarting());
        }
    };
    host->StartCoroutine("Again", restarting());
    PlayerLoop::Run(4, 0.01);
    EXPECT_EQ(restarts, 3);
}

TEST_F(RoutineTest, RoutinesEndWithTheirBehaviour) {
    int steps = 0;
    auto loop = [&]() -> Routine {
        for (;;) {
            ++steps;
            co_await NextFrame();
        }
    };
    // Deactivating the object ends its routines (re-activating does not revive them).
    host->StartCoroutine(loop());
    host->gameObject()->SetActive(false);
    host->gameObject()->SetActive(true);
    PlayerLoop::Run(2, 0.01);
    // Only the first part, run inside StartCoroutine, has counted; the routine was gone before the
    // first frame.
    EXPECT_EQ(steps, 1);

    // Disabling the behaviour alone does not.
    host->StartCoroutine(loop());
    host->SetEnabled(false);
    PlayerLoop::Step(0.01);
    EXPECT_EQ(steps, 3);

    // Destroying it does; so does a routine destroying its own object.
    Object::Destroy(host);
    PlayerLoop::Run(2, 0.01);
    EXPECT_EQ(steps, 4);  // resumed once more in the frame of the Destroy call
    EXPECT_EQ(RoutineScheduler::runningCount(), 0u);

    Host* h2 = GameObject::Create("h2")->AddComponent<Host>();
    // The pointer h2 is captured by copy and lives in the lambda, so it stays readable for the
    // routine after its object is destroyed. The pointer itself must not be followed from then on.
    auto suicide = [&, h2]() -> Routine {
        co_await NextFrame();
        Object::DestroyImmediate(h2->gameObject());
        // Still runs although the owner is gone, which takes steps from 4 to 5. The routine is
        // dropped at the wait below.
        ++steps;
        co_await NextFrame();
        ++steps;
    };
    h2->StartCoroutine(suicide());
    PlayerLoop::Run(3, 0.01);
    EXPECT_EQ(steps, 5);
    EXPECT_EQ(RoutineScheduler::runningCount(), 0u);

    // Starting on an inactive object fails.
    GameObject* off = GameObject::Create("off");
    Host* h3 = off->AddComponent<Host>();
    off->SetActive(false);
    // The failed start shows as a handle that converts to false.
    EXPECT_FALSE(h3->StartCoroutine(loop()));
}

TEST_F(RoutineTest, ExceptionsEndTheRoutineOnly) {
    int after = 0;
    auto bad = [&]() -> Routine {
        co_await NextFrame();
        throw std::runtime_error("routine failed");
        ++after;
    };
    Coroutine c = host->StartCoroutine(bad());
    // The throw happens inside the loop's own step. It has to be caught there, since an exception
    // leaving Run would fail this test.
    PlayerLoop::Run(2, 0.01);
    EXPECT_FALSE(c.IsRunning());
    EXPECT_EQ(after, 0);
    EXPECT_EQ(RoutineScheduler::runningCount(), 0u);
}

TEST_F(RoutineTest, ClockFixedStepsAndMainThreadQueue) {
    Time::SetFixedDeltaTime(0.02f);
    int fixedSteps = 0;
    PlayerLoop::AddSystem(PlayerLoopPhase::FixedUpdate, [&] { ++fixedSteps; });
    // 0.1 s holds five fixed steps of 0.02 s, and all of them run within this one frame.
    PlayerLoop::Step(0.1);
    EXPECT_EQ(fixedSteps, 5);
    EXPECT_NEAR(Time::fixedTime(), 0.1, 1e-6);
    // A stall counts as maximumDeltaTime of game time, but real time runs on.
    PlayerLoop::Step(5.0);
    // The 5 s stall is cut to 1/3 s of game time, so the scaled clock reads about 0.433 while the
    // real one reads 5.1.
    EXPECT_NEAR(Time::time(), 0.1 + 1.0 / 3.0, 1e-5);
    EXPECT_NEAR(Time::realtimeSinceStartup(), 5.1, 1e-5);
    EXPECT_NEAR(Time::unscaledDeltaTime(), 5.0, 1e-6);
    EXPECT_EQ(Time::frameCount(), 2);

    int ran = 0;
    MainThread::Post([&] { ++ran; });
    PlayerLoop::Step(0.01);
    EXPECT_EQ(ran, 1);
    PlayerLoop::Reset(true);
}

}  // namespace

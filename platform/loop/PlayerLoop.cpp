/*
 * Drives a frame as a fixed sequence: time, fixed steps, queued main-thread work, update, late
 * update and end of frame. At set points it calls hooks, registered systems and waiting routines,
 * and skips a hook that is null. The order is a contract, since each stage sees what the earlier
 * ones did.
 */
#include "platform/loop/PlayerLoop.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "platform/log/Debug.h"
#include "platform/loop/Coroutine.h"
#include "platform/loop/MainThread.h"
#include "platform/loop/ResetList.h"
#include "platform/loop/Time.h"

namespace engine {
namespace {

struct System {
    PlayerLoopSystemId id;
    PlayerLoopPhase phase;
    std::function<void()> fn;
};

struct State {
    std::vector<System> systems;
    PlayerLoopSystemId nextId = 1;
    bool inFrame = false;
};

State& S() {
    static State s;
    return s;
}

// Copies the due functions before calling them, so a system may add or remove systems. One removed
// during its own phase still runs this time, and one added waits for the phase's next run.
void runSystems(PlayerLoopPhase phase) {
    auto& list = S().systems;
    if (list.empty()) return;
    std::vector<std::function<void()>> due;
    for (auto& s : list)
        if (s.phase == phase) due.push_back(s.fn);
    for (auto& fn : due) {
        try {
            fn();
        } catch (const std::exception& e) {
            Debug::LogException(std::string("Exception: ") + e.what());
        }
    }
}

void call(void (*hook)()) {
    if (hook) hook();
}

}  // namespace

bool detail::InFrame() { return S().inFrame; }
void detail::SetInFrame(bool inFrame) { S().inFrame = inFrame; }

detail::FrameHooks& detail::Hooks() {
    static FrameHooks hooks;
    return hooks;
}

bool PlayerLoop::inFrame() { return detail::InFrame(); }

// A nested call is refused with an error, leaving the running frame untouched.
void PlayerLoop::Step(double dt) {
    if (detail::InFrame()) {
        Debug::LogError("PlayerLoop.Step called inside a frame");
        return;
    }
    const detail::FrameHooks& hooks = detail::Hooks();
    MainThread::BindCurrentThread();
    detail::SetInFrame(true);
    Time::BeginFrame(dt);
    runSystems(PlayerLoopPhase::EarlyUpdate);

    while (Time::BeginFixedStep()) {
        call(hooks.runStarts);
        call(hooks.runFixedUpdate);
        runSystems(PlayerLoopPhase::FixedUpdate);
        // Done before the step ends, so routines waiting on a fixed step still run inside it.
        RoutineScheduler::ResumeAfterFixedStep();
        Time::EndFixedStep();
    }

    // Work posted before this point, fixed steps included, is done before this frame's update.
    MainThread::Drain();
    runSystems(PlayerLoopPhase::PreUpdate);

    call(hooks.runStarts);
    call(hooks.runUpdate);
    RoutineScheduler::ResumeAfterUpdate();
    runSystems(PlayerLoopPhase::Update);

    call(hooks.runStarts);
    runSystems(PlayerLoopPhase::PreLateUpdate);
    call(hooks.runLateUpdate);
    runSystems(PlayerLoopPhase::PostLateUpdate);

    RoutineScheduler::ResumeAtEndOfFrame();
    runSystems(PlayerLoopPhase::EndOfFrame);

    call(hooks.endFrame);
    call(hooks.endInputFrame);
    // Cleared before the last hook, so that hook runs outside the frame and a Step from it is not
    // refused.
    detail::SetInFrame(false);
    call(hooks.afterFrame);
}

void PlayerLoop::Run(int frames, double dt) {
    for (int i = 0; i < frames; ++i) Step(dt);
}

// Systems of one phase run in the order they were added.
PlayerLoopSystemId PlayerLoop::AddSystem(PlayerLoopPhase phase, std::function<void()> fn) {
    State& s = S();
    s.systems.push_back({s.nextId, phase, std::move(fn)});
    return s.nextId++;
}

void PlayerLoop::RemoveSystem(PlayerLoopSystemId id) {
    auto& l = S().systems;
    l.erase(std::remove_if(l.begin(), l.end(), [&](const System& s) { return s.id == id; }), l.end());
}

bool PlayerLoop::HasSystem(PlayerLoopSystemId id) {
    const auto& l = S().systems;
    return std::any_of(l.begin(), l.end(), [&](const System& s) { return s.id == id; });
}

// Objects go first. Owners must stop their routines as they go, because the scheduler's reset
// still writes to the count of any owner left in its list.
void PlayerLoop::Shutdown() {
    if (auto destroyAll = detail::Hooks().destroyAll) destroyAll(false);
    RoutineScheduler::Reset();
}

// The queue is cleared after the objects are destroyed, so work they post while going is dropped
// too. Ids keep counting up even when the systems are cleared, so an old id cannot match a new
// system.
void PlayerLoop::Reset(bool clearSystems) {
    detail::SetInFrame(false);
    if (auto destroyAll = detail::Hooks().destroyAll) destroyAll(true);
    RoutineScheduler::Reset();
    MainThread::Clear();
    MainThread::BindCurrentThread();
    Time::Reset();
    ResetList::RunAll();
    if (clearSystems) S().systems.clear();
}

}  // namespace engine

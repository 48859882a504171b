#include "platform/loop/PlayerLoop.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "platform/app/Application.h"
#include "platform/app/Input.h"
#include "platform/log/Debug.h"
#include "platform/loop/Coroutine.h"
#include "platform/loop/MainThread.h"
#include "platform/loop/Time.h"
#include "platform/scene/LayerMask.h"
#include "platform/scene/Lifecycle.h"
#include "platform/scene/Scene.h"
#include "platform/scene/SceneStore.h"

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
};

State& S() {
    static State s;
    return s;
}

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

}  // namespace

bool PlayerLoop::inFrame() { return detail::InFrame(); }

void PlayerLoop::Step(double dt) {
    if (detail::InFrame()) {
        Debug::LogError("PlayerLoop.Step called inside a frame");
        return;
    }
    MainThread::BindCurrentThread();
    detail::SetInFrame(true);
    Time::BeginFrame(dt);
    runSystems(PlayerLoopPhase::EarlyUpdate);

    while (Time::BeginFixedStep()) {
        Lifecycle::RunStarts();
        Lifecycle::RunFixedUpdate();
        runSystems(PlayerLoopPhase::FixedUpdate);
        RoutineScheduler::ResumeAfterFixedStep();
        Time::EndFixedStep();
    }

    MainThread::Drain();
    runSystems(PlayerLoopPhase::PreUpdate);

    Lifecycle::RunStarts();
    Lifecycle::RunUpdate();
    RoutineScheduler::ResumeAfterUpdate();
    runSystems(PlayerLoopPhase::Update);

    Lifecycle::RunStarts();
    runSystems(PlayerLoopPhase::PreLateUpdate);
    Lifecycle::RunLateUpdate();
    runSystems(PlayerLoopPhase::PostLateUpdate);

    RoutineScheduler::ResumeAtEndOfFrame();
    runSystems(PlayerLoopPhase::EndOfFrame);

    Lifecycle::ProcessDestroyQueue();
    SceneManager::ProcessPending();
    Input::EndFrame();
    detail::SetInFrame(false);
    Application::ProcessPendingQuit();
}

void PlayerLoop::Run(int frames, double dt) {
    for (int i = 0; i < frames; ++i) Step(dt);
}

PlayerLoopSystemId PlayerLoop::AddSystem(PlayerLoopPhase phase, std::function<void()> fn) {
    State& s = S();
    s.systems.push_back({s.nextId, phase, std::move(fn)});
    return s.nextId++;
}

void PlayerLoop::RemoveSystem(PlayerLoopSystemId id) {
    auto& l = S().systems;
    l.erase(std::remove_if(l.begin(), l.end(), [&](const System& s) { return s.id == id; }), l.end());
}

void PlayerLoop::Shutdown() {
    SceneManager::Reset(false);
    RoutineScheduler::Reset();
    Lifecycle::Reset();
}

void PlayerLoop::Reset(bool clearSystems) {
    detail::SetInFrame(false);
    SceneManager::Reset(true);
    RoutineScheduler::Reset();
    Lifecycle::Reset();
    MainThread::Clear();
    MainThread::BindCurrentThread();
    Time::Reset();
    Input::Reset();
    LayerMask::Reset();
    Application::Reset();
    if (clearSystems) S().systems.clear();
}

}  // namespace engine

#include "core/KEZCo.h"

#include <map>

#include "core/KEZScheduler.h"
#include "platform/loop/Coroutine.h"
#include "platform/loop/ResetList.h"

namespace kez {

namespace {

// Pending waits by name; a name is here exactly while its wait is pending.
std::map<std::string, engine::Coroutine, std::less<>>& Names() {
    static std::map<std::string, engine::Coroutine, std::less<>> names;
    return names;
}

// Shared by every end-of-frame wait.
const engine::WaitForEndOfFrame kEndOfFrame{};

// Removal is by name, before the action runs, so that the action may start
// a new wait under its own name.
void Finish(const std::string& name, const KEZCo::Action& action) {
    if (!name.empty()) Names().erase(name);
    if (action) action();
}

engine::Routine TimeWait(float seconds, KEZCo::Action action, std::string name) {
    co_await engine::WaitForSeconds(seconds);
    Finish(name, action);
}

engine::Routine FrameWait(int frameCount, KEZCo::Action action, std::string name) {
    while (frameCount > 0) {
        --frameCount;
        co_await engine::NextFrame();
    }
    Finish(name, action);
}

engine::Routine EndOfFrameWait(KEZCo::Action action, std::string name) {
    co_await kEndOfFrame;
    Finish(name, action);
}

engine::Routine FixedUpdateWait(KEZCo::Action action, std::string name) {
    co_await engine::WaitForFixedUpdate();
    Finish(name, action);
}

template <class MakeRoutine>
void StartWait(std::string_view name, MakeRoutine make) {
    KEZScheduler* scheduler = KEZScheduler::Instance();
    if (scheduler == nullptr) return;
    auto& names = Names();
    if (!name.empty()) {
        if (auto it = names.find(name); it != names.end()) {
            engine::Coroutine earlier = it->second;
            scheduler->StopCoroutine(earlier);
        }
    }
    engine::Routine routine = make(std::string(name));
    // The routine object is created before it is recorded and started: the
    // first step runs inside StartCoroutine and may already finish (and
    // remove the name) there, so record a handle first and bind it after.
    if (!name.empty()) {
        // Replaced below by the started handle unless the wait finished at once.
        names.insert_or_assign(std::string(name), engine::Coroutine());
    }
    engine::Coroutine started = scheduler->StartCoroutine(std::move(routine));
    if (!name.empty()) {
        auto it = names.find(name);
        if (it != names.end() && !it->second) {
            if (started.IsRunning()) {
                it->second = started;
            } else {
                names.erase(it);
            }
        }
    }
}

}  // namespace

void KEZCo::WaitForTime(float seconds, Action action, std::string_view name) {
    StartWait(name, [&](std::string n) { return TimeWait(seconds, std::move(action), std::move(n)); });
}

void KEZCo::WaitForFrame(int frameCount, Action action, std::string_view name) {
    StartWait(name, [&](std::string n) { return FrameWait(frameCount, std::move(action), std::move(n)); });
}

void KEZCo::WaitForEndOfFrame(Action action, std::string_view name) {
    StartWait(name, [&](std::string n) { return EndOfFrameWait(std::move(action), std::move(n)); });
}

void KEZCo::WaitForFixedUpdate(Action action, std::string_view name) {
    StartWait(name, [&](std::string n) { return FixedUpdateWait(std::move(action), std::move(n)); });
}

void KEZCo::StopWait(std::string_view name) {
    KEZScheduler* scheduler = KEZScheduler::Instance();
    if (scheduler == nullptr || name.empty()) return;
    auto& names = Names();
    auto it = names.find(name);
    if (it == names.end()) return;
    engine::Coroutine co = it->second;
    names.erase(it);
    scheduler->StopCoroutine(co);
}

bool KEZCo::IsWaitCoroutine(std::string_view name) {
    const auto& names = Names();
    return names.find(name) != names.end();
}

void KEZCo::Reset() { Names().clear(); }

namespace {

const bool kResetRegistered = engine::ResetList::Add("KEZCo", &KEZCo::Reset);

}  // namespace

}  // namespace kez

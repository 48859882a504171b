/*
 * Keeps the live routines in one list and resumes each when the wait recorded in its state is met.
 * A co_await stores the kind of wait and its data; the resume points then scan the list and
 * continue the routines that are ready. A sub-routine shares the state of the routine awaiting it,
 * so one state follows the whole chain. Nothing here is locked, so the calls must all come from
 * one thread.
 */
#include "platform/loop/Coroutine.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "platform/log/Debug.h"
#include "platform/loop/Time.h"

namespace engine {
namespace detail {

enum class WaitKind { None, Frames, Seconds, Realtime, EndOfFrame, FixedStep, Until, While, Other };

// One per started routine. The list holds the owning pointer and Coroutine handles hold weak ones,
// so the root frame is destroyed once the list and any local copies let go.
struct RoutineState {
    RoutineOwner* owner = nullptr;  // the owner stops its routines before it goes
    Routine::Handle root;
    std::coroutine_handle<> current;
    WaitKind kind = WaitKind::None;
    // Game time or real time, depending on kind.
    double until = 0;
    int targetFrame = 0;
    int waitFrame = 0;  // frame in which the wait began
    // Raised at each new wait, so a resume point can tell the wait it collected from a later one.
    unsigned serial = 0;
    std::function<bool()> condition;
    std::weak_ptr<RoutineState> awaited;
    std::string name;  // empty unless started by name
    bool running = false;
    bool stopped = false;
    bool failed = false;

    ~RoutineState() {
        if (root) root.destroy();
    }

    static int& count(RoutineOwner* o) { return o->routineCount_; }
};

}  // namespace detail

namespace {

using detail::RoutineState;
using detail::WaitKind;

std::vector<std::shared_ptr<RoutineState>>& all() {
    static std::vector<std::shared_ptr<RoutineState>> list;
    return list;
}

// Records the wait on the shared state and makes h the frame to resume. The callers add the wait's
// own data afterwards. The promise must already have a state, which Start sets for a root and the
// parent passes to a sub-routine.
void suspendOn(Routine::Handle h, WaitKind kind) {
    RoutineState* s = h.promise().state;
    s->current = h;
    s->kind = kind;
    s->waitFrame = Time::frameCount();
    ++s->serial;
}

// The argument must not refer to an element of the list itself, because the removal shifts
// elements while still comparing against it. Callers pass their own copy.
void finish(const std::shared_ptr<RoutineState>& s) {
    if (s->owner) --RoutineState::count(s->owner);
    s->owner = nullptr;
    auto& l = all();
    l.erase(std::remove(l.begin(), l.end(), s), l.end());
}

// Resumes one routine and settles its end.
void resume(const std::shared_ptr<RoutineState>& s) {
    if (s->stopped || s->running) return;
    // The old wait is cleared before resuming, since the body may record its next one during the
    // call.
    s->kind = WaitKind::None;
    s->condition = nullptr;
    s->running = true;
    s->current.resume();
    s->running = false;
    // A stop made from inside the routine only sets the flag. The clean-up waits until here
    // because finishing can lead to the frame's destruction, which is allowed only while it is
    // suspended.
    if (s->stopped || s->failed || s->root.done()) {
        s->stopped = true;
        finish(s);
    }
}

}  // namespace

// Passes control straight to the awaiting routine when a sub-routine ends. After a failure, or at
// the root, it returns to resume() instead, so the parent of a failed sub-routine never continues
// and the whole chain is ended there.
std::coroutine_handle<> Routine::FinalAwaiter::await_suspend(Handle h) noexcept {
    auto& p = h.promise();
    if (p.continuation && !(p.state && p.state->failed)) return p.continuation;
    return std::noop_coroutine();
}

// Logs the exception and marks the shared state failed; it is not rethrown into the awaiting
// routine.
void Routine::promise_type::unhandled_exception() {
    try {
        throw;
    } catch (const std::exception& e) {
        Debug::LogException(std::string("Exception: ") + e.what());
    } catch (...) {
        Debug::LogException("Exception: unknown exception in a routine");
    }
    if (state) state->failed = true;
}

Routine& Routine::operator=(Routine&& o) noexcept {
    if (this != &o) {
        if (h_) h_.destroy();
        h_ = o.h_;
        o.h_ = nullptr;
    }
    return *this;
}

Routine::~Routine() {
    if (h_) h_.destroy();
}

// Hands the parent's state down, so that waits inside the sub-routine are recorded for the same
// started routine, and returns its handle to start it without waiting for a frame.
std::coroutine_handle<> Routine::await_suspend(Handle parent) {
    auto& p = h_.promise();
    p.state = parent.promise().state;
    p.continuation = parent;
    if (p.state) p.state->current = h_;
    return h_;
}

bool Coroutine::IsRunning() const {
    auto s = state_.lock();
    return s && !s->stopped;
}

void Coroutine::await_suspend(Routine::Handle h) const {
    suspendOn(h, WaitKind::Other);
    h.promise().state->awaited = state_;
}

void WaitForSeconds::await_suspend(Routine::Handle h) const {
    suspendOn(h, WaitKind::Seconds);
    // A wait of 0.5 begun at game time 2.0 gives 2.5, and the first check at or past that time
    // resumes it.
    h.promise().state->until = Time::timeAsDouble() + seconds;
}

void WaitForSecondsRealtime::await_suspend(Routine::Handle h) const {
    suspendOn(h, WaitKind::Realtime);
    h.promise().state->until = Time::realtimeSinceStartupAsDouble() + seconds;
}

void WaitForFrames::await_suspend(Routine::Handle h) const {
    suspendOn(h, WaitKind::Frames);
    h.promise().state->targetFrame = Time::frameCount() + frames;
}

void WaitForEndOfFrame::await_suspend(Routine::Handle h) const { suspendOn(h, WaitKind::EndOfFrame); }

void WaitForFixedUpdate::await_suspend(Routine::Handle h) const { suspendOn(h, WaitKind::FixedStep); }

void WaitUntil::await_suspend(Routine::Handle h) const {
    suspendOn(h, WaitKind::Until);
    h.promise().state->condition = condition;
}

void WaitWhile::await_suspend(Routine::Handle h) const {
    suspendOn(h, WaitKind::While);
    h.promise().state->condition = condition;
}

// The state is counted and listed before the first step, so code in that step can already stop it
// through its owner. A routine that ends in that step yields a handle that is no longer running.
Coroutine RoutineScheduler::Start(RoutineOwner* owner, Routine routine, std::string name) {
    if (!routine.valid() || !owner) return Coroutine();
    auto s = std::make_shared<RoutineState>();
    s->owner = owner;
    s->name = std::move(name);
    s->root = routine.release();
    s->root.promise().state = s.get();
    s->current = s->root;
    ++RoutineState::count(owner);
    all().push_back(s);
    Coroutine handle{std::weak_ptr<RoutineState>(s)};
    resume(s);
    return handle;
}

void RoutineScheduler::Stop(const Coroutine& c) {
    auto s = c.state_.lock();
    if (!s || s->stopped) return;
    s->stopped = true;
    // A routine that stops itself ends when it next suspends.
    if (!s->running) finish(s);
}

void RoutineScheduler::Stop(RoutineOwner* owner, std::string_view name) {
    if (!owner || name.empty() || RoutineState::count(owner) <= 0) return;
    // Collected first, because stopping a suspended routine erases it from the list being scanned.
    std::vector<std::shared_ptr<RoutineState>> named;
    for (auto& s : all())
        if (s->owner == owner && !s->stopped && s->name == name) named.push_back(s);
    for (auto& s : named) Stop(Coroutine{std::weak_ptr<RoutineState>(s)});
}

void RoutineScheduler::StopAll(RoutineOwner* owner) {
    if (!owner || RoutineState::count(owner) <= 0) return;
    std::vector<std::shared_ptr<RoutineState>> mine;
    for (auto& s : all())
        if (s->owner == owner && !s->stopped) mine.push_back(s);
    for (auto& s : mine) {
        s->stopped = true;
        if (!s->running) {
            finish(s);
        } else {
            // Its owner may be gone by the time it suspends.
            --RoutineState::count(owner);
            // With no owner set, finish() will not lower the count a second time.
            s->owner = nullptr;
        }
    }
}

namespace {

// Runs one resume point over a batch of shared pointers, which keep the states alive while
// routines start or stop others and change the list. Each entry is checked again before use, since
// an earlier one may have stopped it.
template <class Ready>
void resumeWhere(Ready&& ready) {
    // Only routines waiting when the point began; waits made while resuming
    // belong to a later point.
    std::vector<std::pair<std::shared_ptr<RoutineState>, unsigned>> batch;
    for (auto& s : all())
        if (!s->stopped && !s->running && s->kind != WaitKind::None) batch.emplace_back(s, s->serial);
    for (auto& [s, serial] : batch) {
        if (s->stopped || s->running || s->serial != serial) continue;
        bool go = false;
        try {
            go = ready(*s);
        } catch (const std::exception& e) {
            Debug::LogException(std::string("Exception: ") + e.what());
            // A condition that throws ends its routine, as it could otherwise throw again every
            // frame.
            s->stopped = true;
            finish(s);
            continue;
        }
        if (go) resume(s);
    }
}

}  // namespace

void RoutineScheduler::ResumeAfterFixedStep() {
    resumeWhere([](RoutineState& s) { return s.kind == WaitKind::FixedStep; });
}

void RoutineScheduler::ResumeAfterUpdate() {
    const int frame = Time::frameCount();
    resumeWhere([&](RoutineState& s) {
        // A wait begun in this frame is first checked in the next, so WaitForSeconds(0) begun in
        // frame 10 resumes in frame 11 at the earliest. Frame waits are exempt because their
        // target frame already says when.
        if (s.waitFrame >= frame && s.kind != WaitKind::Frames) return false;
        switch (s.kind) {
            case WaitKind::Frames: return frame >= s.targetFrame;
            case WaitKind::Seconds: return Time::timeAsDouble() >= s.until;
            case WaitKind::Realtime: return Time::realtimeSinceStartupAsDouble() >= s.until;
            // An empty condition counts as met, here and for While, so the routine does not hang.
            case WaitKind::Until: return !s.condition || s.condition();
            case WaitKind::While: return !s.condition || !s.condition();
            case WaitKind::Other: {
                auto a = s.awaited.lock();
                // An expired pointer means the awaited routine has ended and been released.
                return !a || a->stopped;
            }
            default: return false;
        }
    });
}

void RoutineScheduler::ResumeAtEndOfFrame() {
    resumeWhere([](RoutineState& s) { return s.kind == WaitKind::EndOfFrame; });
}

size_t RoutineScheduler::runningCount() { return all().size(); }

void RoutineScheduler::Reset() {
    auto& l = all();
    // The copy puts off destroying the frames until the list is empty, so destructors of their
    // locals do not run while it is being cleared.
    std::vector<std::shared_ptr<RoutineState>> copy = l;
    for (auto& s : copy) {
        s->stopped = true;
        if (s->owner) --RoutineState::count(s->owner);
        s->owner = nullptr;
    }
    l.clear();
}

}  // namespace engine

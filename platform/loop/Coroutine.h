#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace engine {

class RoutineScheduler;
namespace detail {
struct RoutineState;
}

// What routines run on (a behaviour): the scheduler counts the owner's live
// routines there, so that an owner without any stops nothing.
class RoutineOwner {
public:
    RoutineOwner() = default;
    // A copy owns no routines.
    RoutineOwner(const RoutineOwner&) {}
    RoutineOwner& operator=(const RoutineOwner&) { return *this; }

    bool hasRoutines() const { return routineCount_ > 0; }

protected:
    ~RoutineOwner() = default;

private:
    friend class RoutineScheduler;
    friend struct detail::RoutineState;
    int routineCount_ = 0;
};

// Return type of a routine:
//   engine::Routine Blink() { for (;;) { ...; co_await engine::WaitForSeconds(0.5f); } }
// Start it with behaviour->StartCoroutine(Blink()). Inside, co_await one of
// the waits below, a started Coroutine (waits until it ends), or another
// Routine (runs it as a sub-routine, starting at once).
class Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle h) noexcept;
        void await_resume() noexcept {}
    };

    struct promise_type {
        detail::RoutineState* state = nullptr;
        std::coroutine_handle<> continuation;  // the routine awaiting this one
        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();
    };

    Routine() = default;
    Routine(Routine&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
    Routine& operator=(Routine&& o) noexcept;
    Routine(const Routine&) = delete;
    ~Routine();
    bool valid() const { return static_cast<bool>(h_); }

    // Awaiting a routine runs it as a sub-routine.
    bool await_ready() const noexcept { return !h_ || h_.done(); }
    std::coroutine_handle<> await_suspend(Handle parent);
    void await_resume() const noexcept {}

private:
    friend class RoutineScheduler;
    explicit Routine(Handle h) : h_(h) {}
    Handle release() {
        Handle h = h_;
        h_ = nullptr;
        return h;
    }
    Handle h_;
};

// A started routine. Empty when the start failed; IsRunning() turns false
// when the routine ends or is stopped.
class Coroutine {
public:
    Coroutine() = default;
    bool IsRunning() const;
    explicit operator bool() const { return !state_.expired(); }
    bool operator==(const Coroutine& o) const {
        return !state_.owner_before(o.state_) && !o.state_.owner_before(state_);
    }

    bool await_ready() const noexcept { return !IsRunning(); }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}

private:
    friend class RoutineScheduler;
    explicit Coroutine(std::weak_ptr<detail::RoutineState> s) : state_(std::move(s)) {}
    std::weak_ptr<detail::RoutineState> state_;
};

// Waits, each resumed by the player loop at its point in the frame.
// Scaled game time (frozen while the time scale is 0); resumes after Update.
struct WaitForSeconds {
    explicit WaitForSeconds(float s) : seconds(s) {}
    float seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};
// Real (unscaled) time; resumes after Update.
struct WaitForSecondsRealtime {
    explicit WaitForSecondsRealtime(float s) : seconds(s) {}
    float seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};
// n frames: resumes after Update of the n-th frame after the current one;
// n <= 0 does not wait.
struct WaitForFrames {
    explicit WaitForFrames(int n) : frames(n) {}
    int frames;
    bool await_ready() const noexcept { return frames <= 0; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};
// One frame (the engine's "yield null").
inline WaitForFrames NextFrame() { return WaitForFrames(1); }
// The end of the current frame, after LateUpdate and rendering.
struct WaitForEndOfFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};
// After the next fixed step.
struct WaitForFixedUpdate {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};
// Checked after Update every frame from the next one on.
struct WaitUntil {
    explicit WaitUntil(std::function<bool()> c) : condition(std::move(c)) {}
    std::function<bool()> condition;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};
struct WaitWhile {
    explicit WaitWhile(std::function<bool()> c) : condition(std::move(c)) {}
    std::function<bool()> condition;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

// The player loop's side of the routines.
class RoutineScheduler {
public:
    // Runs the routine's first step at once; the owner must stop its routines
    // (StopAll) before it goes. A name makes the routine stoppable by name
    // (the engine's string form).
    static Coroutine Start(RoutineOwner* owner, Routine routine, std::string name = {});
    static void Stop(const Coroutine& coroutine);
    // Stops every running routine of `owner` started under `name`.
    static void Stop(RoutineOwner* owner, std::string_view name);
    static void StopAll(RoutineOwner* owner);
    static void ResumeAfterFixedStep();
    static void ResumeAfterUpdate();
    static void ResumeAtEndOfFrame();
    static size_t runningCount();
    static void Reset();
};

}  // namespace engine

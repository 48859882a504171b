#pragma once

#include <cstdint>
#include <functional>

namespace engine {

class LuaState;

// Runs the waits of the script wait helpers (coroutine.wait, coroutine.step,
// ...). The Lua host gives the state a runner bound to its own component; a
// wait that ends after the state was disposed resumes nothing.
class LuaWaitRunner {
public:
    enum class Kind {
        Seconds = 0,          // scaled game time
        Frames = 1,           // frame count
        EndOfFrame = 2,
        FixedUpdate = 3,
        SecondsRealtime = 4,  // unscaled time
    };
    virtual ~LuaWaitRunner() = default;
    // Calls `done` once the wait is over; returns an id for Cancel.
    virtual std::uint64_t Start(Kind kind, double amount, std::function<void()> done) = 0;
    // A cancelled wait never calls its `done`.
    virtual void Cancel(std::uint64_t id) = 0;
    virtual void CancelAll() = 0;
};

// Registers KEZLua.Wait / KEZLua.StopWait on the state (done at creation).
void OpenWaitHelpers(LuaState& state);

}  // namespace engine

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include "platform/loop/Coroutine.h"
#include "platform/scene/Ref.h"

namespace engine {

class LuaState;

// Runs the waits of the script wait helpers (coroutine.wait, coroutine.step,
// ...). The Lua host gives the state a runner bound to its own component; a
// wait that ends after the state was disposed resumes nothing.
class LuaWaitRunner {
public:
    enum class Kind {
        Seconds = 0,  // scaled game time
        Frames = 1,   // frame count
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

class Behaviour;

// Runs every wait as a routine on a host behaviour, so the waits end with it
// (the Lua host passes its own component). Cancel stops only the routines this
// runner started.
class LuaBehaviourWaitRunner : public LuaWaitRunner {
public:
    explicit LuaBehaviourWaitRunner(Behaviour* host);
    ~LuaBehaviourWaitRunner() override;
    std::uint64_t Start(Kind kind, double amount, std::function<void()> done) override;
    void Cancel(std::uint64_t id) override;
    void CancelAll() override;
    int PendingCount() const { return static_cast<int>(running_->size()); }

private:
    Ref<Behaviour> host_;
    // Shared with the routines, which remove their entry when they end.
    std::shared_ptr<std::unordered_map<std::uint64_t, Coroutine>> running_;
    std::uint64_t nextId_ = 1;
};

// Registers KEZLua.Wait / KEZLua.StopWait on the state (done at creation).
void OpenWaitHelpers(LuaState& state);

}  // namespace engine

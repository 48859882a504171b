#pragma once

#include <cstdint>
#include <functional>

namespace engine {

// Points in the frame where other engine parts (audio, animation, physics,
// rendering...) advance their models.
enum class PlayerLoopPhase {
    EarlyUpdate,   // after the clock advanced, before fixed steps
    FixedUpdate,   // after each fixed step's behaviours (physics)
    PreUpdate,     // after the main-thread queue ran, before Update
    Update,        // after Update and the routines resumed there
    PreLateUpdate, // before LateUpdate
    PostLateUpdate,// after LateUpdate: rendering
    EndOfFrame,    // after the end-of-frame routines, before destruction
};

using PlayerLoopSystemId = std::uint64_t;

// One Step(dt) is one frame:
//   clock (Time.BeginFrame), EarlyUpdate systems,
//   fixed steps while due: Start pending, FixedUpdate, FixedUpdate systems,
//     routines waiting for the fixed step,
//   MainThread::Drain, PreUpdate systems,
//   Start pending, Update, routines (frames, seconds, conditions), Update systems,
//   Start pending, PreLateUpdate systems, LateUpdate, PostLateUpdate systems,
//   end-of-frame routines, EndOfFrame systems,
//   deferred Destroy, pending scene loads, quit delivery when asked for.
class PlayerLoop {
public:
    static void Step(double realDeltaSeconds);
    // Steps n frames of dt each.
    static void Run(int frames, double realDeltaSeconds);
    static bool inFrame();

    static PlayerLoopSystemId AddSystem(PlayerLoopPhase phase, std::function<void()> fn);
    static void RemoveSystem(PlayerLoopSystemId id);

    // Destroys every object (with their callbacks) and resets the clock,
    // routines, the main-thread queue, scenes and the application state, so
    // that each test starts from a fresh engine. Systems added by engine
    // parts stay unless clearSystems.
    static void Reset(bool clearSystems = false);
    // End of the run: every object is destroyed with its callbacks.
    static void Shutdown();
};

}  // namespace engine

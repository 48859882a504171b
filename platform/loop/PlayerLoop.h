#pragma once

#include <cstdint>
#include <functional>

namespace engine {

// Points in the frame where other engine parts (audio, animation, physics,
// rendering...) advance their models.
enum class PlayerLoopPhase {
    EarlyUpdate,     // after the clock advanced, before fixed steps
    FixedUpdate,     // after each fixed step's behaviours (physics)
    PreUpdate,       // after the main-thread queue ran, before Update
    Update,          // after Update and the routines resumed there
    PreLateUpdate,   // before LateUpdate
    PostLateUpdate,  // after LateUpdate: rendering
    EndOfFrame,      // after the end-of-frame routines, before destruction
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
    static bool HasSystem(PlayerLoopSystemId id);

    // Destroys every object (with their callbacks) and resets the clock,
    // routines, the main-thread queue, scenes, then every entry of the reset
    // list (platform/loop/ResetList.h: the application state and the
    // system's statics), so that each test starts from a fresh process.
    // Systems added by engine parts stay unless clearSystems.
    static void Reset(bool clearSystems = false);
    // End of the run: every object is destroyed with its callbacks.
    static void Shutdown();
};

namespace detail {

// Whether the loop is inside a frame (scene loads and quitting wait for its end).
bool InFrame();
void SetInFrame(bool inFrame);

// The frame work of the engine parts above the loop: the scene's behaviour
// callbacks, deferred destruction and scene loads, the application's input
// frame and quit delivery. Each part fills its slots at static
// initialisation of its own code; an empty slot does nothing.
struct FrameHooks {
    void (*runStarts)() = nullptr;
    void (*runFixedUpdate)() = nullptr;
    void (*runUpdate)() = nullptr;
    void (*runLateUpdate)() = nullptr;
    // After the end-of-frame routines: deferred destruction, pending scene loads.
    void (*endFrame)() = nullptr;
    void (*endInputFrame)() = nullptr;
    // Once the frame is over: quit delivery.
    void (*afterFrame)() = nullptr;
    // Every object destroyed with its callbacks (reset and shutdown); scene
    // registrations too when clearRegistrations.
    void (*destroyAll)(bool clearRegistrations) = nullptr;
};
FrameHooks& Hooks();

}  // namespace detail

}  // namespace engine

#pragma once

#include <functional>
#include <string>

#include "platform/app/Application.h"
#include "platform/loop/Coroutine.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"

namespace kez {

// The resource module on the application root: hosts the resource system's
// routines, drives its per-frame collection, and resets it on restart.
class ResModule : public engine::Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(ResModule)
    ~ResModule() override;

    static ResModule* Instance() { return sInstance.get(); }

    // Resets the resource system: every routine on the module stops first, so
    // callbacks of loads in flight never run.
    static void Reset();
    // Idle-loader thresholds for the device's memory tier.
    static void Run();
    // Runs a routine of the resource system (an asynchronous load) on the
    // module; false, and the routine never runs, without an active module.
    static bool StartRoutine(engine::Routine routine);
    // Frees every idle loader now.
    static void ForceGCCollect();

    // The platform's low-memory signal: flags the loaders for a full trim at
    // the next periodic collection and calls the scripts' callback.
    void OnLowMemory();
    void SetLowMemoryCallback(std::function<void()> callback) { _lowMemoryCallback = std::move(callback); }

protected:
    void Awake() override;
    // The resource system's per-frame pump.
    void Update() override;

private:
    static inline engine::Ref<ResModule> sInstance;
    std::function<void()> _lowMemoryCallback;
    engine::LowMemoryListenerId _lowMemoryListener = 0;
};

}  // namespace kez

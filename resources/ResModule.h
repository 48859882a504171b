#pragma once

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
    static void Run();

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    static inline engine::Ref<ResModule> sInstance;
};

}  // namespace kez

#pragma once

#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"

namespace kez {

// The scene component on the application root that runs every named delayed
// call (KEZCo) as one of its routines, so that a restart can stop them all.
class KEZScheduler : public engine::Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(KEZScheduler)

    // The recorded instance; null before creation and after destruction.
    static KEZScheduler* Instance() { return sInstance.get(); }

    // Stops every routine running on the scheduler: every pending wait.
    void Reset();
    // Nothing to do at run.
    void Run() {}

protected:
    void Awake() override;

private:
    static inline engine::Ref<KEZScheduler> sInstance;
};

}  // namespace kez

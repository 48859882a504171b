#pragma once

#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"

namespace kez {

// The notifications manager on the application root: local notifications the
// scripts scheduled and the scripts' pause callback.
class KEZNotification : public engine::Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(KEZNotification)
    ~KEZNotification() override;

    static KEZNotification* Instance() { return sInstance.get(); }

    // Cancels the local notifications whose ids the scripts recorded and drops
    // the scripts' pause callback.
    void Reset();
    // Nothing to do at run.
    void Run() {}

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    static inline engine::Ref<KEZNotification> sInstance;
};

}  // namespace kez

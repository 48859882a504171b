#pragma once

#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"

namespace kez {

// The bridge to the host application's native SDK, on the application root.
class KEZSDK : public engine::Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(KEZSDK)

    static KEZSDK* Instance() { return sInstance.get(); }

    void Reset();
    void Run();
    // Passes the SDK language code of the game language to the host.
    void SetSDKLanguage();

protected:
    void Awake() override;

private:
    static inline engine::Ref<KEZSDK> sInstance;
};

}  // namespace kez

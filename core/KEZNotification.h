#pragma once

#include <functional>
#include <string>

#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"

namespace kez {

// The scripts' pause callback: true when pausing, false on resume.
using NotifyCallback = std::function<void(bool paused)>;

// The notifications manager on the application root: hands pause and resume
// to the scripts and, on every resume and reset, cancels the local
// notifications whose ids the scripts recorded in "pelorand_notify_ids".
class KEZNotification : public engine::Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(KEZNotification)

    static constexpr const char* NotifyIdsKey = "pelorand_notify_ids";

    static KEZNotification* Instance() { return sInstance.get(); }

    // Null unless the scripts set it; cleared by every reset.
    NotifyCallback onAppPause;

    // Cancels the local notifications whose ids the scripts recorded and drops
    // the scripts' pause callback.
    void Reset();
    // Nothing to do at run.
    void Run() {}
    // Reads and clears the recorded ids, cancelling each integer one.
    static void ClearNotifications();

protected:
    void Awake() override;
    void OnApplicationPause(bool paused) override;

private:
    static inline engine::Ref<KEZNotification> sInstance;
};

}  // namespace kez

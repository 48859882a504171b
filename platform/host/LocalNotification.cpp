#include "platform/host/LocalNotification.h"

#include "platform/host/HostBridge.h"

namespace engine {

void LocalNotification::Cancel(int id) {
    try {
        HostBridge::CallVoid("cancelLocalNotification", {id});
    } catch (const HostCallError&) {
        // A host that cannot cancel leaves the notification; nothing to undo.
    }
}

}  // namespace engine

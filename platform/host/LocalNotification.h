#pragma once

namespace engine {

// The host platform's local notifications. This build hands each request to
// the host bridge ("cancelLocalNotification" with the id), so the recording
// host shows what was asked.
class LocalNotification {
public:
    static void Cancel(int id);
};

}  // namespace engine

/*
 * Relays pause and resume to the script callback and, on resume or reset, cancels the
 * notifications listed in one preference string with ids separated by '|'.
 */
#include "core/KEZNotification.h"

#include <string_view>

#include "core/KEZLog.h"
#include "core/ext/StringExt.h"
#include "platform/app/Preferences.h"
#include "platform/host/LocalNotification.h"

namespace kez {

void KEZNotification::Awake() { sInstance = engine::Ref<KEZNotification>(this); }

void KEZNotification::Reset() {
    ClearNotifications();
    onAppPause = nullptr;
}

void KEZNotification::OnApplicationPause(bool paused) {
    if (onAppPause) {
        // Copied: the callback may replace itself.
        NotifyCallback callback = onAppPause;
        callback(paused);
    }
    if (paused) return;
    KEZLog::Info("KEZNotification", "OnApplicationPause");
    ClearNotifications();
}

void KEZNotification::ClearNotifications() {
    const std::string ids = engine::Preferences::GetString(NotifyIdsKey, "");
    // Emptied before the cancelling starts, so a later call does not go through the same ids
    // again.
    engine::Preferences::SetString(NotifyIdsKey, "");
    KEZLog::Info("KEZNotification", "clear all " + ids);
    std::string_view rest(ids);
    while (true) {
        // "12|x|7" gives "12", "x" and "7": "x" does not parse and is skipped, and "7", with no
        // bar after it, ends the loop.
        const size_t bar = rest.find('|');
        const std::string_view piece = rest.substr(0, bar);
        if (const auto id = StringExt::TryToInt32(piece)) engine::LocalNotification::Cancel(*id);
        if (bar == std::string_view::npos) break;
        rest.remove_prefix(bar + 1);
    }
}

}  // namespace kez

#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kez {

// Named delayed calls: run an action after some seconds of scaled game time,
// after some frames, at the end of the frame or after the next fixed step.
// Every wait is a routine of the KEZScheduler component. A new wait under a
// name that is still pending cancels the earlier one; a null or empty name
// makes a wait that only the scheduler reset can end. Main thread only.
class KEZCo {
public:
    using Action = std::function<void()>;

    static void WaitForTime(float seconds, Action action, std::string_view name = {});
    // frameCount <= 0 runs the action at once, inside the call.
    static void WaitForFrame(int frameCount, Action action, std::string_view name = {});
    static void WaitForEndOfFrame(Action action, std::string_view name = {});
    static void WaitForFixedUpdate(Action action, std::string_view name = {});

    // Stops the pending wait of that name; its action never runs.
    static void StopWait(std::string_view name);
    static bool IsWaitCoroutine(std::string_view name);
    // Forgets every name; stops nothing (the scheduler reset does that).
    static void Reset();
};

}  // namespace kez

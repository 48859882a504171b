#pragma once

#include <functional>
#include <utility>

namespace kez {

// Calls that swallow what the callee throws, without a report: for callers
// whose own work must go on whatever a callback does.
class DelegateX {
public:
    template <class... Params, class... Args>
    static void InvokeSafely(const std::function<void(Params...)>& callback, Args&&... args) {
        if (!callback) return;
        try {
            callback(std::forward<Args>(args)...);
        } catch (...) {}
    }
};

}  // namespace kez

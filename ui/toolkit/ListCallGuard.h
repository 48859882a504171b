#pragma once

#include <string_view>

#include "platform/scene/Component.h"
#include "platform/scene/Object.h"
#include "platform/scene/Ref.h"

namespace kez {

// What the virtualised lists share about their item initialiser: scripts run
// inside it and may destroy the list, and a pass or sort asked for from
// inside it would reorder the children under the pass that is calling.
class ListCallGuard {
public:
    // Whether `what` may run now; a refusal is logged with the list's path.
    bool MayRun(const engine::Component& list, std::string_view what) const;
    // Runs fn; false when the list did not survive it.
    template <class F>
    bool Call(engine::Component& list, F&& fn) {
        const engine::Ref<engine::Component> alive(&list);
        ++depth_;
        fn();
        if (!alive) return false;
        --depth_;
        return true;
    }

private:
    int depth_ = 0;
};

// A component's run-time state that a copy of the component does not take
// over: the copy starts from T's defaults.
template <class T>
struct FreshOnCopy : T {
    FreshOnCopy() = default;
    FreshOnCopy(const FreshOnCopy&) : T() {}
    FreshOnCopy& operator=(const FreshOnCopy&) { return *this; }
};

}  // namespace kez

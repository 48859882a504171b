#pragma once

#include <algorithm>
#include <vector>

#include "platform/scene/Ref.h"

namespace engine::detail {

// The loop's animation step, after Update and before LateUpdate: animators,
// then legacy animations, then timeline directors (whose animation tracks
// thereby win over the animators they drive). Added once; added again after
// a loop reset that cleared the systems.
void EnsureAnimationSystems();

// The enabled components of one kind, in the order they were enabled.
template <class T>
class LiveList {
public:
    void Add(T* item) {
        if (std::find(items_.begin(), items_.end(), item) == items_.end()) items_.push_back(item);
    }
    void Remove(T* item) { items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end()); }
    // Handles to walk while the walk itself may enable, disable or destroy.
    const std::vector<Ref<T>>& Snapshot() {
        snapshot_.assign(items_.begin(), items_.end());
        return snapshot_;
    }
    bool empty() const { return items_.empty(); }

private:
    std::vector<T*> items_;
    std::vector<Ref<T>> snapshot_;
};

// The one list of each kind.
template <class T>
LiveList<T>& Live() {
    static LiveList<T> list;
    return list;
}

}  // namespace engine::detail

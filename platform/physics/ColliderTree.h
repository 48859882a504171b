#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/math/Bounds.h"
#include "platform/math/Ray.h"

namespace engine::detail {

// A bounding-volume tree over world boxes (the ray casts' broad phase):
// built whole from the boxes, split at the median of the longest axis of
// the boxes' centres, a few boxes per leaf.
class ColliderTree {
public:
    void Build(const std::vector<Bounds>& boxes);
    bool empty() const { return nodes_.empty(); }

    // Calls visit(index) for every box the ray enters within maxDistance,
    // nearer subtrees first. visit returns the distance that still matters
    // (a closest-hit search shrinks it; a search for all hits keeps it).
    template <class Visit>
    void Raycast(const Ray& ray, float maxDistance, Visit&& visit) const;

private:
    struct Node {
        Vector3 lo, hi;
        std::int32_t first = 0;  // leaf: first slot in order_; inner: the second child (the first follows)
        std::int32_t count = 0;  // leaf: number of boxes; inner: 0
    };
    struct RayBoxes {
        Vector3 origin, inverse;
        // Entry distance into a node's box, or infinity when the ray misses it
        // within limit.
        float Enter(const Node& n, float limit) const {
            float t0 = 0, t1 = limit;
            for (int i = 0; i < 3; ++i) {
                float a = (n.lo[i] - origin[i]) * inverse[i], b = (n.hi[i] - origin[i]) * inverse[i];
                if (a > b) std::swap(a, b);
                t0 = a > t0 ? a : t0;
                t1 = b < t1 ? b : t1;
            }
            return t0 <= t1 ? t0 : INFINITY;
        }
    };
    int BuildNode(std::vector<int>& items, int begin, int end, const std::vector<Bounds>& boxes,
                  const std::vector<Vector3>& centres);

    std::vector<Node> nodes_;
    std::vector<int> order_;
    mutable std::vector<int> stack_;
};

template <class Visit>
void ColliderTree::Raycast(const Ray& ray, float maxDistance, Visit&& visit) const {
    if (nodes_.empty()) return;
    RayBoxes r;
    r.origin = ray.origin;
    for (int i = 0; i < 3; ++i) {
        float d = ray.direction[i];
        // A zero component would give 0 x infinity for a box face through the
        // origin; a huge finite inverse keeps the slab test exact enough.
        r.inverse[i] = std::fabs(d) > 1e-20f ? 1.0f / d : std::copysign(1e20f, d);
    }
    float limit = maxDistance;
    stack_.clear();
    if (r.Enter(nodes_[0], limit) == INFINITY) return;
    stack_.push_back(0);
    while (!stack_.empty()) {
        const Node& n = nodes_[stack_.back()];
        const int at = stack_.back();
        stack_.pop_back();
        if (r.Enter(n, limit) == INFINITY) continue;  // the limit may have shrunk since it was pushed
        if (n.count > 0) {
            for (int i = n.first; i < n.first + n.count; ++i) limit = visit(order_[i]);
            continue;
        }
        const int left = at + 1, right = n.first;
        float tl = r.Enter(nodes_[left], limit), tr = r.Enter(nodes_[right], limit);
        if (tl <= tr) {
            if (tr != INFINITY) stack_.push_back(right);
            if (tl != INFINITY) stack_.push_back(left);
        } else {
            if (tl != INFINITY) stack_.push_back(left);
            stack_.push_back(right);
        }
    }
}

}  // namespace engine::detail

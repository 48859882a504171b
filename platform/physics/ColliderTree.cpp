/*
 * Builds the tree that ray casts walk, stored as one flat array of nodes in depth-first order.
 * Each call bounds its range of boxes, then either makes a leaf or splits the range in two and
 * recurses. Leaves refer to slots of order_, which the splits permute in place, so order_ must
 * stay as the build left it for as long as the nodes are used.
 */
#include "platform/physics/ColliderTree.h"

#include <algorithm>

namespace engine::detail {
namespace {

constexpr int kLeafSize = 4;

}  // namespace

void ColliderTree::Build(const std::vector<Bounds>& boxes) {
    nodes_.clear();
    order_.resize(boxes.size());
    if (boxes.empty()) return;
    std::vector<Vector3> centres(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        order_[i] = int(i);
        centres[i] = boxes[i].center;
    }
    // Only a starting size: 20 boxes reserve 12 nodes but end up with 15.
    nodes_.reserve(2 * boxes.size() / kLeafSize + 2);
    BuildNode(order_, 0, int(order_.size()), boxes, centres);
}

int ColliderTree::BuildNode(std::vector<int>& items, int begin, int end, const std::vector<Bounds>& boxes,
                            const std::vector<Vector3>& centres) {
    // Nodes are addressed by index because the recursive calls push more of them and may move the
    // array.
    const int at = int(nodes_.size());
    nodes_.push_back({});
    Vector3 lo = boxes[items[begin]].min(), hi = boxes[items[begin]].max();
    Vector3 clo = centres[items[begin]], chi = clo;
    for (int i = begin + 1; i < end; ++i) {
        lo = Vector3::Min(lo, boxes[items[i]].min());
        hi = Vector3::Max(hi, boxes[items[i]].max());
        clo = Vector3::Min(clo, centres[items[i]]);
        chi = Vector3::Max(chi, centres[items[i]]);
    }
    nodes_[at].lo = lo;
    nodes_[at].hi = hi;
    if (end - begin <= kLeafSize) {
        nodes_[at].first = begin;
        nodes_[at].count = end - begin;
        return at;
    }
    Vector3 spread = chi - clo;
    // Spread is measured on the centres, not the boxes, so one huge box does not choose the axis.
    int axis = spread.x >= spread.y && spread.x >= spread.z ? 0 : (spread.y >= spread.z ? 1 : 2);
    int mid = begin + (end - begin) / 2;
    // Splitting by count, not by position, halves the range even when all centres coincide, so the
    // recursion ends: 5 boxes become 2 and 3.
    std::nth_element(items.begin() + begin, items.begin() + mid, items.begin() + end,
                     [&](int a, int b) { return centres[a][axis] < centres[b][axis]; });
    BuildNode(items, begin, mid, boxes, centres);  // the first child follows its parent
    int right = BuildNode(items, mid, end, boxes, centres);
    nodes_[at].first = right;
    nodes_[at].count = 0;
    return at;
}

}  // namespace engine::detail

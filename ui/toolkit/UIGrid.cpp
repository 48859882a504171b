/*
 * Places the children of an object in a grid of equal cells or in a table whose columns and rows
 * fit their contents. Both collect and sort the children through one helper, compute positions and
 * write them as local positions, keeping each child's z. A layout runs at start, on a direct call,
 * or at the next update after `repositionNow` is set, and ends with the `onReposition` callback.
 */
#include "ui/toolkit/UIGrid.h"

#include <algorithm>
#include <cmath>

#include "platform/scene/GameObject.h"

namespace kez {

namespace {

std::vector<engine::Transform*> Children(const engine::Transform& parent, bool hideInactive, UILayoutSorting sorting,
                                         const std::function<bool(engine::Transform*, engine::Transform*)>& custom) {
    std::vector<engine::Transform*> list;
    for (engine::Transform* t : parent.children())
        if (!hideInactive || t->gameObject()->activeSelf()) list.push_back(t);
    switch (sorting) {
        case UILayoutSorting::Alphabetic:
            // The sorts are stable, so children with equal keys keep their order under the parent.
            std::stable_sort(list.begin(), list.end(),
                             [](engine::Transform* a, engine::Transform* b) { return a->name() < b->name(); });
            break;
        case UILayoutSorting::Horizontal:
            std::stable_sort(list.begin(), list.end(), [](engine::Transform* a, engine::Transform* b) {
                return a->localPosition().x < b->localPosition().x;
            });
            break;
        case UILayoutSorting::Vertical:
            std::stable_sort(list.begin(), list.end(), [](engine::Transform* a, engine::Transform* b) {
                // Larger y comes first, which reads from top to bottom as y points up.
                return a->localPosition().y > b->localPosition().y;
            });
            break;
        case UILayoutSorting::Custom:
            // Without a function the children stay in the parent's order. A function that is given
            // must be a strict ordering, returning false for equal children, as the standard sort
            // demands.
            if (custom) std::stable_sort(list.begin(), list.end(), custom);
            break;
        case UILayoutSorting::None: break;
    }
    return list;
}

}  // namespace

std::vector<engine::Transform*> UIGrid::GetChildList() const {
    return Children(*transform(), hideInactive, sorting, onCustomSort);
}

void UIGrid::Reposition() {
    // The flag is cleared first, so a callback that sets it during this layout gets another one at
    // the next update.
    repositionNow = false;
    const std::vector<engine::Transform*> list = GetChildList();
    int x = 0, y = 0, maxX = 0, maxY = 0;
    std::vector<engine::Vector3> positions;
    positions.reserve(list.size());
    for (engine::Transform* t : list) {
        const float z = t->localPosition().z;
        // `x` counts along a line and `y` counts lines; the vertical arrangement swaps them, so
        // its lines are columns.
        positions.push_back(arrangement == Arrangement::Horizontal
                                ? engine::Vector3(cellWidth * float(x), -cellHeight * float(y), z)
                                : engine::Vector3(cellWidth * float(y), -cellHeight * float(x), z));
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
        // With `maxPerLine` 0 the line never wraps. With 3, the fourth child starts the second
        // line at x 0, y 1.
        if (++x >= maxPerLine && maxPerLine > 0) {
            x = 0;
            ++y;
        }
    }
    // The pivot's place on the block of cells becomes the grid's origin.
    const engine::Vector2 po = UiMath::GetPivotOffset(pivot);
    // The span runs between the origins of the first and last cells, not their outer edges: three
    // columns of width 200 span 400.
    const float spanX = float(arrangement == Arrangement::Horizontal ? maxX : maxY) * cellWidth;
    const float spanY = float(arrangement == Arrangement::Horizontal ? maxY : maxX) * cellHeight;
    const float fx = spanX * po.x;
    // Lines go down from 0 to -spanY. A `po.y` of 1 gives 0 and leaves the first line at 0; a
    // `po.y` of 0 gives -spanY and lifts the last line to 0.
    const float fy = -spanY + spanY * po.y;
    for (std::size_t i = 0; i < list.size(); ++i)
        list[i]->SetLocalPosition({positions[i].x - fx, positions[i].y - fy, positions[i].z});
    if (onReposition) onReposition();
}

void UIGrid::Start() { Reposition(); }

void UIGrid::Update() {
    if (repositionNow) Reposition();
}

// A table has no sorting function to pass, so `Custom` leaves its children in the parent's order.
std::vector<engine::Transform*> UITable::GetChildList() const {
    return Children(*transform(), hideInactive, sorting, nullptr);
}

void UITable::Reposition() {
    repositionNow = false;
    const std::vector<engine::Transform*> list = GetChildList();
    // Returning here also keeps `cols` from becoming 0, by which the code below divides.
    if (list.empty()) {
        if (onReposition) onReposition();
        return;
    }
    const int cols = columns > 0 ? columns : int(list.size());
    // Rounds up, so a partly filled last row counts: 7 children in 3 columns make (7 + 2) / 3 = 3
    // rows.
    const int rows = (int(list.size()) + cols - 1) / cols;
    std::vector<engine::Bounds> bounds;
    bounds.reserve(list.size());
    // All boxes are measured before placing starts, because a column's width depends on children
    // in later rows.
    for (engine::Transform* t : list) bounds.push_back(UiMath::CalculateRelativeWidgetBounds(*t, !hideInactive));
    std::vector<float> widths(std::size_t(cols), 0), heights(std::size_t(rows), 0);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const engine::Vector3 size = bounds[i].size();
        auto& w = widths[i % std::size_t(cols)];
        auto& h = heights[i / std::size_t(cols)];
        w = std::max(w, size.x);
        h = std::max(h, size.y);
    }
    float yOffset = 0;
    for (int r = 0; r < rows; ++r) {
        float xOffset = 0;
        for (int c = 0; c < cols; ++c) {
            const std::size_t i = std::size_t(r * cols + c);
            if (i >= list.size()) break;
            const engine::Bounds& b = bounds[i];
            engine::Transform* t = list[i];
            // The child's box sits at its cell's top left (bottom left going up), inside the padding.
            const float x = xOffset + padding.x + b.extents.x - b.center.x;
            // Subtracting the centre allows for boxes not centred on the child's origin. Going
            // down with offset and padding 0, a box 40 high centred on its origin gets y -20,
            // which puts its top edge at 0.
            const float y = direction == Direction::Down ? -(yOffset + padding.y) - b.center.y - b.extents.y
                                                         : yOffset + padding.y - b.center.y + b.extents.y;
            t->SetLocalPosition({x, y, t->localPosition().z});
            xOffset += widths[std::size_t(c)] + padding.x * 2;
        }
        // The offset grows as a positive height in both directions; the sign is applied where y is
        // computed.
        yOffset += heights[std::size_t(r)] + padding.y * 2;
    }
    if (onReposition) onReposition();
}

void UITable::Start() { Reposition(); }

void UITable::Update() {
    if (repositionNow) Reposition();
}

}  // namespace kez

/*
 * Lays children out as a grid and recycles whole rows while the list scrolls.
 * SortBasedOnScrollMovement collects the children into pass_ and ResetChildPositions places them;
 * WrapContent then works on the same pass_.children, moving rows that left the window to the other
 * end. Both hand placed children to UpdateItem, which derives the real index from the position
 * alone, so a child has to be moved before it is updated.
 */
#include "ui/lists/MultiRowWrapContent.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "platform/scene/GameObject.h"
#include "ui/toolkit/UIPanel.h"
#include "ui/toolkit/UIScrollView.h"

namespace kez {

std::string_view MultiRowWrapContent::PitchError() const {
    if (itemSize <= 0) return "itemSize must be above 0";
    if (rowNum <= 0) return "rowNum must be above 0";
    if (rowWidth <= 0) return "rowWidth must be above 0";
    return {};
}

void MultiRowWrapContent::SortBasedOnScrollMovement() {
    if (!MayRun("SortBasedOnScrollMovement") || !CacheScrollView()) return;
    const std::vector<engine::Transform*> all = transform()->children();
    // Integer division drops the remainder: 8 children with a rowNum of 3 give 6, so children 6
    // and 7 are deactivated.
    const std::size_t full = all.size() / std::size_t(rowNum) * std::size_t(rowNum);
    pass_.children.clear();
    for (std::size_t i = 0; i < all.size(); ++i) {
        engine::GameObject* go = all[i]->gameObject();
        // A part row would break the grid's pitch.
        if (i >= full) go->SetActive(false);
        else if (!hideInactive || go->activeInHierarchy()) pass_.children.emplace_back(all[i]);
    }
    pass_.indexDict.clear();
    pass_.indexDict.reserve(pass_.children.size());
    ResetChildPositions();
}

void MultiRowWrapContent::ResetChildPositions() {
    for (std::size_t i = 0; i < pass_.children.size(); ++i) {
        engine::Transform* t = pass_.children[i].get();
        if (t == nullptr) continue;
        // The division has to come before the multiplication: with rowNum 3, itemSize 50 and
        // rowWidth 100, i = 5 is row 1, place 2, at (200, -50) when vertical or (50, -200) when
        // horizontal.
        const float along = float(int(i) / rowNum * itemSize);
        const float across = float(int(i) % rowNum * rowWidth);
        t->SetLocalPosition(pass_.horizontal ? engine::Vector3(along, -across, 0) : engine::Vector3(across, -along, 0));
        if (!UpdateItem(t, int(i))) return;
    }
}

// Reverses the layout: (200, -50) in that vertical grid gives row 1 and place 2, so 1 * 3 + 2 = 5.
// A false result tells the caller to stop its loop.
bool MultiRowWrapContent::UpdateItem(engine::Transform* item, int index) {
    if (!onInitializeItem) return true;
    const engine::Vector3 p = item->localPosition();
    // The row along the scroll, the place across it.
    const float along = pass_.horizontal ? p.x : p.y;
    const float across = pass_.horizontal ? p.y : p.x;
    const std::int64_t row = std::llabs(NearestInt(along / float(itemSize)));
    const std::int64_t place = std::llabs(NearestInt(across / float(rowWidth)));
    const std::int64_t realIndex = std::min<std::int64_t>(row * rowNum + place, INT_MAX);
    return Initialise(item, index, int(realIndex));
}

void MultiRowWrapContent::WrapContent() {
    const int count = int(pass_.children.size());
    const int rows = rowNum > 0 ? count / rowNum : 0;
    PassFrame f;
    if (!BeginPass(rows, f)) return;
    const float size = f.size, extents = f.extents, cycle = f.cycle, min = f.min, max = f.max, centre = f.centre;
    const int minRow = minIndex / rowNum, maxRow = maxIndex / rowNum;
    const int visibleRows = std::min(f.visible, rows);
    const bool everyChildFits = pass_.horizontal ? count <= visibleRows : rows <= visibleRows;

    bool allMoved = true;
    int hiddenRows = 0, lastHiddenRow = -1;
    for (int i = 0; i < count; ++i) {
        engine::Transform* t = pass_.children[std::size_t(i)].get();
        if (t == nullptr) continue;
        const float at = Axis(t->localPosition());
        const float d = at - centre;
        int row;
        if (d < -extents || d > extents) {
            const float to = d < -extents ? at + cycle : at - cycle;
            // The row is taken from the target, so the bounds are tested before anything moves. A
            // refused child stays put and makes allMoved false.
            row = NearestInt(to / size);
            if (bounded() && (row < minRow || row > maxRow)) {
                allMoved = false;
            } else {
                MoveAlong(t, to);
                if (!UpdateItem(t, i)) return;
            }
        } else {
            allMoved = false;
            row = NearestInt(at / size);
            if (pass_.firstTime && !UpdateItem(t, i)) return;
        }
        if (!cullContent) continue;
        // UpdateItem may have run the item handler, so the child is fetched again before its
        // position is read.
        t = pass_.children[std::size_t(i)].get();
        if (t == nullptr) continue;
        pass_.indexDict.emplace_back(row, i);
        // Children of one row follow each other, so lastHiddenRow keeps three hidden children of a
        // row from counting as three rows.
        if (Cull(t, Axis(t->localPosition()), min, max, everyChildFits) && row != lastHiddenRow) {
            ++hiddenRows;
            lastHiddenRow = row;
        }
    }
    if (cullContent && minRow < maxRow && hiddenRows >= visibleRows) ShowEnds(minRow, maxRow);
    RestrictAfterPass(allMoved);
}

}  // namespace kez

/*
 * Keeps a vertical list filled by reusing its children: one that has moved far out of view is
 * shifted to the other end and given a new real index. A sort or ResetChild collects the children
 * first; until then WrapContent has nothing to work on. After that each movement of the panel's
 * clip runs WrapContent. The index list runs parallel to the child list, while sortedIndex holds
 * child list positions from the highest real index down. Initialisers are outside code that may
 * destroy the list, so a pass ends at once when UpdateItem returns false.
 */
#include "ui/lists/FlexibleWrapContent.h"

#include <algorithm>
#include <climits>
#include <numeric>

#include "platform/scene/GameObject.h"
#include "ui/toolkit/UIPanel.h"
#include "ui/toolkit/UIScrollView.h"
#include "ui/toolkit/UIWidget.h"

namespace kez {

// Stores what it finds even when it returns false, which is why Start can ignore the result and
// use just the panel. Horizontal views are refused because the passes place and move children
// along y.
bool FlexibleWrapContent::CacheScrollView() {
    UIPanel* panel = UIPanel::Find(transform(), false);
    UIScrollView* view = panel ? panel->GetComponent<UIScrollView>() : nullptr;
    pass_.panel = panel;
    pass_.scrollView = view;
    return view != nullptr && view->movement != UIScrollView::Movement::Horizontal;
}

void FlexibleWrapContent::Start() {
    CacheScrollView();
    UIPanel* panel = pass_.panel.get();
    if (panel == nullptr) return;
    mclipOffset = panel->clipOffset();
    // The panel can outlive the list, so the handler holds a Ref that it can test, not a bare
    // this.
    const engine::Ref<FlexibleWrapContent> self(this);
    panel->onClipMove = [self](UIPanel&) {
        FlexibleWrapContent* list = self.get();
        if (list == nullptr) return;
        list->WrapContent();
        // An initialiser run by WrapContent may have destroyed the list, so self is tested again
        // before list is touched.
        if (!self || !list->onScroll) return;
        // The copy keeps the function alive while it runs, even if the handler replaces onScroll
        // or destroys the list, which clears it.
        const OnScroll onScroll = list->onScroll;
        onScroll();
    };
}

void FlexibleWrapContent::OnDestroy() {
    onInitializeItem = nullptr;
    onScroll = nullptr;
}

void FlexibleWrapContent::CollectChildren() {
    pass_.children.clear();
    for (engine::Transform* child : transform()->children())
        if (!hideInactive || child->gameObject()->activeInHierarchy()) pass_.children.emplace_back(child);
}

// Three children get the real indices -1, -2, -3 and the sorted order 0, 1, 2. The child list must
// already run from the top down for these to match the positions.
void FlexibleWrapContent::ResetIndices() {
    const std::size_t n = pass_.children.size();
    pass_.realIndexList.resize(n);
    pass_.sortedIndex.resize(n);
    for (std::size_t i = 0; i < n; ++i) pass_.realIndexList[i] = -int(i) - 1;
    std::iota(pass_.sortedIndex.begin(), pass_.sortedIndex.end(), 0);
}

// Expects sortedIndex to hold each child position once. Real indices -1, -2, 0 give the order 2,
// 0, 1.
void FlexibleWrapContent::SortIndices() {
    const std::vector<int>& real = pass_.realIndexList;
    std::stable_sort(pass_.sortedIndex.begin(), pass_.sortedIndex.end(),
                     [&real](int a, int b) { return real[std::size_t(a)] > real[std::size_t(b)]; });
}

void FlexibleWrapContent::Sort(bool byName, bool update) {
    if (!pass_.guard.MayRun(*this, byName ? "SortAlphabetically" : "SortBasedOnScrollMovement") || !CacheScrollView())
        return;
    // Collected afresh in hierarchy order; the stable sorts below keep that order for equal names
    // or equal heights.
    CollectChildren();
    using Item = engine::Ref<engine::Transform>;
    if (byName)
        std::stable_sort(pass_.children.begin(), pass_.children.end(), [](const Item& a, const Item& b) {
            return a->gameObject()->name() < b->gameObject()->name();
        });
    else
        std::stable_sort(pass_.children.begin(), pass_.children.end(),
                         [](const Item& a, const Item& b) { return a->localPosition().y > b->localPosition().y; });
    ResetIndices();
    for (std::size_t i = 0; i < pass_.children.size(); ++i) {
        engine::Transform* t = pass_.children[i].get();
        if (t == nullptr) continue;
        // Spacing is fixed whatever the children's heights: with itemSize 100 the third child
        // lands at y = -200. Its x and z become 0.
        t->SetLocalPosition({0, -float(itemSize) * float(i), 0});
        // False means the list is gone, so no member may be used after it.
        if (update && !UpdateItem(t, int(i), kStoredRealIndex)) return;
    }
}

void FlexibleWrapContent::SortBasedOnScrollMovement(bool update) { Sort(false, update); }
void FlexibleWrapContent::SortAlphabetically(bool update) { Sort(true, update); }

void FlexibleWrapContent::ResetChild() {
    if (!pass_.guard.MayRun(*this, "ResetChild") || !CacheScrollView()) return;
    CollectChildren();
    // A child more or less leaves no index to keep for each: start again
    // from the top.
    if (pass_.realIndexList.size() != pass_.children.size()) ResetIndices();
}

bool FlexibleWrapContent::UpdateItem(engine::Transform* item, int wrapIndex, int realIndex) {
    if (!onInitializeItem || item == nullptr) return true;
    // Looks up the index by the item's place in the child list. An item that isn't there keeps
    // kStoredRealIndex, and the initialiser receives that value.
    if (realIndex == kStoredRealIndex) {
        for (std::size_t i = 0; i < pass_.children.size(); ++i)
            if (pass_.children[i].get() == item && i < pass_.realIndexList.size()) realIndex = pass_.realIndexList[i];
    }
    // Called through a copy so that the initialiser may replace or clear onInitializeItem while it
    // runs.
    const OnInitializeItem initialiser = onInitializeItem;
    return pass_.guard.Call(*this, [&] { initialiser(item->gameObject(), wrapIndex, realIndex); });
}

// With no live child the result is the INT_MIN or INT_MAX it started from; WrapContent calls it
// only after finding a live one.
int FlexibleWrapContent::EndIndex(bool highest) const {
    int end = highest ? INT_MIN : INT_MAX;
    for (std::size_t i = 0; i < pass_.children.size(); ++i)
        if (pass_.children[i])
            end = highest ? std::max(end, pass_.realIndexList[i]) : std::min(end, pass_.realIndexList[i]);
    return end;
}

void FlexibleWrapContent::WrapContent() {
    if (!pass_.guard.MayRun(*this, "WrapContent")) return;
    UIPanel* panel = pass_.panel.get();
    UIScrollView* view = pass_.scrollView.get();
    const std::size_t n = pass_.children.size();
    // Real indices are read by child position below, so both lists must have the same length.
    if (panel == nullptr || view == nullptr || n == 0 || pass_.realIndexList.size() != n) return;

    // The children's total height and the heights at both ends.
    float total = 0, lowY = 0, highY = 0, lowHeight = 0, highHeight = 0;
    bool any = false;
    for (const auto& item : pass_.children) {
        const engine::Transform* t = item.get();
        if (t == nullptr) continue;
        const UIWidget* w = t->GetComponent<UIWidget>();
        const float h = w ? float(w->height()) : 0;
        const float y = t->localPosition().y;
        total += h;
        if (!any || y < lowY) lowY = y, lowHeight = h;
        if (!any || y > highY) highY = y, highHeight = h;
        any = true;
    }
    if (!any) return;

    const std::array<engine::Vector3, 4> corners = ClipCornersIn(*panel, *transform());
    const float bottom = corners[0].y, top = corners[2].y;
    const float centre = bottom + (top - bottom) * 0.5f;
    const float viewHeight = panel->GetViewSize().y;
    // Half the children's total height is the usual limit, but never so near that an end child
    // could still be in view. For a view of 400, an end child of 100 and a total of 900 the limits
    // are -450 and 450; with a total of 500 they are -300 and 300.
    const float lowBound = std::min(-0.5f * viewHeight - lowHeight, -total / 2);
    const float highBound = std::max(highHeight + 0.5f * viewHeight, total / 2);
    // Compares with the clip offset of the last completed pass: from -100 to -150 gives 50, so
    // down is true and only children far above may move. No change counts as down too.
    const float diff = mclipOffset.y - panel->clipOffset().y;
    const bool down = diff >= 0;

    // The index arrives as long long so that one step past the int range is refused, not wrapped.
    // Equal limits mean no limit.
    const auto inBounds = [this](long long index) {
        if (index < INT_MIN || index > INT_MAX) return false;
        return minIndex == maxIndex || (minIndex <= index && index <= maxIndex);
    };
    const std::size_t last = down ? n - 1 : 0;
    const engine::Transform* lastChild = pass_.children[std::size_t(pass_.sortedIndex[last])].get();
    // Stays true only if each live child is moved in this pass and the one at the far end was
    // active at its start. The view is then not held within the panel.
    bool keepFree = lastChild != nullptr && lastChild->gameObject()->activeSelf();
    bool moved = false;
    // Starts at the end that children leave, the top when down is true, and stops at the first one
    // within the limits. The sorted order isn't updated until the loop is over, so p is the place
    // a child had before the pass.
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t p = down ? k : n - 1 - k;
        const auto child = std::size_t(pass_.sortedIndex[p]);
        engine::Transform* t = pass_.children[child].get();
        if (t == nullptr) continue;
        engine::Vector3 pos = t->localPosition();
        const float d = pos.y - centre;
        const bool farBelow = d <= lowBound;
        if (!farBelow && d < highBound) {
            keepFree = false;
            break;
        }
        // Far below moves to the top while the content scrolls up; far above
        // to the bottom while it scrolls down.
        const long long candidate = farBelow ? (long long)EndIndex(true) + 1 : (long long)EndIndex(false) - 1;
        if ((farBelow ? down : !down) || !inBounds(candidate)) {
            keepFree = false;
            continue;
        }
        // A shift by the total height carries a child past all the others: with a total of 900,
        // one at 450 goes to -450.
        pos.y += farBelow ? total : -total;
        t->SetLocalPosition(pos);
        // Stored before the initialiser runs, so a lookup of the child's own index finds the new
        // one and EndIndex counts it for the next child. After -1, -2, -3 the top child becomes -4
        // and the next one -5.
        pass_.realIndexList[child] = int(candidate);
        moved = true;
        if (!UpdateItem(t, int(p), int(candidate))) return;
    }
    if (moved) SortIndices();
    // The initialisers may have taken the panel or the scroll view away.
    if (UIScrollView* v = pass_.scrollView.get()) {
        v->restrictWithinPanel = !keepFree;
        v->InvalidateBounds();
    }
    // The next pass takes its direction from this value, so it is stored only once this pass has
    // finished with the old one.
    if (const UIPanel* p = pass_.panel.get()) mclipOffset = p->clipOffset();
}

}  // namespace kez

/*
 * Lays a list's children along one axis and lets them jump by whole cycles as the view moves, so a
 * few objects stand for many slots. A sort stores the children and the axis in `pass_` and places
 * them; later passes read that state, so children are wrapped only after a sort has collected
 * them. `Start` hooks `WrapContent` to the panel's clip movement, and `BeginPass` measures the
 * clip for each pass. User code runs through `Initialise`; when it returns false the list is gone,
 * and callers must return at once without touching a member.
 */
#include "ui/toolkit/UIWrapContent.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "core/ext/HierarchyText.h"
#include "platform/log/Debug.h"
#include "platform/scene/GameObject.h"
#include "ui/toolkit/UICamera.h"
#include "ui/toolkit/UIPanel.h"
#include "ui/toolkit/UIScrollView.h"

namespace kez {

bool UIWrapContent::CacheScrollView() {
    UIPanel* panel = UIPanel::Find(transform(), false);
    UIScrollView* view = panel ? panel->GetComponent<UIScrollView>() : nullptr;
    // Panel and view are stored before the axis is judged, so a false result can still leave both
    // set. With a view that is neither horizontal nor vertical, `horizontal` is false and `Axis`
    // reads y.
    pass_.panel = panel;
    pass_.scrollView = view;
    if (view == nullptr) return false;
    pass_.horizontal = view->movement == UIScrollView::Movement::Horizontal;
    return pass_.horizontal || view->movement == UIScrollView::Movement::Vertical;
}

void UIWrapContent::CollectChildren() {
    pass_.children.clear();
    for (engine::Transform* child : transform()->children())
        if (!hideInactive || child->gameObject()->activeInHierarchy()) pass_.children.emplace_back(child);
    // Room for one entry per child lets the passes refill the index without allocating.
    pass_.indexDict.clear();
    pass_.indexDict.reserve(pass_.children.size());
}

// `MayRun` keeps the returned view after the call, so an override must return text that outlives
// it.
std::string_view UIWrapContent::PitchError() const {
    return itemSize > 0 ? std::string_view() : "itemSize must be above 0";
}

bool UIWrapContent::MayRun(std::string_view what) {
    if (!pass_.guard.MayRun(*this, what)) return false;
    const std::string_view error = PitchError();
    // Scripts may write the pitches every frame: one line for each fault
    // until the pitches are valid again.
    if (!error.empty() && error != pass_.pitchError)
        engine::Debug::LogError("[" + std::string(GetTypeName()) + "] " + std::string(error) + ": " +
                                HierarchyText::GetHierarchyPath(transform()));
    // Storing the empty text of a valid pitch arms the log again: pitches 0, 0, 100, 0 on
    // successive calls log twice, at the first and the last.
    pass_.pitchError = error;
    return error.empty();
}

bool UIWrapContent::Initialise(engine::Transform* item, int wrapIndex, int realIndex) {
    if (!onInitializeItem) return true;
    // A copy: the initialiser may replace itself.
    const OnInitializeItem initialiser = onInitializeItem;
    return pass_.guard.Call(*this, [&] { initialiser(item->gameObject(), wrapIndex, realIndex); });
}

bool UIWrapContent::UpdateItem(engine::Transform* item, int index) {
    if (!onInitializeItem) return true;
    // The real index comes from where the item stands, not from its place in the child list: y =
    // -300 with a pitch of 100 gives -3.
    return Initialise(item, index, NearestInt(Axis(item->localPosition()) / float(itemSize)));
}

void UIWrapContent::Start() {
    if (startDo) {
        SortBasedOnScrollMovement();
        WrapContent();
    } else {
        // Without the sort nothing else has looked up the panel yet, and the hook below needs it.
        CacheScrollView();
    }
    if (UIPanel* panel = pass_.panel.get()) {
        // The callback holds a reference that is tested on use instead of `this`, since the panel
        // can run it after the list was destroyed.
        const engine::Ref<UIWrapContent> self(this);
        panel->onClipMove = [self](UIPanel&) {
            if (UIWrapContent* list = self.get()) list->WrapContent();
        };
    }
    // Cleared last, so that the pass above still initialises children that need no move; later
    // passes initialise those that jump.
    pass_.firstTime = false;
}

void UIWrapContent::OnDestroy() { onInitializeItem = nullptr; }

void UIWrapContent::SortBasedOnScrollMovement() {
    if (!MayRun("SortBasedOnScrollMovement") || !CacheScrollView()) return;
    CollectChildren();
    const bool h = pass_.horizontal;
    // Left to right, or top to bottom as y grows upwards. The stable sort leaves children at equal
    // positions in child order.
    std::stable_sort(pass_.children.begin(), pass_.children.end(),
                     [h](const engine::Ref<engine::Transform>& a, const engine::Ref<engine::Transform>& b) {
                         return h ? a->localPosition().x < b->localPosition().x
                                  : a->localPosition().y > b->localPosition().y;
                     });
    ResetChildPositions();
}

void UIWrapContent::SortAlphabetically() {
    if (!MayRun("SortAlphabetically") || !CacheScrollView()) return;
    CollectChildren();
    std::stable_sort(pass_.children.begin(), pass_.children.end(),
                     [](const engine::Ref<engine::Transform>& a, const engine::Ref<engine::Transform>& b) {
                         return a->gameObject()->name() < b->gameObject()->name();
                     });
    ResetChildPositions();
}

// Slot i lies at i pitches to the right, or below the origin; the other two coordinates become 0.
// With a pitch of 100 the third child goes to x = 200 (real index 2) or y = -200 (real index -2).
// A destroyed child leaves its slot empty.
void UIWrapContent::ResetChildPositions() {
    const float size = float(itemSize);
    for (std::size_t i = 0; i < pass_.children.size(); ++i) {
        engine::Transform* t = pass_.children[i].get();
        if (t == nullptr) continue;
        const float at = size * float(i);
        t->SetLocalPosition(pass_.horizontal ? engine::Vector3(at, 0, 0) : engine::Vector3(0, -at, 0));
        if (!UpdateItem(t, int(i))) return;
    }
}

void UIWrapContent::UpdateCurrentItems() {
    if (!MayRun("UpdateCurrentItems")) return;
    for (std::size_t i = 0; i < pass_.children.size(); ++i)
        if (engine::Transform* t = pass_.children[i].get(); t && !UpdateItem(t, int(i))) return;
}

std::array<engine::Vector3, 4> ClipCornersIn(const UIPanel& panel, const engine::Transform& node) {
    // Commonly the node hangs below a clipping panel through plain offsets:
    // the corners then only shift, with no matrix to invert on every pass.
    if (panel.clipping() != UIPanel::Clipping::None) {
        engine::Vector3 shift;
        const engine::Transform* t = &node;
        for (; t != nullptr && t != panel.transform(); t = t->parent()) {
            const engine::Quaternion r = t->localRotation();
            const engine::Vector3 s = t->localScale();
            // The comparison is exact: the slightest turn or scale stops the walk short of the
            // panel, and the matrix path below takes over. So does a node outside the panel, where
            // the walk ends on null.
            if (r.x != 0 || r.y != 0 || r.z != 0 || s.x != 1 || s.y != 1 || s.z != 1) break;
            shift = shift + t->localPosition();
        }
        if (t == panel.transform()) {
            std::array<engine::Vector3, 4> corners = panel.localCorners();
            // `shift` is the node's origin in panel space, so subtracting it changes spaces: a
            // corner at y = -200 seen from a node at y = 50 is at -250.
            for (engine::Vector3& c : corners) c = c - shift;
            return corners;
        }
    }
    std::array<engine::Vector3, 4> corners = panel.worldCorners();
    const engine::Matrix4x4 toNode = node.worldToLocalMatrix();
    for (engine::Vector3& c : corners) c = toNode.MultiplyPoint3x4(c);
    return corners;
}

std::array<engine::Vector3, 4> UIWrapContent::ClipCornersInContent() const {
    return ClipCornersIn(*pass_.panel, *transform());
}

bool UIWrapContent::CullSlow(engine::GameObject* go, bool show) {
    // The finger stays on what it pressed.
    if (UICamera::IsPressed(go)) return false;
    go->SetActive(show);
    return !show;
}

int UIWrapContent::CountAlong(float length, int pitch) {
    // Written as a negation so that NaN also gives 0. The cap below keeps the cast within the int
    // range; the pitch must be above 0.
    if (!(length > 0)) return 0;
    return int(std::min(length, float(INT_MAX / 2))) / pitch;
}

bool UIWrapContent::BeginPass(int lines, PassFrame& f) {
    if (!MayRun("WrapContent")) return false;
    // A panel that was missing or has been destroyed is looked up again here.
    if (!pass_.panel) CacheScrollView();
    if (!pass_.panel || !pass_.scrollView || lines <= 0) return false;
    f.size = float(itemSize);
    // Five lines at a pitch of 100 give extents of 250 and a cycle of 500.
    f.extents = f.size * float(lines) * 0.5f;
    f.cycle = f.extents * 2;
    const std::array<engine::Vector3, 4> corners = ClipCornersInContent();
    // Corners 0 and 2 are bottom left and top right, so `low` is the smaller value on either axis.
    // A clip of -200..200 with a pitch of 100 gives a culling range of -300..300 and 6 visible
    // pitches.
    const float low = Axis(corners[0]), high = Axis(corners[2]);
    f.min = low - f.size;
    f.max = high + f.size;
    f.centre = (low + high) * 0.5f;
    f.visible = CountAlong(f.max - f.min, itemSize);
    pass_.indexDict.clear();
    return true;
}

void UIWrapContent::MoveAlong(engine::Transform* item, float to) const {
    engine::Vector3 pos = item->localPosition();
    (pass_.horizontal ? pos.x : pos.y) = to;
    item->SetLocalPosition(pos);
}

void UIWrapContent::WrapContent() {
    const int count = int(pass_.children.size());
    PassFrame f;
    if (!BeginPass(count, f)) return;
    const float size = f.size, extents = f.extents, cycle = f.cycle, min = f.min, max = f.max, centre = f.centre;
    const int visibleCount = f.visible;

    bool allMoved = true;
    int hidden = 0;
    for (int i = 0; i < count; ++i) {
        engine::Transform* t = pass_.children[std::size_t(i)].get();
        if (t == nullptr) continue;
        const float at = Axis(t->localPosition());
        const float d = at - centre;
        int realIndex;
        if (d < -extents || d > extents) {
            // The rounded-up quotient is the number of cycles that brings the child back within
            // the extents in one step. With extents 250, cycle 500 and centre 0, a child at -1200
            // needs ceil(950 / 500) = 2 cycles and lands at -200, real index -2 at a pitch of 100.
            const float to = d < -extents ? at + cycle * std::ceil(-(extents + d) / cycle)
                                          : at - cycle * std::ceil((d - extents) / cycle);
            realIndex = NearestInt(to / size);
            // A child whose target lies outside the bounds stays where it is, but `realIndex`
            // keeps the target's index and is the key stored for it below.
            if (bounded() && (realIndex < minIndex || realIndex > maxIndex)) {
                allMoved = false;
            } else {
                MoveAlong(t, to);
                if (!Initialise(t, i, realIndex)) return;
            }
        } else {
            allMoved = false;
            realIndex = NearestInt(at / size);
            if (pass_.firstTime && !Initialise(t, i, realIndex)) return;
        }
        if (!cullContent) continue;
        // The initialiser may have destroyed or moved the item: cull it
        // where it is now.
        t = pass_.children[std::size_t(i)].get();
        if (t == nullptr) continue;
        pass_.indexDict.emplace_back(realIndex, i);
        if (Cull(t, Axis(t->localPosition()), min, max, count <= visibleCount)) ++hidden;
    }
    // When at least a view's worth of items is hidden, those keyed at or beyond either bound are
    // shown again.
    if (cullContent && hidden >= visibleCount && minIndex < maxIndex) ShowEnds(minIndex, maxIndex);
    RestrictAfterPass(allMoved);
}

void UIWrapContent::RestrictAfterPass(bool allMoved) {
    // The initialisers may have taken the scroll view away.
    if (UIScrollView* view = pass_.scrollView.get()) {
        view->restrictWithinPanel = !allMoved;
        // Children may have moved or changed their active state, so bounds measured earlier no
        // longer hold.
        view->InvalidateBounds();
    }
}

void UIWrapContent::ShowEnds(int low, int high) {
    for (const auto& [key, i] : pass_.indexDict)
        if (key >= high || key <= low)
            if (engine::Transform* t = pass_.children[std::size_t(i)].get()) t->gameObject()->SetActive(true);
}

}  // namespace kez

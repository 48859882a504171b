/*
 * Scrolls content by moving the view's own object while sliding the panel's clip offset the
 * opposite way. Drags, scroll amounts and corrections all end in MoveRelative, which also
 * refreshes the scroll bars. The content box is measured in the object's own space and cached, so
 * scrolling doesn't make it stale, but a change to the widgets needs InvalidateBounds. A gesture
 * runs from an accepted press through drags to a release, and UIDragScrollView forwards those
 * events from other objects.
 */
#include "ui/toolkit/UIScrollView.h"

#include <algorithm>

#include "platform/loop/ResetList.h"
#include "platform/render/Camera.h"
#include "platform/scene/GameObject.h"
#include "ui/toolkit/UICamera.h"
#include "ui/toolkit/UIPanel.h"
#include "ui/toolkit/UIProgressBar.h"
#include "ui/toolkit/UIWidget.h"

namespace kez {
namespace {

std::vector<UIScrollView*>& List() {
    static std::vector<UIScrollView*> list;
    return list;
}

const bool kResetRegistered = engine::ResetList::Add("UIScrollView", [] { List().clear(); });

}  // namespace

const std::vector<UIScrollView*>& UIScrollView::list() { return List(); }
void UIScrollView::OnEnable() { List().push_back(this); }
void UIScrollView::OnDisable() { std::erase(List(), this); }

UIPanel* UIScrollView::panel() const { return GetComponent<UIPanel>(); }

const engine::Bounds& UIScrollView::bounds() {
    if (mCalculatedBounds) return mBounds;
    // Set before the walk, so a view with no widgets also caches its result, a default box.
    mCalculatedBounds = true;
    bool any = false;
    mBounds = engine::Bounds();
    for (const UIWidget* w : gameObject()->GetComponentsInChildren<UIWidget>()) {
        const engine::Bounds b = w->CalculateBounds(transform());
        // The first box replaces the default one; encapsulating it instead would stretch the
        // result to include the default box.
        if (!any) mBounds = b;
        else mBounds.Encapsulate(b);
        any = true;
    }
    return mBounds;
}

bool UIScrollView::shouldMoveHorizontally() {
    const UIPanel* p = panel();
    if (!p) return false;
    // The soft edge is taken off both sides: a clip width of 400 with softness 10 leaves 380
    // units, so content 390 wide has to scroll.
    return bounds().size().x > p->finalClipRegion().z - p->clipSoftness.x * 2;
}

bool UIScrollView::shouldMoveVertically() {
    const UIPanel* p = panel();
    if (!p) return false;
    return bounds().size().y > p->finalClipRegion().w - p->clipSoftness.y * 2;
}

void UIScrollView::MoveRelative(engine::Vector3 relative) {
    transform()->SetLocalPosition(transform()->localPosition() + relative);
    if (UIPanel* p = panel()) {
        // Position and clip offset change together, before the scroll bars read the clip region;
        // moving one alone would slide the visible window along with the content.
        const engine::Vector2 co = p->clipOffset();
        p->SetClipOffset({co.x - relative.x, co.y - relative.y});
    }
    UpdateScrollbars(false);
}

void UIScrollView::MoveAbsolute(engine::Vector3 absolute) {
    // Subtracting the transformed origin cancels the translation, leaving an offset rather than a
    // point.
    const engine::Vector3 a = transform()->InverseTransformPoint(absolute);
    const engine::Vector3 b = transform()->InverseTransformPoint(engine::Vector3::zero());
    MoveRelative(a - b);
}

bool UIScrollView::RestrictWithinBounds(bool instant, bool horizontal, bool vertical) {
    (void)instant;  // no spring: the content always moves at once
    UIPanel* p = panel();
    if (!p) return false;
    const engine::Bounds& b = bounds();
    engine::Vector3 c = p->CalculateConstrainOffset({b.min().x, b.min().y}, {b.max().x, b.max().y});
    // Axes that are switched off are cleared before the length test, so they can't count as a
    // correction.
    if (!horizontal) c.x = 0;
    if (!vertical) c.y = 0;
    // This is a squared length, so corrections shorter than about 0.32 units are left alone and
    // reported as no move.
    if (c.sqrMagnitude() <= 0.1f) return false;
    MoveRelative(c);
    return true;
}

void UIScrollView::SetDragAmount(float x, float y, bool updateScrollbars) {
    UIPanel* p = panel();
    if (!p) return;
    const engine::Bounds& b = bounds();
    const engine::Vector4 clip = p->finalClipRegion();
    // Half the visible size on each axis, inside the soft edges.
    const float hx = clip.z * 0.5f - p->clipSoftness.x, hy = clip.w * 0.5f - p->clipSoftness.y;
    // The clip centre that shows that part, within the content's range.
    float cx = clip.x, cy = clip.y;
    // With content from 0 to 1000 and hx = 200, x = 0.5 puts the centre at 0 + 200 + 600 * 0.5 =
    // 500, showing 300 to 700. Content that fits is aligned to its left edge whatever x is, and an
    // axis that can't move keeps its present centre.
    if (canMoveHorizontally() && b.size().x > hx * 2)
        cx = b.min().x + hx + (b.size().x - hx * 2) * std::clamp(x, 0.0f, 1.0f);
    else if (canMoveHorizontally()) cx = b.min().x + hx;
    // The y axis points up while the fraction runs down, so this measures from the top: with
    // content from 0 to 1000 and hy = 200, y = 0 gives a centre of 800.
    if (canMoveVertically() && b.size().y > hy * 2)
        cy = b.max().y - hy - (b.size().y - hy * 2) * std::clamp(y, 0.0f, 1.0f);
    else if (canMoveVertically()) cy = b.max().y - hy;
    // MoveRelative ends in UpdateScrollbars, which returns at once while this flag is set. It is
    // cleared straight after the move so that later moves update the bars again.
    mIgnoreCallbacks = !updateScrollbars;
    // The content moves by old centre minus new centre; the clip offset takes the negative of
    // that, which brings the clip region to the new centre.
    MoveRelative({clip.x - cx, clip.y - cy, 0});
    mIgnoreCallbacks = false;
}

void UIScrollView::ResetPosition() {
    InvalidateBounds();
    // The bars stay untouched during the move and are refreshed once afterwards, from the final
    // position.
    SetDragAmount(0, 0, false);
    UpdateScrollbars(true);
}

void UIScrollView::UpdateScrollbars(bool recalculateBounds) {
    if (mIgnoreCallbacks) return;
    if (recalculateBounds) InvalidateBounds();
    UIPanel* p = panel();
    if (!p || (!horizontalScrollBar && !verticalScrollBar)) return;
    const engine::Bounds& b = bounds();
    const engine::Vector4 clip = p->finalClipRegion();
    // How far the view has travelled along the content, 0 at the start.
    const auto fraction = [](float contentMin, float contentSize, float viewMin, float viewSize) {
        // With content from 0 to 1000 and a view of 400 starting at 300, the room is 600 and the
        // fraction 0.5. Content that fits has no room and reports 0, which also avoids dividing by
        // zero.
        const float room = contentSize - viewSize;
        return room > 0 ? std::clamp((viewMin - contentMin) / room, 0.0f, 1.0f) : 0.0f;
    };
    if (UIProgressBar* h = horizontalScrollBar.get())
        h->Set(fraction(b.min().x, b.size().x, clip.x - clip.z * 0.5f, clip.z), false);
    // Negating the y values makes the top the start: a content top of 1000 and a view top of 700
    // become -1000 and -700, a travel of 300 downwards.
    if (UIProgressBar* v = verticalScrollBar.get())
        v->Set(fraction(-b.max().y, b.size().y, -(clip.y + clip.w * 0.5f), clip.w), false);
}

void UIScrollView::Press(bool pressed) {
    if (!isActiveAndEnabled()) return;
    if (pressed) {
        // Returning before mPressed is set makes the drags and the release of this gesture do
        // nothing as well.
        if (disableDragIfFits && !shouldMoveHorizontally() && !shouldMoveVertically()) return;
        mPressed = true;
        mDragStarted = false;
        // Widgets may have changed since the last gesture, so the box is measured afresh when next
        // needed.
        InvalidateBounds();
        return;
    }
    if (!mPressed) return;
    mPressed = false;
    if (restrictWithinPanel && panel() && panel()->hasClipping())
        RestrictWithinBounds(dragEffect == DragEffect::None, canMoveHorizontally(), canMoveVertically());
    // A press and release without a drag doesn't run this handler. mPressed is already false here,
    // so isDragging() is false inside it.
    if (mDragStarted && onDragFinished) onDragFinished();
    mDragStarted = false;
}

void UIScrollView::Drag() {
    if (!mPressed || !isActiveAndEnabled()) return;
    const UICamera::MouseOrTouch* touch = UICamera::currentTouch();
    engine::Camera* cam = UICamera::currentCamera();
    if (!touch || !cam) return;
    if (!mDragStarted) {
        // Set before the handler runs, so isDragging() is already true there and the content
        // hasn't moved yet.
        mDragStarted = true;
        if (onDragStarted) onDragStarted();
    }
    // The pointer's move in world space, then in the content's parent space.
    const engine::Vector3 to = cam->ScreenToWorldPoint({touch->pos.x, touch->pos.y, 0});
    // Taking the delta off the current position gives the pointer's previous one; converting both
    // and subtracting gives the move in world units.
    const engine::Vector3 from =
        cam->ScreenToWorldPoint({touch->pos.x - touch->delta.x, touch->pos.y - touch->delta.y, 0});
    engine::Vector3 offset = to - from;
    if (const engine::Transform* parent = transform()->parent())
        offset = parent->worldToLocalMatrix().MultiplyVector(offset);
    offset.z = 0;
    switch (movement) {
        case Movement::Horizontal: offset.y = 0; break;
        case Movement::Vertical: offset.x = 0; break;
        // The weights scale each axis: the default of (1, 0) behaves like Horizontal, and (0.5, 1)
        // halves sideways movement.
        case Movement::Custom:
            offset.x *= customMovement.x;
            offset.y *= customMovement.y;
            break;
        case Movement::Unrestricted: break;
    }
    MoveRelative(offset);
}

UIDragScrollView::UIDragScrollView() {
    RegisterMessage("OnPress", [](Component& self, const std::any& a) {
        if (UIScrollView* sv = static_cast<UIDragScrollView&>(self).target()) sv->Press(EventArgument(a, false));
    });
    RegisterMessage("OnDrag", [](Component& self, const std::any&) {
        if (UIScrollView* sv = static_cast<UIDragScrollView&>(self).target()) sv->Drag();
    });
}

UIScrollView* UIDragScrollView::target() {
    if (!isActiveAndEnabled()) return nullptr;
    // The search upwards runs while no view is set, and its result is kept for later events. A
    // disabled component returns null above, which drops the event.
    if (!scrollView) scrollView = gameObject()->GetComponentInParent<UIScrollView>();
    return scrollView.get();
}

}  // namespace kez

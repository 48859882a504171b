#pragma once

#include <functional>
#include <vector>

#include "platform/math/Bounds.h"
#include "platform/math/Vector2.h"
#include "platform/math/Vector3.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"

namespace kez {

class UIPanel;
class UIProgressBar;

// Scrolls the widgets below it inside the clipping panel on its object:
// moving the content moves the object and slides the panel's clip offset
// the other way, so the clip region stays on screen. Drags come from the
// objects below it through UIDragScrollView; on release the content is
// kept within the panel when asked.
class UIScrollView : public engine::Behaviour {
public:
    ENGINE_COMPONENT(UIScrollView)
    enum class Movement { Horizontal = 0, Vertical = 1, Unrestricted = 2, Custom = 3 };
    enum class DragEffect { None = 0, Momentum = 1, MomentumAndSpring = 2 };

    UIScrollView() = default;
    UIScrollView(const UIScrollView& other) = default;

    // Enabled scroll views.
    static const std::vector<UIScrollView*>& list();

    Movement movement = Movement::Horizontal;
    DragEffect dragEffect = DragEffect::MomentumAndSpring;
    bool restrictWithinPanel = true;
    bool disableDragIfFits = false;
    engine::Vector2 customMovement{1, 0};
    engine::Ref<UIProgressBar> horizontalScrollBar;
    engine::Ref<UIProgressBar> verticalScrollBar;
    std::function<void()> onDragStarted;
    std::function<void()> onDragFinished;

    UIPanel* panel() const;
    // The box of the widgets below it, in its own space (kept until
    // invalidated).
    const engine::Bounds& bounds();
    void InvalidateBounds() { mCalculatedBounds = false; }
    bool canMoveHorizontally() const {
        return movement == Movement::Horizontal || movement == Movement::Unrestricted ||
               (movement == Movement::Custom && customMovement.x != 0);
    }
    bool canMoveVertically() const {
        return movement == Movement::Vertical || movement == Movement::Unrestricted ||
               (movement == Movement::Custom && customMovement.y != 0);
    }
    // Whether the content is larger than the clip region along that axis.
    bool shouldMoveHorizontally();
    bool shouldMoveVertically();
    bool isDragging() const { return mPressed && mDragStarted; }

    // Moves the content by `relative` (in its parent's space) and the clip
    // offset the other way, then updates the scroll bars.
    virtual void MoveRelative(engine::Vector3 relative);
    // The same for a world-space offset.
    void MoveAbsolute(engine::Vector3 absolute);
    // Moves the content back inside the clip region (at once); true when it
    // moved.
    bool RestrictWithinBounds(bool instant, bool horizontal = true, bool vertical = true);
    // Shows the part of the content at fractions x (left to right) and y
    // (top to bottom).
    void SetDragAmount(float x, float y, bool updateScrollbars);
    // Back to the top left of the content, bounds recalculated.
    void ResetPosition();
    // The scroll bars' values from the content's place; the bounds are
    // recalculated first when asked.
    void UpdateScrollbars(bool recalculateBounds);

    // A press and the drags of the current pointer on the content.
    void Press(bool pressed);
    void Drag();

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    engine::Bounds mBounds;
    bool mCalculatedBounds = false;
    bool mPressed = false;
    bool mDragStarted = false;
    bool mIgnoreCallbacks = false;
};

// Passes the presses and drags on its object to a scroll view: the one set,
// else the nearest above it.
class UIDragScrollView : public engine::Behaviour {
public:
    ENGINE_COMPONENT(UIDragScrollView)
    UIDragScrollView();
    UIDragScrollView(const UIDragScrollView& other) = default;

    engine::Ref<UIScrollView> scrollView;

private:
    UIScrollView* target();
};

}  // namespace kez

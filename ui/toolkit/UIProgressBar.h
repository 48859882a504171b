#pragma once

#include <functional>
#include <vector>

#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"
#include "platform/scene/Transform.h"
#include "ui/toolkit/EventDelegate.h"

namespace kez {

class UIWidget;

// A value in 0..1 shown by how much of its foreground widget is drawn (a
// filled sprite's fill amount, else the widget's draw region) and where its
// thumb sits. With steps the shown value snaps to them.
class UIProgressBar : public engine::Behaviour {
public:
    ENGINE_COMPONENT(UIProgressBar)
    enum class FillDirection { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };

    UIProgressBar() = default;
    UIProgressBar(const UIProgressBar& other) = default;

    // The bar whose change handlers are running.
    static UIProgressBar* current();

    engine::Ref<UIWidget> foregroundWidget;
    engine::Ref<UIWidget> backgroundWidget;
    engine::Ref<engine::Transform> thumb;
    FillDirection fillDirection = FillDirection::LeftToRight;
    int numberOfSteps = 0;
    EventDelegate::List onChange;
    // Run when a drag on the bar ends (sliders); added to, never replaced.
    std::vector<std::function<void()>> onDragFinished;

    // The shown value (stepped).
    float value() const;
    void SetValue(float v) { Set(v, true); }
    // The raw value as set.
    float rawValue() const { return mValue; }
    // A value that is not a number is reported and becomes 0; it is clamped
    // to 0..1 and nothing happens when it is the stored value. Otherwise it
    // is stored; once the bar has started, when the shown value changed and
    // with `notify`, an active bar runs its valid change handlers (as
    // `current`); then it redraws.
    void Set(float value, bool notify);
    bool hasStarted() const { return mStarted; }
    bool isHorizontal() const {
        return fillDirection == FillDirection::LeftToRight || fillDirection == FillDirection::RightToLeft;
    }
    bool isInverted() const {
        return fillDirection == FillDirection::RightToLeft || fillDirection == FillDirection::TopToBottom;
    }
    // Shows the value on the foreground and the thumb.
    void ForceUpdate();

protected:
    void Start() override;
    // Runs the drag-finished handlers.
    void FinishDrag();

    float mValue = 1;

private:
    bool mStarted = false;
};

}  // namespace kez

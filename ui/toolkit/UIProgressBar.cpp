/*
 * Keeps a raw value in 0..1 and shows its stepped form on the foreground and thumb. Set stores the
 * value, runs the change handlers and then calls ForceUpdate, which reads the value afresh. Both
 * handler lists run with gCurrent pointing at the bar, and the previous pointer is put back
 * afterwards.
 */
#include "ui/toolkit/UIProgressBar.h"

#include <algorithm>
#include <cmath>

#include "core/ext/HierarchyText.h"
#include "platform/log/Debug.h"
#include "platform/loop/ResetList.h"
#include "platform/scene/GameObject.h"
#include "ui/toolkit/UIBasicSprite.h"
#include "ui/toolkit/UIWidget.h"

namespace kez {
namespace {

UIProgressBar* gCurrent = nullptr;
const bool kResetRegistered = engine::ResetList::Add("UIProgressBar", [] { gCurrent = nullptr; });

}  // namespace

UIProgressBar* UIProgressBar::current() { return gCurrent; }

float UIProgressBar::value() const {
    // With 5 steps the shown values are quarters: 0.4 * 4 = 1.6 rounds to 2 and gives 0.5.
    if (numberOfSteps > 1) return std::round(mValue * float(numberOfSteps - 1)) / float(numberOfSteps - 1);
    return mValue;
}

void UIProgressBar::Set(float v, bool notify) {
    if (std::isnan(v)) {
        engine::Debug::LogError("[UIProgressBar] Set(), val is NaN, GameObject: " +
                                HierarchyText::GetHierarchyPath(transform()));
        v = 0;
    }
    v = std::clamp(v, 0.0f, 1.0f);
    // The stored value is compared after clamping, so setting 1.5 on a full bar does nothing, not
    // even a redraw.
    if (mValue == v) return;
    // Handlers follow the shown value: with 5 steps, going from 0.5 to 0.55 is stored but still
    // shows 0.5, so none run.
    const float before = value();
    mValue = v;
    if (mStarted && before != value() && notify && gameObject()->activeInHierarchy() &&
        EventDelegate::IsValid(onChange)) {
        // A handler may set another bar, so the outer one is remembered and restored.
        UIProgressBar* outer = gCurrent;
        gCurrent = this;
        const bool alive = EventDelegate::Execute(onChange, this);
        gCurrent = outer;
        // On false the method leaves without touching a member again.
        if (!alive) return;
    }
    ForceUpdate();
}

void UIProgressBar::Start() {
    mStarted = true;
    ForceUpdate();
}

void UIProgressBar::FinishDrag() {
    // Iterates over a copy, so a handler may add to the list while it runs.
    const auto handlers = onDragFinished;
    UIProgressBar* outer = gCurrent;
    gCurrent = this;
    for (const auto& h : handlers)
        if (h) h();
    gCurrent = outer;
}

void UIProgressBar::ForceUpdate() {
    const float v = value();
    if (UIWidget* fg = foregroundWidget.get()) {
        auto* sprite = dynamic_cast<UIBasicSprite*>(fg);
        if (sprite && sprite->type() == UIBasicSprite::Type::Filled) {
            sprite->SetFillDirection(isHorizontal() ? UIBasicSprite::FillDirection::Horizontal
                                                    : UIBasicSprite::FillDirection::Vertical);
            sprite->SetInvert(isInverted());
            sprite->SetFillAmount(v);
        } else {
            switch (fillDirection) {
                case FillDirection::LeftToRight: fg->SetDrawRegion({0, 0, v, 1}); break;
                // The region is left, bottom, right, top: at 0.25 it is {0.75, 0, 1, 1}, the right
                // quarter.
                case FillDirection::RightToLeft: fg->SetDrawRegion({1 - v, 0, 1, 1}); break;
                case FillDirection::BottomToTop: fg->SetDrawRegion({0, 0, 1, v}); break;
                case FillDirection::TopToBottom: fg->SetDrawRegion({0, 1 - v, 1, 1}); break;
            }
        }
    }
    if (engine::Transform* t = thumb.get()) {
        const UIWidget* w = foregroundWidget ? foregroundWidget.get() : backgroundWidget.get();
        if (!w) return;
        // Along the middle of the widget, from the start side to the end side.
        const std::array<engine::Vector3, 4> c = w->worldCorners();
        const engine::Vector3 left = (c[0] + c[1]) * 0.5f, right = (c[2] + c[3]) * 0.5f;
        const engine::Vector3 bottom = (c[0] + c[3]) * 0.5f, top = (c[1] + c[2]) * 0.5f;
        // Lerp starts at the left or bottom, so an inverted bar at 0.25 puts its thumb at 0.75.
        const float f = isInverted() ? 1 - v : v;
        t->SetPosition(isHorizontal() ? engine::Vector3::Lerp(left, right, f) : engine::Vector3::Lerp(bottom, top, f));
    }
}

}  // namespace kez

/*
 * Maps pointer messages to a state and tints the target widget to match. Handlers go through
 * SetState, which records the state and lets UpdateColor start a TweenColor towards its colour.
 * OnInit must capture the widget's colour before the first tint, so the entry points check
 * mInitDone first; otherwise a tinted colour would become the default.
 */
#include "ui/toolkit/UIButtonColor.h"

#include "platform/physics/Collider.h"
#include "platform/physics/Collider2D.h"
#include "platform/scene/GameObject.h"
#include "ui/toolkit/TweenColor.h"
#include "ui/toolkit/UICamera.h"
#include "ui/toolkit/UIWidget.h"

namespace kez {

UIButtonColor::UIButtonColor() {
    // The lambda unpacks the boolean argument and calls the virtual handler, so a subclass
    // override receives the message.
    RegisterMessage("OnHover", [](Component& self, const std::any& a) {
        static_cast<UIButtonColor&>(self).OnHover(EventArgument(a, false));
    });
    RegisterMessage("OnPress", [](Component& self, const std::any& a) {
        static_cast<UIButtonColor&>(self).OnPress(EventArgument(a, false));
    });
    RegisterMessage<UIButtonColor>("OnDragOver", &UIButtonColor::OnDragOver);
    RegisterMessage<UIButtonColor>("OnDragOut", &UIButtonColor::OnDragOut);
}

void UIButtonColor::OnInit() {
    mInitDone = true;
    if (!tweenTarget) tweenTarget = gameObject();
    if (const UIWidget* w = tweenTarget->GetComponent<UIWidget>()) mDefaultColor = w->color();
}

engine::Color UIButtonColor::defaultColor() {
    if (!mInitDone) OnInit();
    return mDefaultColor;
}

void UIButtonColor::SetDefaultColor(engine::Color c) {
    // Initialising first keeps a later OnInit from overwriting the colour given here.
    if (!mInitDone) OnInit();
    mDefaultColor = c;
    if (mState == State::Normal) UpdateColor(true);
}

bool UIButtonColor::isEnabled() const {
    if (!isActiveAndEnabled()) return false;
    // A 3D collider decides alone when there is one; the 2D collider is looked at only in its
    // absence.
    if (const auto* c = GetComponent<engine::Collider>()) return c->enabled();
    if (const auto* c = GetComponent<engine::Collider2D>()) return c->enabled();
    return true;
}

void UIButtonColor::SetState(State state, bool instant) {
    if (!mInitDone) OnInit();
    // An instant call goes on even when the state is unchanged, which finishes a tween still on
    // its way to that colour.
    if (mState == state && !instant) return;
    mState = state;
    UpdateColor(instant);
}

void UIButtonColor::UpdateColor(bool instant) {
    if (!mInitDone) OnInit();
    // The state is already recorded by now, so only the tint is skipped when there is no widget.
    if (!tweenTarget || !tweenTarget->GetComponent<UIWidget>()) return;
    engine::Color c = mDefaultColor;
    switch (mState) {
        case State::Hover: c = hover; break;
        case State::Pressed: c = pressed; break;
        case State::Disabled: c = disabledColor; break;
        case State::Normal: break;
    }
    TweenColor* tc = TweenColor::Begin(tweenTarget.get(), duration, c);
    // The final colour is written directly and the tween switched off, so it cannot write an
    // intermediate colour afterwards.
    if (instant && tc) {
        tc->SetValue(c);
        tc->SetEnabled(false);
    }
}

void UIButtonColor::OnEnable() {
    if (mInitDone) SetState(isEnabled() ? State::Normal : State::Disabled, true);
}

void UIButtonColor::OnDisable() {
    if (!mInitDone || !tweenTarget) return;
    // Set directly and not through SetState, which would start a new tween while the component is
    // being disabled.
    mState = State::Normal;
    if (auto* tc = tweenTarget->GetComponent<TweenColor>()) {
        tc->SetValue(mDefaultColor);
        tc->SetEnabled(false);
    }
}

void UIButtonColor::OnHover(bool isOver) {
    if (!isEnabled()) return;
    if (!mInitDone) OnInit();
    if (tweenTarget) SetState(isOver ? State::Hover : State::Normal, false);
}

void UIButtonColor::OnPress(bool isPressed) {
    if (!isEnabled()) return;
    if (!mInitDone) OnInit();
    if (!tweenTarget) return;
    // On release the pointer may have left the object, so the state falls back to Hover only if
    // this object is still the hovered one.
    if (isPressed) SetState(State::Pressed, false);
    else SetState(UICamera::hoveredObject() == gameObject() ? State::Hover : State::Normal, false);
}

void UIButtonColor::OnDragOver() {
    if (isEnabled() && UICamera::IsPressed(gameObject())) SetState(State::Pressed, false);
}

void UIButtonColor::OnDragOut() {
    if (isEnabled()) SetState(State::Normal, false);
}

}  // namespace kez

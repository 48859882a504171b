/*
 * Keeps an on/off value in step with clicks, group partners, the active widget's alpha and the
 * change handlers. Enabled toggles stand in one shared list, which Set walks to turn partners off
 * before it turns its own toggle on. Before Start, Set only records the starting state; Start then
 * applies it without running handlers.
 */
#include "ui/toolkit/UIToggle.h"

#include <algorithm>

#include "platform/loop/ResetList.h"
#include "platform/scene/GameObject.h"
#include "ui/toolkit/TweenAlpha.h"
#include "ui/toolkit/UIWidget.h"

namespace kez {
namespace {

struct State {
    std::vector<UIToggle*> list;
    UIToggle* current = nullptr;
};

State& S() {
    static State s;
    return s;
}

const bool kResetRegistered = engine::ResetList::Add("UIToggle", [] { S() = State(); });

}  // namespace

UIToggle::UIToggle() { RegisterMessage<UIToggle>("OnClick", &UIToggle::OnClick); }

const std::vector<UIToggle*>& UIToggle::list() { return S().list; }
UIToggle* UIToggle::current() { return S().current; }

UIToggle* UIToggle::GetActiveToggle(int group) {
    for (UIToggle* t : S().list)
        if (t->group == group && t->value()) return t;
    return nullptr;
}

void UIToggle::OnEnable() { S().list.push_back(this); }

void UIToggle::OnDisable() { std::erase(S().list, this); }

void UIToggle::Start() {
    mStarted = true;
    mIsActive = !startsActive;  // so that Set sees a change
    Set(startsActive, false);
    // Set may just have begun a fade, so this stops it and puts the alpha at its end value at
    // once.
    Show(mIsActive, true);
}

void UIToggle::OnClick() {
    if (!isActiveAndEnabled()) return;
    if (group != 0 && value() && !optionCanBeNone) return;
    Set(!value(), true);
}

void UIToggle::Show(bool state, bool instant) {
    UIWidget* w = activeSprite.get();
    if (!w) return;
    if (instant || instantTween || !isActiveAndEnabled()) {
        if (auto* ta = w->GetComponent<TweenAlpha>()) ta->SetEnabled(false);
        w->SetAlpha(state ? 1.0f : 0.0f);
    } else {
        TweenAlpha::Begin(w->gameObject(), 0.15f, state ? 1.0f : 0.0f);
    }
}

void UIToggle::Set(bool state, bool notify) {
    if (!mStarted) {
        startsActive = state;
        if (UIWidget* w = activeSprite.get()) w->SetAlpha(state ? 1.0f : 0.0f);
        return;
    }
    if (mIsActive == state) return;
    if (group != 0 && state) {
        // Handles: a partner's handler may destroy any toggle, this one too.
        const std::vector<engine::Ref<UIToggle>> partners(S().list.begin(), S().list.end());
        const engine::Ref<UIToggle> self(this);
        // Partners receive false, so their own Set skips this loop and does not come back here. A
        // partner not yet started only has its starting state cleared.
        for (const engine::Ref<UIToggle>& t : partners)
            if (t && t.get() != this && t->group == group) t->Set(false, notify);
        if (!self) return;
    }
    mIsActive = state;
    Show(state, false);
    if (notify && EventDelegate::IsValid(onChange)) {
        // A handler may change another toggle, which sets the current one in turn. Putting the
        // outer value back keeps it right for the handlers still to run.
        UIToggle* outer = S().current;
        S().current = this;
        EventDelegate::Execute(onChange, this);
        S().current = outer;
    }
}

}  // namespace kez

/*
 * Looks up the two nodes and the toggle once, then lets the toggle's change event drive Apply.
 */
#include "ui/behaviours/UIToggleExtend.h"

#include "platform/scene/Transform.h"
#include "ui/toolkit/EventDelegate.h"

namespace kez {
namespace {

engine::GameObject* ChildNamed(const engine::GameObject* go, const char* name) {
    engine::Transform* t = go->transform()->Find(name);
    return t ? t->gameObject() : nullptr;
}

}  // namespace

void UIToggleExtend::Start() {
    if (mInited) return;
    mInited = true;
    mActive = ChildNamed(gameObject(), "active");
    mInactive = ChildNamed(gameObject(), "inactive");
    mToggle = gameObject()->GetComponent<UIToggle>();
    if (mToggle) {
        engine::Ref<UIToggleExtend> self(this);
        EventDelegate::Add(mToggle->onChange, [self] {
            if (self) self->Apply();
        });
        mToggle->activeSprite = nullptr;
    }
    // Shows the current state at once instead of waiting for the first change.
    Apply();
}

void UIToggleExtend::Apply() {
    // A missing toggle counts as off, so "inactive" is shown and "active" hidden.
    const bool on = mToggle && mToggle->value();
    if (mActive) mActive->SetActive(on);
    if (mInactive) mInactive->SetActive(!on);
}

}  // namespace kez

/*
 * Turns interface messages and the component's own enable and disable into sound. The constructor
 * registers three handlers, and each compares its message with the trigger before calling Play,
 * which asks canPlay first.
 */
#include "ui/toolkit/UIPlaySound.h"

#include "platform/scene/GameObject.h"
#include "ui/toolkit/UIButton.h"
#include "ui/toolkit/UICamera.h"
#include "ui/toolkit/UiTools.h"

namespace kez {

UIPlaySound::UIPlaySound() {
    // The handler works on the component passed as self and captures only the predicate, so it
    // reads that component's current trigger.
    const auto on = [this](const char* message, auto when) {
        RegisterMessage(message, [when](Component& self, const std::any& a) {
            auto& s = static_cast<UIPlaySound&>(self);
            if (when(s.trigger, a)) s.Play();
        });
    };
    on("OnClick", [](Trigger t, const std::any&) { return t == Trigger::OnClick; });
    // One message serves two triggers: true means the pointer came over, false that it left.
    on("OnHover", [](Trigger t, const std::any& a) {
        const bool over = EventArgument(a, false);
        return (over && t == Trigger::OnMouseOver) || (!over && t == Trigger::OnMouseOut);
    });
    on("OnPress", [](Trigger t, const std::any& a) {
        const bool down = EventArgument(a, false);
        return (down && t == Trigger::OnPress) || (!down && t == Trigger::OnRelease);
    });
}

bool UIPlaySound::canPlay() const {
    if (!isActiveAndEnabled()) return false;
    const UIButton* button = GetComponent<UIButton>();
    // Without a UIButton beside it nothing more is required.
    return !button || button->isEnabled();
}

void UIPlaySound::Play() {
    if (canPlay()) UiTools::PlaySound(audioClip, volume, pitch);
}

void UIPlaySound::OnEnable() {
    if (trigger == Trigger::OnEnable) Play();
}

void UIPlaySound::OnDisable() {
    // Disabled by now: the clip plays regardless.
    if (trigger == Trigger::OnDisable) UiTools::PlaySound(audioClip, volume, pitch);
}

}  // namespace kez

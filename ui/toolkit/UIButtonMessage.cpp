/*
 * Forwards one chosen pointer event to a named method on a target object. The constructor
 * registers a handler for each message with a test that compares it to the trigger, and Send
 * delivers the call when the test passes.
 */
#include "ui/toolkit/UIButtonMessage.h"

#include "platform/scene/GameObject.h"
#include "ui/toolkit/UICamera.h"

namespace kez {

UIButtonMessage::UIButtonMessage() {
    const auto on = [this](const char* message, auto when) {
        // Captures only the test and takes the component from self, so the trigger is read when
        // the message arrives and can change after construction.
        RegisterMessage(message, [when](Component& self, const std::any& a) {
            auto& m = static_cast<UIButtonMessage&>(self);
            if (m.isActiveAndEnabled() && when(m.trigger, a)) m.Send();
        });
    };
    on("OnClick", [](Trigger t, const std::any&) { return t == Trigger::OnClick; });
    on("OnDoubleClick", [](Trigger t, const std::any&) { return t == Trigger::OnDoubleClick; });
    on("OnHover", [](Trigger t, const std::any& a) {
        const bool over = EventArgument(a, false);
        return (over && t == Trigger::OnMouseOver) || (!over && t == Trigger::OnMouseOut);
    });
    on("OnPress", [](Trigger t, const std::any& a) {
        const bool down = EventArgument(a, false);
        return (down && t == Trigger::OnPress) || (!down && t == Trigger::OnRelease);
    });
}

void UIButtonMessage::Send() {
    if (functionName.empty()) return;
    // Without a target the message goes to this object. The argument is this object in either
    // case, which tells the receiver who sent it.
    engine::GameObject* to = target ? target.get() : gameObject();
    const auto options = engine::SendMessageOptions::DontRequireReceiver;
    if (includeChildren) to->BroadcastMessage(functionName, gameObject(), options);
    else to->SendMessage(functionName, gameObject(), options);
}

}  // namespace kez

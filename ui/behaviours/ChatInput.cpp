#include "ui/behaviours/ChatInput.h"

#include <any>

#include "ui/toolkit/UICamera.h"

namespace kez {

ChatInput::ChatInput() { RegisterSelect(); }

ChatInput::ChatInput(const ChatInput& other) : UIInput(other) { RegisterSelect(); }

// Replaces the input's own handler: a select goes through the selection
// guard, a deselect is ignored.
void ChatInput::RegisterSelect() {
    RegisterMessage("OnSelect", [](engine::Component& self, const std::any& a) {
        const bool* selected = std::any_cast<bool>(&a);
        if (selected && *selected) static_cast<ChatInput&>(self).OnSelect(true);
    });
}

// The event camera forgets it first, so that its deselect (ignored) comes
// before the input lets go.
void ChatInput::Deselect() {
    if (UICamera::selectedObject() == gameObject()) UICamera::SetSelectedObject(nullptr);
    OnDeselectEvent();
}

}  // namespace kez

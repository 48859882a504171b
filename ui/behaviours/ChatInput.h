#pragma once

#include "ui/toolkit/UIInput.h"

namespace kez {

// A text input that keeps its selection when the user touches elsewhere, so
// the keyboard stays up; only the scripts' Deselect drops it.
class ChatInput : public UIInput {
public:
    ENGINE_COMPONENT(ChatInput)
    ChatInput();
    ChatInput(const ChatInput& other);

    void Deselect();

private:
    void RegisterSelect();
};

}  // namespace kez

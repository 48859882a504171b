#pragma once

#include <string>

#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"

namespace kez {

// Sends a message by name (with this object as its argument) to a target
// object, this one by default, when the chosen pointer event happens.
class UIButtonMessage : public engine::Behaviour {
public:
    ENGINE_COMPONENT(UIButtonMessage)
    enum class Trigger { OnClick = 0, OnMouseOver = 1, OnMouseOut = 2, OnPress = 3, OnRelease = 4, OnDoubleClick = 5 };

    UIButtonMessage();
    UIButtonMessage(const UIButtonMessage& other) = default;

    engine::Ref<engine::GameObject> target;
    std::string functionName;
    Trigger trigger = Trigger::OnClick;
    // The target's active descendants receive it too.
    bool includeChildren = false;

private:
    void Send();
};

}  // namespace kez

#pragma once

#include <functional>

#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"

namespace kez {

// Tells the scripts about each click on its object or below it, with the
// clicked object and the kind of thing this object is.
class ClickTypeDistinguish : public engine::Behaviour {
public:
    ENGINE_COMPONENT(ClickTypeDistinguish)
    enum class PlayerClickType { Surface = 1, World = 2 };
    using ClickTypeDelegate = std::function<void(engine::GameObject* clicked, PlayerClickType type)>;

    ClickTypeDistinguish();
    ClickTypeDistinguish(const ClickTypeDistinguish& other);

    PlayerClickType _type = PlayerClickType::Surface;
    ClickTypeDelegate clickDelegate;

private:
    void OnClickTypeDistinguish(const std::any& clicked);
};

}  // namespace kez

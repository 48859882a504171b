/*
 * Passes the message "OnClickTypeDistinguish" on to `clickDelegate` together with `_type`; both
 * constructors register the handler, since neither runs the other's body.
 */
#include "ui/behaviours/ClickTypeDistinguish.h"

#include <any>

namespace kez {

ClickTypeDistinguish::ClickTypeDistinguish() {
    RegisterMessage<ClickTypeDistinguish>("OnClickTypeDistinguish", &ClickTypeDistinguish::OnClickTypeDistinguish);
}

ClickTypeDistinguish::ClickTypeDistinguish(const ClickTypeDistinguish& other)
    : engine::Behaviour(other), _type(other._type), clickDelegate(other.clickDelegate) {
    RegisterMessage<ClickTypeDistinguish>("OnClickTypeDistinguish", &ClickTypeDistinguish::OnClickTypeDistinguish);
}

void ClickTypeDistinguish::OnClickTypeDistinguish(const std::any& clicked) {
    if (!clickDelegate) return;
    engine::GameObject* const* go = std::any_cast<engine::GameObject*>(&clicked);
    // A payload that is not a GameObject* reaches the delegate as null, so delegates must accept
    // null.
    clickDelegate(go ? *go : nullptr, _type);
}

}  // namespace kez

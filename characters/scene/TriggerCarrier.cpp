/*
 * Passes trigger messages on to three replaceable callbacks. The constructor registers one handler
 * per message, and each handler reads its callback when the message arrives, so callbacks can be
 * set or changed at any time. All three go through Forward, which unpacks the collider and stops
 * exceptions.
 */
#include "characters/scene/TriggerCarrier.h"

#include <exception>
#include <string>

#include "core/KEZLog.h"
#include "platform/physics/Collider.h"

namespace kez {

TriggerCarrier::TriggerCarrier() {
    RegisterMessage("OnTriggerEnter", [](Component& self, const std::any& a) {
        auto& c = static_cast<TriggerCarrier&>(self);
        c.Forward(c.onEnter, "onEnter", a);
    });
    RegisterMessage("OnTriggerStay", [](Component& self, const std::any& a) {
        auto& c = static_cast<TriggerCarrier&>(self);
        c.Forward(c.onStay, "onStay", a);
    });
    RegisterMessage("OnTriggerExit", [](Component& self, const std::any& a) {
        auto& c = static_cast<TriggerCarrier&>(self);
        c.Forward(c.onExit, "onExit", a);
    });
}

void TriggerCarrier::Forward(const VoidDelegate& callback, const char* event, const std::any& argument) {
    if (!callback) return;
    // The pointer form of any_cast gives null instead of throwing when the argument holds another
    // type; the callback then receives a null collider.
    engine::Collider* const* other = std::any_cast<engine::Collider*>(&argument);
    // A copy: the callback may replace itself or destroy this carrier.
    const VoidDelegate call = callback;
    try {
        call(other ? *other : nullptr);
    } catch (const std::exception& e) {
        KEZLog::Error("TriggerCarrier", "{0} failed: {1}", std::string(event), std::string(e.what()));
    } catch (...) {
        KEZLog::Error("TriggerCarrier", "{0} failed", std::string(event));
    }
}

}  // namespace kez

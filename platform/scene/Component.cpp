/*
 * Gives a component its owner's name, tag and transform, and stores its message handlers by name.
 * Sending goes through the owning object, while ReceiveMessage runs this component's own handler.
 * Without an owner, lookups fall back to null, an empty tag or the component's own name.
 */
#include "platform/scene/Component.h"

#include <algorithm>

#include "platform/scene/GameObject.h"
#include "platform/scene/Lifecycle.h"

namespace engine {
namespace {
// Gives tag() something lasting to return by reference when there is no owner.
const std::string kEmpty;
}

// The copy starts with no owner and not marked as being destroyed. Sharing handlers works because
// each is passed the receiving component.
Component::Component(const Component& other) : Object(other), handlers_(other.handlers_) {}

Component::~Component() = default;

Transform* Component::transform() const { return gameObject_ ? gameObject_->transform() : nullptr; }

const std::string& Component::name() const { return gameObject_ ? gameObject_->name() : Object::name(); }

void Component::SetName(std::string name) {
    if (gameObject_) gameObject_->SetName(std::move(name));
    else Object::SetName(std::move(name));
}

const std::string& Component::tag() const { return gameObject_ ? gameObject_->tag() : kEmpty; }

bool Component::CompareTag(std::string_view tag) const { return gameObject_ && gameObject_->CompareTag(tag); }

void Component::RegisterMessage(std::string name, MessageHandler handler) {
    // Registering a name again replaces its handler in place, so names stay unique and the first
    // match is the only one.
    for (auto& entry : handlers_) {
        if (entry.first == name) {
            entry.second = std::move(handler);
            return;
        }
    }
    handlers_.emplace_back(std::move(name), std::move(handler));
}

void Component::UnregisterMessage(std::string_view name) {
    handlers_.erase(std::remove_if(handlers_.begin(), handlers_.end(), [&](const auto& e) { return e.first == name; }),
                    handlers_.end());
}

bool Component::HasMessageHandler(std::string_view name) const {
    for (const auto& e : handlers_)
        if (e.first == name) return true;
    return false;
}

bool Component::ReceiveMessage(std::string_view name, const std::any& argument) {
    for (const auto& e : handlers_) {
        if (e.first == name) {
            // Copy: the handler may unregister itself.
            MessageHandler h = e.second;
            // Returns straight after the call, since a handler that registers or unregisters may
            // invalidate the loop's iterators.
            h(*this, argument);
            return true;
        }
    }
    return false;
}

void Component::SendMessage(std::string_view name, const std::any& argument, SendMessageOptions options) {
    // With no owner the message is dropped silently, even when a receiver is required.
    if (gameObject_) gameObject_->SendMessage(name, argument, options);
}

void Component::BroadcastMessage(std::string_view name, const std::any& argument, SendMessageOptions options) {
    if (gameObject_) gameObject_->BroadcastMessage(name, argument, options);
}

void Component::SendMessageUpwards(std::string_view name, const std::any& argument, SendMessageOptions options) {
    if (gameObject_) gameObject_->SendMessageUpwards(name, argument, options);
}

void Component::DestroyNow() { Lifecycle::DestroyComponentNow(this); }

}  // namespace engine

#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/scene/Object.h"

namespace engine {

class GameObject;
class Transform;

enum class SendMessageOptions { RequireReceiver = 0, DontRequireReceiver = 1 };

// Declares the type name and the clone hook of a component class; put it in
// the public part of the class. The clone is a copy made with the copy
// constructor (handles are copied as they are).
#define ENGINE_COMPONENT(Type)                                          \
    static constexpr std::string_view kTypeName = #Type;                \
    std::string_view GetTypeName() const override { return kTypeName; } \
    std::unique_ptr<::engine::Component> Clone() const override { return std::make_unique<Type>(*this); }

// The same without the clone hook, for components that cannot be copied.
#define ENGINE_COMPONENT_NOCOPY(Type)                    \
    static constexpr std::string_view kTypeName = #Type; \
    std::string_view GetTypeName() const override { return kTypeName; }

// Something attached to a scene object; the object owns it.
class Component : public Object {
public:
    // Handlers get the receiving component, so that a copied component's
    // handlers act on the copy.
    using MessageHandler = std::function<void(Component& self, const std::any& argument)>;

    Component() = default;
    Component(const Component& other);
    ~Component() override;

    GameObject* gameObject() const { return gameObject_; }
    Transform* transform() const;
    const std::string& name() const override;
    void SetName(std::string name) override;
    const std::string& tag() const;
    bool CompareTag(std::string_view tag) const;
    std::string_view GetTypeName() const override { return "Component"; }

    template <class T>
    T* GetComponent() const;

    // A copy of this component for template instantiation; null when the type
    // cannot be copied (instantiation then makes a fresh one by type name).
    virtual std::unique_ptr<Component> Clone() const { return nullptr; }

    // Messages by name. Handlers are kept in registration order; a component
    // handles a message when it has a handler of that name.
    void RegisterMessage(std::string name, MessageHandler handler);
    template <class T>
    void RegisterMessage(std::string name, void (T::*method)(const std::any&)) {
        RegisterMessage(std::move(name),
                        [method](Component& self, const std::any& arg) { (static_cast<T&>(self).*method)(arg); });
    }
    template <class T>
    void RegisterMessage(std::string name, void (T::*method)()) {
        RegisterMessage(std::move(name),
                        [method](Component& self, const std::any&) { (static_cast<T&>(self).*method)(); });
    }
    void UnregisterMessage(std::string_view name);
    virtual bool HasMessageHandler(std::string_view name) const;
    // Runs the handler of that name; false when there is none. Components
    // whose handlers live elsewhere (script components) override both.
    virtual bool ReceiveMessage(std::string_view name, const std::any& argument);

    void SendMessage(std::string_view name, const std::any& argument = {},
                     SendMessageOptions options = SendMessageOptions::RequireReceiver);
    void BroadcastMessage(std::string_view name, const std::any& argument = {},
                          SendMessageOptions options = SendMessageOptions::RequireReceiver);
    void SendMessageUpwards(std::string_view name, const std::any& argument = {},
                            SendMessageOptions options = SendMessageOptions::RequireReceiver);

protected:
    void DestroyNow() override;

private:
    friend class GameObject;
    friend class Lifecycle;
    GameObject* gameObject_ = nullptr;  // the owner
    bool destroying_ = false;
    std::vector<std::pair<std::string, MessageHandler>> handlers_;
};

}  // namespace engine

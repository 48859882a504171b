/*
 * Connects the named event messages of an object to the multicast callback slots of its listener.
 * Code that wants events takes the listener from `Get` and fills its slots; a message then runs
 * the matching slot with the object and, where there is one, the message's value. The stored
 * handlers work on the component handed to them, not on the one that registered them.
 */
#include "ui/toolkit/UIEventListener.h"

#include "platform/scene/GameObject.h"
#include "ui/toolkit/UICamera.h"

namespace kez {
UIEventListener::UIEventListener() { RegisterHandlers(); }

// The handlers act on the copy; the callbacks are copied as they are.
UIEventListener::UIEventListener(const UIEventListener& other)
    : Behaviour(other),
      parameter(other.parameter),
      onSubmit(other.onSubmit),
      onClick(other.onClick),
      onDoubleClick(other.onDoubleClick),
      onHover(other.onHover),
      onPress(other.onPress),
      onSelect(other.onSelect),
      onDrag(other.onDrag),
      onDragStart(other.onDragStart),
      onDragEnd(other.onDragEnd),
      onDrop(other.onDrop),
      onKey(other.onKey) {}

UIEventListener* UIEventListener::Get(engine::GameObject* go) {
    // A null object gives a null listener, so a caller that may pass null must check the result
    // before touching a slot.
    if (!go) return nullptr;
    // Repeated calls share one listener, so `Set` on a slot drops the handlers other callers added
    // there, while `Add` keeps them.
    if (auto* l = go->GetComponent<UIEventListener>()) return l;
    return go->AddComponent<UIEventListener>();
}

void UIEventListener::RegisterHandlers() {
    // `this` is used only while registering; the stored lambda captures just `body` and gets its
    // target through `self`.
    const auto on = [this](const char* name, auto body) {
        RegisterMessage(name, [body](Component& self, const std::any& arg) {
            auto& l = static_cast<UIEventListener&>(self);
            // A disabled or inactive listener drops the message; it is not kept for later.
            if (l.isActiveAndEnabled()) body(l, arg);
        });
    };
    on("OnSubmit", [](UIEventListener& l, const std::any&) { l.onSubmit(l.gameObject()); });
    on("OnClick", [](UIEventListener& l, const std::any&) { l.onClick(l.gameObject()); });
    on("OnDoubleClick", [](UIEventListener& l, const std::any&) { l.onDoubleClick(l.gameObject()); });
    on("OnHover", [](UIEventListener& l, const std::any& a) { l.onHover(l.gameObject(), EventArgument(a, false)); });
    on("OnPress", [](UIEventListener& l, const std::any& a) { l.onPress(l.gameObject(), EventArgument(a, false)); });
    on("OnSelect", [](UIEventListener& l, const std::any& a) { l.onSelect(l.gameObject(), EventArgument(a, false)); });
    on("OnDrag", [](UIEventListener& l, const std::any& a) {
        l.onDrag(l.gameObject(), EventArgument(a, engine::Vector2::zero()));
    });
    on("OnDragStart", [](UIEventListener& l, const std::any&) { l.onDragStart(l.gameObject()); });
    on("OnDragEnd", [](UIEventListener& l, const std::any&) { l.onDragEnd(l.gameObject()); });
    on("OnDrop", [](UIEventListener& l, const std::any& a) {
        // The type is spelled out because `nullptr` alone would not give a GameObject pointer.
        l.onDrop(l.gameObject(), EventArgument<engine::GameObject*>(a, nullptr));
    });
    on("OnKey",
       [](UIEventListener& l, const std::any& a) { l.onKey(l.gameObject(), EventArgument(a, engine::KeyCode::None)); });
}

}  // namespace kez

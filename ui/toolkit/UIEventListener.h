#pragma once

#include <any>
#include <functional>
#include <utility>
#include <vector>

#include "platform/app/Input.h"
#include "platform/math/Vector2.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// Forwards the event camera's messages on its object to callbacks, each with
// the object (and the message's value). Every callback slot is multicast:
// `Add` keeps what is there, `Set` replaces it, and the handlers run in the
// order they were added.
class UIEventListener : public engine::Behaviour {
public:
    ENGINE_COMPONENT(UIEventListener)

    template <class... Args>
    class Delegate {
    public:
        using Fn = std::function<void(engine::GameObject*, Args...)>;
        // A handle to remove the handler with.
        int Add(Fn fn) {
            handlers_.emplace_back(++lastId_, std::move(fn));
            return lastId_;
        }
        void Set(Fn fn) {
            handlers_.clear();
            if (fn) Add(std::move(fn));
        }
        void Remove(int id) {
            std::erase_if(handlers_, [id](const auto& h) { return h.first == id; });
        }
        void Clear() { handlers_.clear(); }
        explicit operator bool() const { return !handlers_.empty(); }
        void operator()(engine::GameObject* go, Args... args) const {
            // A copy: a handler may change the slot.
            const auto handlers = handlers_;
            for (const auto& [id, fn] : handlers)
                if (fn) fn(go, args...);
        }

    private:
        std::vector<std::pair<int, Fn>> handlers_;
        int lastId_ = 0;
    };

    // What the callbacks may want besides the object (a row's text, say).
    std::any parameter;

    Delegate<> onSubmit;
    Delegate<> onClick;
    Delegate<> onDoubleClick;
    Delegate<bool> onHover;
    Delegate<bool> onPress;
    Delegate<bool> onSelect;
    Delegate<engine::Vector2> onDrag;
    Delegate<> onDragStart;
    Delegate<> onDragEnd;
    Delegate<engine::GameObject*> onDrop;
    Delegate<engine::KeyCode> onKey;

    // The listener on the object, added when it has none.
    static UIEventListener* Get(engine::GameObject* go);

    UIEventListener();
    UIEventListener(const UIEventListener& other);

private:
    void RegisterHandlers();
};

}  // namespace kez

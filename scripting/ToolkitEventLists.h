#pragma once

#include <memory>

#include "platform/lua/Lua.h"
#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"
#include "ui/toolkit/EventDelegate.h"

namespace kez {

// A script's handle on a component's event list; empty once the component
// is gone.
struct EventList {
    engine::Ref<engine::Component> owner;
    EventDelegate::List* list = nullptr;
    EventDelegate::List* get() const { return owner ? list : nullptr; }
};

// A property getter that hands out the handle of a component's list.
template <class C>
auto ListOf(EventDelegate::List C::*member) {
    return [member](C& c) { return std::make_shared<EventList>(EventList{&c, &(c.*member)}); };
}

// A script function as a handler, identified by the function itself.
EventDelegate ScriptHandler(const engine::LuaFunction& fn);

}  // namespace kez

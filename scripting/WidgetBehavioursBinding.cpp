/*
 * Gives the scripts three widget classes and one enumeration table, mostly by tying script names
 * straight to the C++ members.
 */
#include "scripting/WidgetBehavioursBinding.h"

#include "platform/lua/Lua.h"
#include "scripting/EnumTable.h"
#include "ui/behaviours/BehaviourFields.h"
#include "ui/behaviours/ChatInput.h"
#include "ui/behaviours/ClickTypeDistinguish.h"
#include "ui/behaviours/TweenProgressBar.h"

namespace kez {

void RegisterWidgetBehaviours(engine::LuaState& state) {
    RegisterWidgetBehaviourFields();
    using T = TweenProgressBar;
    // Begin is bound on the class, not on an instance. The cachedProgress property has a getter
    // and no setter, while value is written through SetValue.
    engine::LuaClass<T>(state, "TweenProgressBar")
        .Inherits<engine::Behaviour>()
        .Static("Begin", &T::Begin)
        .Method("SetStartToCurrentValue", &T::SetStartToCurrentValue)
        .Method("SetEndToCurrentValue", &T::SetEndToCurrentValue)
        .Field("from", &T::from)
        .Field("to", &T::to)
        .Property("value", &T::value, &T::SetValue)
        .Property("cachedProgress", &T::cachedProgress);

    engine::LuaClass<ChatInput>(state, "ChatInput").Inherits<UIInput>().Method("Deselect", &ChatInput::Deselect);

    using C = ClickTypeDistinguish;
    // ClickTypeDelegate returns its argument unchanged: the script function is converted to the
    // delegate type when the argument is read.
    engine::LuaClass<C>(state, "ClickTypeDistinguish")
        .Inherits<engine::Behaviour>()
        .Field("clickDelegate", &C::clickDelegate)
        .Static("ClickTypeDelegate", [](C::ClickTypeDelegate fn) { return fn; });
    SetEnumTable(state, "PlayerClickType", {{"Surface", 1}, {"World", 2}});
}

}  // namespace kez

#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the widget behaviours the scripts drive: TweenProgressBar (Begin,
// from, to, value, cachedProgress), ChatInput (Deselect) and
// ClickTypeDistinguish (clickDelegate, the delegate type ClickTypeDelegate
// made from a script function, the enumeration PlayerClickType). The engine
// classes and the widget toolkit must be bound first.
void RegisterWidgetBehaviours(engine::LuaState& state);

}  // namespace kez

#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the drop-down list UIPopupListAdvanced (its methods, fields and
// statics; enumerations as numbers, with the tables
// UIPopupListAdvanced.Position, .DropListAlignment, .OpenOn and .Selection;
// items, itemData and itemCallbacks as tables; onChange as an
// EventDelegate.List; UIPopupListAdvanced.onActiveChange(fn) makes the
// delegate of a script function) and the style presets: KezStyleBase
// (IsFirst, Style), KezStyleLayout and KezStylePop (Size); the other presets
// are seen as KezStyleBase. The engine and toolkit classes must be bound first.
void RegisterUIPopupList(engine::LuaState& state);

}  // namespace kez

#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds Bidi.BidiInterface into a script state: GetBaseLevel(text),
// GetBBCodeBaseLevel(text), GetHtmlBaseLevel(text), GetDisplay(text [, level])
// and GetBBCodeDisplay(text [, level]), level 2 when left out. A nil text
// counts as empty for the levels and comes back as nil from the conversions.
void RegisterBidiInterface(engine::LuaState& state);

}  // namespace kez

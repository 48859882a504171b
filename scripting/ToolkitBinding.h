#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the widget toolkit's right-to-left members into a script state:
// UIRect (isArabicFlip, StartArabicInit()), UIWidget (isflipVert) and
// UILabel (AutoFixArabic, considerEast, separateText, the read-only
// baseLevel, ProcessText(), ApplyOffset(verts, start, considerFlip)).
// ApplyOffset moves the Vector3 entries of the list `verts` from the 0-based
// index `start` on in place and returns the pivot offset.
void RegisterToolkit(engine::LuaState& state);

}  // namespace kez

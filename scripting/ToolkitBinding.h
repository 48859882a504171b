#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Binds the widget toolkit's classes as far as the scripts use them:
// UIRect (alpha, isArabicFlip, StartArabicInit()), UIWidget (width, height,
// depth, mStencilClip, mStencilClear, isflipVert), UILabel (text, boldText,
// AutoFixArabic, considerEast, separateText, the read-only baseLevel,
// ProcessText(), ApplyOffset(verts, start, considerFlip)), UISprite
// (spriteName), UIButton (SetText, SetSprite, HideSprite, GetLabel,
// GetSprite, SetEnabled, isEnabled, onClick), UIProgressBar (value, Set,
// onChange), UIToggle (value, onChange), UIInput (value, isSelected,
// RemoveFocus, onSubmit, onChange), the event camera's statics UICamera
// (hoveredObject, selectedObject, currentTouchID, IsPressed) and
// UiTools.SetUICameraOnClickDelegate. ApplyOffset moves the Vector3 entries
// of the list `verts` from the 0-based index `start` on in place and returns
// the pivot offset. The controls' event lists are EventDelegate.List handles
// with the statics EventDelegate.Add (one-shot too), Set, Remove, Execute and
// IsValid, a script function being the same handler however often it is
// passed; a list reads as empty once its control is gone. The engine classes
// must be bound first.
void RegisterToolkit(engine::LuaState& state);

}  // namespace kez

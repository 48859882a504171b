#pragma once

namespace engine {
class LuaState;
}

namespace kez {

// Adds the interface operations to the scripts' KEZUtils: AddEventDelegate
// (list, fn[, oneShot]) and RemoveEventDelegate(list, fn) on
// EventDelegate.List handles, AddUISliderDragFinish(slider, fn),
// SetTargetMinPanel, GetMaxTargetDepth, GetPanelDepthMaxMin,
// GetParentPanelDepthMaxMin, SetHeadIcon, SetHeadTexture,
// ResetAndUpdateAllAnchors and CutTextWithEllipsis (nil texts are empty).
// Binds UISlider as a UIProgressBar. The toolkit must be bound first.
void RegisterKEZUIUtils(engine::LuaState& state);

}  // namespace kez

#pragma once

#include <nlohmann/json_fwd.hpp>

namespace kez {

class UIWrapContent;
class UIInput;

// Registers how object templates store the toolkit's components (widgets,
// sprites, textures, atlases, labels, panels, buttons, button messages,
// progress bars, sliders, text inputs and grids), so that they can be built
// from resource bundles; once per process, returns true. Whoever loads
// interface templates calls it.
bool RegisterToolkitComponents();

// Reads a wrap list's stored fields (itemSize, cullContent, minIndex,
// maxIndex, hideInactive, startDo), for the lists built on it too.
void ReadWrapContentFields(UIWrapContent& list, const nlohmann::json& fields);
// A text input's stored fields, for the inputs built on UIInput.
void ReadInputFields(UIInput& input, const nlohmann::json& fields);

}  // namespace kez

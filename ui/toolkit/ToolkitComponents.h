#pragma once

#include <nlohmann/json_fwd.hpp>

namespace kez {

class UIWrapContent;

// Registers how object templates store the toolkit's components (widgets,
// sprites, textures, atlases, labels, panels, buttons, button messages,
// progress bars, sliders and grids), so that they can be built from resource
// bundles; once per process, returns true. Whoever loads interface templates
// calls it.
bool RegisterToolkitComponents();

// Reads a wrap list's stored fields (itemSize, cullContent, minIndex,
// maxIndex, hideInactive, startDo), for the lists built on it too.
void ReadWrapContentFields(UIWrapContent& list, const nlohmann::json& fields);

}  // namespace kez

#pragma once

namespace kez {

// Registers how object templates store the toolkit's components (widgets,
// sprites, textures, atlases, labels, panels, buttons, button messages,
// progress bars, sliders and grids), so that they can be built from resource
// bundles; once per process, returns true. Whoever loads interface templates
// calls it.
bool RegisterToolkitComponents();

}  // namespace kez

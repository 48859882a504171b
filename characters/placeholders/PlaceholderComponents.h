#pragma once

namespace kez {

// Registers the effect layering and the placeholders with the component
// registry, so that object templates can hold them; once per process, true.
// The scripts' bindings call it; so does anyone instantiating such templates
// without them.
bool RegisterPlaceholderComponents();

}  // namespace kez

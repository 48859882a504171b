#pragma once

namespace kez {

// Registers how object templates store the framework windows (the
// toolkit's components included), so that they can be built from the window
// templates; once per process, returns true.
bool RegisterWindowComponents();

}  // namespace kez

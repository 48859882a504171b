#pragma once

namespace kez {

// The screen-fit values of the interface root, in interface units: the full
// screen, a fixed area whose width is capped, and a notch-safe area. They are
// process-wide and 0 until a fitted root computes them; the scripts may
// overwrite any of them.
struct UIRootFitInitializer {
    static inline int FULL_WIDTH = 0;
    static inline int FULL_HEIGHT = 0;
    static inline int FULL_CENTER_Y = 0;
    static inline int FIXED_WIDTH = 0;
    static inline int FIXED_HEIGHT = 0;
    static inline int FIXED_CENTER_Y = 0;
    static inline int NOTCH_FIXED_TOP = 0;
    static inline int NOTCH_FIXED_BOTTOM = 0;
    static inline int NOTCH_FIXED_WIDTH = 0;
    static inline int NOTCH_FIXED_HEIGHT = 0;
    static inline int NOTCH_FIXED_CENTER_Y = 0;

    // Every value back to 0.
    static void ResetValues();
};

}  // namespace kez

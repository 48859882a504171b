#pragma once

#include "platform/scene/Behaviour.h"

namespace kez {

class UIRoot;

// Fits the interface root on its object to the screen when it is created:
// the design size from the stored preferences, fit height on a screen wider
// than the design and fit width otherwise, and the eleven screen-fit values
// in interface units: the full screen, a fixed area whose width is capped at
// the stored maximum, and a notch-safe area. The values are process-wide; the
// scripts may overwrite any of them, and every fitted root overwrites them.
class UIRootFitInitializer : public engine::Behaviour {
public:
    ENGINE_COMPONENT(UIRootFitInitializer)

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
    // Fits `root` to the screen and computes the values. A screen or design
    // size of 0 or less keeps the values, with one error line.
    static void Fit(UIRoot& root);

protected:
    void Awake() override;
};

}  // namespace kez

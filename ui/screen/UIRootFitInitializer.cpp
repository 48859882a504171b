/*
 * Turns the screen size in pixels into shared layout values in interface units. Awake passes the
 * object's UIRoot to Fit, which configures the root first, then derives the full, fixed and
 * notch-safe areas from its active height. Later readers see the values of the last successful fit
 * until a reset clears them.
 */
#include "ui/screen/UIRootFitInitializer.h"

#include <algorithm>
#include <cmath>

#include "core/KEZLog.h"
#include "platform/app/Preferences.h"
#include "platform/loop/ResetList.h"
#include "platform/scene/GameObject.h"
#include "services/KEZSDK.h"
#include "ui/toolkit/UIRoot.h"
#include "ui/toolkit/UiTools.h"

namespace kez {

void UIRootFitInitializer::ResetValues() {
    FULL_WIDTH = FULL_HEIGHT = FULL_CENTER_Y = 0;
    FIXED_WIDTH = FIXED_HEIGHT = FIXED_CENTER_Y = 0;
    NOTCH_FIXED_TOP = NOTCH_FIXED_BOTTOM = NOTCH_FIXED_WIDTH = NOTCH_FIXED_HEIGHT = NOTCH_FIXED_CENTER_Y = 0;
}

void UIRootFitInitializer::Fit(UIRoot& root) {
    const int w0 = engine::Preferences::GetInt("__screen_standard_width__", 1080);
    const int h0 = engine::Preferences::GetInt("__screen_standard_height__", 1920);
    const engine::Vector2 screen = UiTools::screenSize();
    const float sw = screen.x;
    const float sh = screen.y;
    // The preferences are the scripts' to write: no size of 0 or less may
    // reach a division.
    if (w0 <= 0 || h0 <= 0 || !(sw > 0) || !(sh > 0)) {
        KEZLog::Error("UIRootFitInitializer", "Cannot fit the interface: design {0}x{1}, screen {2}x{3}.",
                      {w0, h0, sw, sh});
        return;
    }
    root.manualWidth = w0;
    root.manualHeight = h0;
    const float d = float(h0) / float(w0);
    const float r = sh / sw;
    // Exactly one flag is set; a screen with the design's own ratio fits by width.
    root.fitHeight = r < d;
    root.fitWidth = !root.fitHeight;
    // Read after the design size and flags are written, so it comes from the root as now
    // configured.
    const float a = float(root.activeHeight());
    // Interface units per pixel.
    const float k = a / sh;
    FULL_WIDTH = int(std::ceil(k * sw));
    FULL_HEIGHT = int(std::ceil(k * sh));
    FULL_CENTER_Y = 0;
    const int maxWidth = engine::Preferences::GetInt("__screen_standard_max_width__", 1440);
    // The quotient is the full width in units. For a 960x960 screen and active height 1920 it is
    // 1920, so a maximum of 1440 gives an excess of 480 and a fixed width of 1440. A narrower
    // screen gives a negative excess, which counts as 0.
    const int excess = int(std::ceil(a / r - float(maxWidth)));
    FIXED_WIDTH = FULL_WIDTH - std::max(excess, 0);
    FIXED_HEIGHT = FULL_HEIGHT;
    FIXED_CENTER_Y = 0;
    // The host reports the cut-out in pixels; the values are interface units.
    const int notch = KEZSDK::GetNotchHeight();
    NOTCH_FIXED_TOP = notch > 0 ? int(std::ceil(k * float(notch))) : 0;
    NOTCH_FIXED_BOTTOM = 0;
    NOTCH_FIXED_WIDTH = FIXED_WIDTH;
    NOTCH_FIXED_HEIGHT = FIXED_HEIGHT - NOTCH_FIXED_TOP - NOTCH_FIXED_BOTTOM;
    // A top inset of 80 gives -40, moving the centre of the remaining area down by half the inset.
    NOTCH_FIXED_CENTER_Y = (NOTCH_FIXED_BOTTOM - NOTCH_FIXED_TOP) / 2;
}

void UIRootFitInitializer::Awake() {
    if (UIRoot* root = gameObject()->GetComponent<UIRoot>()) Fit(*root);
}

namespace {
const bool kResets = engine::ResetList::Add("UIRootFitInitializer", &UIRootFitInitializer::ResetValues);
}  // namespace

}  // namespace kez

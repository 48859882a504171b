/*
 * Keeps the display's values in one function-local static that the accessors read and write
 * directly, without a lock. The single-value setters store what they are given; SetResolution
 * alone checks its input and changes several fields together.
 */
#include "platform/app/Screen.h"

namespace engine {
namespace {

struct State {
    int width = 1920, height = 1080;
    float dpi = 480;
    Rect safeArea{0, 0, 1920, 1080};
    bool fullScreen = false;
    int sleepTimeout = SleepTimeout::SystemSetting;
    ScreenOrientation orientation = ScreenOrientation::LandscapeLeft;
};

State& S() {
    static State s;
    return s;
}

}  // namespace

int Screen::width() { return S().width; }
int Screen::height() { return S().height; }
float Screen::dpi() { return S().dpi; }
void Screen::SetDpi(float dpi) { S().dpi = dpi; }
// A non-positive width or height leaves everything unchanged, the full-screen flag included.
// Otherwise a custom safe area is overwritten, so SetSafeArea has to come after this call.
void Screen::SetResolution(int w, int h, bool fs) {
    if (w <= 0 || h <= 0) return;
    S().width = w;
    S().height = h;
    S().fullScreen = fs;
    S().safeArea = Rect(0, 0, static_cast<float>(w), static_cast<float>(h));
}
Rect Screen::safeArea() { return S().safeArea; }
void Screen::SetSafeArea(Rect a) { S().safeArea = a; }
bool Screen::fullScreen() { return S().fullScreen; }
void Screen::SetFullScreen(bool v) { S().fullScreen = v; }
int Screen::sleepTimeout() { return S().sleepTimeout; }
void Screen::SetSleepTimeout(int v) { S().sleepTimeout = v; }
ScreenOrientation Screen::orientation() { return S().orientation; }
void Screen::SetOrientation(ScreenOrientation o) { S().orientation = o; }
void Screen::Reset() { S() = State(); }

}  // namespace engine

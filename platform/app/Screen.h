#pragma once

#include "platform/math/Rect.h"

namespace engine {

struct SleepTimeout {
    static constexpr int NeverSleep = -1;
    static constexpr int SystemSetting = -2;
};

enum class ScreenOrientation {
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,
    LandscapeRight = 4,
    AutoRotation = 5
};

// The display. Headless: values are what the client's options or the tests
// set; the defaults are a 1920x1080 landscape phone.
class Screen {
public:
    static int width();
    static int height();
    static float dpi();
    static void SetDpi(float dpi);
    // Also resets the safe area to the full screen.
    static void SetResolution(int width, int height, bool fullScreen);
    static Rect safeArea();
    static void SetSafeArea(Rect area);
    static bool fullScreen();
    static void SetFullScreen(bool value);
    static int sleepTimeout();
    static void SetSleepTimeout(int value);
    static ScreenOrientation orientation();
    static void SetOrientation(ScreenOrientation o);
    static void Reset();
};

}  // namespace engine

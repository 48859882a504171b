#pragma once

#include <string>
#include <vector>

#include "platform/math/Vector2.h"
#include "platform/math/Vector3.h"

namespace engine {

enum class TouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Canceled = 4 };

struct Touch {
    int fingerId = 0;
    Vector2 position;
    Vector2 rawPosition;
    Vector2 deltaPosition;
    float deltaTime = 0;
    int tapCount = 1;
    TouchPhase phase = TouchPhase::Began;
    float pressure = 1;
};

enum class KeyCode {
    None = 0,
    Backspace = 8,
    Tab = 9,
    Return = 13,
    Escape = 27,
    Space = 32,
    Delete = 127,
    KeypadEnter = 271,
    UpArrow = 273,
    DownArrow = 274,
    RightArrow = 275,
    LeftArrow = 276,
    RightShift = 303,
    LeftShift = 304,
    RightControl = 305,
    LeftControl = 306,
    Menu = 319,
    JoystickButton1 = 331,
};

// Touches, keys and the accelerometer, fed by tests or the client. What is
// set before a frame is what that frame reads. At the end of each frame
// touches that began or moved become stationary and ended or cancelled ones
// go; key presses and releases last one frame.
class Input {
public:
    static int touchCount() { return static_cast<int>(touches().size()); }
    static Touch GetTouch(int index);
    static const std::vector<Touch>& touches();
    static void SetTouches(std::vector<Touch> touches);
    // Convenience for feeding a finger frame by frame.
    static void BeginTouch(int fingerId, Vector2 position);
    static void MoveTouch(int fingerId, Vector2 position);
    static void EndTouch(int fingerId);
    static void ClearTouches();
    static bool multiTouchEnabled();
    static void SetMultiTouchEnabled(bool enabled);

    static Vector3 acceleration();
    static void SetAcceleration(Vector3 gravityUnits);

    static bool GetKey(KeyCode key);
    static bool GetKeyDown(KeyCode key);
    static bool GetKeyUp(KeyCode key);
    static void PressKey(KeyCode key);
    static void ReleaseKey(KeyCode key);

    static Vector3 mousePosition();
    static void SetMousePosition(Vector3 p);
    // Mouse buttons 0 (left), 1 (right), 2 (middle); like keys, presses and
    // releases last one frame.
    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);
    static void PressMouseButton(int button);
    static void ReleaseMouseButton(int button);
    // Whether a mouse is present (the client's options; tests). Off: a touch
    // device.
    static bool mousePresent();
    static void SetMousePresent(bool present);
    // The characters typed this frame.
    static const std::string& inputString();
    static void TypeText(std::string text);

    static void EndFrame();  // the player loop calls this
    static void Reset();
};

}  // namespace engine

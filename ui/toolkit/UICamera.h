#pragma once

#include <any>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/app/Input.h"
#include "platform/math/Vector2.h"
#include "platform/math/Vector3.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"

namespace engine {
class Camera;
class GameObject;
}  // namespace engine

namespace kez {

// The value a message carries, or the fallback when it carries none of that
// type.
template <class T>
T EventArgument(const std::any& argument, T fallback) {
    if (const T* v = std::any_cast<T>(&argument)) return *v;
    return fallback;
}

// The event camera: sits on a camera and turns touches, the mouse and keys
// into messages to the interface objects under them. A screen point is cast
// through each event camera (the highest camera depth first) against the
// enabled colliders on its event layers; among interface objects the one
// drawn on top (panel depth, then widget depth) wins, in the world the
// nearest. The first enabled event camera does the work for all of them,
// once per frame in its update.
//
// Messages (sent to the object's components, no receiver required):
// "OnHover" (bool), "OnPress" (bool), "OnSelect" (bool), "OnClick",
// "OnDoubleClick", "OnDragStart", "OnDrag" (engine::Vector2 delta),
// "OnDragOver" and "OnDragOut" (the dragged GameObject*), "OnDragEnd",
// "OnDrop" (the dragged GameObject*), "OnKey" and "OnNavigate"
// (engine::KeyCode), and "OnClickTypeDistinguish" (the clicked GameObject*)
// up the parents after each click.
class UICamera : public engine::Behaviour {
public:
    ENGINE_COMPONENT(UICamera)

    enum class EventType { World_3D = 0, UI_3D = 1, World_2D = 2, UI_2D = 3 };
    enum class ClickNotification { None = 0, Always = 1, BasedOnDelta = 2 };
    enum class ControlScheme { Mouse = 0, Touch = 1, Controller = 2 };

    // One pointer: a finger (its id), a mouse button (-1 left, -2 right, -3
    // middle) or the controller.
    struct MouseOrTouch {
        int touchId = 0;
        engine::Vector2 pos;
        engine::Vector2 lastPos;
        engine::Vector2 delta;
        engine::Vector2 totalDelta;
        engine::Ref<engine::GameObject> last;     // under the pointer last frame
        engine::Ref<engine::GameObject> current;  // under the pointer now
        engine::Ref<engine::GameObject> pressed;  // where the press began
        engine::Ref<engine::GameObject> dragged;
        engine::Ref<engine::GameObject> lastClicked;
        float pressTime = 0;
        float clickTime = -1000;
        // Whether the release on the pressed object is a click; a drag clears it.
        ClickNotification clickNotification = ClickNotification::Always;
        bool pressStarted = false;
        bool dragStarted = false;
    };

    EventType eventType = EventType::UI_3D;
    int eventReceiverMask = -1;
    bool useMouse = true;
    bool useTouch = true;
    bool useKeyboard = true;
    bool allowMultiTouch = true;
    // Pixels a pointer moves before its press becomes a drag.
    float mouseDragThreshold = 4;
    float touchDragThreshold = 40;
    // How far rays reach; the camera's clip range when not positive.
    float rangeDistance = -1;
    engine::KeyCode submitKey0 = engine::KeyCode::Return;
    engine::KeyCode submitKey1 = engine::KeyCode::KeypadEnter;
    engine::KeyCode cancelKey0 = engine::KeyCode::Escape;
    engine::KeyCode cancelKey1 = engine::KeyCode::JoystickButton1;

    // Two clicks on one object within this many seconds (unscaled) make a
    // double click.
    static constexpr float kDoubleClickTime = 0.25f;

    engine::Camera* cachedCamera() const;

    // Enabled event cameras, the highest camera depth first.
    static const std::vector<UICamera*>& list();
    // The event camera whose camera draws the layer.
    static UICamera* FindCameraForLayer(int layer);
    // The object an interface event at the screen point goes to, or null;
    // `lastHit` tells where.
    static engine::GameObject* Raycast(engine::Vector3 screenPos);
    // Whether any pointer holds a press on the object.
    static bool IsPressed(const engine::GameObject* go);

    // The event being handled: its camera, pointer and touch id.
    static UICamera* current();
    static engine::Camera* currentCamera();
    static MouseOrTouch* currentTouch();
    static int currentTouchID();
    static ControlScheme currentScheme();
    // The keyboard and controller's pointer (submit keys press and click).
    static MouseOrTouch& controller();
    static engine::KeyCode currentKey();
    static void SetCurrentKey(engine::KeyCode key);
    // The screen position of the last pointer event.
    static engine::Vector2 lastEventPosition();
    // Where the last ray cast hit, in world space.
    static engine::Vector3 lastWorldPosition();
    static engine::GameObject* lastHitObject();

    static engine::GameObject* hoveredObject();
    static void SetHoveredObject(engine::GameObject* go);
    // Selecting sends "OnSelect" false to the old selection, which reads the
    // new one as `selectedObject`, then "OnSelect" true to the new one.
    static engine::GameObject* selectedObject();
    static void SetSelectedObject(engine::GameObject* go);
    static bool isDragging();

    // Runs for every completed click, before the click message (the
    // scripts' global click notification). Replaced, not added to.
    static void SetOnClickNotification(std::function<void(engine::GameObject* clicked)> callback);

    // Sends the message to the object when it is active.
    static void Notify(engine::GameObject* go, std::string_view message, const std::any& argument = {});

    static void Reset();

protected:
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

private:
    // The frame's work, done by the first event camera.
    void ProcessTouches();
    void ProcessMouse();
    void ProcessKeys();
    void ProcessPointer(MouseOrTouch& t, bool pressed, bool unpressed, float dragThreshold, bool isTouch);
    engine::GameObject* RaycastThis(engine::Vector3 screenPos) const;
};

}  // namespace kez

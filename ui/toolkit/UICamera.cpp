/*
 * Turns touches, mouse buttons and keys into messages sent to scene objects. Each frame the front
 * camera of the shared list does the work in Update: a finger or mouse position goes through
 * Raycast to find the object under it, then ProcessPointer turns presses, movement and releases
 * into press, drag, drop and click messages. Keys go to the selected object instead, with the
 * submit keys driving a pointer of their own. Pointers, hover, selection and the event being
 * handled live in one State shared by all event cameras, so handlers can read them through the
 * static accessors while a message runs.
 */
#include "ui/toolkit/UICamera.h"

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <utility>

#include "platform/loop/ResetList.h"
#include "platform/loop/Time.h"
#include "platform/physics/Collider2D.h"
#include "platform/physics/Physics.h"
#include "platform/render/Camera.h"
#include "platform/scene/GameObject.h"
#include "ui/toolkit/UIPanel.h"
#include "ui/toolkit/UIWidget.h"

namespace kez {
namespace {

using engine::GameObject;
using engine::Vector2;
using engine::Vector3;

// Shared by all event cameras. currentTouch points into touches, mouse or controller; a std::map
// leaves its records in place when others are inserted, so the pointer stays valid as more fingers
// arrive.
struct State {
    std::vector<UICamera*> list;
    UICamera* current = nullptr;
    UICamera::MouseOrTouch* currentTouch = nullptr;
    int currentTouchID = -100;
    UICamera::ControlScheme scheme = UICamera::ControlScheme::Touch;
    std::map<int, UICamera::MouseOrTouch> touches;
    std::array<UICamera::MouseOrTouch, 3> mouse;
    UICamera::MouseOrTouch controller;
    engine::KeyCode currentKey = engine::KeyCode::None;
    Vector2 lastEventPosition;
    Vector3 lastWorldPosition;
    engine::Ref<GameObject> lastHit;
    engine::Ref<GameObject> hovered;
    engine::Ref<GameObject> selected;
    std::function<void(GameObject*)> onClick;
    // Starts at -1, which no frame count from zero up equals, so the first Update is not taken for
    // a repeat.
    int processedFrame = -1;
};

State& S() {
    static State s;
    return s;
}

const bool kResetRegistered = engine::ResetList::Add("UICamera", &UICamera::Reset);

// Where an interface object draws: its panel's depth, then its widget's
// (its own, else the lowest among its children's).
std::pair<int, int> RaycastDepth(const GameObject* go) {
    // Pairs compare by their first number, then by the second: a widget at depth 0 on a panel at 2
    // gives {2, 0} and beats {1, 50}.
    const UIPanel* panel = go->GetComponentInParent<UIPanel>();
    const int panelDepth = panel ? panel->depth() : 0;
    if (const UIWidget* w = go->GetComponent<UIWidget>()) return {panelDepth, w->depth()};
    // INT_MAX stands for "no enabled child widget found" and becomes 0 at the end, so an object
    // without widgets does not rank above everything else on its panel.
    int depth = INT_MAX;
    for (const UIWidget* w : go->GetComponentsInChildren<UIWidget>())
        if (w->enabled()) depth = std::min(depth, w->depth());
    return {panelDepth, depth == INT_MAX ? 0 : depth};
}

// Whether an object hit at the world point may take the event: it is not
// faded out and no clipping panel above it cuts the point away.
bool TakesEvents(const GameObject* go, Vector3 point) {
    // The object's own widget decides the fade; without one, a rect found through the parents
    // does. An object with neither counts as opaque.
    UIRect* rect = go->GetComponent<UIWidget>();
    if (!rect) rect = go->GetComponentInParent<UIRect>();
    if (rect && rect->finalAlpha() < 0.001f) return false;
    // IsVisible is given four corners, so passing one point four times asks about that point
    // alone.
    if (const UIPanel* panel = go->GetComponentInParent<UIPanel>())
        if (!panel->IsVisible(std::array<Vector3, 4>{point, point, point, point})) return false;
    return true;
}

// Highest camera depth first; a missing camera counts as depth 0. The sort is stable, so cameras
// of equal depth keep their relative order: depths 1, 5, 1 become 5, 1, 1 with the two 1s
// unswapped.
void SortList() {
    std::stable_sort(S().list.begin(), S().list.end(), [](const UICamera* a, const UICamera* b) {
        const engine::Camera* ca = a->cachedCamera();
        const engine::Camera* cb = b->cachedCamera();
        return (ca ? ca->depth : 0) > (cb ? cb->depth : 0);
    });
}

}  // namespace

engine::Camera* UICamera::cachedCamera() const { return GetComponent<engine::Camera>(); }

const std::vector<UICamera*>& UICamera::list() { return S().list; }

UICamera* UICamera::FindCameraForLayer(int layer) {
    // The layer is used as a shift count below, so anything outside the 32 bits of the mask is
    // turned away first.
    if (layer < 0 || layer > 31) return nullptr;
    // Camera depths can change without this list being told, so it is sorted again before its
    // order is relied on.
    SortList();
    for (UICamera* c : S().list)
        if (const engine::Camera* cam = c->cachedCamera(); cam && (cam->cullingMask & (1 << layer)) != 0) return c;
    return nullptr;
}

engine::GameObject* UICamera::RaycastThis(Vector3 screenPos) const {
    engine::Camera* cam = cachedCamera();
    if (!cam || !cam->isActiveAndEnabled()) return nullptr;
    const Vector3 vp = cam->ScreenToViewportPoint(screenPos);
    // A camera may cover just part of the screen. Points outside its viewport's 0..1 range are
    // left for the cameras after it in the list.
    if (vp.x < 0 || vp.x > 1 || vp.y < 0 || vp.y > 1) return nullptr;
    // An object must be on a layer that the camera draws and that this component listens to.
    const int mask = cam->cullingMask & eventReceiverMask;
    const bool ui = eventType == EventType::UI_3D || eventType == EventType::UI_2D;

    GameObject* best = nullptr;
    std::pair<int, int> bestDepth{INT_MIN, INT_MIN};
    Vector3 bestPoint;
    // Returns true to end the search. World types stop at the first hit that takes events, while
    // interface types go through all hits and keep the one drawn on top. On equal depths the
    // earlier hit stays, as the comparison is strict.
    const auto consider = [&](GameObject* go, Vector3 point) {
        if (!TakesEvents(go, point)) return false;
        if (!ui) {
            best = go;
            bestPoint = point;
            return true;  // the nearest wins
        }
        const std::pair<int, int> depth = RaycastDepth(go);
        if (!best || depth > bestDepth) {
            best = go;
            bestDepth = depth;
            bestPoint = point;
        }
        return false;
    };

    if (eventType == EventType::World_3D || eventType == EventType::UI_3D) {
        const engine::Ray ray = cam->ScreenPointToRay(screenPos);
        const float range = rangeDistance > 0 ? rangeDistance : cam->farClipPlane - cam->nearClipPlane;
        for (const engine::RaycastHit& hit :
             engine::Physics::RaycastAll(ray, range, mask, engine::QueryTriggerInteraction::Collide))
            if (consider(hit.collider->gameObject(), hit.point)) break;
    } else {
        const Vector3 world = cam->ScreenToWorldPoint(screenPos);
        // A point test: the smallest circle that overlaps what holds the point.
        for (engine::Collider2D* c : engine::Physics2D::OverlapCircleAll({world.x, world.y}, 1e-4f, mask))
            if (consider(c->gameObject(), {world.x, world.y, c->transform()->position().z})) break;
    }
    // Written on a hit alone. After a miss Raycast clears lastHit, but lastWorldPosition still
    // holds the previous hit's point.
    if (best) {
        S().lastHit = best;
        S().lastWorldPosition = bestPoint;
    }
    return best;
}

// Asks the cameras in depth order and stops at the first that finds an object, making it the
// current one. On a miss, current stays as the caller left it, which is why the Process methods
// set it to themselves beforehand.
engine::GameObject* UICamera::Raycast(Vector3 screenPos) {
    SortList();
    for (UICamera* c : S().list) {
        if (!c->isActiveAndEnabled()) continue;
        if (GameObject* go = c->RaycastThis(screenPos)) {
            S().current = c;
            return go;
        }
    }
    S().lastHit = nullptr;
    return nullptr;
}

bool UICamera::IsPressed(const GameObject* go) {
    // Idle pointers hold a null press, so without this check a null object would match them and
    // count as pressed.
    if (!go) return false;
    State& s = S();
    for (const auto& [id, t] : s.touches)
        if (t.pressed.get() == go) return true;
    for (const auto& m : s.mouse)
        if (m.pressed.get() == go) return true;
    return s.controller.pressed.get() == go;
}

UICamera* UICamera::current() { return S().current; }
engine::Camera* UICamera::currentCamera() { return S().current ? S().current->cachedCamera() : nullptr; }
UICamera::MouseOrTouch* UICamera::currentTouch() { return S().currentTouch; }
int UICamera::currentTouchID() { return S().currentTouchID; }
UICamera::ControlScheme UICamera::currentScheme() { return S().scheme; }
UICamera::MouseOrTouch& UICamera::controller() { return S().controller; }
engine::KeyCode UICamera::currentKey() { return S().currentKey; }
void UICamera::SetCurrentKey(engine::KeyCode key) { S().currentKey = key; }
Vector2 UICamera::lastEventPosition() { return S().lastEventPosition; }
Vector3 UICamera::lastWorldPosition() { return S().lastWorldPosition; }
GameObject* UICamera::lastHitObject() { return S().lastHit.get(); }
GameObject* UICamera::hoveredObject() { return S().hovered.get(); }

void UICamera::SetHoveredObject(GameObject* go) {
    State& s = S();
    GameObject* old = s.hovered.get();
    if (old == go) return;
    // Stored before the messages go out, so both handlers already read the new object from
    // hoveredObject.
    s.hovered = go;
    if (old) Notify(old, "OnHover", false);
    if (go) Notify(go, "OnHover", true);
}

GameObject* UICamera::selectedObject() { return S().selected.get(); }

void UICamera::SetSelectedObject(GameObject* go) {
    State& s = S();
    GameObject* old = s.selected.get();
    if (old == go) return;
    // Stored before the old object is told, because its handler may read or change the selection.
    // If A's handler selects C while B is coming in, the nested call has already told C, and the
    // check below keeps B from being told it is selected.
    s.selected = go;
    if (old) Notify(old, "OnSelect", false);
    // A deselect handler may have selected something else meanwhile.
    if (go && s.selected.get() == go) Notify(go, "OnSelect", true);
}

// Looks at fingers and mouse buttons; the controller's pointer is not consulted.
bool UICamera::isDragging() {
    State& s = S();
    for (const auto& [id, t] : s.touches)
        if (t.dragStarted) return true;
    for (const auto& m : s.mouse)
        if (m.dragStarted) return true;
    return false;
}

void UICamera::SetOnClickNotification(std::function<void(GameObject*)> callback) { S().onClick = std::move(callback); }

void UICamera::Notify(GameObject* go, std::string_view message, const std::any& argument) {
    // Null is accepted so that callers can pass whatever a Ref holds, including an object that is
    // gone or a pointer over nothing. Inactive objects get no message.
    if (!go || !go->activeInHierarchy()) return;
    go->SendMessage(message, argument, engine::SendMessageOptions::DontRequireReceiver);
}

// Replaces the whole state, the camera list and click callback included. A camera is listed again
// at its next OnEnable.
void UICamera::Reset() { S() = State(); }

void UICamera::OnEnable() {
    S().list.push_back(this);
    SortList();
}

void UICamera::OnDisable() {
    State& s = S();
    s.list.erase(std::remove(s.list.begin(), s.list.end(), this), s.list.end());
    // The list and current hold raw pointers, so a camera leaving must vanish from both.
    if (s.current == this) s.current = nullptr;
}

// The front camera's use flags, thresholds and keys apply to the input of all event cameras.
void UICamera::Update() {
    State& s = S();
    SortList();
    if (s.list.empty() || s.list.front() != this) return;
    const int frame = engine::Time::frameCount();
    // The front of the list can change during a frame, for instance when a handler disables this
    // camera. Without the frame check the next camera's Update would process the same input again.
    if (s.processedFrame == frame) return;
    s.processedFrame = frame;
    if (useTouch) ProcessTouches();
    if (useMouse && engine::Input::mousePresent()) ProcessMouse();
    if (useKeyboard) ProcessKeys();
    // Outside event handling there is no current camera or pointer, so the accessors return null
    // then.
    s.current = nullptr;
    s.currentTouch = nullptr;
}

void UICamera::ProcessTouches() {
    State& s = S();
    std::vector<engine::Touch> touches = engine::Input::touches();
    if (!allowMultiTouch && touches.size() > 1) touches.resize(1);
    for (const engine::Touch& touch : touches) {
        const bool pressed = touch.phase == engine::TouchPhase::Began;
        const bool unpressed = touch.phase == engine::TouchPhase::Ended || touch.phase == engine::TouchPhase::Canceled;
        auto [it, fresh] = s.touches.try_emplace(touch.fingerId);
        MouseOrTouch& t = it->second;
        if (fresh) t.touchId = touch.fingerId;
        // A finger id can come back for a new touch. Starting from its own position gives a delta
        // of zero: a finger lifted at x 100 and put down again at x 300 does not appear to have
        // moved by 200.
        t.lastPos = fresh || pressed ? touch.position : t.pos;
        t.pos = touch.position;
        t.delta = t.pos - t.lastPos;
        s.scheme = ControlScheme::Touch;
        s.currentTouchID = touch.fingerId;
        s.currentTouch = &t;
        s.lastEventPosition = t.pos;
        // ProcessPointer compares the two to notice that a drag has moved onto another object, so
        // the old value is saved before the new cast.
        t.last = t.current;
        s.current = this;  // unless another event camera takes the point
        t.current = Raycast({t.pos.x, t.pos.y, 0});
        ProcessPointer(t, pressed, unpressed, touchDragThreshold, true);
        if (unpressed) {
            // The record stays for the double-tap check; it is free again.
            t.current = nullptr;
            t.last = nullptr;
        }
    }
    s.currentTouch = nullptr;
}

void UICamera::ProcessMouse() {
    State& s = S();
    const engine::Vector3 mp = engine::Input::mousePosition();
    const Vector2 pos{mp.x, mp.y};
    s.current = this;
    GameObject* under = Raycast({pos.x, pos.y, 0});
    // The mouse hovers what is under it while no button holds a press.
    const bool held =
        std::any_of(s.mouse.begin(), s.mouse.end(), [](const MouseOrTouch& m) { return bool(m.pressed); });
    if (!held) {
        // Hover handlers see the left button's id, since no button is involved yet.
        s.currentTouchID = -1;
        SetHoveredObject(under);
    }
    for (int b = 0; b < 3; ++b) {
        MouseOrTouch& m = s.mouse[std::size_t(b)];
        m.touchId = -1 - b;
        // Position and delta are kept up for idle buttons too. Otherwise the delta at a press
        // would span all the movement since the button was last used.
        m.lastPos = m.pos;
        m.pos = pos;
        m.delta = m.pos - m.lastPos;
        m.last = m.current;
        m.current = under;
        const bool pressed = engine::Input::GetMouseButtonDown(b);
        const bool unpressed = engine::Input::GetMouseButtonUp(b);
        // Skipping idle buttons also means that moving the mouse does not by itself switch the
        // control scheme or the current touch id.
        if (!pressed && !unpressed && !m.pressed) continue;
        s.scheme = ControlScheme::Mouse;
        s.currentTouchID = m.touchId;
        s.currentTouch = &m;
        s.lastEventPosition = pos;
        ProcessPointer(m, pressed, unpressed, mouseDragThreshold, false);
    }
    s.currentTouch = nullptr;
}

void UICamera::ProcessKeys() {
    using engine::KeyCode;
    State& s = S();
    s.current = this;
    static constexpr KeyCode kNavigation[] = {KeyCode::UpArrow, KeyCode::DownArrow, KeyCode::LeftArrow,
                                              KeyCode::RightArrow, KeyCode::Tab};
    static constexpr KeyCode kKeys[] = {KeyCode::Backspace, KeyCode::Delete, KeyCode::Space, KeyCode::Menu};
    MouseOrTouch& c = s.controller;
    c.touchId = -100;
    // True when either submit key passes the given test, so one helper serves both the down and
    // the up check.
    const auto submit = [&](bool (*test)(KeyCode)) { return test(submitKey0) || test(submitKey1); };
    if (submit(&engine::Input::GetKeyDown)) {
        s.currentKey = engine::Input::GetKeyDown(submitKey0) ? submitKey0 : submitKey1;
        s.scheme = ControlScheme::Controller;
        s.currentTouchID = c.touchId;
        s.currentTouch = &c;
        c.current = selectedObject();
        ProcessPointer(c, true, false, 0, false);
    }
    // The release counts as a click just when the selection is still the object that was pressed,
    // since current is read afresh here and ProcessPointer compares the two.
    if (submit(&engine::Input::GetKeyUp) && c.pressed) {
        s.currentTouchID = c.touchId;
        s.currentTouch = &c;
        c.current = selectedObject();
        ProcessPointer(c, false, true, 0, false);
    }
    s.currentTouch = nullptr;
    for (KeyCode k : kNavigation)
        if (engine::Input::GetKeyDown(k)) {
            s.currentKey = k;
            s.scheme = ControlScheme::Controller;
            Notify(selectedObject(), "OnNavigate", k);
            // The selection is read again, so if an OnNavigate handler moved it, OnKey goes to the
            // newly selected object.
            Notify(selectedObject(), "OnKey", k);
        }
    for (KeyCode k : {cancelKey0, cancelKey1})
        if (engine::Input::GetKeyDown(k)) {
            s.currentKey = k;
            Notify(selectedObject(), "OnKey", k);
        }
    for (KeyCode k : kKeys)
        if (engine::Input::GetKeyDown(k)) {
            s.currentKey = k;
            Notify(selectedObject(), "OnKey", k);
        }
}

// Runs one pointer through press, drag and release. The caller must have set delta, last and
// current for this frame. Movement is handled before the release, so a pointer that passes the
// threshold in the frame it lifts ends as a drag and not as a click.
void UICamera::ProcessPointer(MouseOrTouch& t, bool pressed, bool unpressed, float dragThreshold, bool isTouch) {
    State& s = S();
    if (pressed) {
        t.pressStarted = true;
        t.pressed = t.current;
        t.dragged = t.current;
        t.clickNotification = ClickNotification::Always;
        t.totalDelta = Vector2::zero();
        t.dragStarted = false;
        t.pressTime = engine::Time::unscaledTime();
        // A finger has no hover of its own, so the press turns it on and the release turns it off.
        if (isTouch) SetHoveredObject(t.current.get());
        Notify(t.pressed.get(), "OnPress", true);
        // What is pressed becomes the selection (also when that is nothing).
        SetSelectedObject(t.pressed.get());
    } else if (t.pressed && t.delta != Vector2::zero()) {
        // Sums vectors, so the threshold measures distance from the press and not path length: 30
        // right and 30 back gives 0. With a threshold of 40, moves of 25 and 20 to the right give
        // 45 and start the drag; OnDrag then carries that frame's 20, not 45.
        t.totalDelta += t.delta;
        if (!t.dragStarted && t.totalDelta.magnitude() > dragThreshold) {
            t.dragStarted = true;
            t.clickNotification = ClickNotification::None;
            Notify(t.dragged.get(), "OnDragStart");
            Notify(t.current.get(), "OnDragOver", t.dragged.get());
        } else if (t.dragStarted && t.last.get() != t.current.get()) {
            Notify(t.last.get(), "OnDragOut", t.dragged.get());
            Notify(t.current.get(), "OnDragOver", t.dragged.get());
        }
        if (t.dragStarted) Notify(t.dragged.get(), "OnDrag", t.delta);
    }
    if (!unpressed) return;
    t.pressStarted = false;
    if (GameObject* go = t.pressed.get()) {
        // Any handler may destroy what was pressed: each step checks it.
        const engine::Ref<GameObject> target = t.pressed;
        // The object under the pointer first loses the drag, then the dragged object hears its
        // end, and the drop comes last.
        if (t.dragStarted) {
            Notify(t.current.get(), "OnDragOut", t.dragged.get());
            Notify(t.dragged.get(), "OnDragEnd");
            if (t.current) Notify(t.current.get(), "OnDrop", t.dragged.get());
        }
        if (target) Notify(go, "OnPress", false);
        // A click needs the release over the pressed object and no drag in between.
        if (target && t.current.get() == go && t.clickNotification != ClickNotification::None) {
            const float now = engine::Time::unscaledTime();
            if (s.onClick) s.onClick(go);
            if (target) Notify(go, "OnClick");
            if (target && go->activeInHierarchy())
                go->SendMessageUpwards("OnClickTypeDistinguish", go, engine::SendMessageOptions::DontRequireReceiver);
            // A double click comes on top of the second OnClick. With clicks at 1.00, 1.20 and
            // 1.35 seconds, the second is 0.20 after the first and makes the pair; the third finds
            // lastClicked empty and begins a new one.
            if (target && t.lastClicked.get() == go && now - t.clickTime < kDoubleClickTime) {
                Notify(go, "OnDoubleClick");
                t.lastClicked = nullptr;  // a third click starts a new pair
            } else {
                t.lastClicked = target;
            }
            t.clickTime = now;
        }
        if (isTouch) SetHoveredObject(nullptr);
    }
    // Cleared after the messages, so during OnClick IsPressed still holds for the object, and
    // during OnDrop isDragging is still true.
    t.pressed = nullptr;
    t.dragged = nullptr;
    t.dragStarted = false;
}

}  // namespace kez

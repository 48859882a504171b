/*
 * Keeps the current touches, keys, mouse state and typed text in one State, which the feeding
 * calls change and the getters read. Held keys and buttons last until their release, while the
 * down and up sets and the typed text collect what happened since the last EndFrame. Input must
 * therefore be fed before the frame's code reads it, and EndFrame, hooked into the player loop at
 * the bottom, closes the frame.
 */
#include "platform/app/Input.h"

#include <algorithm>
#include <set>

#include "platform/loop/PlayerLoop.h"
#include "platform/loop/ResetList.h"

namespace engine {
namespace {

struct State {
    std::vector<Touch> touches;
    bool multiTouch = true;
    Vector3 acceleration{0, 0, -1};
    // A key pressed and released within one frame is in both down and up but no longer in held.
    std::set<int> held, down, up;
    Vector3 mouse;
    std::set<int> buttonsHeld, buttonsDown, buttonsUp;
    bool mousePresent = false;
    std::string typed;
};

State& S() {
    static State s;
    return s;
}

// The pointer goes into the vector, so it must not be kept past a change to the list.
Touch* findTouch(int fingerId) {
    for (auto& t : S().touches)
        if (t.fingerId == fingerId) return &t;
    return nullptr;
}

}  // namespace

Touch Input::GetTouch(int index) {
    auto& t = S().touches;
    // A bad index gives a default Touch instead of reading outside the vector.
    if (index < 0 || index >= static_cast<int>(t.size())) return Touch{};
    return t[static_cast<size_t>(index)];
}

const std::vector<Touch>& Input::touches() { return S().touches; }
void Input::SetTouches(std::vector<Touch> touches) { S().touches = std::move(touches); }

void Input::BeginTouch(int fingerId, Vector2 position) {
    // A finger already listed is restarted in its place, so BeginTouch never adds a second entry
    // for one id.
    if (Touch* t = findTouch(fingerId)) {
        *t = Touch{};
        t->fingerId = fingerId;
        t->position = t->rawPosition = position;
        return;
    }
    Touch t;
    t.fingerId = fingerId;
    t.position = t.rawPosition = position;
    t.phase = TouchPhase::Began;
    S().touches.push_back(t);
}

void Input::MoveTouch(int fingerId, Vector2 position) {
    if (Touch* t = findTouch(fingerId)) {
        t->deltaPosition = position - t->position;
        t->position = position;
        // A new touch that moves at once keeps Began, so its start is still seen this frame.
        if (t->phase != TouchPhase::Began) t->phase = TouchPhase::Moved;
    }
}

void Input::EndTouch(int fingerId) {
    // Only marks the touch; the entry stays until EndFrame so that readers can see the Ended
    // phase.
    if (Touch* t = findTouch(fingerId)) t->phase = TouchPhase::Ended;
}

void Input::ClearTouches() { S().touches.clear(); }
bool Input::multiTouchEnabled() { return S().multiTouch; }
void Input::SetMultiTouchEnabled(bool e) { S().multiTouch = e; }
Vector3 Input::acceleration() { return S().acceleration; }
void Input::SetAcceleration(Vector3 a) { S().acceleration = a; }

bool Input::GetKey(KeyCode k) { return S().held.count(static_cast<int>(k)) > 0; }
bool Input::GetKeyDown(KeyCode k) { return S().down.count(static_cast<int>(k)) > 0; }
bool Input::GetKeyUp(KeyCode k) { return S().up.count(static_cast<int>(k)) > 0; }

void Input::PressKey(KeyCode k) {
    // insert reports whether the key was new, so repeated presses of a held key give a single
    // down.
    if (S().held.insert(static_cast<int>(k)).second) S().down.insert(static_cast<int>(k));
}

void Input::ReleaseKey(KeyCode k) {
    // Releasing a key that is not held gives no up.
    if (S().held.erase(static_cast<int>(k))) S().up.insert(static_cast<int>(k));
}

Vector3 Input::mousePosition() { return S().mouse; }
void Input::SetMousePosition(Vector3 p) { S().mouse = p; }

bool Input::GetMouseButton(int b) { return S().buttonsHeld.count(b) > 0; }
bool Input::GetMouseButtonDown(int b) { return S().buttonsDown.count(b) > 0; }
bool Input::GetMouseButtonUp(int b) { return S().buttonsUp.count(b) > 0; }

void Input::PressMouseButton(int b) {
    if (S().buttonsHeld.insert(b).second) S().buttonsDown.insert(b);
}

void Input::ReleaseMouseButton(int b) {
    if (S().buttonsHeld.erase(b)) S().buttonsUp.insert(b);
}

bool Input::mousePresent() { return S().mousePresent; }
void Input::SetMousePresent(bool present) { S().mousePresent = present; }
const std::string& Input::inputString() { return S().typed; }
// Adds to the frame's text: "ab" then "c" reads as "abc".
void Input::TypeText(std::string text) { S().typed += text; }

void Input::EndFrame() {
    State& s = S();
    // Finished touches must go first: the loop below sets every remaining phase to Stationary,
    // which would wipe the Ended mark and leave the finger listed.
    s.touches.erase(
        std::remove_if(s.touches.begin(), s.touches.end(),
                       [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; }),
        s.touches.end());
    for (auto& t : s.touches) {
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = Vector2::zero();
    }
    s.down.clear();
    s.up.clear();
    s.buttonsDown.clear();
    s.buttonsUp.clear();
    s.typed.clear();
}

void Input::Reset() { S() = State(); }

namespace {

const bool kInstalled = [] {
    detail::Hooks().endInputFrame = &Input::EndFrame;
    return ResetList::Add("engine.Input", &Input::Reset);
}();

}  // namespace

}  // namespace engine

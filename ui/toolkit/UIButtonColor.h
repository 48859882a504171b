#pragma once

#include "platform/math/Color.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"

namespace engine {
class GameObject;
}

namespace kez {

// Tints a widget (the tween target, this object by default) by the
// pointer's state: hover, pressed, disabled, else the widget's own colour,
// captured once the first time it is needed. Changes tween over `duration`.
class UIButtonColor : public engine::Behaviour {
public:
    ENGINE_COMPONENT(UIButtonColor)
    enum class State { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };

    UIButtonColor();
    UIButtonColor(const UIButtonColor& other) = default;

    engine::Ref<engine::GameObject> tweenTarget;
    engine::Color hover{225.0f / 255, 200.0f / 255, 150.0f / 255, 1};
    engine::Color pressed{183.0f / 255, 163.0f / 255, 123.0f / 255, 1};
    engine::Color disabledColor{0.5f, 0.5f, 0.5f, 1};
    float duration = 0.2f;

    // The colour the widget shows in the normal state.
    engine::Color defaultColor();
    // Takes the widget's colour as the default unless it was taken before
    // (when the component wakes, else when first needed).
    void CacheDefaultColor() {
        if (!mInitDone) OnInit();
    }
    void SetDefaultColor(engine::Color c);
    State state() const { return mState; }
    // Applies the state's colour, at once or tweened.
    void SetState(State state, bool instant);
    // Enabled, with its collider (if any) enabled.
    virtual bool isEnabled() const;

protected:
    void Awake() override { CacheDefaultColor(); }
    void OnEnable() override;
    void OnDisable() override;
    virtual void OnHover(bool isOver);
    virtual void OnPress(bool isPressed);
    void OnDragOver();
    void OnDragOut();
    void UpdateColor(bool instant);

    State mState = State::Normal;

private:
    void OnInit();
    engine::Color mDefaultColor = engine::Color::white();
    bool mInitDone = false;
};

}  // namespace kez

#pragma once

#include "platform/app/Input.h"
#include "platform/math/Vector2.h"
#include "ui/toolkit/UIProgressBar.h"

namespace kez {

// A progress bar the user drags: a press or drag on the bar (or its thumb)
// sets the value under the pointer; arrow keys along its direction step it
// while it is selected. The end of a press runs the drag-finished handlers.
class UISlider : public UIProgressBar {
public:
    ENGINE_COMPONENT(UISlider)

    UISlider();
    UISlider(const UISlider& other) = default;

    // The value at a screen point, through the event camera's camera onto the
    // plane of the bar; the current value when the point misses it.
    float ScreenToValue(engine::Vector2 screenPos) const;

protected:
    void Start() override;

private:
    void OnPressed(bool pressed);
    void OnDragged();
    void OnKey(engine::KeyCode key);
};

}  // namespace kez

/*
 * Turns presses, drags and arrow keys into values for the progress bar it extends. Pointer events
 * cast a ray from the event camera onto the bar's plane and use the hit's place along the bar as
 * the value; keys add or subtract a step. Start needs the thumb to be assigned already, because
 * that is when the thumb's own press and drag events are hooked up to the same handlers.
 */
#include "ui/toolkit/UISlider.h"

#include "platform/math/Plane.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Collider2D.h"
#include "platform/render/Camera.h"
#include "platform/scene/GameObject.h"
#include "ui/toolkit/UICamera.h"
#include "ui/toolkit/UIEventListener.h"
#include "ui/toolkit/UIWidget.h"

namespace kez {

UISlider::UISlider() {
    RegisterMessage("OnPress", [](Component& self, const std::any& a) {
        static_cast<UISlider&>(self).OnPressed(EventArgument(a, false));
    });
    RegisterMessage("OnDrag", [](Component& self, const std::any&) { static_cast<UISlider&>(self).OnDragged(); });
    RegisterMessage("OnKey", [](Component& self, const std::any& a) {
        static_cast<UISlider&>(self).OnKey(EventArgument(a, engine::KeyCode::None));
    });
}

void UISlider::Start() {
    UIProgressBar::Start();
    // A thumb that takes events of its own drags the slider too.
    engine::GameObject* t = thumb ? thumb->gameObject() : nullptr;
    // A thumb on the slider's own object is left out: the messages registered in the constructor
    // already cover it, and listening too would handle events twice.
    if (t && t != gameObject() && (t->GetComponent<engine::Collider>() || t->GetComponent<engine::Collider2D>())) {
        // The listener belongs to the thumb's object, so the handlers hold a reference that they
        // test before use instead of a bare this.
        engine::Ref<UISlider> self(this);
        UIEventListener* l = UIEventListener::Get(t);
        l->onPress.Add([self](engine::GameObject*, bool pressed) {
            if (self) self->OnPressed(pressed);
        });
        l->onDrag.Add([self](engine::GameObject*, engine::Vector2) {
            if (self) self->OnDragged();
        });
    }
}

float UISlider::ScreenToValue(engine::Vector2 screenPos) const {
    const UIWidget* w = backgroundWidget ? backgroundWidget.get() : foregroundWidget.get();
    engine::Camera* cam = UICamera::currentCamera();
    if (!w || !cam) return value();
    const std::array<engine::Vector3, 4> c = w->worldCorners();
    const engine::Plane plane(c[0], c[1], c[2]);
    const engine::Ray ray = cam->ScreenPointToRay({screenPos.x, screenPos.y, 0});
    float enter = 0;
    // A failed cast gives up when it leaves the distance at 0; with any other distance the point
    // on the ray's line is still used.
    if (!plane.Raycast(ray, enter) && enter == 0) return value();
    const engine::Vector3 local = w->transform()->InverseTransformPoint(ray.GetPoint(enter));
    const std::array<engine::Vector3, 4> lc = w->localCorners();
    // Corner 0 is the low end on both axes, corner 2 the far end in x and corner 1 in y. With x
    // from -100 to 100, a local x of 50 gives 150 / 200 = 0.75, or 0.25 when inverted. Points
    // beyond the ends fall outside 0 to 1 here.
    float f = isHorizontal() ? (local.x - lc[0].x) / (lc[2].x - lc[0].x) : (local.y - lc[0].y) / (lc[1].y - lc[0].y);
    if (isInverted()) f = 1 - f;
    return f;
}

void UISlider::OnPressed(bool pressed) {
    if (!isActiveAndEnabled()) return;
    if (pressed) Set(ScreenToValue(UICamera::lastEventPosition()), true);
    else FinishDrag();
}

void UISlider::OnDragged() {
    if (isActiveAndEnabled()) Set(ScreenToValue(UICamera::lastEventPosition()), true);
}

void UISlider::OnKey(engine::KeyCode key) {
    if (!isActiveAndEnabled()) return;
    // Five steps have stops at 0, 0.25, 0.5, 0.75 and 1, so the gap is 1 / 4; with one step or
    // none a key moves an eighth.
    const float step = numberOfSteps > 1 ? 1.0f / float(numberOfSteps - 1) : 0.125f;
    using engine::KeyCode;
    const KeyCode less = isHorizontal() ? KeyCode::LeftArrow : KeyCode::DownArrow;
    const KeyCode more = isHorizontal() ? KeyCode::RightArrow : KeyCode::UpArrow;
    // On an inverted bar the value falls along the axis, so the sign flips to keep the arrows
    // matching the direction on screen.
    const float sign = isInverted() ? -1.0f : 1.0f;
    if (key == less) Set(mValue - step * sign, true);
    else if (key == more) Set(mValue + step * sign, true);
}

}  // namespace kez

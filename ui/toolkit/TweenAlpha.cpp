/*
 * Fades a UIRect by writing a linear blend of from and to on each update; without a rect, reads
 * give 1 and writes do nothing.
 */
#include "ui/toolkit/TweenAlpha.h"

#include "platform/scene/GameObject.h"
#include "ui/toolkit/UIRect.h"

namespace kez {

float TweenAlpha::value() const {
    const UIRect* r = GetComponent<UIRect>();
    return r ? r->alpha() : 1.0f;
}

void TweenAlpha::SetValue(float alpha) {
    if (UIRect* r = GetComponent<UIRect>()) r->SetAlpha(alpha);
}

// The factor is not clamped here, so a value above 1 carries alpha past to.
void TweenAlpha::OnUpdate(float factor, bool) { SetValue(from + (to - from) * factor); }

TweenAlpha* TweenAlpha::Begin(engine::GameObject* go, float duration, float alpha) {
    TweenAlpha* comp = UITweener::Begin<TweenAlpha>(go, duration);
    if (!comp) return nullptr;
    comp->from = comp->value();
    comp->to = alpha;
    comp->FinishIfInstant();
    return comp;
}

}  // namespace kez

/*
 * Scales an object by writing a per-axis linear blend of from and to into its transform's local
 * scale.
 */
#include "ui/toolkit/TweenScale.h"

#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"

namespace kez {

engine::Vector3 TweenScale::value() const { return transform()->localScale(); }
void TweenScale::SetValue(engine::Vector3 v) { transform()->SetLocalScale(v); }
// Going from 1 to 3 at factor 0.25 gives 0.75 + 0.75 = 1.5 on that axis.
void TweenScale::OnUpdate(float factor, bool) { SetValue(from * (1.0f - factor) + to * factor); }

TweenScale* TweenScale::Begin(engine::GameObject* go, float duration, engine::Vector3 scale) {
    TweenScale* comp = UITweener::Begin<TweenScale>(go, duration);
    if (!comp) return nullptr;
    comp->from = comp->value();
    comp->to = scale;
    comp->FinishIfInstant();
    return comp;
}

}  // namespace kez

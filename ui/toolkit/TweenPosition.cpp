/*
 * Moves an object along the straight line between from and to, with worldSpace choosing which
 * transform position is both read and written.
 */
#include "ui/toolkit/TweenPosition.h"

#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"

namespace kez {

engine::Vector3 TweenPosition::value() const {
    return worldSpace ? transform()->position() : transform()->localPosition();
}

void TweenPosition::SetValue(engine::Vector3 v) {
    if (worldSpace) transform()->SetPosition(v);
    else transform()->SetLocalPosition(v);
}

void TweenPosition::OnUpdate(float factor, bool) { SetValue(from * (1.0f - factor) + to * factor); }

TweenPosition* TweenPosition::Begin(engine::GameObject* go, float duration, engine::Vector3 pos, bool worldSpace) {
    TweenPosition* comp = UITweener::Begin<TweenPosition>(go, duration);
    if (!comp) return nullptr;
    // Must be set before value() is called, because value() uses it to pick the space that from is
    // measured in.
    comp->worldSpace = worldSpace;
    comp->from = comp->value();
    comp->to = pos;
    comp->FinishIfInstant();
    return comp;
}

}  // namespace kez

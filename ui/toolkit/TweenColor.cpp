/*
 * Blends a widget's colour between from and to on each update; without a widget, reads give white
 * and writes do nothing.
 */
#include "ui/toolkit/TweenColor.h"

#include "platform/scene/GameObject.h"
#include "ui/toolkit/UIWidget.h"

namespace kez {

engine::Color TweenColor::value() const {
    const UIWidget* w = GetComponent<UIWidget>();
    return w ? w->color() : engine::Color::white();
}

void TweenColor::SetValue(engine::Color c) {
    if (UIWidget* w = GetComponent<UIWidget>()) w->SetColor(c);
}

void TweenColor::OnUpdate(float factor, bool) { SetValue(engine::Color::Lerp(from, to, factor)); }

TweenColor* TweenColor::Begin(engine::GameObject* go, float duration, engine::Color color) {
    TweenColor* comp = UITweener::Begin<TweenColor>(go, duration);
    if (!comp) return nullptr;
    // The start is read from the widget now, so a tween begun midway through another continues
    // from the colour on show.
    comp->from = comp->value();
    comp->to = color;
    comp->FinishIfInstant();
    return comp;
}

}  // namespace kez

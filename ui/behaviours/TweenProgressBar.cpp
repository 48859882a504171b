/*
 * Maps the tweener's factor to a bar value between `from` and `to`, writing it through a cached
 * handle to the bar.
 */
#include "ui/behaviours/TweenProgressBar.h"

#include <algorithm>

#include "platform/scene/GameObject.h"

namespace kez {

UIProgressBar* TweenProgressBar::cachedProgress() {
    if (!mBar) mBar = gameObject()->GetComponent<UIProgressBar>();
    return mBar.get();
}

float TweenProgressBar::value() {
    UIProgressBar* bar = cachedProgress();
    return bar ? bar->value() : 0;
}

void TweenProgressBar::SetValue(float v) {
    if (UIProgressBar* bar = cachedProgress()) bar->SetValue(v);
}

// With from 0.2 and to 0.8, factor 0.5 sets 0.5; a factor of 1.1 is held at 1 and sets 0.8.
void TweenProgressBar::OnUpdate(float factor, bool) { SetValue(from + (to - from) * std::clamp(factor, 0.0f, 1.0f)); }

TweenProgressBar* TweenProgressBar::Begin(UIProgressBar* bar, float duration, float from, float to) {
    if (!bar) return nullptr;
    auto* comp = UITweener::Begin<TweenProgressBar>(bar->gameObject(), duration);
    if (!comp) return nullptr;
    comp->from = from;
    comp->to = to;
    comp->mBar = bar;
    // Comes last, because an instant tween needs the end values and the bar already set.
    comp->FinishIfInstant();
    return comp;
}

}  // namespace kez

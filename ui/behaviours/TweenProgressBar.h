#pragma once

#include "ui/toolkit/UIProgressBar.h"
#include "ui/toolkit/UITweener.h"

namespace kez {

// Tweens the value of the progress bar on its object from `from` to `to`.
class TweenProgressBar : public UITweener {
public:
    ENGINE_COMPONENT(TweenProgressBar)

    float from = 0;
    float to = 1;

    // The bar on this object, looked up once.
    UIProgressBar* cachedProgress();
    float value();
    void SetValue(float v);

    // Starts (or restarts) the tween on the bar's object; with a duration of
    // 0 or less the bar takes `to` at once.
    static TweenProgressBar* Begin(UIProgressBar* bar, float duration, float from, float to);

    void SetStartToCurrentValue() override { from = value(); }
    void SetEndToCurrentValue() override { to = value(); }

protected:
    void OnUpdate(float factor, bool isFinished) override;

private:
    engine::Ref<UIProgressBar> mBar;
};

}  // namespace kez

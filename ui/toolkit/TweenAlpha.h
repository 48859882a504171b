#pragma once

#include "ui/toolkit/UITweener.h"

namespace kez {

// Tweens the alpha of the widget or panel on its object.
class TweenAlpha : public UITweener {
public:
    ENGINE_COMPONENT(TweenAlpha)

    float from = 1;
    float to = 1;

    float value() const;
    void SetValue(float alpha);

    // From the rect's alpha to `alpha`.
    static TweenAlpha* Begin(engine::GameObject* go, float duration, float alpha);

    void SetStartToCurrentValue() override { from = value(); }
    void SetEndToCurrentValue() override { to = value(); }

protected:
    void OnUpdate(float factor, bool isFinished) override;
};

}  // namespace kez

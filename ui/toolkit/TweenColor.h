#pragma once

#include "platform/math/Color.h"
#include "ui/toolkit/UITweener.h"

namespace kez {

// Tweens the colour of the widget on its object.
class TweenColor : public UITweener {
public:
    ENGINE_COMPONENT(TweenColor)

    engine::Color from = engine::Color::white();
    engine::Color to = engine::Color::white();

    engine::Color value() const;
    void SetValue(engine::Color c);

    // From the widget's colour to `color`.
    static TweenColor* Begin(engine::GameObject* go, float duration, engine::Color color);

    void SetStartToCurrentValue() override { from = value(); }
    void SetEndToCurrentValue() override { to = value(); }

protected:
    void OnUpdate(float factor, bool isFinished) override;
};

}  // namespace kez

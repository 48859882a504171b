#pragma once

#include "platform/math/Vector3.h"
#include "ui/toolkit/UITweener.h"

namespace kez {

// Tweens its object's local scale.
class TweenScale : public UITweener {
public:
    ENGINE_COMPONENT(TweenScale)

    engine::Vector3 from = engine::Vector3::one();
    engine::Vector3 to = engine::Vector3::one();

    engine::Vector3 value() const;
    void SetValue(engine::Vector3 v);

    // From the current local scale to `scale`.
    static TweenScale* Begin(engine::GameObject* go, float duration, engine::Vector3 scale);

    void SetStartToCurrentValue() override { from = value(); }
    void SetEndToCurrentValue() override { to = value(); }

protected:
    void OnUpdate(float factor, bool isFinished) override;
};

}  // namespace kez

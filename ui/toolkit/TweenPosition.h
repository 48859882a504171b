#pragma once

#include "platform/math/Vector3.h"
#include "ui/toolkit/UITweener.h"

namespace kez {

// Tweens its object's local position (world position with `worldSpace`).
class TweenPosition : public UITweener {
public:
    ENGINE_COMPONENT(TweenPosition)

    engine::Vector3 from;
    engine::Vector3 to;
    bool worldSpace = false;

    engine::Vector3 value() const;
    void SetValue(engine::Vector3 v);

    // From the current local position to `pos`.
    static TweenPosition* Begin(engine::GameObject* go, float duration, engine::Vector3 pos, bool worldSpace = false);

    void SetStartToCurrentValue() override { from = value(); }
    void SetEndToCurrentValue() override { to = value(); }

protected:
    void OnUpdate(float factor, bool isFinished) override;
};

}  // namespace kez

#pragma once

#include "platform/anim/AnimationCurve.h"
#include "platform/math/Vector2.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Ref.h"
#include "ui/toolkit/UIScrollView.h"

namespace kez {

// The scale and alpha curves of a carousel-like list, over the item's place
// across the view (0 to 1, the centre at `centerXValue`); the scripts
// evaluate them.
class FlexibleScrollViewContent : public engine::Behaviour {
public:
    ENGINE_COMPONENT(FlexibleScrollViewContent)

    engine::AnimationCurve scaleCurve;
    engine::AnimationCurve alphaCurve;
    float minScale = 1;
    float maxScale = 1.5f;
    float minAlpha = 0;
    float maxAlpha = 0.8f;
    float centerXValue = 0.5f;

    // `minScale` outside left..right, rising in straight lines to `maxScale`
    // at the centre. Refused with an error line unless left < centre < right.
    bool resetScaleCurve(float left, float right);
    // `maxAlpha` outside left..right, easing to `minAlpha` at the centre.
    void resetAlphaCurve(float left, float right);
};

// A scroll view whose content stays inside the rectangle minXY_..maxXY_ of
// local positions, however it is moved.
class MyScrollView : public UIScrollView {
public:
    ENGINE_COMPONENT(MyScrollView)

    engine::Vector2 minXY_;
    engine::Vector2 maxXY_;

    void MoveRelative(engine::Vector3 relative) override;
};

// Alternating row backgrounds: `firstBg` shows on even sibling indices,
// `secondBg` on odd ones, at start and on each enable.
class ListItemExtend : public engine::Behaviour {
public:
    ENGINE_COMPONENT(ListItemExtend)

    engine::Ref<engine::GameObject> firstBg;
    engine::Ref<engine::GameObject> secondBg;

protected:
    void Start() override { Apply(); }
    void OnEnable() override { Apply(); }

private:
    void Apply();
};

// Registers how templates store the list components; once, returns true.
bool RegisterListComponents();

}  // namespace kez

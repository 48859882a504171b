#pragma once

#include <functional>

#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"

namespace kez {

class UIWidget;

enum class AdaptiveWidgetType { ScaleUp = 0, FullScreen = 1, WidthScaleUp = 2, WidthUp = 3 };

// Makes the widget on its object cover the screen when it starts: FullScreen
// sizes it to the screen, ScaleUp scales it up until it covers the screen.
// A delegate set by the scripts takes over every type.
class AdaptiveWidget : public engine::Behaviour {
public:
    ENGINE_COMPONENT(AdaptiveWidget)
    using AdaptiveDelegate = std::function<void(int type, UIWidget* widget, float activeHeight)>;

    AdaptiveWidgetType type = AdaptiveWidgetType::ScaleUp;
    static inline AdaptiveDelegate adaptiveDelegate;

protected:
    void Start() override;
};

// Sizes a widget (its own by default) to cover the screen of the root tagged
// "Ui", keeping the widget's proportions, when it starts.
class ResizeToFullScreen : public engine::Behaviour {
public:
    ENGINE_COMPONENT(ResizeToFullScreen)
    engine::Ref<UIWidget> widget;

protected:
    void Start() override;
};

// Scales its node by the screen's height-to-width ratio when it starts:
// `toScale` at the ratio `toAspect`, 1 at `aspect`, linear in between and
// beyond, clamped to [minScale, maxScale]. With `aspect` equal to `toAspect`
// the scale stays as it is.
class UIAutoScale : public engine::Behaviour {
public:
    ENGINE_COMPONENT(UIAutoScale)
    float aspect = 1;
    float toAspect = 1;
    float toScale = 0.8f;
    float minScale = 0;
    float maxScale = 1;

protected:
    void Start() override;
};

// Scales its node by a widget's size against a design size: once at start,
// on every enable, or every frame.
class UIParticleScale : public engine::Behaviour {
public:
    ENGINE_COMPONENT(UIParticleScale)
    enum class UpdateType { Start = 0, Enable = 1, Update = 2 };

    engine::Ref<UIWidget> widgetTarget;
    int defaultX = 1080;
    int defaultY = 1920;
    UpdateType type = UpdateType::Start;

    void Apply();

protected:
    void Start() override;
    void OnEnable() override;
    void Update() override;
};

// Registers how templates store these components; once, returns true.
bool RegisterScreenFitComponents();

}  // namespace kez

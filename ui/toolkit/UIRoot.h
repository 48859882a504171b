#pragma once

#include <vector>

#include "platform/scene/Behaviour.h"

namespace engine {
class GameObject;
}

namespace kez {

// The top of an interface: fits its design size to the screen and scales
// itself so that one interface unit is 2 / activeHeight world units (an
// orthographic camera of size 1 then shows activeHeight units from bottom to
// top).
class UIRoot : public engine::Behaviour {
public:
    ENGINE_COMPONENT(UIRoot)

    // Flexible: the screen's pixels within the minimum and maximum height;
    // Constrained: the design size fitted by the fit switches;
    // ConstrainedOnMobiles: Constrained on mobile platforms, else Flexible.
    enum class Scaling { Flexible = 0, Constrained = 1, ConstrainedOnMobiles = 2 };

    Scaling scalingStyle = Scaling::Constrained;
    // The design size.
    int manualWidth = 1280;
    int manualHeight = 720;
    // The flexible style's height limits.
    int minimumHeight = 320;
    int maximumHeight = 1536;
    bool fitWidth = false;
    bool fitHeight = true;
    // Carried for the system's start-up, which switches it off.
    bool ignoreScaleResize = false;

    // Enabled roots in the order they were enabled.
    static const std::vector<UIRoot*>& list();
    // The nearest root at or above the object.
    static UIRoot* Find(const engine::GameObject* go);

    Scaling activeScaling() const;
    // The height of the screen in interface units. Constrained: the design
    // height under fit height; under fit width the nearest integer (halves to
    // even) of designWidth x screenHeight / screenWidth; with both, whichever
    // keeps the design inside the screen; with neither, whichever fills it.
    int activeHeight() const;
    // Interface units per screen pixel at the screen's height.
    float pixelSizeAdjustment() const;
    float GetPixelSizeAdjustment(int height) const;
    // Of the nearest root above the object; 1 without one.
    static float GetPixelSizeAdjustment(const engine::GameObject* go);

    // Sets the scale for the active height; with updateAnchors, the rects
    // below re-apply their anchors when it changed.
    void UpdateScale(bool updateAnchors = true);

protected:
    void OnEnable() override;
    void OnDisable() override;
    void Start() override;
    void Update() override;
};

}  // namespace kez

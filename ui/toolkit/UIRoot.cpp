/*
 * Turns the screen size and the scaling style into a height in interface units, and that height
 * into a uniform scale on the root's transform. Enabled roots share one static list, which the
 * enable and disable callbacks keep current. Start sets the scale alone; later updates work out
 * the height again, write the scale when it differs and then pass the change down to the rects
 * below, so a resized window is picked up by polling.
 */
#include "ui/toolkit/UIRoot.h"

#include <algorithm>
#include <cmath>

#include "platform/app/Application.h"
#include "platform/loop/ResetList.h"
#include "platform/scene/GameObject.h"
#include "ui/toolkit/UIRect.h"
#include "ui/toolkit/UiTools.h"

namespace kez {

namespace {

std::vector<UIRoot*>& Roots() {
    static std::vector<UIRoot*> roots;
    return roots;
}

const bool kResetRegistered = engine::ResetList::Add("UIRoot", [] { Roots().clear(); });

}  // namespace

const std::vector<UIRoot*>& UIRoot::list() { return Roots(); }

UIRoot* UIRoot::Find(const engine::GameObject* go) { return go ? go->GetComponentInParent<UIRoot>() : nullptr; }

UIRoot::Scaling UIRoot::activeScaling() const {
    if (scalingStyle == Scaling::ConstrainedOnMobiles)
        return engine::Application::isMobilePlatform() ? Scaling::Constrained : Scaling::Flexible;
    return scalingStyle;
}

int UIRoot::activeHeight() const {
    const engine::Vector2 screen = UiTools::screenSize();
    if (activeScaling() == Scaling::Flexible) {
        const int h = int(std::nearbyint(screen.y));
        // std::clamp needs its upper bound to be no lower than its lower one, so a maximum set
        // below the minimum gives the minimum.
        return std::clamp(h, minimumHeight, std::max(minimumHeight, maximumHeight));
    }
    // The divisions below need positive sizes; without them the design height stands.
    if (screen.x <= 0 || screen.y <= 0 || manualWidth <= 0 || manualHeight <= 0) return manualHeight;
    const float aspect = screen.x / screen.y;
    const float designAspect = float(manualWidth) / float(manualHeight);
    const int widthBased = int(std::nearbyint(float(manualWidth) * screen.y / screen.x));
    // A 1280x720 design on a 1024x768 screen has aspect 1.33 against 1.78, and widthBased is 1280
    // * 768 / 1024 = 960. Both switches give 960, neither gives 720.
    if (fitWidth && fitHeight) return aspect > designAspect ? manualHeight : widthBased;
    if (fitWidth) return widthBased;
    if (fitHeight) return manualHeight;
    return aspect > designAspect ? widthBased : manualHeight;
}

float UIRoot::pixelSizeAdjustment() const {
    return GetPixelSizeAdjustment(int(std::nearbyint(UiTools::screenSize().y)));
}

float UIRoot::GetPixelSizeAdjustment(int height) const {
    height = std::max(2, height);
    if (activeScaling() == Scaling::Constrained) return float(activeHeight()) / float(height);
    // In the flexible style a height of 240 under a minimum of 320 gives 320 / 240 = 1.33 units
    // per pixel; within the limits a unit is a pixel.
    if (height < minimumHeight) return float(minimumHeight) / float(height);
    if (height > maximumHeight) return float(maximumHeight) / float(height);
    return 1;
}

float UIRoot::GetPixelSizeAdjustment(const engine::GameObject* go) {
    const UIRoot* r = Find(go);
    return r ? r->pixelSizeAdjustment() : 1.0f;
}

void UIRoot::UpdateScale(bool updateAnchors) {
    const int h = activeHeight();
    if (h <= 0) return;
    const float size = 2.0f / float(h);
    const engine::Vector3 scale = transform()->localScale();
    // Near height 720 one unit more or less changes the scale by about 4e-6, well above this
    // tolerance, so rounding noise is ignored but real changes pass.
    if (std::fabs(scale.x - size) <= 1e-7f && std::fabs(scale.y - size) <= 1e-7f && std::fabs(scale.z - size) <= 1e-7f)
        return;
    transform()->SetLocalScale({size, size, size});
    if (updateAnchors)
        for (UIRect* r : gameObject()->GetComponentsInChildren<UIRect>()) r->UpdateAnchors();
}

void UIRoot::OnEnable() { Roots().push_back(this); }

void UIRoot::OnDisable() { std::erase(Roots(), this); }

void UIRoot::Start() { UpdateScale(false); }

void UIRoot::Update() { UpdateScale(true); }

}  // namespace kez

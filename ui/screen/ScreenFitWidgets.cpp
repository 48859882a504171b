/*
 * Fits nodes to the screen or to a widget when their components start, are enabled or update. The
 * screen-driven Start methods turn pixels into interface units through a UIRoot's active height or
 * compare plain screen ratios, then write the widget size or node scale. They leave the node
 * untouched when a needed object or screen size is absent. The particle scale instead compares a
 * widget with its design size. Constants at the end register the template readers and the delegate
 * reset during static initialisation.
 */
#include "ui/screen/ScreenFitWidgets.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/assets/ObjectTemplate.h"
#include "platform/loop/ResetList.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"
#include "ui/screen/UIRootFitInitializer.h"
#include "ui/toolkit/UIRoot.h"
#include "ui/toolkit/UIWidget.h"
#include "ui/toolkit/UiTools.h"

namespace kez {

namespace {

// The node to world (0, 0), keeping its depth.
void Centre(engine::Transform* t) {
    // The depth is read back from the node, so only x and y move.
    const engine::Vector3 p = t->position();
    t->SetPosition({0, 0, p.z});
}

}  // namespace

void AdaptiveWidget::Start() {
    UIWidget* w = gameObject()->GetComponent<UIWidget>();
    UIRoot* root = UIRoot::Find(gameObject());
    if (w == nullptr || root == nullptr) return;
    const float a = float(root->activeHeight());
    // The delegate is asked before the screen size is checked, so it has to cope with an empty
    // screen itself. Without one, WidthScaleUp and WidthUp change nothing.
    if (adaptiveDelegate) {
        adaptiveDelegate(int(type), w, a);
        return;
    }
    const engine::Vector2 screen = UiTools::screenSize();
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // sizes.
    if (!(screen.x > 0) || !(screen.y > 0)) return;
    const float aspect = screen.x / screen.y;
    // The screen's width in interface units: active height 1920 on a 1080x1920 screen gives 0.5625
    // * 1920 = 1080.
    const float full = aspect * a;
    if (type == AdaptiveWidgetType::FullScreen) {
        Centre(transform());
        w->SetDimensions(int(full), int(a));
    } else if (type == AdaptiveWidgetType::ScaleUp) {
        const float width = float(w->width());
        const float height = float(w->height());
        // A widget without an area has nothing to scale.
        if (width <= 0 || height <= 0 || (full <= width && a <= height)) return;
        Centre(transform());
        // The larger of the two ratios wins, so both sides are covered. With a 1080x1920 area, a
        // 540x1600 widget is narrower than the screen and gets 1080 / 540 = 2, while a 1000x1000
        // one gets 1920 / 1000 = 1.92.
        const float s = width / height > aspect ? a / height : full / width;
        transform()->SetLocalScale({s, s, s});
    }
}

void ResizeToFullScreen::Start() {
    // An assigned widget may sit on another object; the fallback is the component's own.
    UIWidget* w = widget ? widget.get() : gameObject()->GetComponent<UIWidget>();
    engine::GameObject* uiObject = engine::GameObject::FindWithTag("Ui");
    UIRoot* root = uiObject ? uiObject->GetComponent<UIRoot>() : nullptr;
    if (w == nullptr || root == nullptr || w->width() <= 0 || w->height() <= 0) return;
    const engine::Vector2 screen = UiTools::screenSize();
    if (!(screen.x > 0) || !(screen.y > 0)) return;
    const float k = float(root->activeHeight()) / screen.y;
    const int fullWidth = int(std::ceil(k * screen.x));
    const int fullHeight = int(std::ceil(k * screen.y));
    // Taken before either setter runs, because both sizes are derived from the original
    // proportions. On a 1080x1920 area, a 500x1000 widget (ratio 2) becomes 1080x2160, and a
    // 1000x1000 one becomes 1920x1920.
    const float e = float(w->height()) / float(w->width());
    if (e > screen.y / screen.x) {
        w->SetWidth(fullWidth);
        w->SetHeight(int(std::ceil(e * float(fullWidth))));
    } else {
        w->SetWidth(int(std::ceil(float(fullHeight) / e)));
        w->SetHeight(fullHeight);
    }
}

void UIAutoScale::Start() {
    // Equal ratios would make the divisor below zero.
    if (aspect == toAspect) return;
    const engine::Vector2 screen = UiTools::screenSize();
    if (!(screen.x > 0)) return;
    const float r = screen.y / screen.x;
    // With aspect 1, toAspect 2 and toScale 0.8, a screen ratio of 1.5 gives 0.8 + 0.5 * 0.2 =
    // 0.9. The upper limit is raised to minScale when the two are reversed, since std::clamp
    // requires ordered bounds.
    const float s = std::clamp(toScale + (r - toAspect) / (aspect - toAspect) * (1 - toScale), minScale,
                               std::max(minScale, maxScale));
    transform()->SetLocalScale({s, s, s});
}

void UIParticleScale::Apply() {
    // A zero design size would divide by zero; the scale then stays as it was.
    if (!widgetTarget || defaultX == 0 || defaultY == 0) return;
    transform()->SetLocalScale(
        {float(widgetTarget->width()) / float(defaultX), float(widgetTarget->height()) / float(defaultY), 1});
}

// Each hook checks the type, so one setting selects one moment; a direct call to Apply ignores it.
void UIParticleScale::Start() {
    if (type == UpdateType::Start) Apply();
}
void UIParticleScale::OnEnable() {
    if (type == UpdateType::Enable) Apply();
}
void UIParticleScale::Update() {
    if (type == UpdateType::Update) Apply();
}

bool RegisterScreenFitComponents() {
    using nlohmann::json;
    static const bool registered = [] {
        engine::ComponentRegistry::Register<UIRootFitInitializer>();
        engine::ComponentRegistry::Register<AdaptiveWidget>([](engine::Component& c, const json& f) {
            auto& a = dynamic_cast<AdaptiveWidget&>(c);
            // The integer check comes before the comparisons, and the range matches the
            // enumeration, so a stored 4 keeps ScaleUp.
            if (auto it = f.find("type"); it != f.end() && it->is_number_integer() && *it >= 0 && *it <= 3)
                a.type = AdaptiveWidgetType(it->get<int>());
        });
        engine::ComponentRegistry::Register<ResizeToFullScreen>([](engine::Component& c, const json& f) {
            if (auto it = f.find("widget"); it != f.end())
                engine::ObjectTemplate::ResolveObjectReference(*it, dynamic_cast<ResizeToFullScreen&>(c).widget);
        });
        engine::ComponentRegistry::Register<UIAutoScale>([](engine::Component& c, const json& f) {
            auto& s = dynamic_cast<UIAutoScale&>(c);
            // Whole numbers are accepted too, because is_number covers integers and floats.
            for (auto [key, field] :
                 {std::pair{"aspect", &s.aspect}, std::pair{"toAspect", &s.toAspect}, std::pair{"toScale", &s.toScale},
                  std::pair{"minScale", &s.minScale}, std::pair{"maxScale", &s.maxScale}})
                if (auto it = f.find(key); it != f.end() && it->is_number()) *field = it->get<float>();
        });
        engine::ComponentRegistry::Register<UIParticleScale>([](engine::Component& c, const json& f) {
            auto& p = dynamic_cast<UIParticleScale&>(c);
            if (auto it = f.find("widgetTarget"); it != f.end())
                engine::ObjectTemplate::ResolveObjectReference(*it, p.widgetTarget);
            if (auto it = f.find("defaultX"); it != f.end() && it->is_number_integer()) p.defaultX = it->get<int>();
            if (auto it = f.find("defaultY"); it != f.end() && it->is_number_integer()) p.defaultY = it->get<int>();
            if (auto it = f.find("type"); it != f.end() && it->is_number_integer() && *it >= 0 && *it <= 2)
                p.type = UIParticleScale::UpdateType(it->get<int>());
        });
        return true;
    }();
    return registered;
}

namespace {
const bool kRegistered = RegisterScreenFitComponents();
// The delegate is static and would otherwise outlive the scripts that set it.
const bool kResets = engine::ResetList::Add("AdaptiveWidget", [] { AdaptiveWidget::adaptiveDelegate = nullptr; });
}  // namespace

}  // namespace kez

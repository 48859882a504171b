/*
 * Hides a sprite renderer at start, then looks each frame for a parent panel and shows the sprite
 * once that panel is in the live list. After that, LateUpdate returns early for as long as the
 * sprite stays enabled.
 */
#include "rendering/SPRenderModify.h"

#include <algorithm>

#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "ui/toolkit/UIPanel.h"

namespace kez {

namespace {

const bool kRegistered = [] {
    engine::ComponentRegistry::Register<SPRenderModify>();
    return true;
}();

}  // namespace

void SPRenderModify::Start() {
    (void)kRegistered;
    sp = GetComponent<engine::SpriteRenderer>();
    if (sp) sp->SetEnabled(false);
}

void SPRenderModify::LateUpdate() {
    if (!sp || sp->enabled()) return;
    UIPanel* panel = gameObject()->GetComponentInParent<UIPanel>();
    if (panel == nullptr) return;
    const auto& live = UIPanel::list();
    if (std::find(live.begin(), live.end(), panel) != live.end()) sp->SetEnabled(true);
}

}  // namespace kez

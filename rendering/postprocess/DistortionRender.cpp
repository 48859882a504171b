/*
 * Moves the renderers below its object from ordinary drawing to the distortion list, and back
 * again when disabled. myRenderers records which ones were taken, so OnDisable restores that set
 * even if the children have changed meanwhile.
 */
#include "rendering/postprocess/DistortionRender.h"

#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "rendering/postprocess/PostProcessAdditions.h"

namespace kez {

namespace {

const bool kRegistered = [] {
    engine::ComponentRegistry::Register<DistortionRender>();
    return true;
}();

}  // namespace

void DistortionRender::OnEnable() {
    myRenderers.clear();
    for (engine::Renderer* r : gameObject()->GetComponentsInChildren<engine::Renderer>(true)) {
        myRenderers.emplace_back(r);
        r->SetEnabled(false);
        Distortion::AddRenderer(r);
    }
}

void DistortionRender::OnDisable() {
    for (const auto& r : myRenderers) {
        // A renderer destroyed in the meantime leaves an empty reference.
        if (!r) continue;
        r->SetEnabled(true);
        Distortion::DeleteRenderer(r.get());
    }
}

}  // namespace kez

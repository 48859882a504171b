/*
 * Supplies the parts around the inline Evaluate: the hidden starting state, the renderers' alpha
 * and the switching of the objects.
 */
#include "ui/behaviours/UIAlphaRelation.h"

#include "platform/assets/Material.h"

namespace kez {
namespace {

float BaseColorAlpha(const engine::Renderer* r, float fallback) {
    const engine::Material* m = r ? r->sharedMaterial().get() : nullptr;
    static const engine::PropertyId kBaseColor("_BaseColor");
    return m ? m->GetColor(kBaseColor).a : fallback;
}

}  // namespace

void UIAlphaRelation::Start() {
    for (const auto& o : objects)
        if (o) o->SetActive(false);
    // Matches the objects just hidden, so Evaluate first calls Show when a comparison turns true.
    mLastResult = false;
}

// Without a renderer or material the result is targetAlpha itself, which satisfies each of the
// three comparisons.
float UIAlphaRelation::ReadRendererAlpha() const {
    switch (alphaType) {
        case AlphaType::UI: break;
        case AlphaType::Mesh: return BaseColorAlpha(targetMesh.get(), targetAlpha);
        case AlphaType::Particle: return BaseColorAlpha(targetParticle.get(), targetAlpha);
    }
    return targetAlpha;
}

void UIAlphaRelation::Update() { Evaluate(); }

void UIAlphaRelation::Show(bool shown) {
    for (const auto& o : objects)
        if (o) o->SetActive(shown);
    mLastResult = shown;
}

}  // namespace kez

#include "ui/behaviours/UIAlphaRelation.h"

#include "platform/assets/Material.h"
#include "platform/math/Mathf.h"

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
    mLastResult = false;
}

float UIAlphaRelation::ReadAlpha() {
    switch (alphaType) {
        case AlphaType::UI: return targetWidget ? targetWidget->finalAlpha() : targetAlpha;
        case AlphaType::Mesh: return BaseColorAlpha(targetMesh.get(), targetAlpha);
        case AlphaType::Particle: return BaseColorAlpha(targetParticle.get(), targetAlpha);
    }
    return targetAlpha;
}

void UIAlphaRelation::Update() { Evaluate(); }

void UIAlphaRelation::Evaluate() {
    mLastAlpha = ReadAlpha();
    bool result = false;
    switch (operation) {
        case Comparison::Less: result = mLastAlpha <= targetAlpha; break;
        case Comparison::Equal: result = engine::Mathf::Approximately(mLastAlpha, targetAlpha); break;
        case Comparison::Greater: result = mLastAlpha >= targetAlpha; break;
    }
    if (result == mLastResult || endAction != EndAction::Enable) return;
    for (const auto& o : objects)
        if (o) o->SetActive(result);
    mLastResult = result;
}

}  // namespace kez

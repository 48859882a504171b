/*
 * Start reads the renderer's property block once into mpb; LateUpdate writes the current position
 * into that block and hands it back to the renderer.
 */
#include "rendering/scene/VegetationSettings.h"

#include "platform/assets/Shader.h"
#include "platform/scene/GameObject.h"

namespace kez {

void VegetationSettings::Start() {
    trs = transform();
    renderer = gameObject()->GetComponent<engine::MeshRenderer>();
    // Without a renderer mpb stays empty, which LateUpdate checks before using it.
    if (engine::MeshRenderer* r = renderer.get()) r->GetPropertyBlock(mpb.emplace());
}

void VegetationSettings::LateUpdate() {
    static const engine::PropertyId pivotId = engine::Shader::PropertyToID("_Pivot");
    engine::Transform* t = trs.get();
    engine::MeshRenderer* r = renderer.get();
    if (!t || !r || !mpb || !t->hasChanged()) return;
    const engine::Vector3 p = t->position();
    mpb->SetVector(pivotId, engine::Vector4(p.x, p.y, p.z, 0));
    r->SetPropertyBlock(&*mpb);
}

}  // namespace kez

/*
 * Holds the shared hair list and picks a target from it, walking components, their renderers and
 * material slots in order and stopping at the first full match.
 */
#include "rendering/shadows/HairTarget.h"

#include "platform/loop/ResetList.h"
#include "platform/scene/GameObject.h"
#include "rendering/shadows/HairRenderer.h"

namespace kez {

namespace {
// Empties the list in place, so a reference obtained from hairs() still names the same vector
// after a reset.
const bool kResetRegistered = engine::ResetList::Add("HairTarget", [] { HairTarget::hairs().clear(); });
}

std::vector<engine::Ref<HairRenderer>>& HairTarget::hairs() {
    (void)kResetRegistered;
    static std::vector<engine::Ref<HairRenderer>> list;
    return list;
}

bool HairTarget::Find(HairTarget& target) {
    // Cleared first, so a failed search cannot leave an earlier result behind.
    target = HairTarget();
    for (const auto& hair : hairs()) {
        if (!hair || !hair->enabled() || !hair->gameObject()->activeInHierarchy()) continue;
        for (engine::Renderer* renderer : hair->gameObject()->GetComponents<engine::Renderer>()) {
            if (!renderer->enabled()) continue;
            const auto& materials = renderer->sharedMaterials();
            for (std::size_t i = 0; i < materials.size(); ++i) {
                const auto& m = materials[i];
                if (!m) continue;
                const int caster = m->FindPass("ShadowCaster"), deep = m->FindPass("DeepOpacityPass"),
                          opaque = m->FindPass("ShadowPassOpaque"), transparent = m->FindPass("ShadowPassTransparent");
                // One missing pass rejects the material: indices 0, 1, 2 and -1 move on to the
                // next slot.
                if (caster < 0 || deep < 0 || opaque < 0 || transparent < 0) continue;
                target.script = hair.get();
                target.renderer = renderer;
                target.mat = m;
                // Null slots count too: a match right after one null gives 1.
                target.submeshIndex = int(i);
                target.shadowCasterPass = caster;
                target.deepOpacityPass = deep;
                target.opaqueShadowPass = opaque;
                target.transparentShadowPass = transparent;
                return true;
            }
        }
    }
    return false;
}

}  // namespace kez

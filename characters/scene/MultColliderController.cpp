/*
 * Splits the sphere list into two arrays in which index i describes the same sphere, so neither
 * may be reordered or shortened alone.
 */
#include "characters/scene/MultColliderController.h"

namespace kez {

void MultColliderController::Awake() {
    if (sphereParams.empty()) return;
    centerArray.emplace();
    radiusArray.emplace();
    centerArray->reserve(sphereParams.size());
    radiusArray->reserve(sphereParams.size());
    for (const SphereParam& p : sphereParams) {
        centerArray->push_back(p.center);
        radiusArray->push_back(p.radius);
    }
}

}  // namespace kez

/*
 * Steps, in list order, the bones whose threshold lies below dynamicRatio, handing each the awake
 * flag first.
 */
#include "characters/SpringManager.h"

namespace kez {

void SpringManager::LateUpdate() {
    if (dynamicRatio == 0) return;
    for (const auto& ref : springBones) {
        SpringBone* bone = ref.get();
        if (!bone || !(bone->threshold < dynamicRatio)) continue;
        bone->awake = awake;
        bone->UpdateSpring(this);
    }
}

}  // namespace kez

/*
 * Sorts GPU-skinned models into shared resource sets. Register joins a model to the set with the
 * same asset guid and base texture, or builds one, and gives it a culling sphere; Unregister takes
 * both away and destroys a set left empty. A model's place in a set's player list is also its
 * sphere's index, so the list and the spheres have to change together.
 */
#include "characters/skinning/VosselPlayerMonoManager.h"

#include <algorithm>

#include "characters/skinning/VosselPlayerMono.h"

namespace kez {

std::shared_ptr<VosselPlayerResources> VosselPlayerMonoManager::Register(
    const std::shared_ptr<VosselAnimation>& anim, const std::shared_ptr<engine::Mesh>& mesh,
    const std::shared_ptr<engine::Material>& originalMtrl, const std::shared_ptr<engine::Texture>& texture,
    VosselPlayerMono* player) {
    if (!anim || !originalMtrl || !texture || !player) return nullptr;
    // Until a first set has looked the number up it is -1, so the property is found by name.
    const auto baseMap =
        originalMtrl->GetTexture(VosselPlayerResources::shaderPropID_BaseMap == -1
                                     ? engine::PropertyId("_BaseMap")
                                     : engine::PropertyId(VosselPlayerResources::shaderPropID_BaseMap));
    std::shared_ptr<VosselPlayerResources> res;
    for (const auto& item : items) {
        if (!item->anim || item->anim->guid != anim->guid || item->mtrls.empty()) continue;
        // The copies are made from one original material, so the first is enough to compare base
        // maps.
        const auto& copy = item->mtrls.front() ? item->mtrls.front()->material : nullptr;
        if (!copy || copy->GetTexture(VosselPlayerResources::shaderPropID_BaseMap) != baseMap) continue;
        res = item;
        break;
    }
    if (!res) {
        res = std::make_shared<VosselPlayerResources>();
        items.push_back(res);
    }
    if (!res->anim) res->anim = anim;
    if (!res->mesh) res->mesh = mesh;
    // Needs the asset already in place: the copies read its low-quality flag.
    if (res->mtrls.empty()) res->InitMaterial(*originalMtrl);
    if (!res->texture) res->texture = texture;
    const engine::Ref<VosselPlayerMono> ref(player);
    if (std::find(res->players.begin(), res->players.end(), ref) == res->players.end()) {
        // Listed first, because AddCullingBounds takes the sphere count from the list.
        res->players.push_back(ref);
        res->AddCullingBounds();
    }
    return res;
}

void VosselPlayerMonoManager::Unregister(VosselPlayerMono* player) {
    if (!player) return;
    for (auto it = items.begin(); it != items.end(); ++it) {
        auto& players = (*it)->players;
        const auto at = std::find_if(players.begin(), players.end(),
                                     [player](const engine::Ref<VosselPlayerMono>& p) { return p.get() == player; });
        if (at == players.end()) continue;
        // Taken before the erase, while the iterator still gives the sphere's index.
        const int index = static_cast<int>(at - players.begin());
        players.erase(at);
        (*it)->RemoveCullingBounds(index);
        if (players.empty()) {
            (*it)->Destroy();
            items.erase(it);
        }
        // The loop must end here, as erasing the set invalidates the iterator.
        return;
    }
}

void VosselPlayerMonoManager::UpdateCullingCamera(engine::Camera* camera) {
    for (const auto& item : items) item->UpdateCurrentCullingCamera(camera);
}

}  // namespace kez

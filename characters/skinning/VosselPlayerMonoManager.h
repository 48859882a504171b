#pragma once

#include <memory>
#include <vector>

#include "characters/skinning/VosselPlayerResources.h"

namespace kez {

// The resource sets of every GPU-skinned model in the process. Models of one
// asset (by guid) with one base texture share a set; a set goes with its
// last model.
class VosselPlayerMonoManager {
public:
    std::vector<std::shared_ptr<VosselPlayerResources>> items;

    // The set for the model, made when no set matches; null when the asset,
    // the material, the texture or the player is missing.
    std::shared_ptr<VosselPlayerResources> Register(const std::shared_ptr<VosselAnimation>& anim,
                                                    const std::shared_ptr<engine::Mesh>& mesh,
                                                    const std::shared_ptr<engine::Material>& originalMtrl,
                                                    const std::shared_ptr<engine::Texture>& texture,
                                                    VosselPlayerMono* player);
    void Unregister(VosselPlayerMono* player);
    // Every set follows this camera (null: the main camera, else "WarCamera").
    void UpdateCullingCamera(engine::Camera* camera);
};

}  // namespace kez

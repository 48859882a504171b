#pragma once

#include <memory>

#include "platform/assets/Material.h"
#include "platform/scene/Behaviour.h"
#include "rendering/pipeline/PipelineHooks.h"

namespace kez {

// Supplies the interface renderer's composite material, set in the template.
class UIBlitMatHolder : public engine::Behaviour, public IBeforeOpaquePassStub {
public:
    ENGINE_COMPONENT(UIBlitMatHolder)

    std::shared_ptr<engine::Material> UIBlitMaterial;

    std::shared_ptr<engine::Material> GetProperMaterial() override { return UIBlitMaterial; }
};

}  // namespace kez

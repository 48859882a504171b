#include "rendering/pipeline/ForwardPassSlots.h"

#include "platform/loop/ResetList.h"
#include "rendering/reflection/ReflectionPasses.h"

namespace kez {

ForwardPassSlots::CharacterShadowMaker ForwardPassSlots::MakeCharacterShadow;
ForwardPassSlots::HairShadowMaker ForwardPassSlots::MakeHairShadow;
ForwardPassSlots::ReflectionMaker ForwardPassSlots::MakeReflection;

namespace {
const bool kResetRegistered = engine::ResetList::Add("ForwardPassSlots", &ForwardPassSlots::Reset);
}

void ForwardPassSlots::Reset() {
    (void)kResetRegistered;
    // The character-shadow and hair passes are not built yet: their slots stay empty.
    MakeCharacterShadow = nullptr;
    MakeHairShadow = nullptr;
    MakeReflection = [](const KezRenderPipelineAsset& asset) -> std::unique_ptr<ReflectionSlot> {
        return std::make_unique<ReflectionPasses>(asset);
    };
}

}  // namespace kez

/*
 * Reset fills the three makers with the built-in passes, replacing whatever was set before. Until
 * it has run they are empty functions, which the renderer tests for before calling.
 */
#include "rendering/pipeline/ForwardPassSlots.h"

#include "platform/loop/ResetList.h"
#include "rendering/reflection/ReflectionPasses.h"
#include "rendering/shadows/HairShadowPasses.h"
#include "rendering/shadows/UniqueMixedCharactersLightShadowCasterPass.h"

namespace kez {

ForwardPassSlots::CharacterShadowMaker ForwardPassSlots::MakeCharacterShadow;
ForwardPassSlots::HairShadowMaker ForwardPassSlots::MakeHairShadow;
ForwardPassSlots::ReflectionMaker ForwardPassSlots::MakeReflection;

namespace {
const bool kResetRegistered = engine::ResetList::Add("ForwardPassSlots", &ForwardPassSlots::Reset);
}

void ForwardPassSlots::Reset() {
    (void)kResetRegistered;
    MakeCharacterShadow = [](const CharacterShadowCreation& creation) -> std::unique_ptr<CharacterShadowSlot> {
        // The pass takes the settings by reference, so a null asset yields no pass; the renderer
        // then holds an empty slot and skips character shadows.
        if (!creation.asset) return nullptr;
        return std::make_unique<UniqueMixedCharactersLightShadowCasterPass>(creation, *creation.asset);
    };
    MakeHairShadow = [](const KezRenderPipelineAsset& asset) -> std::unique_ptr<HairShadowSlot> {
        return std::make_unique<HairShadowPasses>(asset);
    };
    MakeReflection = [](const KezRenderPipelineAsset& asset) -> std::unique_ptr<ReflectionSlot> {
        return std::make_unique<ReflectionPasses>(asset);
    };
}

}  // namespace kez

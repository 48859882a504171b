#include "rendering/pipeline/ForwardPassSlots.h"

#include "platform/loop/ResetList.h"

namespace kez {

ForwardPassSlots::CharacterShadowMaker ForwardPassSlots::MakeCharacterShadow;
ForwardPassSlots::HairShadowMaker ForwardPassSlots::MakeHairShadow;
ForwardPassSlots::ReflectionMaker ForwardPassSlots::MakeReflection;

namespace {
const bool kResetRegistered = engine::ResetList::Add("ForwardPassSlots", &ForwardPassSlots::Reset);
}

void ForwardPassSlots::Reset() {
    (void)kResetRegistered;
    // The families' own passes are not built yet: every slot stays empty.
    MakeCharacterShadow = nullptr;
    MakeHairShadow = nullptr;
    MakeReflection = nullptr;
}

}  // namespace kez

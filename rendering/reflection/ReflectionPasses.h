#pragma once

#include <memory>

#include "rendering/pipeline/ForwardPassSlots.h"
#include "rendering/reflection/SSFPRPass.h"
#include "rendering/reflection/SpecialEffectPass.h"

namespace kez {

// The forward renderer's reflection slot: the screen-space reflection and
// the special-effect pass, made on the renderer's first frame with the
// reflection on.
class ReflectionPasses : public ReflectionSlot {
public:
    explicit ReflectionPasses(const KezRenderPipelineAsset& asset) : ssfpr(asset) {}

    void SetupReflection(const ReflectionSetup& setup) override { ssfpr.Setup(setup); }
    void SetupSpecialEffect(const SpecialEffectSetup& setup) override { specialEffect.Setup(setup); }
    engine::ScriptableRenderPass& ReflectionPass() override { return ssfpr; }
    engine::ScriptableRenderPass& SpecialEffectPass() override { return specialEffect; }

    SSFPRPass ssfpr;
    kez::SpecialEffectPass specialEffect;
};

}  // namespace kez

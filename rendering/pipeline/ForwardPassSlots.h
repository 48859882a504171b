#pragma once

#include <functional>
#include <memory>

#include "platform/render/ScriptableRenderer.h"
#include "platform/scene/Transform.h"

namespace kez {

class KezRenderPipelineAsset;

// The forward renderer schedules three families of the client's own passes.
// Each family fills its slot through a maker; while a maker is empty the
// renderer makes nothing of that family and schedules none of its passes.

// The per-character shadow pass (before shadows + 2).
class CharacterShadowSlot {
public:
    virtual ~CharacterShadowSlot() = default;
    // Whether the pass runs for this camera.
    virtual bool Setup(engine::RenderingData& renderingData) = 0;
    virtual engine::ScriptableRenderPass& Pass() = 0;
};

// The hair depth and deep-opacity passes (before shadows) and the hair
// shadow pass (before opaques), around the frame's hair target.
class HairShadowSlot {
public:
    struct Answers {
        bool depth = false;
        bool deepOpacity = false;
        bool shadow = false;
    };
    virtual ~HairShadowSlot() = default;
    // Finds the frame's hair target and sets the three passes up with it.
    virtual Answers Setup(engine::RenderingData& renderingData,
                          const engine::RenderTextureDescriptor& cameraDescriptor) = 0;
    virtual engine::ScriptableRenderPass& DepthPass() = 0;
    virtual engine::ScriptableRenderPass& DeepOpacityPass() = 0;
    virtual engine::ScriptableRenderPass& ShadowPass() = 0;
};

// The named targets of the reflection and special-effect passes.
struct ReflectionTargets {
    engine::RenderTargetHandle reflectBuffer{"_ReflectBufferTexture"};
    engine::RenderTargetHandle reflectTmpBuffer{"_ReflectTmpBufferTexture"};
    engine::RenderTargetHandle reflectScreenUV{"_ReflectScreenUVTexture"};
    engine::RenderTargetHandle colorBuffer{"_ColorBufferTexture"};
    engine::RenderTargetHandle indirectSpecular{"_IndirectSpecularTexture"};
    engine::RenderTargetHandle reflectSpecialEffect{"_ReflectSpecialEffectTexture"};
    engine::RenderTargetHandle specialEffect{"_SpecialEffectTexture"};
};

// The screen-space reflection pass (after transparents) and the
// special-effect pass (after opaques).
class ReflectionSlot {
public:
    struct ReflectionSetup {
        const engine::RenderTextureDescriptor& descriptor;
        engine::RenderTargetHandle colorAttachment;
        engine::RenderTargetHandle depthAttachment;
        const ReflectionTargets& targets;
        engine::Transform* reflTrans;
        int downSampleRate;
        float verticalBlurSize;
        float horizontalBlurSize;
        float verticalStandardDeviation;
        float horizontalStandardDeviation;
        bool enableBlur;
    };
    struct SpecialEffectSetup {
        const engine::RenderTextureDescriptor& descriptor;
        engine::RenderTargetHandle depthAttachment;
        const ReflectionTargets& targets;
        int reflectSpecialEffectLayerMask;
        int specialEffectLayerMask;
    };
    virtual ~ReflectionSlot() = default;
    virtual void SetupReflection(const ReflectionSetup& setup) = 0;
    virtual void SetupSpecialEffect(const SpecialEffectSetup& setup) = 0;
    virtual engine::ScriptableRenderPass& ReflectionPass() = 0;
    virtual engine::ScriptableRenderPass& SpecialEffectPass() = 0;
};

// How a forward renderer makes each family: the character shadows and the
// hair when it is created, the reflection on its first frame with the
// reflection on.
class ForwardPassSlots {
public:
    struct CharacterShadowCreation {
        engine::RenderPassEvent event;
        engine::RenderQueueRange renderQueueRange;
        engine::StencilState stencilState;
        int stencilReference;
        // The settings the passes read at every camera set-up.
        const KezRenderPipelineAsset* asset = nullptr;
    };
    using CharacterShadowMaker = std::function<std::unique_ptr<CharacterShadowSlot>(const CharacterShadowCreation&)>;
    using HairShadowMaker = std::function<std::unique_ptr<HairShadowSlot>(const KezRenderPipelineAsset&)>;
    using ReflectionMaker = std::function<std::unique_ptr<ReflectionSlot>(const KezRenderPipelineAsset&)>;

    static CharacterShadowMaker MakeCharacterShadow;
    static HairShadowMaker MakeHairShadow;
    static ReflectionMaker MakeReflection;

    // Back to the built-in makers (an entry of the reset list).
    static void Reset();
};

}  // namespace kez

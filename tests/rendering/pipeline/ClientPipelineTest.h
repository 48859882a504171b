/*
 * Gives pipeline tests a ready client asset, cameras and test doubles whose answers a test
 * chooses. The renderer asks a hook or slot for its passes during a frame; the double returns the
 * stored answer and keeps what it was handed, so a test can steer one frame and read back its
 * inputs afterwards. A test calls UseClientAsset first, since the renderer accessors go through
 * the asset it creates. Slot doubles take effect only once a test installs makers that return
 * them.
 */
#pragma once

// The client's settings asset over two forward renderer data (the game
// cameras' and the interface camera's), with the recorder on and helpers for
// the hooks and the scheduled passes.

#include <memory>
#include <string>
#include <vector>

#include "platform/scene/Behaviour.h"
#include "rendering/KezRenderPipelineAsset.h"
#include "rendering/pipeline/ForwardPassSlots.h"
#include "rendering/pipeline/KezForwardRenderer.h"
#include "rendering/pipeline/PipelineHooks.h"
#include "rendering/pipeline/RenderResultGather.h"
#include "rendering/pipeline/UIRenderer.h"
#include "tests/platform/render/PipelineTestSupport.h"

namespace rendering_test {

// The interface's blit-material holder as the scripts set it up.
class BlitMaterialHolder : public engine::Behaviour, public kez::IBeforeOpaquePassStub {
public:
    ENGINE_COMPONENT(BlitMaterialHolder)
    std::shared_ptr<engine::Material> UIBlitMaterial;
    std::shared_ptr<engine::Material> GetProperMaterial() override { return UIBlitMaterial; }
};

// A pass after the transparent objects, with the handles it was given.
class AfterTransparentHook : public engine::Behaviour, public kez::IAfterTransparentPassStub {
public:
    ENGINE_COMPONENT_NOCOPY(AfterTransparentHook)
    render_test::LambdaPass pass{"After Transparents", engine::RenderPassEvent::BeforeRenderingTransparents};
    // False keeps the hook on the camera but makes it answer with no pass, so nothing is enqueued
    // for it.
    bool give = true;
    engine::RenderTargetHandle color, depth;
    engine::ScriptableRenderPass* GetPassToEnqueue(const engine::RenderTargetHandle& colorHandle,
                                                   const engine::RenderTargetHandle& depthHandle) override {
        // Stored before the answer is chosen, so the handles are updated even when no pass is
        // given.
        color = colorHandle;
        depth = depthHandle;
        // The pass stays a member of this component; the caller gets a borrowed pointer that is
        // good while the component lives.
        return give ? &pass : nullptr;
    }
};

// Test passes in the forward renderer's three slots, with the answers to
// give and what their set-ups were handed.
struct TestCharacterShadows : kez::CharacterShadowSlot {
    // Two past the shadow event (50 + 2 = 52), which puts it behind the shadow maps and the hair
    // depth passes at 50.
    render_test::LambdaPass pass{"Character Shadows", engine::RenderPassEvent::BeforeRenderingShadows + 2};
    bool answer = true;
    bool Setup(engine::RenderingData&) override { return answer; }
    engine::ScriptableRenderPass& Pass() override { return pass; }
};

// The two depth passes share one event, so their order in a frame comes from the order of
// enqueueing, not from the event.
struct TestHairShadows : kez::HairShadowSlot {
    render_test::LambdaPass depth{"Hair Depth", engine::RenderPassEvent::BeforeRenderingShadows};
    render_test::LambdaPass deepOpacity{"Hair DeepOpacity", engine::RenderPassEvent::BeforeRenderingShadows};
    render_test::LambdaPass shadow{"Hair Shadow", engine::RenderPassEvent::BeforeRenderingOpaques};
    // In the order depth, deep opacity, shadow, one answer for each pass.
    Answers answers{true, true, true};
    Answers Setup(engine::RenderingData&, const engine::RenderTextureDescriptor&) override { return answers; }
    engine::ScriptableRenderPass& DepthPass() override { return depth; }
    engine::ScriptableRenderPass& DeepOpacityPass() override { return deepOpacity; }
    engine::ScriptableRenderPass& ShadowPass() override { return shadow; }
};

// Copies set-up values into plain fields so they can be checked after the frame. The -1 values
// mark a set-up that has not run yet, which a copied 0 could not.
struct TestReflection : kez::ReflectionSlot {
    render_test::LambdaPass reflection{"SSFPRPass", engine::RenderPassEvent::AfterRenderingTransparents};
    render_test::LambdaPass specialEffect{"SpecialEffectPass", engine::RenderPassEvent::AfterRenderingOpaques};
    int reflectionSetups = 0, specialEffectSetups = 0;
    float verticalBlurSize = -1;
    int downSampleRate = -1;
    int specialEffectLayerMask = -1;
    engine::Transform* reflTrans = nullptr;
    bool enableBlur = false;
    std::string colorAttachment, reflectBuffer;
    void SetupReflection(const ReflectionSetup& s) override {
        ++reflectionSetups;
        verticalBlurSize = s.verticalBlurSize;
        downSampleRate = s.downSampleRate;
        reflTrans = s.reflTrans;
        enableBlur = s.enableBlur;
        // Kept as text, so a test can compare the handle with a texture name such as
        // "_CameraColorTexture".
        colorAttachment = s.colorAttachment.Identifier().ToString();
        reflectBuffer = s.targets.reflectBuffer.Identifier().ToString();
    }
    void SetupSpecialEffect(const SpecialEffectSetup& s) override {
        ++specialEffectSetups;
        specialEffectLayerMask = s.specialEffectLayerMask;
    }
    engine::ScriptableRenderPass& ReflectionPass() override { return reflection; }
    engine::ScriptableRenderPass& SpecialEffectPass() override { return specialEffect; }
};

class ClientPipelineTest : public render_test::PipelineTest {
protected:
    void SetUp() override {
        // Before the base set-up, so that messages logged during it stay off the console too.
        engine::Debug::SetConsoleOutput(false);
        PipelineTest::SetUp();
    }
    // The active client asset; renderer data 0 for the game cameras, 1 for
    // the interface (its objects on layer 5).
    std::shared_ptr<kez::KezRenderPipelineAsset> UseClientAsset() {
        asset = std::make_shared<kez::KezRenderPipelineAsset>();
        asset->SetSupportsHDR(false);
        // The index in data equals the renderer index in the asset, which SetRenderer and
        // GetRenderer rely on.
        for (int i = 0; i < 2; ++i) {
            data[i] = std::make_shared<engine::ForwardRendererData>();
            asset->rendererDataList.push_back(data[i]);
        }
        data[1]->transparentLayerMask = 1 << kUILayer;
        engine::GraphicsSettings::SetRenderPipelineAsset(asset);
        return asset;
    }
    engine::Camera* MakeUICamera(const std::string& name = "UICamera") {
        engine::Camera* c = MakeCamera(name, 10);
        c->SetRenderer(1);
        // Clears depth but keeps the colour already drawn below the interface.
        c->clearFlags = engine::CameraClearFlags::Depth;
        c->cullingMask = 1 << kUILayer;
        return c;
    }
    // Null if renderer 1 is of another type; the asset must already exist.
    kez::UIRenderer* UI() { return dynamic_cast<kez::UIRenderer*>(asset->GetRenderer(1)); }
    kez::KezForwardRenderer* Forward() { return dynamic_cast<kez::KezForwardRenderer*>(asset->GetRenderer(0)); }
    static constexpr int kUILayer = 5;
    std::shared_ptr<kez::KezRenderPipelineAsset> asset;
    std::shared_ptr<engine::ForwardRendererData> data[2];
};

}  // namespace rendering_test

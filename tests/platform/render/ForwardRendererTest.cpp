/*
 * Runs whole frames through the forward render pipeline and compares the recorded passes, commands
 * and targets with the expected text. Most tests set up an asset, lights, renderers and cameras,
 * run a frame and then read the record of a camera by its name. Several install hooks that replace
 * a part of the pipeline, such as the factory for renderers, the fit of the shadow slice or the
 * size of the bloom pyramid. The rest check the settings asset, volume blending and the shadow
 * helpers directly, without drawing.
 */
#include <gmock/gmock.h>

#include "platform/app/SystemInfo.h"
#include "platform/render/Lighting.h"
#include "platform/render/PostProcessing.h"
#include "tests/platform/render/PipelineTestSupport.h"

using namespace engine;
using render_test::LambdaPass;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

class ForwardRendererTest : public render_test::PipelineTest {
protected:
    // The object is called Sun and gets the same slanted rotation whatever the type of light, so a
    // test can swap the type and keep the rest of the scene.
    Light* MakeLight(LightType type, LightShadows shadows) {
        auto* go = GameObject::Create("Sun");
        go->transform()->SetRotation(Quaternion::Euler(50, -30, 0));
        auto* l = go->AddComponent<Light>();
        l->type = type;
        l->shadows = shadows;
        return l;
    }
};

TEST_F(ForwardRendererTest, TheDefaultFrameRunsTheStandardPasses) {
    auto asset = UseForward();
    RenderSettings::skybox = Mat("Sky", Shader::Create("Skybox/Procedural"));
    MakeLight(LightType::Directional, LightShadows::Soft);
    MakeRenderer("Rock", {0, 0, 10}, opaque);
    Camera* cam = MakeCamera("Main Camera", 0);
    cam->clearFlags = CameraClearFlags::Skybox;
    cam->depthTextureMode = DepthTextureMode::Depth;
    const CameraRecord& rec = Frame("Main Camera");
    // HDR by default: "RGB111110Float" colour, so an intermediate texture.
    EXPECT_EQ(DescriptorText(rec.descriptor), "1920x1080 RGB111110Float depth 32 msaa 1 mips 0");
    // The number after each name is the pass's event, and passes run in rising order. Copy Depth
    // is there because the camera asks for a depth texture; it comes after the opaques and the sky
    // and before the transparents, which can then read it. The final blit is needed because the
    // HDR frame was drawn into an intermediate texture.
    EXPECT_THAT(rec.PassEvents(), ElementsAre("Render Main Shadowmap 50", "Render Opaques 250", "Draw Skybox 350",
                                              "Copy Depth 400", "Render Transparents 450", "Final Blit Pass 1001"));
    const auto shadow = rec.PassCommands("Render Main Shadowmap");
    EXPECT_THAT(shadow, Contains("GetTemporaryRT _MainLightShadowmapTexture 2048x2048 Shadowmap depth 16 msaa 1 mips 0 "
                                 "Bilinear"));
    EXPECT_THAT(shadow, Contains("DrawRenderers queue 0..5000 layers 0xffffffff tags [ShadowCaster] sort CommonOpaque "
                                 "-> 1 draws"));
    EXPECT_THAT(shadow, Contains("  Rock material Opaque pass 1"));
    EXPECT_THAT(shadow, Contains("\"Render Main Shadowmap\": EnableShaderKeyword _MAIN_LIGHT_SHADOWS"));
    EXPECT_EQ(rec.PassTarget("Render Main Shadowmap"),
              "_MainLightShadowmapTexture depth _MainLightShadowmapTexture clear All (0, 0, 0, 1)");
    EXPECT_THAT(rec.PassCommands("Copy Depth"),
                Contains("\"Copy Depth\": Blit _CameraDepthAttachment -> _CameraDepthTexture material "
                         "\"Hidden/Universal Render Pipeline/CopyDepth\" pass 0"));
    // The shadow pass switched the keyword on, and it must still be on when the opaques are drawn,
    // or they would not receive the shadow.
    EXPECT_THAT(rec.KeywordsAtDraw("Render Opaques"), ElementsAre("_MAIN_LIGHT_SHADOWS"));
    // The receivers' shadow transform: the pass's one slice.
    auto& fr = static_cast<ForwardRenderer&>(*asset->GetRenderer(0));
    EXPECT_EQ(fr.mainLightShadowCasterPass().cascadeCount(), 1);
    // The array has five entries even though there is one cascade, so its size says nothing about
    // the number in use.
    EXPECT_EQ(Shader::Globals().FindMatrixArray("_MainLightWorldToShadow")->size(), 5u);
    // Each temporary texture taken during the frame must have been given back by its end.
    EXPECT_EQ(RenderTexture::TemporariesInUse(), 0u);
}

TEST_F(ForwardRendererTest, TheSingleShadowSliceCanBeFittedElsewhere) {
    UseForward()->SetSupportsHDR(false);
    MakeLight(LightType::Directional, LightShadows::Hard);
    MakeRenderer("Rock", {0, 0, 10}, opaque);
    MakeCamera("Main Camera", 0);
    const Matrix4x4 view = Matrix4x4::Translate({1, 2, 3});
    const Matrix4x4 proj = Matrix4x4::Ortho(-4, 4, -2, 2, -8, 16);
    // The hook fills in the slice and returns true to have its matrices used. It is installed
    // under this test as its owner and captures local variables by reference, so it has to be
    // removed by the same owner before the test returns.
    MainLightShadowCasterPass::SingleSliceOverride.Install(this, [&](RenderingData&, int, ShadowSliceData& s) {
        s.viewMatrix = view;
        s.projectionMatrix = proj;
        return true;
    });
    const CameraRecord& rec = Frame("Main Camera");
    MainLightShadowCasterPass::SingleSliceOverride.Remove(this);
    // The recorder writes both matrices as text, so finding them in this command shows that the
    // hook's values reached the draw unchanged.
    EXPECT_THAT(
        rec.PassCommands("Render Main Shadowmap"),
        Contains("\"Render Main Shadowmap\": SetViewProjectionMatrices " + MatrixText(view) + " " + MatrixText(proj)));
    // Two cascades never ask.
    GraphicsSettings::renderPipelineAsset()->SetShadowCascadeCount(2);
    // Only set inside the hook, so it stays false if the hook is never called.
    bool asked = false;
    MainLightShadowCasterPass::SingleSliceOverride.Install(this, [&](RenderingData&, int, ShadowSliceData&) {
        asked = true;
        return false;
    });
    PlayerLoop::Step(0.02);
    MainLightShadowCasterPass::SingleSliceOverride.Remove(this);
    EXPECT_FALSE(asked);
    // With two cascades a depth prepass and a shadow resolve join the frame, and both must come
    // before the opaques that use the resolved shadow.
    EXPECT_THAT(RenderRecorder::last()->Camera("Main Camera")->PassNames(),
                ElementsAre("Render Main Shadowmap", "Depth Prepass", "Resolve Shadows", "Render Opaques",
                            "Render Transparents"));
}

TEST_F(ForwardRendererTest, WithoutADirectionalLightTheMainLightShadowPassIsRefused) {
    auto asset = UseForward();
    asset->SetSupportsHDR(false);
    MakeLight(LightType::Point, LightShadows::Hard);
    MakeRenderer("Rock", {0, 0, 10}, opaque);
    MakeCamera("Main Camera", 0);
    const CameraRecord& rec = Frame("Main Camera");
    // The point light asks for shadows, but the main light pass serves directional lights only, so
    // neither it nor its cascades appear.
    EXPECT_THAT(rec.PassNames(), ElementsAre("Render Opaques", "Render Transparents"));
    auto& fr = static_cast<ForwardRenderer&>(*asset->GetRenderer(0));
    EXPECT_EQ(fr.mainLightShadowCasterPass().cascadeCount(), 0);
    // No depth prepass and no copy: the depth texture is plain white (black
    // on a reversed depth buffer).
    SystemInfo::Set("usesReversedZBuffer", false);
    PlayerLoop::Step(0.02);
    EXPECT_EQ(Shader::GetGlobalTexture("_CameraDepthTexture"), Texture2D::whiteTexture());
    SystemInfo::Set("usesReversedZBuffer", true);
    PlayerLoop::Step(0.02);
    EXPECT_EQ(Shader::GetGlobalTexture("_CameraDepthTexture"), Texture2D::blackTexture());
}

TEST_F(ForwardRendererTest, DerivedRenderersAddTheirWorkAtTheSetUpPoints) {
    // A renderer the way the system extends the forward one: factory for
    // renderer 0, a pass right after the transparents, the effect tag
    // dropped from them, the depth copy allowed for some cameras only.
    class Extended : public ForwardRenderer {
    public:
        using ForwardRenderer::ForwardRenderer;
        // Both passes use the same event, so the order in which they are enqueued decides which
        // runs first. They are members because EnqueuePass takes a pointer, and they must still
        // exist when the frame runs.
        LambdaPass after{"After Transparents", RenderPassEvent::AfterRenderingTransparents};
        LambdaPass early{"Early", RenderPassEvent::AfterRenderingTransparents};

    protected:
        void OnSetupBegin(ScriptableRenderContext&, RenderingData&) override {
            // Enqueued at the start of set up, before the transparents, and yet it runs after them
            // because of its event. It comes ahead of the other extra pass, which is enqueued
            // later.
            EnqueuePass(&early);
            auto& tags = renderTransparentForwardPass().shaderTagIdList();
            // Set up runs for each camera and frame on the same list, so this is repeated; once
            // the tag is gone, erasing it again does nothing.
            std::erase(tags, ShaderTagId("LightweightForward"));
        }
        // Both cameras ask for a depth texture below, so the name checked here is all that
        // separates them.
        bool AllowsDepthCopy(const CameraData& cd) override { return cd.camera->gameObject()->name() == "WarCamera"; }
        void OnTransparentsEnqueued(RenderingData&) override { EnqueuePass(&after); }
    };
    int made = 0;
    UniversalRenderPipelineAsset::CreateRenderer.Install(
        this,
        [&](UniversalRenderPipelineAsset&, int index,
            ScriptableRendererData& data) -> std::unique_ptr<ScriptableRenderer> {
            ++made;
            // The cast further down is unchecked and relies on slot 0 holding ForwardRendererData.
            // Other slots take the normal way.
            if (index != 0) return data.Create();
            return std::make_unique<Extended>(static_cast<ForwardRendererData&>(data));
        });
    auto asset = UseForward();
    asset->SetSupportsHDR(false);
    Camera* war = MakeCamera("WarCamera", 0);
    Camera* ui = MakeCamera("UICamera", 1);
    war->depthTextureMode = ui->depthTextureMode = DepthTextureMode::Depth;
    PlayerLoop::Step(0.02);
    const FrameRecord& f = *RenderRecorder::last();
    EXPECT_THAT(f.Camera("WarCamera")->PassNames(),
                ElementsAre("Render Opaques", "Copy Depth", "Render Transparents", "Early", "After Transparents"));
    // The same passes as for the other camera, less Copy Depth, which this one was denied.
    EXPECT_THAT(f.Camera("UICamera")->PassNames(),
                ElementsAre("Render Opaques", "Render Transparents", "Early", "After Transparents"));
    EXPECT_THAT(f.Camera("UICamera")->PassCommands("Render Transparents"),
                Contains(HasSubstr("tags [UniversalForward, SRPDefaultUnlit]")));
    // Two cameras drew with renderer 0, yet the factory ran once: the asset keeps its renderers
    // and shares them.
    EXPECT_EQ(made, 1);
    asset->RebuildRenderers();
    PlayerLoop::Step(0.02);
    // After a rebuild and one more frame the factory has run exactly once more.
    EXPECT_EQ(made, 2);
}

TEST_F(ForwardRendererTest, RendererOneCanBeAnotherKindMadeByTheFactory) {
    auto asset = UseForward();
    auto second = std::make_shared<ForwardRendererData>();
    // Appended behind the default renderer, so its index is 1.
    asset->rendererDataList.push_back(second);
    UniversalRenderPipelineAsset::CreateRenderer.Install(
        this,
        [](UniversalRenderPipelineAsset& a, int index,
           ScriptableRendererData& data) -> std::unique_ptr<ScriptableRenderer> {
            const auto& made = a.renderers();
            // The factory runs while the list is being filled, so slot 0 is tested for null before
            // its type is asked for. Slot 1 gets the other kind only once a forward renderer
            // stands in slot 0.
            if (index == 1 && made[0] && made[0]->TypeName() == "ForwardRenderer") {
                // This way does not go through data.Create(), so the flag is cleared here by hand.
                data.isInvalidated = false;
                return std::make_unique<render_test::TestRenderer>(data);
            }
            return data.Create();
        });
    MakeCamera("Main Camera", 0);
    MakeCamera("UICamera", 1)->SetRenderer(1);
    // The list has two entries, so 7 matches none of them.
    MakeCamera("Lost", 2)->SetRenderer(7);
    PlayerLoop::Step(0.02);
    const FrameRecord& f = *RenderRecorder::last();
    EXPECT_EQ(f.Camera("Main Camera")->rendererName, "ForwardRenderer");
    EXPECT_EQ(f.Camera("UICamera")->rendererName, "TestRenderer");
    // An index outside the list falls back to the default renderer.
    EXPECT_EQ(f.Camera("Lost")->rendererName, "ForwardRenderer");
    EXPECT_TRUE(Logged("Renderer at index 7 is missing"));
}

TEST_F(ForwardRendererTest, TheSettingsAssetRefusesAndClampsAsTheEngineDoes) {
    UniversalRenderPipelineAsset a;
    // An invalid cascade count is refused, not clamped: the setter returns false, logs a message
    // and leaves the old value, so after 5 and 0 the count is still 1. The settings in the table
    // below are clamped instead.
    EXPECT_FALSE(a.SetShadowCascadeCount(5));
    EXPECT_TRUE(Logged("Value (5) needs to be between 1 and 4."));
    EXPECT_FALSE(a.SetShadowCascadeCount(0));
    EXPECT_EQ(a.shadowCascadeCount(), 1);
    EXPECT_TRUE(a.SetShadowCascadeCount(4));
    EXPECT_EQ(a.shadowCascadeCount(), 4);
    struct Case {
        const char* name;
        // Writes a value out of range and returns what the asset then holds, as a float, so that
        // whole number settings fit the same table.
        std::function<float()> write;
        float stored;
    };
    const std::vector<Case> cases = {
        {"render scale high",
         [&] {
             a.SetRenderScale(5);
             return a.renderScale();
         },
         2},
        {"render scale low",
         [&] {
             a.SetRenderScale(0);
             return a.renderScale();
         },
         0.1f},
        {"shadow distance",
         [&] {
             a.SetShadowDistance(-3);
             return a.shadowDistance();
         },
         0},
        {"depth bias",
         [&] {
             a.SetShadowDepthBias(12);
             return a.shadowDepthBias();
         },
         10},
        {"normal bias",
         [&] {
             a.SetShadowNormalBias(-1);
             return a.shadowNormalBias();
         },
         0},
        {"lut size",
         [&] {
             a.SetColorGradingLutSize(100);
             return float(a.colorGradingLutSize());
         },
         65},
        {"additional lights",
         [&] {
             a.SetMaxAdditionalLightsCount(20);
             return float(a.maxAdditionalLightsCount());
         },
         8},
        {"additional lights on GLES2",
         [&] {
             // Changes the device type for everything that follows, so this entry stands last.
             // Placed earlier, it would lower the limit to 4 for the entry that expects 8.
             SystemInfo::Set("graphicsDeviceType", std::string("OpenGLES2"));
             a.SetMaxAdditionalLightsCount(20);
             return float(a.maxAdditionalLightsCount());
         },
         4},
    };
    for (const Case& c : cases) EXPECT_EQ(c.write(), c.stored) << c.name;

    // Stored fields get the same treatment.
    auto loaded = std::make_shared<UniversalRenderPipelineAsset>();
    loaded->ReadFields(nlohmann::json::parse(R"({"renderScale": 9, "shadowCascadeCount": 7, "supportsHDR": false,
                                                 "mainLightShadowmapResolution": 1024})"));
    // The two rules show in stored fields as well: 9 is clamped to the upper limit of 2, while 7
    // cascades are refused and the default of 1 stays, rather than becoming 4.
    EXPECT_EQ(loaded->renderScale(), 2);
    EXPECT_EQ(loaded->shadowCascadeCount(), 1);
    EXPECT_FALSE(loaded->supportsHDR());
    EXPECT_EQ(loaded->mainLightShadowmapResolution(), 1024);
}

TEST_F(ForwardRendererTest, TwoVolumesBlendByPriorityAndWeight) {
    auto low = std::make_shared<VolumeProfile>();
    auto* bloomLow = low->Add<Bloom>();
    bloomLow->intensity.Override(2);
    bloomLow->threshold.Override(1.5f);
    low->Add<Vignette>()->intensity.Override(0.4f);
    auto high = std::make_shared<VolumeProfile>();
    high->Add<Bloom>()->intensity.Override(4);
    auto* vig = high->Add<Vignette>();
    vig->intensity.Override(1);
    vig->active = false;  // an inactive override is skipped

    auto* a = GameObject::Create("Base")->AddComponent<Volume>();
    a->sharedProfile = low;
    auto* b = GameObject::Create("Top")->AddComponent<Volume>();
    b->sharedProfile = high;
    b->priority = 1;
    // A higher priority is blended later, on top of the result so far, and the weight says how far
    // the result moves towards this volume.
    b->weight = 0.5f;

    VolumeStack stack;
    stack.Update();
    // Base gives 2, then Top moves it by half of the way to 4: 2 + 0.5 * (4 - 2) = 3.
    EXPECT_FLOAT_EQ(stack.Get<Bloom>()->intensity.value(), 3);  // 2, then halfway to 4
    // Top does not override the threshold, so its weight has no effect on it and the value from
    // Base passes through.
    EXPECT_FLOAT_EQ(stack.Get<Bloom>()->threshold.value(), 1.5f);
    // Top has an intensity of 1 at a higher priority, but its vignette is inactive, so 0.4 is left
    // as it was.
    EXPECT_FLOAT_EQ(stack.Get<Vignette>()->intensity.value(), 0.4f);
    EXPECT_FLOAT_EQ(stack.Get<Bloom>()->scatter.value(), 0.7f);  // the default
    // Priorities swapped: the base now comes last.
    a->priority = 2;
    stack.Update();
    // Base now comes after Top and has full weight, so its 2 replaces whatever Top had put there.
    EXPECT_FLOAT_EQ(stack.Get<Bloom>()->intensity.value(), 2);
    // A volume's own profile copy changes only that volume.
    b->profile()->TryGet<Bloom>()->intensity.Override(10);
    // profile() gives the volume a copy of its own, so the write of 10 does not reach the shared
    // profile, where other volumes could see it.
    EXPECT_FLOAT_EQ(high->TryGet<Bloom>()->intensity.value(), 4);
    // Clamped parameters keep their range.
    vig->intensity.Override(3);
    EXPECT_FLOAT_EQ(vig->intensity.value(), 1);
}

TEST_F(ForwardRendererTest, PostProcessingRunsTheActiveStepsInOrderWithInsertedOnes) {
    auto profile = std::make_shared<VolumeProfile>();
    auto* bloom = profile->Add<Bloom>();
    bloom->intensity.Override(1);
    // Asks for high quality on purpose: the pyramid hook below says otherwise, and the keywords at
    // the end show that the hook wins.
    bloom->highQualityFiltering.Override(true);
    profile->Add<DepthOfField>()->mode.Override(DepthOfFieldMode::Bokeh);
    GameObject::Create("Volume")->AddComponent<Volume>()->sharedProfile = profile;

    int distortions = 0;
    // The inserted step gives its name, a test for whether it is active, the work itself, the step
    // it is placed next to and, with false, that it goes before that step. The list of steps is
    // shared by all passes and this one captures a local counter, so it has to be removed before
    // the test ends.
    PostProcessPass::InsertStep({"Distortion", [](const PostProcessContext&) { return true; },
                                 [&](PostProcessContext& c, CommandBuffer& cmd, const RenderTargetIdentifier& src,
                                     const RenderTargetIdentifier& dst) {
                                     ++distortions;
                                     cmd.Blit(src, dst, c.pass.GetMaterial("Test/Distortion"), 0);
                                     return true;
                                 }},
                                "Depth Of Field", false);
    PostProcessPass::BloomPyramidFor.Install(this, [](const Bloom&, const RenderTextureDescriptor& d) {
        // For a 1920x1080 frame this starts at 480x270 with three levels. The last value turns
        // high quality filtering off.
        return BloomPyramid{d.width >> 2, d.height >> 2, 3, false};
    });
    auto asset = UseForward();
    asset->SetSupportsHDR(false);
    Camera* cam = MakeCamera("Main Camera", 0);
    cam->renderPostProcessing = true;
    const CameraRecord& rec = Frame("Main Camera");
    PostProcessPass::RemoveStep("Distortion");
    PostProcessPass::BloomPyramidFor.Remove(this);

    EXPECT_THAT(rec.PassNames(), ElementsAre("Render Opaques", "Render Transparents", "Render PostProcessing Effects"));
    std::vector<std::string> samples;
    // Keeps only the name of each sample: BeginSample has 11 characters and a space follows, so
    // the name starts 12 further on.
    for (const std::string& c : rec.PassCommands("Render PostProcessing Effects"))
        if (c.find("BeginSample") != std::string::npos) samples.push_back(c.substr(c.find("BeginSample") + 12));
    // The first sample belongs to the pass as a whole. Distortion comes ahead of Depth Of Field,
    // where it was inserted, and steps the profile does not switch on leave no sample.
    EXPECT_THAT(samples, ElementsAre("Render PostProcessing Effects", "Distortion", "Depth Of Field", "Bloom", "Uber"));
    EXPECT_EQ(distortions, 1);
    const auto cmds = rec.PassCommands("Render PostProcessing Effects");
    // The hook's pyramid: three levels from a quarter of the size.
    EXPECT_THAT(cmds, Contains(HasSubstr("GetTemporaryRT _BloomMipDown2 120x67 ARGB32")));
    // Uber is the last step and writes straight to the camera's target, which is why the pass list
    // above has no final blit.
    EXPECT_THAT(cmds, Contains(HasSubstr("Blit _TempTarget2 -> CameraTarget material \"Hidden/Universal Render "
                                         "Pipeline/UberPost\" pass 0")));
    auto& fr = static_cast<ForwardRenderer&>(*asset->GetRenderer(0));
    auto uber = fr.postProcessPass().GetMaterial("Hidden/Universal Render Pipeline/UberPost");
    EXPECT_TRUE(uber->IsKeywordEnabled("_BLOOM_LQ"));
    EXPECT_FALSE(uber->IsKeywordEnabled("_BLOOM_HQ"));
    // Lists the steps the pass knows, active or not, so Motion Blur and Panini Projection appear
    // although they did not run. Distortion is gone because it was removed after the frame.
    EXPECT_THAT(fr.postProcessPass().StepNames(),
                ElementsAre("Depth Of Field", "Motion Blur", "Panini Projection", "Bloom", "Uber"));
    EXPECT_EQ(RenderTexture::TemporariesInUse(), 0u);
    EXPECT_TRUE(rec.warnings.empty());
}

TEST_F(ForwardRendererTest, ShadowUtilitiesGiveTheTexelBiasAndTheShadowTransform) {
    ShadowData sd;
    // One entry for the one light: x is the depth bias and y the normal bias, both counted in
    // texels.
    sd.bias = {Vector4(1, 2, 0, 0)};
    VisibleLight light;
    light.lightType = LightType::Directional;
    const Matrix4x4 proj = Matrix4x4::Ortho(-10, 10, -10, 10, 0.1f, 100);
    // One texel is 20 / 1024 world units.
    const Vector4 b = ShadowUtils::GetShadowBias(light, 0, sd, proj, 1024);
    // The biases of 1 and 2 texels are scaled by the texel size of 20 / 1024 = 0.0195 and negated,
    // giving about -0.0195 and -0.0391.
    EXPECT_FLOAT_EQ(b.x, -20.f / 1024);
    EXPECT_FLOAT_EQ(b.y, -40.f / 1024);
    SystemInfo::Set("usesReversedZBuffer", false);
    const Matrix4x4 t = ShadowUtils::GetShadowTransform(proj, Matrix4x4::identity());
    // The transform takes clip space from -1..1 to texture space 0..1, which halves each scale:
    // the x scale of 2 / 20 = 0.1 becomes 0.05.
    EXPECT_FLOAT_EQ(t(0, 0), 0.5f * proj(0, 0));
    EXPECT_FLOAT_EQ(t(2, 2), 0.5f * proj(2, 2));
    SystemInfo::Set("usesReversedZBuffer", true);
    // With a reversed depth buffer near and far change places, so the z scale keeps its size and
    // changes its sign.
    EXPECT_FLOAT_EQ(ShadowUtils::GetShadowTransform(proj, Matrix4x4::identity())(2, 2), -0.5f * proj(2, 2));
    // Tiles are square and are halved until enough of them fit. In 2048x2048 a tile of 1024 gives
    // 2 by 2, enough for four; in 2048x1024 the shorter side already limits it to 1024, and 2 by 1
    // holds the two.
    EXPECT_EQ(ShadowUtils::GetMaxTileResolutionInAtlas(2048, 2048, 4), 1024);
    EXPECT_EQ(ShadowUtils::GetMaxTileResolutionInAtlas(2048, 1024, 2), 1024);
}

}  // namespace

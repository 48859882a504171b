// The client's post-process additions in the recorded pipeline: the order
// of every step with the system's own among them, the distortion draws and
// their globals, the radial blur's target, the bloom pyramid and its
// keyword, the scene view without the system's steps, and the renderers a
// DistortionRender hands over.
#include "rendering/postprocess/PostProcessAdditions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>
#include <vector>

#include "platform/render/MeshRenderer.h"
#include "rendering/postprocess/DistortionRender.h"
#include "tests/rendering/pipeline/ClientPipelineTest.h"

namespace kez {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// FullProfile and Distorting set up what a frame should show; Step and Samples take the
// post-process pass's recorded commands apart again.
class PostProcessAdditionsTest : public rendering_test::ClientPipelineTest {
protected:
    void SetUp() override {
        ClientPipelineTest::SetUp();
        UseClientAsset();
    }
    // A profile with every step active.
    std::shared_ptr<engine::VolumeProfile> FullProfile() {
        auto profile = std::make_shared<engine::VolumeProfile>();
        profile->Add<Distortion>()->on.Override(true);
        auto* radial = profile->Add<RadialBlur>();
        radial->intensity.Override(0.5f);
        radial->center.Override(engine::Vector2(0.25f, 0.75f));
        radial->sampleDistance.Override(2);
        auto* bloom = profile->Add<KezBloom>();
        bloom->intensity.Override(1);
        bloom->highQualityFiltering.Override(true);
        bloom->iterations.Override(6);
        bloom->resolutionReduction.Override(0);
        profile->Add<engine::DepthOfField>()->mode.Override(engine::DepthOfFieldMode::Bokeh);
        profile->Add<engine::MotionBlur>()->intensity.Override(0.5f);
        profile->Add<engine::PaniniProjection>()->distance.Override(0.5f);
        engine::GameObject::Create("Volume")->AddComponent<engine::Volume>()->sharedProfile = profile;
        return profile;
    }
    // A distorting object: a renderer whose material has the switch on.
    engine::MeshRenderer* Distorting(const std::string& name, float on, float power) {
        engine::GameObject* go = engine::GameObject::Create(name);
        go->AddComponent<engine::MeshFilter>()->SetSharedMesh(std::make_shared<engine::Mesh>());
        auto* r = go->AddComponent<engine::MeshRenderer>();
        auto m = std::make_shared<engine::Material>(engine::Shader::Create("Test/Distorting"));
        // Off does not keep a renderer from being registered. The switch counts when the step
        // draws, so the first test lists two renderers but draws one.
        m->SetFloat("_Distortion_ON", on);
        m->SetFloat("_DistortionPower", power);
        r->SetSharedMaterial(m);
        // Added last, because it collects the renderers when it is enabled. One that comes later
        // is missed until the component is switched off and on.
        go->AddComponent<DistortionRender>();
        return r;
    }
    // The commands of one step, without the pass's prefix.
    static std::vector<std::string> Step(const engine::CameraRecord& rec, const std::string& name) {
        std::vector<std::string> out;
        bool in = false;
        for (std::string c : rec.PassCommands("Render PostProcessing Effects")) {
            // Expects each command to start with the pass's name and a colon, and cuts behind the
            // first colon and blank.
            c = c.substr(c.find(": ") + 2);
            // The end is tested before a command is stored and the beginning after it, so neither
            // marker gets into the result. Only the first sample of that name is read; an unknown
            // name gives an empty list.
            if (c == "EndSample " + name) break;
            if (in) out.push_back(c);
            if (c == "BeginSample " + name) in = true;
        }
        return out;
    }
    static std::vector<std::string> Samples(const engine::CameraRecord& rec) {
        std::vector<std::string> samples;
        // The 12 skips the 11 letters of BeginSample and the blank, which leaves the bare name.
        // The pass's own sample encloses the others and so comes first in the list.
        for (const std::string& c : rec.PassCommands("Render PostProcessing Effects"))
            if (c.find("BeginSample") != std::string::npos) samples.push_back(c.substr(c.find("BeginSample") + 12));
        return samples;
    }
};

TEST_F(PostProcessAdditionsTest, EveryStepInOrderWithTheSystemsOwn) {
    FullProfile();
    engine::MeshRenderer* on = Distorting("On", 1, 0.3f);
    Distorting("Off", 0, 0.9f);
    EXPECT_FALSE(on->enabled());  // drawn by the distortion step only
    EXPECT_EQ(Distortion::renderers().size(), 2u);
    engine::Camera* cam = MakeCamera("Main Camera", 0);
    cam->renderPostProcessing = true;
    const engine::CameraRecord& rec = Frame("Main Camera");
    // The client's steps sit among the system's: distortion before depth of field, radial blur
    // between motion blur and Panini projection. Bloom keeps its usual name although the profile
    // holds the client's class.
    EXPECT_THAT(Samples(rec), ElementsAre("Render PostProcessing Effects", "Distortion", "Depth Of Field",
                                          "Motion Blur", "Radial Blur", "Panini Projection", "Bloom", "Uber"));
    // Only the renderer with the switch on draws, with its power.
    EXPECT_THAT(Step(rec, "Distortion"),
                ElementsAre(HasSubstr("GetTemporaryRT distortionInformationTexture 1920x1080 ARGB32 depth 0"),
                            "SetRenderTarget distortionInformationTexture depth CameraTarget",
                            "ClearRenderTarget depth 0 color 1 (0, 0, 0, 1) 1", "SetGlobalFloat _DistortionPower 0.3",
                            "DrawRenderer \"On\" material \"Hidden/Kez/DistortionInformation\" submesh 0 pass -1",
                            "SetGlobalTexture _DistortionInformationTexture distortionInformationTexture",
                            "Blit _CameraColorTexture -> _TempTarget material \"Hidden/Kez/DistortionMerge\" pass -1",
                            "ReleaseTemporaryRT distortionInformationTexture"));
    // Two blits: pass 0 writes the blur to its own texture, and pass 1 reads that as _BlurTex
    // together with the unblurred source and the intensity. The second writes to _TempTarget2
    // because it still reads _TempTarget. The two-part centre is filled up with zeros.
    EXPECT_THAT(Step(rec, "Radial Blur"),
                ElementsAre(HasSubstr("GetTemporaryRT blurRT 1920x1080 ARGB32 depth 0 msaa 1 mips 0 Bilinear"),
                            "SetGlobalVector _Center (0.25, 0.75, 0, 0)", "SetGlobalFloat _SampleDistance 2",
                            "Blit _TempTarget -> blurRT material \"Hidden/Kez/RadialBlur\" pass 0",
                            "SetGlobalTexture _BlurTex blurRT", "SetGlobalFloat _Intensity 0.5",
                            "Blit _TempTarget -> _TempTarget2 material \"Hidden/Kez/RadialBlur\" pass 1",
                            "ReleaseTemporaryRT blurRT"));
    // iterations 6, no reduction: 8 levels from the full size.
    const auto bloom = Step(rec, "Bloom");
    EXPECT_THAT(bloom, Contains(HasSubstr("GetTemporaryRT _BloomMipDown0 1920x1080")));
    // Each level halves the one before and drops the remainder: 1920 >> 7 is 15 and 1080 >> 7 is
    // 8. Counting from 0 makes this the eighth and last.
    EXPECT_THAT(bloom, Contains(HasSubstr("GetTemporaryRT _BloomMipDown7 15x8")));
    EXPECT_THAT(bloom, Not(Contains(HasSubstr("_BloomMipDown8"))));
    auto* forward = Forward();
    auto uber = forward->postProcessPass().GetMaterial("Hidden/Universal Render Pipeline/UberPost");
    // Low quality wins although the profile overrides high quality filtering with true.
    EXPECT_TRUE(uber->IsKeywordEnabled("_BLOOM_LQ"));
    EXPECT_FALSE(uber->IsKeywordEnabled("_BLOOM_HQ"));
    // The temporary textures taken during the frame have all been given back.
    EXPECT_EQ(engine::RenderTexture::TemporariesInUse(), 0u);
}

TEST_F(PostProcessAdditionsTest, TheBloomPyramidFromItsTwoValues) {
    struct Case {
        int iterations, reduction, levels, width;
    };
    // The level count is not simply the iterations: 6 gives 8, while 1 and 4 give 1 and 4. The
    // width is the full one shifted by the reduction, so 1920 >> 3 is 240 and 1920 >> 2 is 480.
    const Case cases[] = {{6, 0, 8, 1920}, {1, 3, 1, 240}, {4, 2, 4, 480}};
    for (const Case& c : cases) {
        KezBloom bloom;
        bloom.iterations.Override(c.iterations);
        bloom.resolutionReduction.Override(c.reduction);
        bloom.highQualityFiltering.Override(true);
        const engine::BloomPyramid p = KezBloom::Pyramid(bloom, engine::RenderTextureDescriptor(1920, 1080));
        EXPECT_EQ(p.levels, c.levels) << c.iterations << " " << c.reduction;
        EXPECT_EQ(p.width, c.width);
        EXPECT_FALSE(p.highQuality);
    }
    // Profiles read the added values by name.
    auto profile = std::make_shared<engine::VolumeProfile>();
    // The plain name has to give the client's class, which holds the added values; the cast is
    // null for a class not derived from it.
    auto* bloom = dynamic_cast<KezBloom*>(profile->Add("Bloom"));
    ASSERT_NE(bloom, nullptr);
    bloom->Read(nlohmann::json::parse(R"({"parameters": {"iterations": {"value": 2, "override": true},
                                                          "resolutionReduction": {"value": 9, "override": true}}})"),
                nullptr);
    EXPECT_EQ(bloom->iterations.value(), 2);
    EXPECT_EQ(bloom->resolutionReduction.value(), 3);  // clamped
}

// Looks at the client's distortion and radial blur in two frames: with no renderer listed only
// distortion drops out, in the scene view both do.
TEST_F(PostProcessAdditionsTest, NoneOfTheSystemsStepsForTheSceneViewOrWithoutRenderers) {
    FullProfile();
    engine::Camera* cam = MakeCamera("Main Camera", 0);
    cam->renderPostProcessing = true;
    // Distortion wanted but no renderer registered: inactive.
    const engine::CameraRecord& game = Frame("Main Camera");
    EXPECT_THAT(Samples(game), Not(Contains("Distortion")));
    EXPECT_THAT(Samples(game), Contains("Radial Blur"));
    // Registered before the camera turns into a scene view one, so the missing distortion below
    // comes from the camera type and not from an empty list.
    Distorting("On", 1, 0.3f);
    cam->cameraType = engine::CameraType::SceneView;
    const engine::CameraRecord& scene = Frame("Main Camera");
    EXPECT_THAT(Samples(scene), Not(Contains("Distortion")));
    EXPECT_THAT(Samples(scene), Not(Contains("Radial Blur")));
}

TEST_F(PostProcessAdditionsTest, ADistortionRenderHandsItsRenderersOverWhileEnabled) {
    engine::MeshRenderer* r = Distorting("On", 1, 0.3f);
    engine::GameObject* child = engine::GameObject::Create("Child");
    child->transform()->SetParent(r->transform(), false);
    auto* inner = child->AddComponent<engine::MeshRenderer>();
    auto* render = r->gameObject()->GetComponent<DistortionRender>();
    render->SetEnabled(false);
    render->SetEnabled(true);  // now with the child's renderer too
    EXPECT_EQ(render->myRenderers.size(), 2u);
    EXPECT_FALSE(inner->enabled());
    // The parent's renderer has been handed over twice by now and is still counted once.
    EXPECT_EQ(Distortion::renderers().size(), 2u);
    render->SetEnabled(false);
    EXPECT_TRUE(r->enabled());
    EXPECT_TRUE(inner->enabled());
    EXPECT_TRUE(Distortion::renderers().empty());
    // Added twice, listed once.
    Distortion::AddRenderer(r);
    Distortion::AddRenderer(r);
    EXPECT_EQ(Distortion::renderers().size(), 1u);
    // The list is static and the component is already disabled, so nothing else in this test takes
    // the renderer out again.
    Distortion::DeleteRenderer(r);
}

}  // namespace
}  // namespace kez

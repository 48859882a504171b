/*
 * Renders single frames with the forward renderer and checks which passes ran, in what order and
 * with which commands. A test switches settings on the asset or answers on the slot doubles, calls
 * Frame, and reads the returned record and the global shader state. Tests that inspect slot
 * doubles call FillSlots before the first frame, because the renderer calls the makers and the
 * fixture's pointers stay null until then. Many tests render repeatedly with one renderer, which
 * separates settings read every frame from those copied when something is made.
 */
#include <gmock/gmock.h>

#include "platform/app/SystemInfo.h"
#include "platform/render/Light.h"
#include "platform/render/Lighting.h"
#include "tests/rendering/pipeline/ClientPipelineTest.h"

using namespace engine;
using rendering_test::AfterTransparentHook;
using rendering_test::TestCharacterShadows;
using rendering_test::TestHairShadows;
using rendering_test::TestReflection;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace {

// Holds borrowed pointers to the slot doubles; the renderer that asked for them receives the
// ownership.
class KezForwardRendererTest : public rendering_test::ClientPipelineTest {
protected:
    // Test passes in every slot; the slots keep pointers to what they made.
    void FillSlots() {
        // The creation arguments are copied out, so a test can check what the renderer asked for
        // after the frame is over.
        kez::ForwardPassSlots::MakeCharacterShadow = [this](const kez::ForwardPassSlots::CharacterShadowCreation& c) {
            creation = c;
            auto s = std::make_unique<TestCharacterShadows>();
            characters = s.get();
            return s;
        };
        kez::ForwardPassSlots::MakeHairShadow = [this](const kez::KezRenderPipelineAsset&) {
            auto s = std::make_unique<TestHairShadows>();
            hair = s.get();
            return s;
        };
        // Called only once the reflection setting is on, so the reflection pointer stays null in
        // frames before that.
        kez::ForwardPassSlots::MakeReflection = [this](const kez::KezRenderPipelineAsset&) {
            auto s = std::make_unique<TestReflection>();
            reflection = s.get();
            return s;
        };
    }
    // A shadow-casting directional light is what makes the main shadow map pass run; setting its
    // shadows to None later removes that pass.
    Light* MakeSun() {
        auto* go = GameObject::Create("Sun");
        go->transform()->SetRotation(Quaternion::Euler(50, -30, 0));
        auto* l = go->AddComponent<Light>();
        l->type = LightType::Directional;
        l->shadows = LightShadows::Hard;
        return l;
    }
    // PassIndex is negative for a pass that did not run in the recorded frame.
    bool DepthCopied(const CameraRecord& rec) { return rec.PassIndex("Copy Depth") >= 0; }
    // Reads the global binding, so it shows what the latest frame left there, not a given camera's
    // texture.
    std::shared_ptr<Texture> DepthTexture() { return Shader::Globals().GetTexture("_CameraDepthTexture"); }

    kez::ForwardPassSlots::CharacterShadowCreation creation{};
    TestCharacterShadows* characters = nullptr;
    TestHairShadows* hair = nullptr;
    TestReflection* reflection = nullptr;
};

// Passes are sorted by event, and equal events keep the order of enqueueing. At 250 the feature
// passes therefore come first, then the hair shadow and the opaques; at 500 it is the feature's
// Fur, the hook's pass and then the reflection.
TEST_F(KezForwardRendererTest, AFrameWithEverySwitchOnRunsThePassesInEventOrder) {
    FillSlots();
    UseClientAsset();
    asset->supportsAdditionalLightShadows = true;
    asset->m_EnableSSFPR = true;
    asset->m_EnableSpecialEffect = true;
    // A stencil override with the recognisable reference 3, to follow it into the creation
    // arguments of the character pass.
    data[0]->defaultStencilState.overrideStencilState = true;
    data[0]->defaultStencilState.stencilReference = 3;
    // The features of the later families, at their events.
    auto feature = std::make_shared<render_test::PassesFeature>();
    // Three of these share event 250 with the renderer's own hair shadow and opaque passes, which
    // tests the order among equals as well.
    for (auto [name, event] : {std::pair{"Mountain Shadows", 100},
                               {"Mountain Depth", 151},
                               {"Planar Reflection", 250},
                               {"Terrain Texture", 250},
                               {"Mountain Forward", 250},
                               {"Fur", 500}})
        feature->passes.push_back(std::make_unique<render_test::LambdaPass>(name, RenderPassEvent(event)));
    data[0]->rendererFeatures().push_back(feature);
    MakeSun();
    // A second shadow caster, pointing straight down from height 5, so that the additional-light
    // shadow pass has a light to draw for.
    auto* spot = GameObject::Create("Lamp")->AddComponent<Light>();
    spot->type = LightType::Spot;
    spot->shadows = LightShadows::Hard;
    spot->range = 50;
    spot->transform()->SetPosition({0, 5, 5});
    spot->transform()->SetRotation(Quaternion::Euler(90, 0, 0));
    MakeRenderer("Rock", {0, 0, 10}, opaque);
    Camera* cam = MakeCamera("Main Camera", 0);
    // Without a request for the depth texture there would be no reason for the Copy Depth pass
    // expected at 400.
    cam->depthTextureMode = DepthTextureMode::Depth;
    auto* hook = cam->gameObject()->AddComponent<AfterTransparentHook>();
    // Moved from its default event before the transparents to 500, where it has to settle between
    // Fur and SSFPRPass.
    hook->pass.renderPassEvent = RenderPassEvent::AfterRenderingTransparents;

    const CameraRecord& rec = Frame("Main Camera");
    EXPECT_EQ(rec.rendererName, "ForwardRenderer");
    EXPECT_THAT(rec.PassEvents(),
                ElementsAre("Render Main Shadowmap 50", "Render Additional Shadows 50", "Hair Depth 50",
                            "Hair DeepOpacity 50", "Character Shadows 52", "Mountain Shadows 100", "Mountain Depth 151",
                            "Planar Reflection 250", "Terrain Texture 250", "Mountain Forward 250", "Hair Shadow 250",
                            "Render Opaques 250", "SpecialEffectPass 300", "Copy Depth 400", "Render Transparents 450",
                            "Fur 500", "After Transparents 500", "SSFPRPass 500", "Final Blit Pass 1001"));
    // The character pass is made with the renderer's stencil, all queues.
    EXPECT_EQ(int(creation.event), 52);
    // The character pass is not limited to the opaque queues.
    EXPECT_EQ(creation.renderQueueRange, RenderQueueRange::all());
    EXPECT_TRUE(creation.stencilState.enabled);
    EXPECT_EQ(creation.stencilReference, 3);
    // The hook drew into the active attachments.
    EXPECT_EQ(hook->color.Identifier().ToString(), "_CameraColorTexture");
    // The reflection set-up gets the same active colour target as the hook, while its result goes
    // to a texture of its own.
    EXPECT_EQ(reflection->colorAttachment, "_CameraColorTexture");
    EXPECT_EQ(reflection->reflectBuffer, "_ReflectBufferTexture");
    EXPECT_TRUE(Shader::IsKeywordEnabled("_SSFPR"));
    EXPECT_TRUE(Shader::IsKeywordEnabled("_ENABLE_SPECIALEFFECT"));
}

// Each row renders one more frame with the same slot objects, so the answers are asked for again
// every frame and not kept from the first.
TEST_F(KezForwardRendererTest, TheSlotsAnswersDecideWhatRuns) {
    FillSlots();
    UseClientAsset();
    Light* sun = MakeSun();
    MakeRenderer("Rock", {0, 0, 10}, opaque);
    MakeCamera("Main Camera", 0);
    // This frame makes the slots; before it, characters and hair are null and the loop below could
    // not set their answers.
    Frame("Main Camera");
    struct Row {
        bool mainShadows, character, depth, deepOpacity, shadow;
        std::vector<std::string> expected;
    };
    // The third row shows a dependency: with depth refused, deep opacity does not run although its
    // own answer is true, while the hair shadow still does.
    const Row rows[] = {
        {true,
         true,
         true,
         true,
         true,
         {"Render Main Shadowmap", "Hair Depth", "Hair DeepOpacity", "Character Shadows", "Hair Shadow"}},
        {true, false, true, false, false, {"Render Main Shadowmap", "Hair Depth"}},
        {true, true, false, true, true, {"Render Main Shadowmap", "Character Shadows", "Hair Shadow"}},
        // Without main-light shadows no hair pass runs, even with a target.
        {false, true, true, true, true, {"Character Shadows"}},
    };
    for (const Row& r : rows) {
        sun->shadows = r.mainShadows ? LightShadows::Hard : LightShadows::None;
        characters->answer = r.character;
        hair->answers = {r.depth, r.deepOpacity, r.shadow};
        std::vector<std::string> ran;
        // The opaque and transparent passes are dropped, which leaves the shadow families to
        // compare in their running order.
        for (const std::string& p : Frame("Main Camera").PassNames())
            if (p != "Render Opaques" && p != "Render Transparents") ran.push_back(p);
        EXPECT_EQ(ran, r.expected);
    }
}

// A game camera counts as main scene through one of three names or through the MainCamera tag.
// "Map Camera" shows the tag at work: it qualifies with the tag and fails without it.
TEST_F(KezForwardRendererTest, OnlyMainSceneCamerasCopyDepth) {
    UseClientAsset();
    // Fixes the depth direction, because the texture bound in place of a copy depends on it: white
    // is the far end when depth is not reversed.
    SystemInfo::Set("usesReversedZBuffer", false);
    // mainScene and copies are separate since the asset can refuse the copy to a camera that
    // qualifies, as in the second WarCamera row.
    struct Row {
        const char* name;
        const char* tag;
        CameraType type;
        bool allowDepthCopy;
        bool mainScene;
        bool copies;
    };
    // The last row has both a matching name and the tag, yet is refused for its camera type alone.
    const Row rows[] = {
        {"SceneCamera", "Untagged", CameraType::Game, true, true, true},
        {"Main Camera", "Untagged", CameraType::Game, true, true, true},
        {"WarCamera", "Untagged", CameraType::Game, true, true, true},
        {"UICamera", "Untagged", CameraType::Game, true, false, false},
        {"Map Camera", "MainCamera", CameraType::Game, true, true, true},
        {"Map Camera", "Untagged", CameraType::Game, true, false, false},
        {"WarCamera", "Untagged", CameraType::Game, false, true, false},
        {"Main Camera", "MainCamera", CameraType::SceneView, true, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + " " + r.tag);
        Camera* cam = MakeCamera(r.name, 0);
        cam->gameObject()->SetTag(r.tag);
        cam->cameraType = r.type;
        cam->depthTextureMode = DepthTextureMode::Depth;
        asset->m_AllowDepthCopy = r.allowDepthCopy;
        EXPECT_EQ(kez::KezForwardRenderer::IsMainSceneCamera(*cam), r.mainScene);
        const CameraRecord& rec = Frame(r.name);
        // The scene view draws its depth in the prepass instead.
        if (r.type == CameraType::Game) {
            EXPECT_EQ(DepthCopied(rec), r.copies);
            if (!r.copies) {
                // Shaders that sample depth still find a texture: one that reads as far away
                // everywhere.
                EXPECT_EQ(DepthTexture(), Texture2D::whiteTexture());
            }
        }
        // Removed at once because names come back in later rows, and Frame looks its record up by
        // name.
        Object::DestroyImmediate(cam->gameObject());
    }
    // Black where the depth buffer is reversed.
    SystemInfo::Set("usesReversedZBuffer", true);
    // The last row left the depth copy allowed, so it is the camera's name and tag that refuse it
    // here.
    Camera* ui = MakeCamera("UICamera", 0);
    ui->depthTextureMode = DepthTextureMode::Depth;
    Frame("UICamera");
    EXPECT_EQ(DepthTexture(), Texture2D::blackTexture());
}

// The transparent pass draws the effect tag itself unless both switches are on; only then is it
// left to the special effect pass. One switch alone must not make the effects vanish.
TEST_F(KezForwardRendererTest, EffectObjectsMoveToTheSpecialEffectPassOnlyWithBothSwitches) {
    UseClientAsset();
    MakeCamera("Main Camera", 0);
    struct Row {
        bool ssfpr, effect, tagged;
    };
    // Both switches on appears again after other states, so the tag has to be removed anew and not
    // just be absent at the start.
    const Row rows[] = {
        {true, true, false}, {false, true, true}, {true, false, true}, {true, true, false}, {false, false, true}};
    for (const Row& r : rows) {
        asset->m_EnableSSFPR = r.ssfpr;
        asset->m_EnableSpecialEffect = r.effect;
        const auto commands = Frame("Main Camera").PassCommands("Render Transparents");
        // The closing bracket matters: "SRPDefaultUnlit]" matches only if no tag follows, so a
        // leftover EffectFX would fail the untagged rows.
        EXPECT_THAT(commands, Contains(HasSubstr(r.tagged ? "SRPDefaultUnlit, EffectFX]" : "SRPDefaultUnlit]")))
            << r.ssfpr << r.effect;
    }
}

// The prepass makes two draws: the opaque queues with the renderer's opaque layers, and the
// transparent queues limited to layer 29.
TEST_F(KezForwardRendererTest, TheDepthPrepassDrawsOpaquesAndDepthWritingTransparents) {
    UseClientAsset();
    // Layers 0 and 1, a mask that can be recognised in the recorded opaque draw.
    data[0]->opaqueLayerMask = 0x3;
    asset->SetMsaaSampleCount(4);  // no depth copy: the prepass draws depth
    MakeRenderer("Rock", {0, 0, 10}, opaque);
    // Layer 29 is the mask 0x20000000 (1 << 29) of the second draw. Glass uses the same material
    // on layer 0 and so must be left out.
    MakeRenderer("Water", {0, 0, 12}, transparent, 29);
    MakeRenderer("Glass", {0, 0, 12}, transparent, 0);
    Camera* cam = MakeCamera("Main Camera", 0);
    cam->depthTextureMode = DepthTextureMode::Depth;
    struct Row {
        bool preferInstancing;
        bool rebuild;
        const char* sorting;
    };
    const Row rows[] = {
        {true, false, "RenderQueue|OptimizeStateChanges"},
        {false, false, "RenderQueue|OptimizeStateChanges"},  // read when the renderer is made
        {false, true, "CommonOpaque"},
    };
    for (const Row& r : rows) {
        // Set before the rebuild, so that the new renderer reads the new value. In the second row
        // the change has no effect, as the old renderer is still in use.
        asset->m_PreferInstancing = r.preferInstancing;
        if (r.rebuild) asset->RebuildRenderers();
        const auto commands = Frame("Main Camera").PassCommands("Depth Prepass");
        // The count belongs to the check: each draw must find exactly one object, Rock in the
        // first and Water in the second.
        const std::string sort = std::string(" sort ") + r.sorting + " -> 1 draws";
        EXPECT_THAT(commands, Contains("DrawRenderers queue 0..2500 layers 0x3 tags [DepthOnly]" + sort));
        EXPECT_THAT(commands, Contains("DrawRenderers queue 2501..5000 layers 0x20000000 tags [DepthOnly]" + sort));
        EXPECT_THAT(commands, Contains("  Water material Glass pass 2"));
        // Looks for Glass as the object name, in front of "material". The line for Water ends in
        // the material name Glass and does not match.
        EXPECT_THAT(commands, Not(Contains(HasSubstr("Glass material"))));
    }
}

// The hook's pass keeps its default event, the same as the transparent pass, so only being
// enqueued directly after it puts it behind.
TEST_F(KezForwardRendererTest, TheAfterTransparentsHooksPassFollowsTheTransparentPass) {
    UseClientAsset();
    Camera* cam = MakeCamera("Main Camera", 0);
    auto* hook = cam->gameObject()->AddComponent<AfterTransparentHook>();
    const CameraRecord& rec = Frame("Main Camera");
    const auto passes = rec.passes();
    const int transparents = rec.PassIndex("Render Transparents"), after = rec.PassIndex("After Transparents");
    ASSERT_GE(after, 0);
    EXPECT_EQ(after, transparents + 1);
    // Checks the cause as well as the running order: no other pass was enqueued between the two.
    EXPECT_EQ(passes[std::size_t(after)].enqueueIndex, passes[std::size_t(transparents)].enqueueIndex + 1);
    // The hook is handed the attachments the camera is really drawing into, not fixed names.
    EXPECT_EQ(hook->color, Forward()->activeColorAttachment());
    EXPECT_EQ(hook->depth, Forward()->activeDepthAttachment());
    // A null answer is allowed and simply leaves the pass out of the frame.
    hook->give = false;
    EXPECT_EQ(Frame("Main Camera").PassIndex("After Transparents"), -1);
}

// Runs one renderer through off, on, changed and off again. The keywords have to match the asset
// after each frame, whatever state they were in before.
TEST_F(KezForwardRendererTest, TheReflectionKeywordsFollowTheSettingsEveryFrame) {
    FillSlots();
    UseClientAsset();
    MakeCamera("Main Camera", 0);
    Transform* plane = GameObject::Create("Water")->transform();
    Frame("Main Camera");
    // Off: "_SSFPR" switched off again whoever switched it on; no passes made.
    Shader::EnableKeyword("_SSFPR");
    Frame("Main Camera");
    EXPECT_FALSE(Shader::IsKeywordEnabled("_SSFPR"));
    // The maker has not been called, so a client with reflections off does not pay for the passes.
    EXPECT_EQ(reflection, nullptr);

    asset->m_EnableSSFPR = true;
    asset->m_VerticalBlurSize = 2;
    asset->m_BlurDownSampleRate = kez::BlurDownSampleRate::four;
    asset->m_EnableBlurEffect = true;
    asset->reflTransform = Ref<Transform>(plane);
    const CameraRecord& on = Frame("Main Camera");
    ASSERT_NE(reflection, nullptr);
    EXPECT_TRUE(Shader::IsKeywordEnabled("_SSFPR"));
    EXPECT_FALSE(Shader::IsKeywordEnabled("_ENABLE_SPECIALEFFECT"));
    EXPECT_GE(on.PassIndex("SSFPRPass"), 0);
    EXPECT_EQ(on.PassIndex("SpecialEffectPass"), -1);
    // The enumerator four arrives in the set-up as 2.
    EXPECT_EQ(reflection->downSampleRate, 2);
    EXPECT_EQ(reflection->reflTrans, plane);
    EXPECT_TRUE(reflection->enableBlur);

    // The blur and layer settings were copied once; the transform and the
    // blur switch are read every frame.
    TestReflection* made = reflection;
    // Changed after the slot was made. The blur size must stay 2, and the mask must stay at the 1
    // << 12 the asset held before this change.
    asset->m_VerticalBlurSize = 7;
    asset->m_SpecialEffectLayerMask = 1 << 3;
    asset->m_EnableSpecialEffect = true;
    asset->m_EnableBlurEffect = false;
    asset->reflTransform = Ref<Transform>();
    const CameraRecord& effect = Frame("Main Camera");
    EXPECT_EQ(reflection, made);
    EXPECT_EQ(reflection->verticalBlurSize, 2);
    EXPECT_EQ(reflection->specialEffectLayerMask, 1 << 12);
    // An empty reference reaches the set-up as null, so the slot must accept frames without a
    // reflection transform.
    EXPECT_EQ(reflection->reflTrans, nullptr);
    EXPECT_FALSE(reflection->enableBlur);
    EXPECT_TRUE(Shader::IsKeywordEnabled("_ENABLE_SPECIALEFFECT"));
    EXPECT_GE(effect.PassIndex("SpecialEffectPass"), 0);

    // The slot object already exists, yet its pass is no longer scheduled.
    asset->m_EnableSSFPR = false;
    const CameraRecord& off = Frame("Main Camera");
    EXPECT_FALSE(Shader::IsKeywordEnabled("_SSFPR"));
    EXPECT_EQ(off.PassIndex("SSFPRPass"), -1);
}

// A null maker is valid and means that the family is absent: the renderer goes on without its slot
// and the basic passes still run.
TEST_F(KezForwardRendererTest, EmptySlotsScheduleNothingOfTheirFamilies) {
    // Every family has a built-in maker: emptied here.
    kez::ForwardPassSlots::MakeCharacterShadow = nullptr;
    kez::ForwardPassSlots::MakeHairShadow = nullptr;
    kez::ForwardPassSlots::MakeReflection = nullptr;
    UseClientAsset();
    asset->m_EnableSSFPR = true;
    asset->m_EnableSpecialEffect = true;
    MakeSun();
    MakeRenderer("Rock", {0, 0, 10}, opaque);
    MakeCamera("Main Camera", 0);
    const CameraRecord& rec = Frame("Main Camera");
    EXPECT_THAT(rec.PassNames(), ElementsAre("Render Main Shadowmap", "Render Opaques", "Render Transparents"));
    EXPECT_EQ(Forward()->characterShadows(), nullptr);
    EXPECT_EQ(Forward()->hairShadows(), nullptr);
    // The keyword follows the setting and not the slot, so it is on although no reflection pass
    // exists.
    EXPECT_TRUE(Shader::IsKeywordEnabled("_SSFPR"));
}

}  // namespace

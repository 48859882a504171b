/*
 * Checks planar reflection in its different forms: the mirror matrix and the globals of a baked
 * probe, a renderer feature that draws the mirrored scene in its own pass, and a second camera
 * that follows a mirrored source camera. The pass tests render a frame and read its recorded
 * commands and targets, while the camera tests step the loop and look at the component, its camera
 * and its materials. Keywords and shader globals are shared by all objects, so the pass tests set
 * their keyword before the frame. The last tests create the components from stored data and check
 * which fields arrive.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/AssetBundle.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/assets/Shader.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/math/Quaternion.h"
#include "platform/render/Light.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/RenderPipeline.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "rendering/SceneComponentTypes.h"
#include "rendering/reflection/FPR.h"
#include "rendering/reflection/FakePlanarReflection.h"
#include "rendering/reflection/PlanarReflection.h"
#include "rendering/reflection/SSFPRModify.h"
#include "tests/rendering/pipeline/ClientPipelineTest.h"
#include "tests/support/MatrixReference.h"

namespace {

using engine::Shader;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
namespace ref = matrix_reference;

// Base for the fixtures below: the client asset is in use before a derived fixture touches its
// renderer data or makes cameras.
class PlanarReflectionTest : public rendering_test::ClientPipelineTest {
protected:
    void SetUp() override {
        ClientPipelineTest::SetUp();
        UseClientAsset();
    }
};

TEST_F(PlanarReflectionTest, ThePlaneMatrixMirrorsAndTheProbeIsPublished) {
    // For a plane at height h the mirrored y is 2h - y, here 4 - 5 = -1, while x and z keep their
    // values.
    const engine::Vector3 p = kez::planar_reflection::PlaneReflectionMatrix(2).MultiplyPoint3x4({1, 5, 3});
    EXPECT_EQ(p, engine::Vector3(1, -1, 3));

    auto cube = std::make_shared<engine::Cubemap>(8);
    auto* go = engine::GameObject::Create("Probe");
    go->transform()->SetPosition({10, 1, 0});
    go->AddComponent<engine::ReflectionProbe>()->size = {4, 2, 6};
    auto* pass = go->AddComponent<kez::PassPlanarReflectionParameters>();
    // Set before the first step, in which the component publishes its values.
    pass->bakedCubemap = cube;
    engine::PlayerLoop::Step(0.02);
    EXPECT_TRUE(Shader::IsKeywordEnabled("_BAKED_PLANAR_REFLECTION"));
    EXPECT_EQ(Shader::GetGlobalVector("probePosition"), engine::Vector4(10, 1, 0, 1));
    // The probe's position plus half its size: (10, 1, 0) + (2, 1, 3) = (12, 2, 3).
    EXPECT_EQ(Shader::GetGlobalVector("boxMax"), engine::Vector4(12, 2, 3, 1));
    EXPECT_EQ(Shader::GetGlobalVector("boxMin"), engine::Vector4(-12, -2, -3, 1));
    EXPECT_EQ(Shader::GetGlobalTexture("_CustomSpecCube"), cube);

    // Without a probe only the keyword goes off.
    engine::GameObject::Create("Bare")->AddComponent<kez::PassPlanarReflectionParameters>();
    engine::PlayerLoop::Step(0.02);
    EXPECT_FALSE(Shader::IsKeywordEnabled("_BAKED_PLANAR_REFLECTION"));
    // The box is still the first probe's, so a component without a probe leaves the globals as
    // they were.
    EXPECT_EQ(Shader::GetGlobalVector("boxMax"), engine::Vector4(12, 2, 3, 1));
}

// Adds the reflection feature to the first renderer and puts one opaque and one transparent object
// in front of the camera, so that both queue ranges of the pass have something to draw.
class FPRTest : public PlanarReflectionTest {
protected:
    void SetUp() override {
        PlanarReflectionTest::SetUp();
        auto fpr = std::make_shared<kez::FPR>();
        fpr->planeHeight = 2;
        // The mask is a bit set: 1 selects layer 0 alone and shows up as 0x1 in the recorded
        // draws.
        fpr->layerMask = 1;
        data[0]->rendererFeatures().push_back(fpr);
        // Called once the feature is in the list and its fields are set, so that it has its pass
        // by the time a frame is rendered.
        data[0]->CreateFeatures();
        // A plain pointer for the tests; the renderer data's list shares ownership and keeps the
        // feature alive.
        feature = fpr.get();
        camera = MakeCamera("Main Camera", 0, {0, 4, -6});
        MakeRenderer("Rock", {0, 0, 4}, opaque);
        MakeRenderer("Glass", {0, 1, 4}, transparent);
    }
    kez::FPR* feature = nullptr;
    engine::Camera* camera = nullptr;
};

TEST_F(FPRTest, WithTheKeywordOffThePassTakesNoTargetAndDrawsNothing) {
    Shader::DisableKeyword("_DYNAMIC_PLANAR_REFLECTION");
    const auto& rec = Frame("Main Camera");
    // The pass is still queued with the keyword off, so the decision to do nothing is made inside
    // the pass and not when it is added.
    EXPECT_THAT(rec.PassEvents(), Contains("FPRPass 250"));
    EXPECT_THAT(rec.Temporaries(), Not(Contains(HasSubstr("_ReflectImage"))));
    EXPECT_TRUE(rec.Draws("FPRPass").empty());
}

TEST_F(FPRTest, WithTheKeywordOnTheMirroredSceneIsDrawnIntoTheReflectImage) {
    Shader::EnableKeyword("_DYNAMIC_PLANAR_REFLECTION");
    const auto& rec = Frame("Main Camera");
    // Colour and depth both come from the one temporary, and it is cleared to opaque black.
    EXPECT_EQ(rec.PassTarget("FPRPass"), "_ReflectImage depth _ReflectImage clear All (0, 0, 0, 1)");
    // The mirrored view (V × trans) and inverted culling around both draws,
    // transparent first, then both restored.
    EXPECT_THAT(
        rec.PassCommands("FPRPass"),
        testing::IsSupersetOf({"\"FPRPass\": SetViewMatrix [1 0 0 0; 0 -1 0 0; 0 0 -1 -6; 0 0 0 1]",
                               "\"FPRPass\": SetInvertCulling 1",
                               "DrawRenderers queue 2501..5000 layers 0x1 tags [UniversalForward, LightweightForward, "
                               "SRPDefaultUnlit] sort CommonTransparent -> 1 draws",
                               "DrawRenderers queue 0..2500 layers 0x1 tags [UniversalForward, LightweightForward, "
                               "SRPDefaultUnlit] sort CommonOpaque -> 1 draws",
                               "\"FPRPass\": SetViewMatrix [1 0 0 0; 0 1 0 -4; -0 -0 -1 -6; 0 0 0 1]",
                               "\"FPRPass\": SetInvertCulling 0", "ReleaseTemporaryRT _ReflectImage"}));
    // The superset match above ignores order, so the order is checked separately by position. A
    // text that is not found gets the list's length as its position, which is after all real
    // entries.
    const auto commands = rec.PassCommands("FPRPass");
    const auto at = [&](const std::string& part) {
        return std::find_if(commands.begin(), commands.end(),
                            [&](const std::string& c) { return c.find(part) != std::string::npos; }) -
               commands.begin();
    };
    // Mirroring turns the winding of triangles round, so culling has to be inverted before the
    // first draw. It is put back after the last one, or later passes would cull the wrong faces.
    EXPECT_LT(at("SetInvertCulling 1"), at("CommonTransparent"));
    EXPECT_LT(at("CommonTransparent"), at("CommonOpaque"));
    EXPECT_LT(at("CommonOpaque"), at("SetInvertCulling 0"));
    EXPECT_THAT(rec.Draws("FPRPass"), ElementsAre("Glass material Glass pass 0"));
    EXPECT_THAT(rec.Temporaries(), Contains("_ReflectImage 1920x1080 ARGBHalf depth 16 msaa 1 mips 0 Point obtained "
                                            "FPRPass setup released FPRPass cleanup"));
    // The mirrored view against the reference.
    const ref::M4 mirrored = ref::Mul(ref::WorldToCamera(ref::Identity(), 0, 4, -6), ref::PlaneReflection(2));
    // Rebuilt from the camera's own view and the pass's mirror matrix. The camera's -4 in the y
    // row cancels against the mirror's 2 · 2 = 4, which is why the recorded mirrored view has the
    // row 0 -1 0 0.
    const engine::Matrix4x4 got = engine::Matrix4x4(camera->worldToCameraMatrix()) * feature->scriptablePass->trans;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(got(r, c), mirrored[r][c], 1e-5);
}

// A tilted source camera above a plane at height 1, a separate reflection camera, a character with
// two materials and a floor that receives the texture.
class FakePlanarReflectionTest : public PlanarReflectionTest {
protected:
    void SetUp() override {
        PlanarReflectionTest::SetUp();
        src = MakeCamera("Main Camera", 0, {2, 6, -8});
        src->transform()->SetRotation(engine::Quaternion::Euler(25, 15, 0));
        src->fieldOfView = 50;
        // Depth -1 places it ahead of the source camera at 0, so the reflection is finished before
        // the floor is drawn with it.
        reflection = MakeCamera("ReflectionCamera", -1);
        auto* character = engine::GameObject::Create("Hero");
        auto* skinned = character->AddComponent<engine::SkinnedMeshRenderer>();
        auto culled = Mat("Skin", lit);
        // Mode 2 culls back faces, 1 front faces and 0 none. The first material should switch
        // between 2 and 1, and the second should stay at 0 for both cameras.
        culled->SetFloat("_CullMode", 2);
        auto twoSided = Mat("Cape", lit);
        twoSided->SetFloat("_CullMode", 0);
        skinned->SetSharedMaterials({culled, twoSided});
        floor = Mat("Floor", lit);
        fake = reflection->gameObject()->AddComponent<kez::FakePlanarReflection>();
        // The fields are filled in after the component is added but before the first step, which
        // is when it starts and takes its switches.
        fake->srcCamera = src;
        fake->srcMat = floor;
        fake->renderObject = character;
        fake->height = 1;
        fake->enableStaticPlanarReflection = false;
    }
    engine::Camera* src = nullptr;
    engine::Camera* reflection = nullptr;
    std::shared_ptr<engine::Material> floor;
    kez::FakePlanarReflection* fake = nullptr;
};

// Over frames the reflection camera follows the mirrored source camera and
// renders into the half-screen texture the floor material reads; the
// mirrored object's materials cull front faces for it and back faces for the
// source camera, and one that culls nothing keeps 0.
TEST_F(FakePlanarReflectionTest, FollowsTheMirroredSourceAndSwitchesCulling) {
    // After the component's start, so that this sees what it set.
    engine::PlayerLoop::Step(0.02);
    // Collects one line per camera as it begins to render: its name and the cull mode of both
    // materials at that moment.
    std::vector<std::string> seen;
    const auto id = engine::RenderPipelineManager::AddBeginCameraRendering(
        [&](engine::ScriptableRenderContext&, engine::Camera* c) {
            // Both materials are indexed below, so the callback does nothing unless exactly two
            // are there.
            if (fake->reflMats.size() != 2) return;
            seen.push_back(c->name() + " " + std::to_string(int(fake->reflMats[0]->GetFloat("_CullMode"))) + " " +
                           std::to_string(int(fake->reflMats[1]->GetFloat("_CullMode"))));
        });
    for (int frame = 0; frame < 3; ++frame) {
        // The source moves just before the step and the expected view uses the new position, so a
        // reflection lagging one frame behind would fail.
        src->transform()->SetPosition({2.0f + float(frame), 6, -8});
        engine::PlayerLoop::Step(0.02);
        const ref::M4 srcView = ref::WorldToCamera(ref::Euler(25, 15, 0), 2.0 + frame, 6, -8);
        const ref::M4 expected = ref::Mul(srcView, ref::PlaneReflection(1));
        const engine::Matrix4x4 got = reflection->worldToCameraMatrix();
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(got(r, c), expected[r][c], 1e-4) << frame << " " << r << c;
        // The plane is at height 1, so the source's y of 6 is mirrored to 2 - 6 = -4; x and z are
        // taken over.
        EXPECT_EQ(reflection->transform()->position(), engine::Vector3(2.0f + float(frame), -4, -8));
        EXPECT_EQ(reflection->fieldOfView, 50);
    }
    // The callback refers to locals of this test, so it is removed before they go out of scope.
    engine::RenderPipelineManager::RemoveBeginCameraRendering(id);
    EXPECT_THAT(seen, ElementsAre("ReflectionCamera 1 0", "Main Camera 2 0", "ReflectionCamera 1 0", "Main Camera 2 0",
                                  "ReflectionCamera 1 0", "Main Camera 2 0"));
    ASSERT_NE(fake->reflectTexture, nullptr);
    EXPECT_EQ(reflection->targetTexture, fake->reflectTexture);
    EXPECT_EQ(floor->GetTexture("_ReflectImage"), fake->reflectTexture);
    const auto& d = fake->reflectTexture->descriptor();
    // Half of the 1920 × 1080 screen in each direction.
    EXPECT_EQ(d.width, 960);
    EXPECT_EQ(d.height, 540);
    EXPECT_EQ(d.depthBufferBits, 0);
    EXPECT_TRUE(d.useMipMap);
    EXPECT_TRUE(d.autoGenerateMips);
    EXPECT_FALSE(reflection->renderPostProcessing);
    EXPECT_EQ(reflection->nearClipPlane, src->nearClipPlane);

    // Compared as a difference, because other temporaries may be in use: destroying the component
    // must give back exactly one.
    const std::size_t held = engine::RenderTexture::TemporariesInUse();
    engine::Object::DestroyImmediate(fake);
    EXPECT_EQ(engine::RenderTexture::TemporariesInUse(), held - 1);
}

// The switches count as they were at start: dynamic off keeps the camera's
// own target, subscribes to nothing and releases nothing; turning it on
// later changes nothing.
TEST_F(FakePlanarReflectionTest, DynamicOffAtStartStaysOff) {
    auto own = std::make_shared<engine::RenderTexture>(64, 64, 0);
    // A texture of the test's own, so that a replaced or cleared target can be noticed.
    reflection->targetTexture = own;
    fake->enableDynamicPlanarReflection = false;
    // Turned on beforehand, so that the check after the first step proves that the component's
    // start turns it off.
    Shader::EnableKeyword("_DYNAMIC_PLANAR_REFLECTION");
    const std::size_t held = engine::RenderTexture::TemporariesInUse();
    engine::PlayerLoop::Step(0.02);
    EXPECT_FALSE(Shader::IsKeywordEnabled("_DYNAMIC_PLANAR_REFLECTION"));
    // The component has started by now, so this change must have no effect in the steps that
    // follow.
    fake->enableDynamicPlanarReflection = true;
    for (int i = 0; i < 2; ++i) engine::PlayerLoop::Step(0.02);
    EXPECT_EQ(reflection->targetTexture, own);
    EXPECT_EQ(fake->reflectTexture, nullptr);
    EXPECT_TRUE(fake->reflMats.empty());
    EXPECT_EQ(engine::RenderTexture::TemporariesInUse(), held);
    engine::Object::DestroyImmediate(fake);
    // Nothing was obtained, so destroying the component must leave the count alone; one release
    // too many would lower it.
    EXPECT_EQ(engine::RenderTexture::TemporariesInUse(), held);
}

// Missing objects while dynamic: one warning at start, the other steps run.
TEST_F(FakePlanarReflectionTest, MissingObjectsWarnOnceAndTheRestRuns) {
    fake->srcCamera = nullptr;
    // Both references are empty, and the message is expected to name them together in one line
    // rather than in two.
    fake->renderObject = nullptr;
    for (int i = 0; i < 3; ++i) engine::PlayerLoop::Step(0.02);
    EXPECT_EQ(
        std::count_if(errors.begin(), errors.end(),
                      [](const std::string& e) { return e.find("srcCamera, renderObject") != std::string::npos; }),
        1);
    // Making the texture and handing it to the floor needs neither of the missing objects, so both
    // still happen.
    EXPECT_EQ(reflection->targetTexture, fake->reflectTexture);
    EXPECT_EQ(floor->GetTexture("_ReflectImage"), fake->reflectTexture);
}

// A scene template built by kez-pack carries the components with their
// stored fields: objects of the same tree, a material and a cube map by
// reference.
TEST_F(PlanarReflectionTest, TheComponentsComeFromATemplateWithTheirStoredFields) {
    // Registered before the template is instantiated, so that its stored component names can be
    // turned into objects.
    kez::RegisterSceneComponentTypes();
    // The bundle is read from the build directory, so the fixture has to be built before this test
    // runs.
    auto bundle = engine::AssetBundle::LoadFromFile(std::string(KEZ_BINARY_DIR) +
                                                    "/fixtures/ReflectionBundles/Android/scene/reflection.bytes");
    ASSERT_NE(bundle, nullptr);
    auto tpl = bundle->LoadAsset<engine::ObjectTemplate>("water");
    ASSERT_NE(tpl, nullptr);
    engine::GameObject* water = engine::Instantiate(*tpl);
    ASSERT_NE(water, nullptr);
    // One step lets the components start and the cameras render; the checks further down depend on
    // both.
    engine::PlayerLoop::Step(0.02);

    auto* modify = water->GetComponent<kez::SSFPRModify>();
    ASSERT_NE(modify, nullptr);
    EXPECT_FALSE(modify->enableSSFPR);
    EXPECT_TRUE(modify->enableSpecialEffect);
    EXPECT_FALSE(modify->cur_enableSSFPR);

    auto* fake = water->transform()->Find("ReflectionCamera")->gameObject()->GetComponent<kez::FakePlanarReflection>();
    ASSERT_NE(fake, nullptr);
    engine::GameObject* src = water->transform()->Find("Main Camera")->gameObject();
    // Compared with the children of this instance: references inside the tree must lead to the new
    // copies and not back to the template.
    EXPECT_EQ(fake->srcCamera.get(), src->GetComponent<engine::Camera>());
    EXPECT_EQ(fake->renderObject.get(), water->transform()->Find("Hero")->gameObject());
    EXPECT_EQ(fake->bakedProbe.get(), water->transform()->Find("Probe")->gameObject());
    // Loaded again by name. Comparing pointers shows that the component holds the bundle's own
    // asset and not a copy of it.
    auto floor = bundle->LoadAsset<engine::Material>("floor");
    auto sky = bundle->LoadAsset<engine::Cubemap>("sky");
    EXPECT_EQ(fake->srcMat, floor);
    EXPECT_EQ(fake->bakedCubemap, sky);
    EXPECT_EQ(fake->height, 1);
    // Started with them: the mirrored camera, its texture on the floor, the
    // skin's culling (back faces again once the source camera drew), the
    // baked probe.
    ASSERT_EQ(fake->reflMats.size(), 1u);
    EXPECT_EQ(fake->reflMats[0]->GetFloat("_CullMode"), 2);
    // The stored height of 1 mirrors a source at y = 6 to 2 - 6 = -4.
    EXPECT_EQ(fake->currCamera->transform()->position(), engine::Vector3(2, -4, -8));
    EXPECT_EQ(fake->currCamera->fieldOfView, 50);
    ASSERT_NE(fake->reflectTexture, nullptr);
    EXPECT_EQ(floor->GetTexture("_ReflectImage"), fake->reflectTexture);

    auto* pass = water->transform()->Find("Probe")->gameObject()->GetComponent<kez::PassPlanarReflectionParameters>();
    ASSERT_NE(pass, nullptr);
    EXPECT_FALSE(pass->enableStaticPlanarReflection);
    EXPECT_EQ(pass->bakedCubemap, sky);
    EXPECT_EQ(Shader::GetGlobalTexture("_CustomSpecCube"), sky);
    EXPECT_EQ(Shader::GetGlobalVector("boxMin"), engine::Vector4(-12, -2, -3, 1));
    // The instance uses the bundle's material and cube map, so it is destroyed before the bundle
    // is unloaded.
    engine::Object::DestroyImmediate(water);
    bundle->Unload(true);
}

// Fields of another shape keep the defaults.
TEST_F(PlanarReflectionTest, StoredFieldsOfAnotherShapeKeepTheDefaults) {
    kez::RegisterSceneComponentTypes();
    // Each value has the wrong JSON type for its field. The number 0 for the switch is the telling
    // one: read as false it would overturn the default of true.
    const auto fields = nlohmann::json::parse(
        R"({"height": "low", "enableDynamicPlanarReflection": 0, "srcCamera": "Main Camera", "srcMat": 3})");
    auto made = engine::ComponentRegistry::Create("FakePlanarReflection", &fields);
    // The registry's result keeps ownership; this is only a typed view of it, and it would be null
    // if another type had been made.
    auto* fake = dynamic_cast<kez::FakePlanarReflection*>(made.get());
    ASSERT_NE(fake, nullptr);
    EXPECT_EQ(fake->height, 0);
    EXPECT_TRUE(fake->enableDynamicPlanarReflection);
    EXPECT_FALSE(fake->srcCamera);
    EXPECT_EQ(fake->srcMat, nullptr);
}

}  // namespace

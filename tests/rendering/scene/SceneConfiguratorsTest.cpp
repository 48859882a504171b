/*
 * Checks scene components that pass their fields on to shader globals, render settings, property
 * blocks, particle custom data or timeline bindings, by reading the values back from those places.
 * Components that act on being enabled are built on an inactive object, so that activation meets
 * fields already filled in; others are driven by Frame() or by a direct call. Several tests
 * overwrite a written value with a marker and step again: a surviving marker means the component
 * did not write, a lost one means it did. Plain log messages gather in the fixture's info list,
 * apart from the inherited logged list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/anim/Animator.h"
#include "platform/anim/PlayableDirector.h"
#include "platform/assets/DataAsset.h"
#include "platform/assets/Shader.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/particles/ParticleSystem.h"
#include "platform/render/Lighting.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleSystemRenderer.h"
#include "platform/scene/GameObject.h"
#include "rendering/scene/BattleSceneConfigurator.h"
#include "rendering/scene/HeroSceneRenderingSetting.h"
#include "rendering/scene/LightBeamConfigurator.h"
#include "rendering/scene/SceneDataComponents.h"
#include "rendering/scene/SilhouetteLight.h"
#include "rendering/scene/TimelineCameraSetter.h"
#include "rendering/scene/VegetationSettings.h"
#include "tests/rendering/RenderingTestSupport.h"

namespace {

using engine::Color;
using engine::Shader;

// Shader globals are static state shared by all components, so these helpers read and write
// exactly what a component left there, with no component instance involved.
float GlobalFloat(const char* name) { return Shader::GetGlobalFloat(Shader::PropertyToID(name)); }
engine::Vector4 GlobalVector(const char* name) { return Shader::GetGlobalVector(Shader::PropertyToID(name)); }
void SetGlobalFloat(const char* name, float v) { Shader::SetGlobalFloat(Shader::PropertyToID(name), v); }

// Adds a log listener to the base fixture. Only messages of type Log reach info, so a test can
// count them without warnings or errors mixed in.
class SceneConfiguratorsTest : public rendering_test::RenderingTest {
protected:
    void SetUp() override {
        RenderingTest::SetUp();
        // The listener captures this, so it must not outlive the fixture; its id is kept for
        // removal in TearDown.
        infoId_ = engine::Debug::AddListener([this](const std::string& text, const std::string&, engine::LogType t) {
            if (t == engine::LogType::Log) info.push_back(text);
        });
    }
    void TearDown() override {
        // Removed before the base tears down, so that messages logged during the base's teardown
        // no longer reach this fixture.
        engine::Debug::RemoveListener(infoId_);
        RenderingTest::TearDown();
    }
    static void Frame() { engine::PlayerLoop::Step(1.0 / 30); }
    std::vector<std::string> info;

private:
    engine::LogListenerId infoId_ = 0;
};

// Enabling sends every value, later frames send only the values that differ from the last ones
// sent, and disabling turns the effect off through the keyword and a zero intensity.
TEST_F(SceneConfiguratorsTest, SilhouetteLightSendsAllWhenEnabledThenOnlyChangesAndSwitchesOffWhenDisabled) {
    auto* go = engine::GameObject::Create("Rim");
    // Inactive while the fields are filled in; otherwise enabling would send the defaults first
    // and the checks on the first send would mean nothing.
    go->SetActive(false);
    auto* s = go->AddComponent<kez::SilhouetteLight>();
    s->color = Color(0.9f, 0.8f, 0.7f, 1);
    s->Intensity = 2;
    s->BandWidth = 0.5f;
    go->SetActive(true);
    EXPECT_TRUE(Shader::IsKeywordEnabled("_SILHOUETTE_LIGHT_FREE_DIRECTION"));
    EXPECT_EQ(Shader::GetGlobalColor(Shader::PropertyToID("_SilhouetteLight")), s->color);
    EXPECT_EQ(GlobalFloat("_SilhouetteLightIntensity"), 2);
    EXPECT_EQ(GlobalFloat("_Use_SilhouetteLightDirFreeAngle"), 1);
    // From the left without rotation.
    EXPECT_EQ(GlobalFloat("_SilhouetteLightDir"), -1);
    // With Side false the base vector is (-1, 0, 0). No rotation leaves it as it is, and the
    // single float carries just its x, here -1.
    EXPECT_EQ(GlobalVector("_SilhouetteLightDirAngle"), engine::Vector4(-1, 0, 0, 0));
    // The band is at least 1 when enabled, written back to the field.
    EXPECT_EQ(GlobalFloat("_SilhouetteLightBand"), 1);
    EXPECT_EQ(s->BandWidth, 1);

    // Unchanged values are not sent again: overwritten globals stay.
    SetGlobalFloat("_SilhouetteLightIntensity", 99);
    // 99 is a value the component would not send with these fields, so finding it after the frame
    // proves that nothing was written.
    SetGlobalFloat("_SilhouetteLightDir", 99);
    Frame();
    EXPECT_EQ(GlobalFloat("_SilhouetteLightIntensity"), 99);
    EXPECT_EQ(GlobalFloat("_SilhouetteLightDir"), 99);

    s->Intensity = 3;
    s->BandWidth = 0.5f;  // later changes have no lower bound
    Frame();
    EXPECT_EQ(GlobalFloat("_SilhouetteLightIntensity"), 3);
    EXPECT_EQ(GlobalFloat("_SilhouetteLightBand"), 0.5f);
    // Each value is tracked by itself: new intensity and band values went out, but the untouched
    // direction was not sent along with them and keeps its marker.
    EXPECT_EQ(GlobalFloat("_SilhouetteLightDir"), 99);

    // Another marker: the switch is set to 1 on enabling, and the 0 still found after the
    // direction changes shows that a frame update leaves it alone.
    SetGlobalFloat("_Use_SilhouetteLightDirFreeAngle", 0);
    // Side flips the base vector to (1, 0, 0) before the rotation is applied.
    s->Side = true;
    s->LightRotation = engine::Vector3(0, 90, 0);
    Frame();
    // A yaw of 90 degrees turns +x to about (0, 0, -1). The expected value comes from the same
    // quaternion product, so that exact comparison works despite rounding in x.
    const engine::Vector3 d = engine::Quaternion::Euler(0, 90, 0) * engine::Vector3(1, 0, 0);
    EXPECT_EQ(GlobalFloat("_SilhouetteLightDir"), d.x);
    EXPECT_EQ(GlobalVector("_SilhouetteLightDirAngle"), engine::Vector4(d.x, d.y, d.z, 0));
    EXPECT_EQ(GlobalFloat("_Use_SilhouetteLightDirFreeAngle"), 0);

    s->color = Color(0, 0, 1, 1);
    Frame();
    EXPECT_EQ(Shader::GetGlobalColor(Shader::PropertyToID("_SilhouetteLight")), Color(0, 0, 1, 1));

    // Zero intensity matters besides the keyword, since the other globals are not reset by this.
    s->SetEnabled(false);
    EXPECT_FALSE(Shader::IsKeywordEnabled("_SILHOUETTE_LIGHT_FREE_DIRECTION"));
    EXPECT_EQ(GlobalFloat("_SilhouetteLightIntensity"), 0);
}

// Values are written on enabling only. Disabling or destroying takes away the cloud texture and
// keyword but leaves the ambient colour behind.
TEST_F(SceneConfiguratorsTest, BattleSceneConfiguratorWritesWhenEnabledAndTakesTheCloudsAwayAfter) {
    auto* go = engine::GameObject::Create("Battle");
    go->SetActive(false);
    auto* b = go->AddComponent<kez::BattleSceneConfigurator>();
    b->ambientColor = Color(0.3f, 0.2f, 0.1f, 1);
    // The tiling is divided by 100 on its way to the shader: 250 arrives as 2.5.
    b->cloudShadowTiling = 250;
    b->cloudShadowSpeed = engine::Vector2(0.1f, 0.2f);
    b->cloudShadowTexture = std::make_shared<engine::Texture2D>(4, 4);
    go->SetActive(true);
    const auto tex = Shader::PropertyToID("_cloudShadowTexture");
    EXPECT_EQ(Shader::GetGlobalColor(Shader::PropertyToID("_ambientColor")), b->ambientColor);
    EXPECT_TRUE(Shader::IsKeywordEnabled("_FAKE_CLOUD_SHADOW"));
    EXPECT_FLOAT_EQ(GlobalFloat("_cloudShadowTiling"), 2.5f);
    EXPECT_EQ(Shader::GetGlobalTexture(tex), b->cloudShadowTexture);
    EXPECT_EQ(GlobalVector("_cloudShadowSpeed"), engine::Vector4(0.1f, 0.2f, 0, 0));

    b->SetEnabled(false);
    EXPECT_EQ(Shader::GetGlobalTexture(tex), nullptr);
    EXPECT_FALSE(Shader::IsKeywordEnabled("_FAKE_CLOUD_SHADOW"));
    EXPECT_EQ(Shader::GetGlobalColor(Shader::PropertyToID("_ambientColor")), b->ambientColor);

    // Without fake clouds: the keyword off, the cloud values untouched.
    b->fakeCloudShadow = false;
    // Written, this would arrive as 5. Reading 2.5 afterwards shows that enabling skipped the
    // cloud values altogether.
    b->cloudShadowTiling = 500;
    b->SetEnabled(true);
    EXPECT_FALSE(Shader::IsKeywordEnabled("_FAKE_CLOUD_SHADOW"));
    EXPECT_FLOAT_EQ(GlobalFloat("_cloudShadowTiling"), 2.5f);

    b->fakeCloudShadow = true;
    // The flag is read when the component is enabled, so changing it on an enabled component needs
    // this off and on again to take effect.
    b->SetEnabled(false);
    b->SetEnabled(true);
    EXPECT_TRUE(Shader::IsKeywordEnabled("_FAKE_CLOUD_SHADOW"));
    // Destroying an enabled component must clean up just as disabling does, or the texture would
    // stay bound globally with no owner left to clear it.
    engine::Object::DestroyImmediate(b);
    EXPECT_EQ(Shader::GetGlobalTexture(tex), nullptr);
    EXPECT_FALSE(Shader::IsKeywordEnabled("_FAKE_CLOUD_SHADOW"));
}

// The first frame saves the render settings. From then on each frame puts the ambient light back
// to originAmbientLight, while the other settings stay free to change until resetToOriginSetting
// restores them.
TEST_F(SceneConfiguratorsTest, HeroSceneSettingPinsTheAmbientAndRestoresWhatItSaved) {
    using RS = engine::RenderSettings;
    // A material without a shader will do, because only the pointer's identity is compared after
    // the restore.
    auto skybox = std::make_shared<engine::Material>(std::shared_ptr<engine::Shader>());
    auto cubemap = std::make_shared<engine::Cubemap>(8);
    RS::skybox = skybox;
    RS::fog = true;
    RS::fogMode = engine::FogMode::Exponential;
    RS::fogDensity = 0.04f;
    RS::SetAmbientLight(Color(0.2f, 0.2f, 0.2f, 1));
    RS::ambientEquatorColor = Color(0.5f, 0.4f, 0.3f, 1);
    RS::defaultReflectionMode = engine::DefaultReflectionMode::Custom;
    RS::customReflection = cubemap;
    RS::SetReflectionIntensity(0.6f);
    RS::SetReflectionBounces(2);

    auto* h = engine::GameObject::Create("Hero")->AddComponent<kez::HeroSceneRenderingSetting>();
    h->resetToOriginSetting();  // nothing saved yet: nothing happens
    EXPECT_FALSE(h->hasSaveOrigin);
    // The save happens in the frame update, not when the component is added, which is why
    // hasSaveOrigin was still false above.
    Frame();
    ASSERT_TRUE(h->hasSaveOrigin);

    // Everything changed from here on happens after the save, so the restore has to bring back the
    // earlier values and not these.
    RS::skybox.reset();
    RS::fog = false;
    RS::fogDensity = 1;
    RS::SetAmbientLight(Color(1, 0, 0, 1));
    RS::customReflection.reset();
    RS::defaultReflectionMode = engine::DefaultReflectionMode::Skybox;
    RS::SetReflectionBounces(5);
    Frame();
    EXPECT_EQ(RS::ambientLight(), Color(0.2f, 0.2f, 0.2f, 1));
    // The field itself is what gets pinned: editing it changes the ambient light from the next
    // frame.
    h->originAmbientLight = Color(0, 1, 0, 1);
    Frame();
    EXPECT_EQ(RS::ambientLight(), Color(0, 1, 0, 1));

    h->resetToOriginSetting();
    EXPECT_EQ(RS::skybox, skybox);
    EXPECT_TRUE(RS::fog);
    EXPECT_EQ(RS::fogMode, engine::FogMode::Exponential);
    EXPECT_EQ(RS::fogDensity, 0.04f);
    EXPECT_EQ(RS::ambientEquatorColor, Color(0.5f, 0.4f, 0.3f, 1));
    EXPECT_EQ(RS::defaultReflectionMode, engine::DefaultReflectionMode::Custom);
    EXPECT_EQ(RS::customReflection, cubemap);
    EXPECT_FLOAT_EQ(RS::reflectionIntensity(), 0.6f);
    EXPECT_EQ(RS::reflectionBounces(), 2);
    // The flat ambient colour is the sky colour, which is restored after it.
    EXPECT_EQ(RS::ambientLight(), Color(0.2f, 0.2f, 0.2f, 1));
}

double SrgbToLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// SetMainColor converts from sRGB to linear and MainColor returns the stored linear value without
// converting back, so a colour read and set again would be darkened twice.
TEST_F(SceneConfiguratorsTest, LightBeamColourIsStoredInLinearSpace) {
    auto* go = engine::GameObject::Create("Beam");
    go->AddComponent<engine::ParticleSystem>();
    go->AddComponent<engine::ParticleSystemRenderer>();
    auto* beam = go->AddComponent<kez::LightBeamConfigurator>();
    EXPECT_TRUE(info.empty());
    // The channels fall on both parts of the curve, at its break of 0.04045 and at its ends 0 and
    // 1, so that a wrong branch or a plain power would show.
    for (Color c : {Color(0, 0.02f, 0.04045f, 0.5f), Color(0.5f, 0.75f, 1, 1), Color(0.2f, 0.04f, 0.9f, 0)}) {
        beam->SetMainColor(c);
        const Color got = beam->MainColor();
        EXPECT_NEAR(got.r, SrgbToLinear(c.r), 1e-6);
        EXPECT_NEAR(got.g, SrgbToLinear(c.g), 1e-6);
        EXPECT_NEAR(got.b, SrgbToLinear(c.b), 1e-6);
        // Alpha is no colour and skips the curve, hence the exact comparison.
        EXPECT_EQ(got.a, c.a);
        EXPECT_EQ(
            go->GetComponent<engine::ParticleSystem>()->customData.GetColor(engine::ParticleSystemCustomData::Custom2),
            got);
    }

    // Without a renderer it says so; without a particle system it reads black
    // and writes nothing.
    auto* bare = engine::GameObject::Create("Bare")->AddComponent<kez::LightBeamConfigurator>();
    // Adding the component is enough to log the message; no setter has been called yet.
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0], "no particle renderer found!");
    bare->SetMainColor(Color(1, 1, 1, 1));
    EXPECT_EQ(bare->MainColor(), Color::black());
}

// The component copies the world position into its renderer's property block in each frame in
// which the transform's hasChanged flag is set, and does not clear the flag itself.
TEST_F(SceneConfiguratorsTest, VegetationWritesItsPivotWhileTheTransformReportsAChange) {
    auto* go = engine::GameObject::Create("Tree");
    auto* r = go->AddComponent<engine::MeshRenderer>();
    go->AddComponent<kez::VegetationSettings>();
    const auto pivot = Shader::PropertyToID("_Pivot");
    // Moving the transform raises the flag that the next frame looks at.
    go->transform()->SetPosition({1, 2, 3});
    Frame();
    engine::MaterialPropertyBlock block;
    r->GetPropertyBlock(block);
    EXPECT_EQ(block.GetVector(pivot), engine::Vector4(1, 2, 3, 0));
    // The flag is never cleared here, so the pivot is written every frame.
    block.SetVector(pivot, engine::Vector4(0, 0, 0, 0));
    // The zeroed pivot goes back to the renderer, so the position can only reappear if the
    // component writes it again.
    r->SetPropertyBlock(&block);
    Frame();
    r->GetPropertyBlock(block);
    EXPECT_EQ(block.GetVector(pivot), engine::Vector4(1, 2, 3, 0));
    EXPECT_TRUE(go->transform()->hasChanged());
    // Cleared by someone else: nothing is written.
    go->transform()->SetHasChanged(false);
    // The same zeroed pivot as before, but with the flag down it has to survive the frame.
    block.SetVector(pivot, engine::Vector4(0, 0, 0, 0));
    r->SetPropertyBlock(&block);
    Frame();
    r->GetPropertyBlock(block);
    EXPECT_EQ(block.GetVector(pivot), engine::Vector4(0, 0, 0, 0));

    // Without a renderer there is nothing to do.
    auto* bare = engine::GameObject::Create("Bare");
    bare->AddComponent<kez::VegetationSettings>();
    Frame();
    // The property block is optional and is created only when there is a renderer to use it on.
    EXPECT_FALSE(bare->GetComponent<kez::VegetationSettings>()->mpb.has_value());
}

// Builds a timeline from its JSON fields through the asset type registry, the type being picked by
// ctx.type. Malformed JSON throws in parse.
std::shared_ptr<engine::TimelineAsset> Timeline(const std::string& fields) {
    engine::AssetLoadContext ctx;
    ctx.type = &engine::TimelineAsset::StaticType();
    ctx.name = "cutscene";
    ctx.fields = nlohmann::json::parse(fields);
    return engine::AssetCast<engine::TimelineAsset>(engine::AssetTypes::Build(ctx));
}

// The setter looks for the output named "camera" and binds it to the Animator on sceneCamera,
// adding an Animator if there is none.
TEST_F(SceneConfiguratorsTest, TimelineCameraSetterBindsTheCameraOutput) {
    auto* cam = engine::GameObject::Create("CutsceneCamera");
    auto* go = engine::GameObject::Create("Cutscene");
    go->SetActive(false);
    auto* director = go->AddComponent<engine::PlayableDirector>();
    // Keeps activation from starting the timeline, so the bindings are all that the frame is
    // checked for.
    director->playOnAwake = false;
    director->SetPlayableAsset(Timeline(
        R"({"tracks": [{"name": "Signals", "type": "Signal"}, {"name": "camera", "type": "Animation"},
                       {"name": "camera", "type": "Animation"}]})"));
    auto* setter = go->AddComponent<kez::TimelineCameraSetter>();
    setter->sceneCamera = cam;
    go->SetActive(true);
    Frame();
    const auto outputs = director->outputs();
    auto* animator = cam->GetComponent<engine::Animator>();
    ASSERT_NE(animator, nullptr);
    // Outputs follow the order of the tracks: 0 is Signals, 1 and 2 are both named "camera". The
    // first match takes the binding and the duplicate stays unbound.
    EXPECT_EQ(director->GetGenericBinding(outputs[1].sourceObject), animator);
    EXPECT_EQ(director->GetGenericBinding(outputs[2].sourceObject), nullptr);
    EXPECT_EQ(director->GetGenericBinding(outputs[0].sourceObject), nullptr);
    // Again: the animator it has is used.
    setter->bindCamera();
    EXPECT_EQ(cam->GetComponents<engine::Animator>().size(), 1u);

    // No "camera" output, or no camera: nothing bound, no error.
    auto* other = engine::GameObject::Create("Other");
    auto* d2 = other->AddComponent<engine::PlayableDirector>();
    d2->SetPlayableAsset(Timeline(R"({"tracks": [{"name": "Signals", "type": "Signal"}]})"));
    auto* s2 = other->AddComponent<kez::TimelineCameraSetter>();
    auto* cam2 = engine::GameObject::Create("Cam2");
    s2->sceneCamera = cam2;
    s2->bindCamera();
    // The Animator is added only once a matching output has been found, so the camera object stays
    // unchanged here.
    EXPECT_EQ(cam2->GetComponent<engine::Animator>(), nullptr);
    s2->sceneCamera = nullptr;
    s2->bindCamera();
    EXPECT_TRUE(logged.empty());
}

// SyncSceneData copies the three ambient colours and translates the mode: Trilight in the render
// settings becomes Gradient. Until it is called the source stays at its default, Color.
TEST_F(SceneConfiguratorsTest, EnvironmentLightDataCopiesTheScenesAmbient) {
    using RS = engine::RenderSettings;
    RS::ambientMode = engine::AmbientMode::Trilight;
    RS::ambientSkyColor = Color(0.1f, 0.2f, 0.3f, 1);
    RS::ambientEquatorColor = Color(0.4f, 0.5f, 0.6f, 1);
    RS::ambientGroundColor = Color(0.7f, 0.8f, 0.9f, 1);
    auto* data = engine::GameObject::Create("Env")->AddComponent<kez::EnviroumentLightData>();
    EXPECT_EQ(data->source, kez::EnviroumentMode::Color);
    data->SyncSceneData();
    EXPECT_EQ(data->source, kez::EnviroumentMode::Gradient);
    EXPECT_EQ(data->skyColor, RS::ambientSkyColor);
    EXPECT_EQ(data->equatorColor, RS::ambientEquatorColor);
    EXPECT_EQ(data->groundColor, RS::ambientGroundColor);
}

}  // namespace

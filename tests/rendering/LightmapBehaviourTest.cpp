/*
 * Applies baked scene lighting to an object and checks the global render settings, the lightmap
 * table and each renderer's lightmap slot. Adding the component saves the current render settings
 * and then writes those of the asset; destroying it writes the saved ones back. These settings are
 * global, so overlapping components have to be removed in reverse order for each to restore the
 * right state. The fixture starts from values that differ from the asset's, which makes both the
 * change and the return visible. Further tests read the asset from JSON fields and cover records
 * or data that cannot be used.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/assets/Material.h"
#include "platform/assets/Texture.h"
#include "platform/render/Lighting.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/GameObject.h"
#include "rendering/LightmapBehaviour.h"
#include "rendering/SceneData.h"
#include "resources/RenderingHooks.h"
#include "tests/rendering/RenderingTestSupport.h"

namespace {

using engine::RenderSettings;
using kez::LightmapBehaviour;
using kez::RendererRef;
using kez::SceneData;

std::shared_ptr<engine::Texture2D> Tex(const std::string& name) {
    auto t = std::make_shared<engine::Texture2D>(4, 4);
    t->SetName(name);
    return t;
}

// The render settings the tests compare.
struct Settings {
    // Holding shared pointers keeps the snapshot's skybox and cubemap alive, so comparing
    // addresses later cannot match a different object that reuses the memory.
    std::shared_ptr<engine::Material> skybox;
    bool fog;
    engine::FogMode fogMode;
    engine::Color fogColor, sky, equator, ground;
    float fogStart, fogEnd, fogDensity, reflectionIntensity;
    engine::AmbientMode ambientMode;
    engine::DefaultReflectionMode reflectionMode;
    std::shared_ptr<engine::Texture> cubemap;
    int bounces;
    static Settings Now() {
        using RS = RenderSettings;
        // The initialisers follow the order in which the members are declared. Swapping neighbours
        // of one type, such as the fog start and end, would still compile and would mix up the
        // fields.
        return {RS::skybox,
                RS::fog,
                RS::fogMode,
                RS::fogColor,
                RS::ambientSkyColor,
                RS::ambientEquatorColor,
                RS::ambientGroundColor,
                RS::fogStartDistance,
                RS::fogEndDistance,
                RS::fogDensity,
                RS::reflectionIntensity(),
                RS::ambientMode,
                RS::defaultReflectionMode,
                RS::customReflection,
                RS::reflectionBounces()};
    }
    bool operator==(const Settings& o) const {
        // Floats are compared exactly, since restoring should put back the very same values
        // without any arithmetic. The lightmap table, the probes and the lightmaps mode are not
        // part of this and need their own checks.
        return skybox == o.skybox && fog == o.fog && fogMode == o.fogMode && fogColor == o.fogColor && sky == o.sky &&
               equator == o.equator && ground == o.ground && fogStart == o.fogStart && fogEnd == o.fogEnd &&
               fogDensity == o.fogDensity && reflectionIntensity == o.reflectionIntensity &&
               ambientMode == o.ambientMode && reflectionMode == o.reflectionMode && cubemap == o.cubemap &&
               bounces == o.bounces;
    }
};

class LightmapBehaviourTest : public rendering_test::RenderingTest {
protected:
    // The fog switch and mode, the ambient and reflection modes, the intensity and the bounces
    // differ here from what Lighting() builds. A setting that was not applied, or not restored,
    // therefore cannot pass by chance.
    void SetUp() override {
        RenderingTest::SetUp();
        // The scene before any lighting asset: a custom cubemap among them.
        originCubemap = std::make_shared<engine::Cubemap>(8);
        RenderSettings::fog = true;
        RenderSettings::fogMode = engine::FogMode::Exponential;
        RenderSettings::fogColor = engine::Color(0.1f, 0.2f, 0.3f, 1);
        RenderSettings::fogDensity = 0.05f;
        RenderSettings::ambientMode = engine::AmbientMode::Trilight;
        RenderSettings::ambientEquatorColor = engine::Color(0.4f, 0.4f, 0.4f, 1);
        RenderSettings::defaultReflectionMode = engine::DefaultReflectionMode::Custom;
        RenderSettings::customReflection = originCubemap;
        RenderSettings::SetReflectionIntensity(0.5f);
        RenderSettings::SetReflectionBounces(3);
        engine::LightmapSettings::lightmapsMode = engine::LightmapsMode::CombinedDirectional;
        // Has to stay the last step, because it records the state that the tests expect to find
        // again at the end.
        before = Settings::Now();
    }

    // A lit object: its own renderer, an active child with one, an inactive
    // child with one (not counted) and a grandchild with one.
    engine::GameObject* LitObject(const std::string& name) {
        auto* root = engine::GameObject::Create(name);
        root->AddComponent<engine::MeshRenderer>();
        // Children carry their whole path as their name, so RendererOf can find one by comparing a
        // single string.
        auto child = [&](const std::string& n, engine::GameObject* parent, bool active) {
            auto* go = engine::GameObject::Create(n);
            go->transform()->SetParent(parent->transform());
            go->AddComponent<engine::MeshRenderer>();
            go->SetActive(active);
            return go;
        };
        // The active renderers are numbered parent first: the root is 0, a is 1 and a/b is 2.
        // Renderer records rely on these numbers, so changing this hierarchy means changing the
        // records in the tests.
        auto* a = child(name + "/a", root, true);
        child(name + "/off", root, false);
        child(name + "/a/b", a, true);
        return root;
    }
    static engine::MeshRenderer* RendererOf(engine::GameObject* root, const std::string& path) {
        // Passing true includes inactive objects, which is needed to look at the child that the
        // lighting leaves out. The result is null when no renderer has that name.
        for (auto* r : root->GetComponentsInChildren<engine::MeshRenderer>(true))
            if (r->gameObject()->name() == path) return r;
        return nullptr;
    }

    std::shared_ptr<SceneData> Lighting(const std::string& name, int lightmaps) {
        auto d = std::make_shared<SceneData>();
        d->SetName(name);
        // A material without a shader is enough here, since the skybox is only compared by
        // identity and never drawn.
        d->Skybox = std::make_shared<engine::Material>(std::shared_ptr<engine::Shader>());
        d->Fog = false;
        d->FogMode = engine::FogMode::Linear;
        d->FogColor = engine::Color(1, 0, 0, 1);
        d->FogStartDistance = 5;
        d->FogEndDistance = 50;
        d->AmbientMode = engine::AmbientMode::Flat;
        d->AmbientLight = engine::Color(0.9f, 0.8f, 0.7f, 1);
        d->SkyColor = d->AmbientLight;
        d->ReflectionMode = engine::DefaultReflectionMode::Skybox;
        d->ReflectionIntensity = 0.8f;
        d->ReflectionBounces = 2;
        d->LightmapsMode = engine::LightmapsMode::NonDirectional;
        d->LightProbes = std::make_shared<engine::LightProbes>();
        // One position goes with one baked probe, so the two lists have to stay the same length.
        d->LightProbes->positions = {{0, 1, 0}};
        d->LightProbes->bakedProbes.resize(1);
        for (int i = 0; i < lightmaps; ++i) {
            d->LightmapColors.push_back(Tex(name + " color " + std::to_string(i)));
            // Only the first lightmap has a direction texture. The null entries keep the list
            // aligned with the colours, because the lists are matched by index.
            d->LightmapDirs.push_back(i == 0 ? Tex(name + " dir 0") : nullptr);
        }
        // Shadow masks shorter than the colours: the missing ones stay empty.
        if (lightmaps > 0) d->ShadowMasks.push_back(Tex(name + " mask 0"));
        return d;
    }

    // Kept so that a test can check that exactly this cubemap comes back and not just some custom
    // reflection.
    std::shared_ptr<engine::Texture> originCubemap;
    Settings before{};
};

TEST_F(LightmapBehaviourTest, LightingIsAppliedAndTheSceneRestoredWhenTheObjectGoes) {
    auto* go = LitObject("Town");
    auto data = Lighting("TownLight", 2);
    // Each record gives a renderer number, a lightmap number and a scale and offset. They are out
    // of order on purpose: the number in the record decides the renderer, not the record's
    // position, so the second one reaches a/b and the third reaches a.
    data->RendererRefs = {{0, 1, {0.5f, 0.5f, 0, 0.5f}}, {2, 0, {1, 1, 0, 0}}, {1, 0, {0.25f, 0.25f, 0.5f, 0}}};
    ASSERT_TRUE(kez::RenderingHooks::Get().SetSceneData(*go, data));
    auto* lighting = go->GetComponent<LightmapBehaviour>();
    ASSERT_NE(lighting, nullptr);

    EXPECT_EQ(RenderSettings::skybox, data->Skybox);
    EXPECT_FALSE(RenderSettings::fog);
    EXPECT_EQ(RenderSettings::fogMode, engine::FogMode::Linear);
    EXPECT_EQ(RenderSettings::fogEndDistance, 50);
    EXPECT_EQ(RenderSettings::ambientMode, engine::AmbientMode::Flat);
    EXPECT_EQ(RenderSettings::ambientLight(), data->AmbientLight);
    // The asset has no cubemap, so the scene's custom one must be cleared and not left in place.
    EXPECT_EQ(RenderSettings::customReflection, nullptr);
    EXPECT_EQ(RenderSettings::reflectionBounces(), 2);
    // The colour list sets the size of the table. The direction and mask textures are then matched
    // to it by index, and an entry without a mask gets null.
    ASSERT_EQ(engine::LightmapSettings::lightmaps.size(), 2u);
    EXPECT_EQ(engine::LightmapSettings::lightmaps[1].lightmapColor, data->LightmapColors[1]);
    EXPECT_EQ(engine::LightmapSettings::lightmaps[0].lightmapDir, data->LightmapDirs[0]);
    EXPECT_EQ(engine::LightmapSettings::lightmaps[0].shadowMask, data->ShadowMasks[0]);
    EXPECT_EQ(engine::LightmapSettings::lightmaps[1].shadowMask, nullptr);
    EXPECT_EQ(engine::LightmapSettings::lightmapsMode, engine::LightmapsMode::NonDirectional);
    EXPECT_EQ(engine::LightmapSettings::lightProbes, data->LightProbes);
    EXPECT_EQ(lighting->GetSceneLightmapNum(), 2);

    // The inactive child is not counted: index 2 is the grandchild.
    ASSERT_EQ(lighting->MeshRenderers.size(), 3u);
    EXPECT_EQ(RendererOf(go, "Town")->lightmapIndex, 1);
    EXPECT_EQ(RendererOf(go, "Town")->lightmapScaleOffset, engine::Vector4(0.5f, 0.5f, 0, 0.5f));
    EXPECT_EQ(RendererOf(go, "Town/a")->lightmapScaleOffset, engine::Vector4(0.25f, 0.25f, 0.5f, 0));
    EXPECT_EQ(RendererOf(go, "Town/a/b")->lightmapIndex, 0);
    // -1 means no lightmap. The inactive child was not counted, so no record can reach it.
    EXPECT_EQ(RendererOf(go, "Town/off")->lightmapIndex, -1);

    // Switching the component off and on changes nothing.
    lighting->SetEnabled(false);
    lighting->SetEnabled(true);
    EXPECT_EQ(engine::LightmapSettings::lightmaps.size(), 2u);
    EXPECT_FALSE(RenderSettings::fog);

    // Pointing at the slot after the asset's own lightmaps keeps scale and offset.
    lighting->ChangeLightmap();
    // The asset has two lightmaps in slots 0 and 1, so the next slot is 2. The root moves there
    // from slot 1.
    EXPECT_EQ(RendererOf(go, "Town")->lightmapIndex, 2);
    EXPECT_EQ(RendererOf(go, "Town")->lightmapScaleOffset, engine::Vector4(0.5f, 0.5f, 0, 0.5f));

    engine::Object::Destroy(go);
    // Destroy takes effect only when the loop runs, so the scene is still lit until this step.
    engine::PlayerLoop::Step(0.02);
    EXPECT_TRUE(Settings::Now() == before);
    EXPECT_EQ(RenderSettings::customReflection, originCubemap);
    // The table is emptied instead of being put back from a saved copy; the overlap test shows the
    // same when an earlier asset is still present.
    EXPECT_TRUE(engine::LightmapSettings::lightmaps.empty());
    EXPECT_EQ(engine::LightmapSettings::lightProbes, nullptr);
    // The lightmaps mode keeps the asset's.
    EXPECT_EQ(engine::LightmapSettings::lightmapsMode, engine::LightmapsMode::NonDirectional);
    EXPECT_TRUE(logged.empty()) << logged.front();
}

TEST_F(LightmapBehaviourTest, TwoOverlappingAssetsRestoreInTurn) {
    auto* first = LitObject("Map");
    auto* second = LitObject("City");
    auto a = Lighting("A", 1);
    auto b = Lighting("B", 3);
    b->FogColor = engine::Color(0, 0, 1, 1);
    b->Fog = true;
    b->RendererRefs = {{0, 2, {1, 1, 0, 0}}};
    a->RendererRefs = {{0, 0, {1, 1, 0, 0}}};
    ASSERT_NE(LightmapBehaviour::AddTo(*first, a), nullptr);
    // This is the state that the second component is about to save, and so the state that must
    // return when it is destroyed.
    const Settings afterA = Settings::Now();
    ASSERT_NE(LightmapBehaviour::AddTo(*second, b), nullptr);
    // The second asset replaces the table: the result is its own 3 lightmaps and not 1 + 3.
    EXPECT_EQ(engine::LightmapSettings::lightmaps.size(), 3u);
    EXPECT_EQ(RenderSettings::fogColor, b->FogColor);
    // Both sets of renderers keep what they were given.
    EXPECT_EQ(first->GetComponent<engine::MeshRenderer>()->lightmapIndex, 0);
    EXPECT_EQ(second->GetComponent<engine::MeshRenderer>()->lightmapIndex, 2);

    // The second saved the first one's settings: destroying it brings those
    // back and leaves no lightmaps at all.
    engine::Object::DestroyImmediate(second);
    // Only the render settings return to the first asset. Its lightmaps do not, although its
    // component is still there.
    EXPECT_TRUE(Settings::Now() == afterA);
    EXPECT_TRUE(engine::LightmapSettings::lightmaps.empty());
    // The first component saved the state from before either asset, so removing it last brings the
    // scene back to its start. In the opposite order, the second one would finish by writing the
    // first asset's settings.
    engine::Object::DestroyImmediate(first);
    EXPECT_TRUE(Settings::Now() == before);

    // A second asset on one object adds a second component.
    auto* town = LitObject("Town");
    // AddTo does not look for an existing component to reuse, so code that fetches a single one
    // from an object may be facing several.
    LightmapBehaviour::AddTo(*town, a);
    LightmapBehaviour::AddTo(*town, b);
    EXPECT_EQ(town->GetComponents<LightmapBehaviour>().size(), 2u);
}

TEST_F(LightmapBehaviourTest, RecordsNamingNoRendererOrLightmapAreLoggedAndSkipped) {
    auto* go = LitObject("Fort");
    auto data = Lighting("FortLight", 1);
    // The object has renderers 0 to 2 and the asset has lightmap 0 alone. The first four records
    // each break one limit, and the last three are valid, with renderer 0 named twice among them.
    data->RendererRefs = {
        {5, 0, {1, 1, 0, 0}},            // 3 renderers only
        {-1, 0, {1, 1, 0, 0}},           // negative
        {1, 7, {1, 1, 0, 0}},            // one lightmap only
        {2, -4, {1, 1, 0, 0}},           // below "none"
        {0, 0, {0.5f, 0.5f, 0, 0}},      // fine
        {0, -1, {0.25f, 0.25f, 0, 0}},   // the later record of a renderer wins; -1 is no lightmap
        {2, 0, {0.125f, 0.125f, 0, 0}},  // fine
    };
    // Bad records do not stop the rest: the component is still added and the valid records are
    // applied.
    ASSERT_NE(LightmapBehaviour::AddTo(*go, data), nullptr);
    // Renderer 0 first gets lightmap 0 and is then overwritten by the later record, which sets -1
    // along with its own scale of 0.25.
    EXPECT_EQ(RendererOf(go, "Fort")->lightmapIndex, -1);
    EXPECT_EQ(RendererOf(go, "Fort")->lightmapScaleOffset, engine::Vector4(0.25f, 0.25f, 0, 0));
    EXPECT_EQ(RendererOf(go, "Fort/a")->lightmapIndex, -1);
    EXPECT_EQ(RendererOf(go, "Fort/a")->lightmapScaleOffset, engine::Vector4(1, 1, 0, 0));
    // The record with -4 was skipped without blocking this renderer, so the last record still
    // gives it lightmap 0.
    EXPECT_EQ(RendererOf(go, "Fort/a/b")->lightmapIndex, 0);
    EXPECT_TRUE(Logged("renderer index 5 of Fort names none of its 3 renderers: skipped"));
    EXPECT_TRUE(Logged("renderer index -1 of Fort"));
    EXPECT_TRUE(Logged("lightmap index 7 for renderer 1 names none of the 1 lightmaps: skipped"));
    EXPECT_TRUE(Logged("lightmap index -4 for renderer 2"));
    // One line for each of the four bad records. The record with lightmap -1 is valid and adds
    // none.
    EXPECT_EQ(logged.size(), 4u);
}

TEST_F(LightmapBehaviourTest, LightingDataFromABundleIsReadWithItsFaultsNoted) {
    auto color = Tex("lm0");
    auto dir = Tex("dir0");
    auto cubemap = std::make_shared<engine::Cubemap>(4);
    engine::AssetLoadContext ctx;
    ctx.type = &engine::SceneData::StaticType();
    ctx.name = "keep_light";
    // A "$ref" in the fields is an index into this list: 0 is the colour map, 1 the direction map
    // and 2 the cubemap. Index 7, used for the shadow mask, lies past its end.
    ctx.references = {color, dir, cubemap};
    // Five values are wrong on purpose: the fog mode 9, the text given as fog density, the shadow
    // mask reference, and the second and third renderer records. The rest must load in spite of
    // them.
    ctx.fields = nlohmann::json::parse(R"({
        "AmbientMode": 1, "SkyColor": [0.1, 0.2, 0.3, 1], "EquatorColor": [0.5, 0.5, 0.5],
        "ReflectionMode": 1, "Cubemap": {"$ref": 2}, "ReflectionBounces": 4,
        "Fog": true, "FogMode": 9, "FogDensity": "thick", "FogEndDistance": 120,
        "LightProbes": {"positions": [[0, 0, 0], [1, 0, 0]], "bakedProbes": [
            [1,0,0,0,0,0,0,0,0, 0,1,0,0,0,0,0,0,0, 0,0,1,0,0,0,0,0,0],
            [2,0,0,0,0,0,0,0,0, 0,2,0,0,0,0,0,0,0, 0,0,2,0,0,0,0,0,0]]},
        "LightmapColors": [{"$ref": 0}], "LightmapDirs": [{"$ref": 1}], "ShadowMasks": [{"$ref": 7}],
        "RendererRefs": [{"RendererIndex": 0, "LightmapIndex": 0, "LightmapOffsetScale": [1, 1, 0, 0]},
                         {"RendererIndex": "x"}, 12,
                         {"RendererIndex": 1, "LightmapIndex": 0, "LightmapOffsetScale": [0.5, 0.5, 0.5, 0.5]}],
        "LightmapsMode": 1})");
    // The context asks for the engine's scene data type, but what gets built has to be the
    // client's class. The cast gives null if some other type was built.
    auto asset = std::dynamic_pointer_cast<SceneData>(engine::AssetTypes::Build(ctx));
    ASSERT_NE(asset, nullptr) << ctx.error;
    EXPECT_TRUE(asset->IsA(engine::SceneData::StaticType()));
    EXPECT_EQ(asset->AmbientMode, engine::AmbientMode::Trilight);
    // The colour has three numbers in the fields, so the missing alpha is taken as 1.
    EXPECT_EQ(asset->EquatorColor, engine::Color(0.5f, 0.5f, 0.5f, 1));
    EXPECT_EQ(asset->Cubemap, cubemap);
    // An unreadable value leaves the field at its default, here linear fog and below a density of
    // 0.01, and loading goes on.
    EXPECT_EQ(asset->FogMode, engine::FogMode::Linear);
    EXPECT_FLOAT_EQ(asset->FogDensity, 0.01f);
    EXPECT_FLOAT_EQ(asset->FogEndDistance, 120);
    ASSERT_NE(asset->LightProbes, nullptr);
    EXPECT_EQ(asset->LightProbes->count(), 2);
    // Each probe is a flat list of 27 numbers, read as three groups of nine. Index [2][2] is the
    // third number of the third group, which is 2 in the second probe.
    EXPECT_FLOAT_EQ(asset->LightProbes->bakedProbes[1].coefficients[2][2], 2);
    ASSERT_EQ(asset->LightmapColors.size(), 1u);
    EXPECT_EQ(asset->LightmapDirs[0], dir);
    // A reference that cannot be resolved leaves a null in its place. Dropping it would shift the
    // later masks onto the wrong lightmaps.
    EXPECT_EQ(asset->ShadowMasks[0], nullptr);
    // Unlike textures, bad records are dropped entirely, since each one names its own renderer and
    // its position carries no meaning. Of four records two remain, and the former fourth is now at
    // index 1.
    ASSERT_EQ(asset->RendererRefs.size(), 2u);
    EXPECT_EQ(asset->RendererRefs[1].LightmapOffsetScale, engine::Vector4(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ(asset->LightmapsMode, engine::LightmapsMode::CombinedDirectional);
    EXPECT_EQ(asset->problems.size(), 5u);

    // Applying it names what it could not read.
    auto* go = LitObject("Keep");
    // Problems found while loading do not prevent the asset from being applied. They are logged at
    // this point, with the asset's name.
    ASSERT_TRUE(kez::RenderingHooks::Get().SetSceneData(*go, asset));
    EXPECT_EQ(RenderSettings::customReflection, cubemap);
    EXPECT_TRUE(Logged("scene lighting data keep_light: FogMode: not a known value"));
    EXPECT_TRUE(Logged("FogDensity: not a number"));
    EXPECT_TRUE(Logged("ShadowMasks[0]: not an asset reference"));
    EXPECT_TRUE(Logged("RendererRefs[1]: not a renderer record"));
    EXPECT_TRUE(Logged("RendererRefs[2]: not a renderer record"));

    // Release empties the lists and the probes on the asset itself, so it must not be applied
    // again afterwards.
    asset->Release();
    EXPECT_TRUE(asset->LightmapColors.empty() && asset->RendererRefs.empty() && asset->LightProbes == nullptr);
}

TEST_F(LightmapBehaviourTest, DataThatIsNotSceneLightingAppliesNothing) {
    auto* go = LitObject("Plain");
    // This is the engine's base type, which lacks the client's lighting fields. The hook accepts
    // it as an argument but returns false, adds no component and logs the asset's and the object's
    // names.
    auto plain = std::make_shared<engine::SceneData>();
    plain->SetName("raw");
    EXPECT_FALSE(kez::RenderingHooks::Get().SetSceneData(*go, plain));
    // Null is refused in the same way, without a crash and without adding a component.
    EXPECT_FALSE(kez::RenderingHooks::Get().SetSceneData(*go, nullptr));
    EXPECT_EQ(go->GetComponent<LightmapBehaviour>(), nullptr);
    EXPECT_TRUE(Logged("raw is not scene lighting data: nothing applied for Plain"));
    EXPECT_TRUE(Settings::Now() == before);
    // A component that never applied anything restores nothing either.
    go->AddComponent<LightmapBehaviour>();
    // This component was added without data and so saved nothing. Restoring regardless would
    // overwrite the scene with blank settings.
    engine::Object::DestroyImmediate(go);
    EXPECT_TRUE(Settings::Now() == before);
}

}  // namespace

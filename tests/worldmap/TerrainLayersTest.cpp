// Terrain layers and ground: the shader globals from the settings asset and
// the zoom, the ground pieces' materials, the pieces' clipping by the view
// and the foliage values.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/Mesh.h"
#include "platform/assets/Shader.h"
#include "platform/render/Camera.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/GameObject.h"
#include "tests/worldmap/WorldBundlesMap.h"
#include "worldmap/GroundClipping.h"
#include "worldmap/LodGround.h"
#include "worldmap/LodManager.h"
#include "worldmap/LodTerrain.h"
#include "worldmap/TerrainLayerComponent.h"
#include "worldmap/TerrainLayerManager.h"
#include "worldmap/TreeAssigner.h"

namespace {

using engine::Shader;
using kez::TerrainLayerManager;
// Runs the terrain layer manager, the ground, its pieces, their clipping and the foliage, and
// reads the outcome from shader globals, materials, transforms and property blocks. Shader globals
// outlive a single push, so they are cleared before each test and again wherever a test must see
// what one push sends. The manager is a shared instance that loads its asset from LoadPath; a
// ground rewrites that asset by zoom and drops the manager when it is destroyed. Component work
// happens in Frame, so results are read after it.
constexpr const char* kLayers = "World/Terrain/layers.asset";

class TerrainLayersTest : public world_bundles::WorldMapBundlesTest {
protected:
    void SetUp() override {
        WorldMapBundlesTest::SetUp();
        Shader::ResetGlobals();
        // Keeps plain log lines; warnings and errors are collected elsewhere. The listener
        // captures this, so TearDown has to remove it before the fixture object is gone.
        infos_ = engine::Debug::AddListener([this](const std::string& text, const std::string&, engine::LogType t) {
            if (t == engine::LogType::Log) infos.push_back(text);
        });
    }
    void TearDown() override {
        engine::Debug::RemoveListener(infos_);
        WorldMapBundlesTest::TearDown();
    }
    static float Global(const char* name) { return Shader::GetGlobalFloat(name); }
    // Tells a global that was never pushed from one that was, which a value from Global alone
    // cannot do.
    static bool HasGlobal(const char* name) { return Shader::Globals().FindFloat(name).has_value(); }
    // An unset array reads as empty, so comparing it with a filled list fails instead of following
    // a null pointer.
    static std::vector<engine::Vector4> GlobalArray(const char* name) {
        const auto* v = Shader::Globals().FindVectorArray(name);
        return v ? *v : std::vector<engine::Vector4>{};
    }
    std::vector<std::string> infos;

private:
    engine::LogListenerId infos_ = 0;
};

TEST_F(TerrainLayersTest, InitPushesEveryGlobalOfTheAsset) {
    const auto& manager = TerrainLayerManager::Instance();
    // The line is logged as the instance is created, before it has a path or an asset.
    EXPECT_TRUE(Logged(infos, "Terrain layer manager Initialized"));
    // The path has to be set before Init, which loads the asset from it.
    manager->LoadPath = kLayers;
    manager->Init();
    EXPECT_FLOAT_EQ(Global("_Tiling"), 0.2f);
    EXPECT_FLOAT_EQ(Global("_GridSize"), 0.3f);
    EXPECT_FLOAT_EQ(Global("_TerrainTextureScale"), 1.5f);
    EXPECT_FLOAT_EQ(Global("_VariationTiling"), 0.01f);
    EXPECT_FLOAT_EQ(Global("_VariationIntensity"), 0.5f);
    EXPECT_FLOAT_EQ(Global("_StepSize"), 2);
    EXPECT_FLOAT_EQ(Global("_TilingFadeRange"), 3);
    EXPECT_FLOAT_EQ(Global("_BlendingSoftness"), 0.1f);
    EXPECT_FLOAT_EQ(Global("_TerrainMipmapBias"), -0.75f);  // the sharpening
    EXPECT_FLOAT_EQ(Global("_BlendRange"), 2);              // 1 / 0.5
    ASSERT_TRUE(manager->InfoListAsset());
    EXPECT_EQ(Shader::GetGlobalTexture("_TerrainControlTex"), manager->InfoListAsset()->controlTex);
    // Two null textures would also compare equal above, so the asset's own texture is checked as
    // well.
    EXPECT_TRUE(manager->InfoListAsset()->controlTex);
    EXPECT_EQ(GlobalArray("_LayerCoefficients"), (std::vector<engine::Vector4>{{1, 2, 3, 4}, {5, 6, 7, 8}}));
    EXPECT_EQ(GlobalArray("_SVDToColor"), (std::vector<engine::Vector4>{{0.5f, 0.25f, 0.125f, 1}}));

    // The distance-related push sends its four only.
    Shader::ResetGlobals();
    // Init has just set the other globals too. Their absence below proves something only because
    // everything was cleared before this push.
    TerrainLayerManager::UpdateTerrainDistanceRelatedInfo();
    for (const char* name : {"_BlendingSoftness", "_TerrainTextureScale", "_TilingFadeRange", "_BlendRange"})
        EXPECT_TRUE(HasGlobal(name)) << name;
    for (const char* name : {"_Tiling", "_GridSize", "_StepSize", "_TerrainMipmapBias"})
        EXPECT_FALSE(HasGlobal(name)) << name;
}

TEST_F(TerrainLayersTest, TheGroundRewritesTheZoomValuesIntoTheLoadedAsset) {
    StartMap(1000);
    TerrainLayerManager::Instance()->LoadPath = kLayers;
    auto* ground = engine::GameObject::Create("Ground")->AddComponent<kez::LodGround>();
    // With two keys the value changes with the distance; a curve with one key gives that key's
    // value at any distance.
    ground->ScaleCurve = engine::AnimationCurve({{0, 1}, {2000, 3}});
    ground->TilingFadeRangeCurve = engine::AnimationCurve({{0, 4}});
    ground->InterLayerBlendingCurve = engine::AnimationCurve({{0, 0.2f}, {2000, 0.4f}});
    ground->BlendRangeCurve = engine::AnimationCurve({{0, 0.25f}});
    ground->VariationIntensityCurve = engine::AnimationCurve({{0, 0.75f}});
    Frame();  // starts it: registered and updated once
    const auto asset = TerrainLayerManager::Instance()->InfoListAsset();
    ASSERT_TRUE(asset);
    // The expected value is taken from the curve at the map's distance of 1000, so the test does
    // not depend on how the curve eases between its keys.
    EXPECT_FLOAT_EQ(asset->scale, ground->ScaleCurve.Evaluate(1000));
    EXPECT_FLOAT_EQ(asset->tilingFadeRange, 4);
    EXPECT_FLOAT_EQ(asset->interLayerBlendSoftness, ground->InterLayerBlendingCurve.Evaluate(1000));
    EXPECT_FLOAT_EQ(asset->blendRange, 0.25f);
    EXPECT_FLOAT_EQ(asset->variationIntensity, 0.75f);
    EXPECT_FLOAT_EQ(Global("_TerrainTextureScale"), asset->scale);
    // The asset holds 0.25 and the shader gets the reciprocal, 1 / 0.25 = 4.
    EXPECT_FLOAT_EQ(Global("_BlendRange"), 4);
    EXPECT_FLOAT_EQ(Global("_Tiling"), 0.2f);  // the general push, from the asset's own value

    // Every later reader of the asset sees the zoom's values.
    SetLodDistance(2000);
    // The ground was registered in its first frame, so updating the manager reaches it without
    // another frame. Distance 2000 is the last key of the scale curve, hence exactly 3.
    kez::LodManager::GetInstance()->UpdateLod();
    EXPECT_FLOAT_EQ(TerrainLayerManager::Instance()->InfoListAsset()->scale, 3);
    Shader::ResetGlobals();
    // The file itself has a scale of 1.5. Reading 3 here shows that the push uses the rewritten
    // asset and not a freshly loaded one.
    TerrainLayerManager::UpdateTerrainDistanceRelatedInfo();
    EXPECT_FLOAT_EQ(Global("_TerrainTextureScale"), 3);

    // Destroying the ground drops the manager: the next one starts empty.
    engine::Object::Destroy(ground->gameObject());
    Frame();
    // Without this, the line logged by the first instance would satisfy the check below.
    infos.clear();
    const auto& fresh = TerrainLayerManager::Instance();
    EXPECT_TRUE(Logged(infos, "Terrain layer manager Initialized"));
    EXPECT_TRUE(fresh->LoadPath.empty());
    EXPECT_FALSE(fresh->InfoListAsset());
}

TEST_F(TerrainLayersTest, AMissingPathOrAssetIsLoggedAndPushesNothing) {
    const auto& manager = TerrainLayerManager::Instance();
    // No path has been set, so Init logs an error and stops before it pushes anything.
    manager->Init();
    EXPECT_TRUE(Logged(errors, "Please set loadpath first!"));
    EXPECT_FALSE(HasGlobal("_Tiling"));

    for (const char* path : {"World/Terrain/bad.asset", "World/Terrain/none.asset"}) {
        SCOPED_TRACE(path);
        warnings.clear();
        manager->LoadPath = path;
        manager->Init();
        EXPECT_FALSE(HasGlobal("_Tiling"));
        // Each access tries again and says so.
        EXPECT_FALSE(manager->InfoListAsset());
        int failures = 0;
        for (const auto& w : warnings) failures += w.find("Load terrain config file failed!") != std::string::npos;
        // The direct access above accounts for one warning, so the others come from inside Init. A
        // failed load is not remembered.
        EXPECT_GE(failures, 3);
    }
    // Since failures are not kept, a good path is enough to recover, without another Init or a new
    // instance.
    manager->LoadPath = kLayers;
    EXPECT_TRUE(manager->InfoListAsset());

    // This copy keeps the old manager alive, so the new one cannot be given the same address and
    // the comparison of pointers below means something.
    const std::shared_ptr<TerrainLayerManager> old = manager;
    TerrainLayerManager::ReleaseInstance();
    EXPECT_TRUE(TerrainLayerManager::Instance()->LoadPath.empty());
    EXPECT_NE(TerrainLayerManager::Instance().get(), old.get());
}

class GroundPieceTest : public TerrainLayersTest {
protected:
    // Adds the filter and renderer before the component that works with them. layerCount is set
    // before the first Frame, when the piece picks its material, and the cast from int lets a test
    // pass counts outside the enum.
    kez::TerrainLayerComponent* Piece(int layerCount, std::shared_ptr<engine::Material> shared = nullptr) {
        engine::GameObject* go = engine::GameObject::Create("piece");
        go->AddComponent<engine::MeshFilter>();
        go->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(std::move(shared));
        auto* piece = go->AddComponent<kez::TerrainLayerComponent>();
        piece->layerCount = static_cast<kez::TerrainLayerComponent::LayerCount>(layerCount);
        return piece;
    }
};

TEST_F(GroundPieceTest, EachLayerCountDrawsWithItsOwnCopyOfItsGroundMaterial) {
    auto existing = std::make_shared<engine::Material>(std::make_shared<Shader>("Kez/Old"));
    existing->SetFloat("_Layers", 9);
    struct Case {
        int count;
        std::shared_ptr<engine::Material> shared;
        float layers;  // "_Layers" of the piece's own material; NAN: none made
        const char* shader;
    };
    // Counts 0 to 2 load a ground material whose _Layers is one more than the count. Outside that
    // range nothing is loaded, so the outcome rests on the material the renderer already has.
    const Case cases[] = {
        {0, nullptr, 1, "Kez/Terrain/Stochastic"},
        {1, nullptr, 2, "Kez/Terrain/Stochastic"},
        {2, nullptr, 3, "Kez/Terrain/Stochastic"},
        {3, existing, 9, "Kez/Old"},  // out of range: no load, the material it had is copied
        {-1, nullptr, NAN, ""},       // and with none: the warning, no material
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        warnings.clear();
        kez::TerrainLayerComponent* piece = Piece(c.count, c.shared);
        Frame();
        auto* renderer = piece->GetComponent<engine::MeshRenderer>();
        // NAN is not equal even to itself, so the case without a material has to be recognised
        // with isnan.
        if (std::isnan(c.layers)) {
            EXPECT_FALSE(piece->mat);
            EXPECT_TRUE(Logged(warnings, "material missing :piece"));
            continue;
        }
        ASSERT_TRUE(piece->mat);
        // The piece and its renderer must share one material object, otherwise later changes
        // through mat would not be drawn.
        EXPECT_EQ(renderer->sharedMaterial(), piece->mat);
        EXPECT_EQ(piece->mat->shader->ShaderName(), c.shader);
        EXPECT_FLOAT_EQ(piece->mat->GetFloat("_Layers"), c.layers);
        if (c.count == 0) {
            EXPECT_FLOAT_EQ(piece->mat->GetFloat("_Tint"), 0.5f);
        }
    }
}

TEST_F(GroundPieceTest, EditingMaterialsAndThePaintView) {
    kez::TerrainLayerComponent* piece = Piece(1);
    piece->EnableDrawView();  // before any material
    EXPECT_TRUE(Logged(warnings, "material missing :piece"));
    Frame();
    // The piece is a double layer, yet id3 is expected below: the paint view passes on the third
    // id whatever the layer count.
    piece->layerId1 = 4;
    piece->layerId2 = 5;
    piece->layerId3 = 6;
    piece->EnableDrawView();
    EXPECT_TRUE(piece->mat->IsKeywordEnabled("_PAINT_VIEW"));
    EXPECT_EQ(piece->mat->GetInt("id1"), 4);
    EXPECT_EQ(piece->mat->GetInt("id3"), 6);

    // The double-layer editor shader exists; the single-layer one does not.
    ASSERT_TRUE(kez::ResManager::LoadAsset<Shader>("World/Ground/editor.shader"));
    piece->CreateMaterial();
    EXPECT_EQ(piece->mat->shader->ShaderName(), "Hidden/StochasticDoubleLayerEditor");
    EXPECT_EQ(piece->GetComponent<engine::MeshRenderer>()->sharedMaterial(), piece->mat);
    // Keeps the current material for comparison: when the shader for the new layer count cannot be
    // loaded, CreateMaterial warns and leaves the old material in place.
    const auto before = piece->mat;
    warnings.clear();
    piece->layerCount = kez::TerrainLayerComponent::LayerCount::Single;
    piece->CreateMaterial();
    EXPECT_TRUE(Logged(warnings, "material missing :piece"));
    EXPECT_EQ(piece->mat, before);
}

// The point where the camera's ray through a viewport corner meets the ground.
engine::Vector3 GroundCorner(const engine::Camera& camera, engine::Vector3 corner) {
    const engine::Ray ray = camera.ViewportPointToRay(corner);
    float enter = 0;
    // Writes the distance along the ray into enter. The result is not looked at, so the ray must
    // meet the plane; for the camera used below, the bottom edge of the view points about 75
    // degrees downwards.
    kez::GroundClipping::TerrainPlane.Raycast(ray, enter);
    return ray.GetPoint(enter);
}

TEST_F(TerrainLayersTest, GroundPiecesShowWhileACornerOfTheViewFallsOnThem) {
    engine::GameObject* camGo = engine::GameObject::Create("Main");
    camGo->SetTag("MainCamera");
    auto* camera = camGo->AddComponent<engine::Camera>();
    camera->fieldOfView = 60;
    // From 50 up and 50 back, pitched down by 45 degrees, the middle of the view meets the ground
    // at the origin.
    camGo->transform()->SetPosition({0, 50, -50});
    camGo->transform()->SetEulerAngles({45, 0, 0});
    const engine::Vector3 br = GroundCorner(*camera, kez::GroundClipping::BottomRight);
    const engine::Vector3 bl = GroundCorner(*camera, kez::GroundClipping::BottomLeft);

    struct Case {
        const char* what;
        engine::Bounds bounds;  // the mesh's, object at the origin
        bool shown;
    };
    // The rule asks whether a corner of the view falls on the piece, not whether the piece is in
    // view. The small one lies near the middle, where no corner lands, and is hidden.
    const Case cases[] = {
        {"a piece under the whole view", engine::Bounds({0, 0, 0}, {10000, 1, 10000}), true},
        {"a small piece in the middle of the view", engine::Bounds({0, 0, 0}, {1, 1, 1}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine::GameObject* go = engine::GameObject::Create("piece");
        go->transform()->SetPosition({0, 0, 5});
        auto mesh = std::make_shared<engine::Mesh>();
        mesh->SetBounds(c.bounds);
        go->AddComponent<engine::MeshFilter>()->SetSharedMesh(mesh);
        auto* clip = go->AddComponent<kez::GroundClipping>();
        Frame();
        // The object stands at z = 5, so this checks that its position is added to the mesh's own
        // bounds.
        EXPECT_EQ(clip->_max, c.bounds.max() + engine::Vector3(0, 0, 5));
        EXPECT_EQ(go->transform()->localScale(), c.shown ? engine::Vector3::one() : engine::Vector3::zero());
        // Removed at once, so that this piece takes no part in the frame of the next case.
        engine::Object::DestroyImmediate(go);
    }

    // A narrow strip whose right edge is exactly the bottom-right corner's x
    // counts it as inside; one a float short of it does not.
    for (const bool exact : {true, false}) {
        SCOPED_TRACE(exact ? "on the edge" : "short of it");
        engine::GameObject* go = engine::GameObject::Create("strip");
        auto* clip = go->AddComponent<kez::GroundClipping>();
        // Lets the component start first. It fills in its bounds itself, so values written before
        // this frame could be overwritten.
        Frame();
        clip->_min = {br.x - 1, 0, br.z - 1};
        // nextafter gives the closest float below br.x, the smallest step by which the strip can
        // miss the corner.
        clip->_max = {exact ? br.x : std::nextafter(br.x, -1e9f), 0, br.z + 1};
        Frame();
        EXPECT_EQ(go->transform()->localScale(), exact ? engine::Vector3::one() : engine::Vector3::zero());
        engine::Object::DestroyImmediate(go);
    }
    // Confirms the setup: the bottom-left corner lies to the left of the strip, so it cannot be
    // the one that makes the strip show.
    EXPECT_LT(bl.x, br.x - 1);

    // Without a main camera nothing changes.
    camGo->SetTag("Untagged");
    engine::GameObject* go = engine::GameObject::Create("piece");
    // A scale of 2 is neither the one for shown nor the zero for hidden, so either decision would
    // be noticed.
    go->transform()->SetLocalScale({2, 2, 2});
    go->AddComponent<kez::GroundClipping>();
    Frame();
    EXPECT_EQ(go->transform()->localScale(), engine::Vector3(2, 2, 2));
}

TEST_F(TerrainLayersTest, FoliageTakesItsValuesThroughAPropertyBlock) {
    struct Case {
        const char* shader;
        bool atEnable;
    };
    for (const Case c :
         {Case{"Nature/Foliage", true}, Case{"Prop/PBS Vertex Animation", true}, Case{"Kez/Rock", false}}) {
        SCOPED_TRACE(c.shader);
        engine::GameObject* go = engine::GameObject::Create("tree");
        // Inactive while it is put together, so that enabling comes after the position, shader and
        // dye are in place. Otherwise the values would go out half set.
        go->SetActive(false);
        go->transform()->SetPosition({3, 4, 5});
        auto* renderer = go->AddComponent<engine::MeshRenderer>();
        renderer->SetSharedMaterial(std::make_shared<engine::Material>(std::make_shared<Shader>(c.shader)));
        auto* tree = go->AddComponent<kez::TreeAssigner>();
        tree->m_map_id = 7;
        tree->m_base_dye = {1, 0, 0, 1};
        // Placing the object marked it as moved. Clearing the flag means that what is sent on
        // enabling comes from the enabling itself.
        go->transform()->SetHasChanged(false);
        go->SetActive(true);
        engine::MaterialPropertyBlock block;
        renderer->GetPropertyBlock(block);
        // On enabling, the shader's name decides: the two foliage shaders get their values, the
        // rock gets none.
        EXPECT_EQ(block.HasVector("_Pivot"), c.atEnable);
        if (c.atEnable) {
            EXPECT_EQ(block.GetVector("_Pivot"), engine::Vector4(3, 4, 5, 0));
            EXPECT_FLOAT_EQ(block.GetFloat("_BaseMapID"), 7);
            EXPECT_EQ(block.GetColor("_DyeBaseColor"), engine::Color(1, 0, 0, 1));
            // The test never sets an emission, so white is the default being sent.
            EXPECT_EQ(block.GetColor("_DyeEmission"), engine::Color::white());
        }
        // Unmoved, and with this dye sent already: nothing goes out on a frame.
        tree->_currentColor = tree->m_base_dye;
        // Dropping the renderer's block means that whatever is read after the frame was sent in
        // that frame.
        renderer->SetPropertyBlock(nullptr);
        Frame();
        // The same block object is read into again. With nothing set on the renderer it has to
        // come back empty, not with the pivot from before.
        renderer->GetPropertyBlock(block);
        EXPECT_FALSE(block.HasVector("_Pivot"));
        // A move is applied, and from then on every frame (nothing clears the flag).
        go->transform()->SetPosition({6, 0, 1});
        Frame();
        renderer->GetPropertyBlock(block);
        // Holds for Kez/Rock too: the shader's name matters on enabling, not for a move.
        EXPECT_EQ(block.GetVector("_Pivot"), engine::Vector4(6, 0, 1, 0));
        // The block is dropped once more and the object stays where it is, so a pivot after the
        // next frame can only be due to the flag that is still set.
        renderer->SetPropertyBlock(nullptr);
        Frame();
        renderer->GetPropertyBlock(block);
        EXPECT_TRUE(block.HasVector("_Pivot"));
        engine::Object::DestroyImmediate(go);
    }
    // A new base dye goes out without a move.
    engine::GameObject* go = engine::GameObject::Create("tree");
    auto* renderer = go->AddComponent<engine::MeshRenderer>();
    auto* tree = go->AddComponent<kez::TreeAssigner>();
    // The first frame starts the tree and gets its initial values out, so that the frames below
    // begin from a settled state.
    Frame();
    go->transform()->SetHasChanged(false);
    renderer->SetPropertyBlock(nullptr);
    Frame();
    engine::MaterialPropertyBlock block;
    renderer->GetPropertyBlock(block);
    // Neither moved nor dyed, so nothing is sent. This is the baseline for the change that
    // follows.
    EXPECT_FALSE(block.HasColor("_DyeBaseColor"));
    // The new dye differs from _currentColor, and that difference is what triggers the sending.
    // The renderer has no material here, so this path does not depend on a shader.
    tree->m_base_dye = {0, 1, 0, 1};
    Frame();
    renderer->GetPropertyBlock(block);
    EXPECT_EQ(block.GetColor("_DyeBaseColor"), engine::Color(0, 1, 0, 1));
    // The sent dye is remembered, so the next frame sees no difference.
    EXPECT_EQ(tree->_currentColor, engine::Color(0, 1, 0, 1));
}

}  // namespace

#pragma once

// Territory borders on the real line template: the bundle built by kez-pack
// from tests/fixtures/bundles/territory.json, copied into the package, a
// resource module, a world camera at a known LOD distance and a line root.
// The template's scale curve is 1.5 up to LOD distance 200, then rises in a
// straight line to 4.5 at 800 (never a whole number at the distances the
// tests use); its dash factor is 0.5.

#include <filesystem>

#include "core/KEZConf.h"
#include "platform/app/Application.h"
#include "platform/scene/GameObject.h"
#include "resources/AssetBundleLoader.h"
#include "resources/ResModule.h"
#include "tests/worldmap/WorldMapTestSupport.h"
#include "worldmap/TerritoryManager.h"

namespace kez::test {

class TerritoryFixture : public WorldMapFixture {
protected:
    // The floored width scale of the template's curve at a LOD distance.
    static float TemplateScale(float lod) { return std::floor(lod <= 200 ? 1.5f : 1.5f + (lod - 200) * 0.005f); }

    void InstallTerritoryBundles() {
        namespace fs = std::filesystem;
        engine::Application::SetPlatform(engine::RuntimePlatform::Android);
        KEZConf::InitConfig("{}");
        fs::create_directories(dirs_->PackageRes());
        fs::copy(fs::path(KEZ_BINARY_DIR) / "fixtures/TerritoryBundles/Android", dirs_->PackageRes(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        ASSERT_TRUE(AssetBundleLoader::ReloadManifest());
        engine::GameObject::Create("AppRoot")->AddComponent<ResModule>();
    }

    // A root named "TerritoryRoot" on layer 5, made the territory line root.
    engine::GameObject* MakeLineRoot() {
        engine::GameObject* root = engine::GameObject::Create("TerritoryRoot");
        root->SetLayer(5);
        TerritoryManager::SetLineRoot(root->transform());
        return root;
    }
};

}  // namespace kez::test

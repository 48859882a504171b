#pragma once

// The world map's bundles built by kez-pack (ground materials, terrain
// settings, tile sprite sets and templates, the batched sprites' atlases)
// in a package laid out as the client's, over the loaders' environment.

#include <filesystem>
#include <memory>
#include <string>

#include "platform/assets/ObjectTemplate.h"
#include "resources/AssetLoader.h"
#include "resources/ResManager.h"
#include "tests/resources/LoaderEnvironment.h"

namespace world_bundles {

namespace fs = std::filesystem;

class WorldBundlesTest : public loader_env::LoaderEnvTest {
protected:
    void SetUp() override {
        LoaderEnvTest::SetUp();
        fs::copy(fs::path(KEZ_BINARY_DIR) / "fixtures/WorldBundles/Android", PkgRes(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        kez::KEZConf::InitConfig(R"({"ab_dirs": ["World", "Atlases_sp2"]})");
        ASSERT_TRUE(kez::AssetBundleLoader::ReloadManifest());
    }

    // The reference count of the finished shared loader of a template; -1 when there is none.
    static int TemplateCount(const std::string& path) {
        auto l = kez::AbstractLoader::GetCacheLoader<kez::AssetLoader>(path, &engine::ObjectTemplate::StaticType());
        return l ? l->RefCount : -1;
    }
    // An instance of a template, loaded synchronously (the reference stays held).
    static engine::GameObject* Make(const std::string& path) {
        auto tpl = kez::ResManager::LoadAsset<engine::ObjectTemplate>(path);
        return tpl ? engine::Instantiate(*tpl) : nullptr;
    }
};

}  // namespace world_bundles

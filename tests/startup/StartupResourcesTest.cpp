// The resource steps of the start-up orders on a package with bundles: the
// core run step reloads the manifest, the root's run step fills the shader
// cache from the shader bundles, and a restart does both again after the
// resource module's reset has emptied them.
#include <gtest/gtest.h>

#include "platform/assets/AssetBundle.h"
#include "resources/AbstractLoader.h"
#include "resources/AssetBundleLoader.h"
#include "resources/ShaderCache.h"
#include "tests/support/AppTestScene.h"

namespace kez::test {
namespace {

class StartupResourcesTest : public AppTestScene {
protected:
    void SetUp() override {
        AppTestScene::SetUp();
        // Their manifest takes the place of the window templates' one.
        std::filesystem::copy(
            std::filesystem::path(KEZ_BINARY_DIR) / "fixtures/LoaderBundles/Android", root_ / "pkg/Bundles/Android",
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    }
    static std::shared_ptr<AssetBundleLoader> ShaderBundle() {
        return AbstractLoader::GetCacheLoader<AssetBundleLoader>("shaders/common.bytes",
                                                                 &engine::AssetBundle::StaticType());
    }
};

TEST_F(StartupResourcesTest, TheRunStepsLoadTheManifestAndTheShadersAndARestartReloadsThem) {
    BuildScene();
    Step();  // frame 0: reset and run
    ASSERT_TRUE(AssetBundleLoader::Manifest());
    EXPECT_EQ(AssetBundleLoader::GetABDependencies("pack/ui/top.bytes"),
              (std::vector<std::string>{"pack/base/first.bytes", "pack/base/second.bytes"}));
    auto shader = ShaderCache::LoadShader("Kez/UI/Default");
    ASSERT_TRUE(shader);
    EXPECT_EQ(shader->AssetPath(), "Shaders/Common/ui_default.shader");
    auto bundle = ShaderBundle();
    ASSERT_TRUE(bundle);

    KEZApp::NeedRestart = true;
    Step();
    // The reset closed the shader bundles; the run opened them again.
    EXPECT_TRUE(bundle->IsDisposed);
    ASSERT_TRUE(ShaderBundle());
    EXPECT_NE(ShaderBundle(), bundle);
    ASSERT_TRUE(ShaderCache::LoadShader("Kez/UI/Default"));
    EXPECT_NE(ShaderCache::LoadShader("Kez/UI/Default"), shader);
    EXPECT_EQ(ShaderCache::Count(), 3u);
}

}  // namespace
}  // namespace kez::test

/*
 * Checks how shaders are collected from bundles and looked up by name, and how they are warmed up
 * over time. The cache tests fill the cache from the fixture bundles and compare its answers with
 * the engine's own lookup, before and after a module reset. The warm-up tests build on the same
 * fixture: they fill the cache, add the helper component and step scaled time, reading the result
 * from the engine's warm-up records.
 */
#include <gtest/gtest.h>

#include "platform/assets/Shader.h"
#include "resources/ShaderCache.h"
#include "resources/WarmupHelper.h"
#include "tests/resources/LoaderEnvironment.h"
#include "ui/toolkit/ToolkitHooks.h"

namespace {

using namespace loader_env;
using kez::ShaderCache;

class ShaderCacheTest : public LoaderEnvTest {
protected:
    void SetUp() override {
        LoaderEnvTest::SetUp();
        // Shaders that a test creates are registered globally, and would be found by name in the
        // next test if they were not cleared.
        engine::Shader::ResetGlobals();
    }
    void TearDown() override {
        engine::Shader::ResetGlobals();
        LoaderEnvTest::TearDown();
    }
};

TEST_F(ShaderCacheTest, ShadersAreFoundByTheirOwnNameAndALaterBundleWins) {
    ShaderCache::Initialize();
    // common: two shaders and a text; uishader: one; nature and prop are
    // missing; effect: another "Kez/Unlit".
    EXPECT_EQ(ShaderCache::Count(), 3u);
    auto ui = ShaderCache::LoadShader("Kez/UI/Default");
    ASSERT_TRUE(ui);
    EXPECT_EQ(ui->AssetPath(), "Shaders/Common/ui_default.shader");
    EXPECT_EQ(ShaderCache::LoadShader("ui_default"), nullptr);  // the asset's name is not the shader's
    // Four shaders are read but only three names remain: this one is in both the common and the
    // effect bundle, and the effect bundle is loaded later.
    ASSERT_TRUE(ShaderCache::LoadShader("Kez/Unlit"));
    EXPECT_EQ(ShaderCache::LoadShader("Kez/Unlit")->AssetPath(), "Shaders/Effect/unlit_fx.shader");
    EXPECT_EQ(ShaderCache::LoadShader("Kez/UI/Text")->AssetPath(), "Shaders/UI/text.shader");
    // The toolkit's widgets ask the cache.
    EXPECT_EQ(kez::ToolkitHooks::Get().LoadShader("Kez/UI/Text"), ShaderCache::LoadShader("Kez/UI/Text"));
    // The shader bundles stay open, one reference each.
    EXPECT_EQ(CachedBundle("shaders/common.bytes")->RefCount, 1);
    // A second run takes one more reference on each bundle it opens, but the cached shader objects
    // stay the same.
    ShaderCache::Initialize();
    EXPECT_EQ(CachedBundle("shaders/common.bytes")->RefCount, 2);
    EXPECT_EQ(ShaderCache::LoadShader("Kez/UI/Default"), ui);
}

TEST_F(ShaderCacheTest, TheCacheAnswersBeforeTheEngineWhichAnswersWhenTheCacheIsEmpty) {
    ShaderCache::Initialize();
    auto cached = ShaderCache::LoadShader("Kez/UI/Default");
    // A shader of the same name made later: the engine's own lookup would
    // give it, the cache keeps the bundle's.
    auto other = engine::Shader::Create("Kez/UI/Default");
    // Confirms that the two lookups really disagree, so that the next line shows the cache taking
    // precedence.
    ASSERT_EQ(engine::Shader::Find("Kez/UI/Default"), other);
    EXPECT_EQ(ShaderCache::LoadShader("Kez/UI/Default"), cached);

    // After a reset and before the next run step, lookups go to the engine.
    kez::ResModule::Reset();
    EXPECT_EQ(ShaderCache::Count(), 0u);
    EXPECT_EQ(ShaderCache::LoadShader("Kez/UI/Default"), other);
    EXPECT_EQ(ShaderCache::LoadShader("Kez/Nothing"), nullptr);
    EXPECT_EQ(CachedBundle("shaders/common.bytes"), nullptr);
    // The reset must unload the bundle in the engine too, not just drop its loader.
    EXPECT_EQ(engine::AssetBundle::FindLoaded("shaders/common.bytes"), nullptr);
}

class WarmupHelperTest : public ShaderCacheTest {
protected:
    void SetUp() override {
        ShaderCacheTest::SetUp();
        ShaderCache::Initialize();
        helper_ = go_->AddComponent<kez::WarmupHelper>();
    }
    std::vector<std::string> Warmed() const {
        std::vector<std::string> out;
        for (const auto& r : engine::ShaderWarmup::records()) out.push_back(r.shader);
        return out;
    }
    // Scaled game time in frames of kDt.
    static void Advance(double seconds) {
        // Adding 0.5 rounds to the nearest frame; plain truncation could lose a frame when the
        // quotient falls just below a whole number.
        for (int i = 0; i < int(seconds / kDt + 0.5); ++i) Frame();
    }
    kez::WarmupHelper* helper_ = nullptr;
};

TEST_F(WarmupHelperTest, OneShaderPerSecondWithTheFixedLayoutSkippingUnknownNames) {
    EXPECT_EQ(kez::WarmupHelper::GetInstance(), helper_);
    const engine::ShaderWarmupSetup& setup = helper_->warmupSetup();
    EXPECT_EQ(setup.vdecl,
              (std::vector<engine::VertexAttributeDescriptor>{
                  {"Position", "Float32", 3, 0}, {"Normal", "Float16", 2, 0}, {"Tangent", "UNorm8", 4, 0}}));

    // The first shader is warmed within the call. The unknown name still uses up its second, so
    // nothing is added at 1 s and the text shader follows at 2 s. The routine ends after its last
    // wait, at 3 s.
    helper_->WarmupShader({"Kez/UI/Default", "Kez/Missing", "Kez/UI/Text"});
    EXPECT_EQ(Warmed(), (std::vector<std::string>{"Kez/UI/Default"}));
    ASSERT_FALSE(engine::ShaderWarmup::records().empty());
    EXPECT_EQ(engine::ShaderWarmup::records()[0].setup.vdecl, setup.vdecl);
    Advance(1.0);
    EXPECT_EQ(Warmed().size(), 1u);
    EXPECT_TRUE(helper_->hasRoutines());
    Advance(1.0);
    EXPECT_EQ(Warmed(), (std::vector<std::string>{"Kez/UI/Default", "Kez/UI/Text"}));
    EXPECT_TRUE(helper_->hasRoutines());
    Advance(1.0);
    EXPECT_FALSE(helper_->hasRoutines());

    helper_->WarmupShader({});
    EXPECT_FALSE(helper_->hasRoutines());
}

TEST_F(WarmupHelperTest, ASecondWarmupRunsBesideTheFirstWithoutChangingIt) {
    // This run warms its shaders at 0, 1 and 2 s. The second run adds Kez/Unlit at 0.5 s, which
    // puts that name twice in a row in the records.
    helper_->WarmupShader({"Kez/UI/Default", "Kez/Unlit", "Kez/UI/Text"});
    Advance(0.5);
    helper_->WarmupShader({"Kez/Unlit"});
    // The helper shows only the newest list, yet the first run still goes through all of its own
    // names.
    EXPECT_EQ(helper_->shaderNames(), (std::vector<std::string>{"Kez/Unlit"}));
    Advance(3.0);
    EXPECT_EQ(Warmed(), (std::vector<std::string>{"Kez/UI/Default", "Kez/Unlit", "Kez/Unlit", "Kez/UI/Text"}));
    EXPECT_FALSE(helper_->hasRoutines());
}

}  // namespace

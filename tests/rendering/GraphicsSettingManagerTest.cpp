/*
 * Drives the static settings facade and reads the results back, either through its getters or
 * straight from the pipeline asset that is active at the time. Three values belong to the process
 * and are stored as given, while the other settings live in the asset, so a write reaches
 * whichever asset was installed last. On the way in, a value may be clamped, stored unchanged or
 * refused with a log line. The fixture installs a new client asset before each test; tests that
 * need no asset, or the engine's plain one, replace it first.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/assets/Shader.h"
#include "platform/render/RenderPipelineAsset.h"
#include "platform/scene/GameObject.h"
#include "rendering/GraphicsSettingManager.h"
#include "rendering/KezRenderPipelineAsset.h"
#include "rendering/features/TerrainBlendRendering.h"
#include "resources/RenderingHooks.h"
#include "tests/rendering/RenderingTestSupport.h"

namespace {

using kez::GraphicsSettingManager;
using kez::KezRenderPipelineAsset;
using GSM = GraphicsSettingManager;

// Keeps a handle on the same asset that the facade writes to, so a test can check fields that it
// reads directly from the asset as well as values that come back through a getter.
class GraphicsSettingManagerTest : public rendering_test::RenderingTest {
protected:
    void SetUp() override {
        RenderingTest::SetUp();
        // gtest builds a new fixture for each test, so the asset starts from its defaults every
        // time and no clamped or refused value carries over from an earlier test.
        asset = std::make_shared<KezRenderPipelineAsset>();
        engine::GraphicsSettings::SetRenderPipelineAsset(asset);
    }
    std::shared_ptr<KezRenderPipelineAsset> asset;
};

// The graphics level, main light shadow quality and batcher permission are not kept in the asset.
// They take any integer or flag without a range check, which is why 42 and -7 come back unchanged.
TEST_F(GraphicsSettingManagerTest, ProcessWideValuesStartAtTheirDefaultsAndStoreAnyInteger) {
    EXPECT_EQ(GSM::GetGraphicsLevel(), 3);
    EXPECT_EQ(GSM::GetMainLightShadowQuality(), 2);
    EXPECT_FALSE(GSM::GetAllowBatcher());
    GSM::SetGraphicsLevel(42);
    GSM::SetMainLightShadowQuality(-7);
    GSM::SetAllowBatcher(true);
    EXPECT_EQ(GSM::GetGraphicsLevel(), 42);
    EXPECT_EQ(GSM::GetMainLightShadowQuality(), -7);
    EXPECT_TRUE(GSM::GetAllowBatcher());
    // The resource system reads the level and the batcher switch through its seams.
    auto& hooks = kez::RenderingHooks::Get();
    EXPECT_EQ(hooks.GetGraphicsLevel(), 42);
    // The batcher permission was set to true above, yet the hook must now report false. This shows
    // that the hook follows the asset's own switch and not the process-wide permission.
    asset->useSRPBatcher = false;
    EXPECT_FALSE(hooks.GetSrpBatcher());
    GSM::SetSrpBatcher(true);
    EXPECT_TRUE(hooks.GetSrpBatcher());
    // The loop's reset brings them back.
    engine::PlayerLoop::Reset();
    // The values 42, -7 and true were still in force before the reset, so the defaults seen here
    // can only come from the player loop's reset. Code that holds process-wide settings has to
    // take part in it, or tests would affect one another.
    EXPECT_EQ(GSM::GetGraphicsLevel(), 3);
    EXPECT_EQ(GSM::GetMainLightShadowQuality(), 2);
    EXPECT_FALSE(GSM::GetAllowBatcher());
}

TEST_F(GraphicsSettingManagerTest, ANewAssetHoldsTheClientDefaults) {
    // A separate object is built here instead of using the fixture's active asset, so the values
    // come from the constructor alone and no setter can have touched them.
    const KezRenderPipelineAsset a;
    EXPECT_EQ(a.m_hairShadowType, kez::HairShadowType::Shadowmap);
    EXPECT_EQ(a.m_hairShadowResolution, 1024);
    EXPECT_FALSE(a.m_hairSupportsSoftShadows);
    EXPECT_FLOAT_EQ(a.m_hairShadowBlurResolutionScale, 1.0f);
    EXPECT_FLOAT_EQ(a.m_hairShadowBlurSize, 5.0f);
    EXPECT_TRUE(a.m_PreferInstancing);
    EXPECT_TRUE(a.m_AllowDepthCopy);
    EXPECT_FLOAT_EQ(a.m_TerrainTextureRenderScale, 0.8f);
    EXPECT_FALSE(a.m_CharacterShadowSupported);
    EXPECT_EQ(a.m_MainCharacterLayer, kez::CharacterLayerType::Layer_1);
    // The list holds five names, and its length also limits which main character layer the setter
    // accepts. Changing the number of names therefore changes that setter's range.
    EXPECT_THAT(a.m_characterLayerNames, testing::ElementsAre("Player", "Char02", "Char03", "Char04", "Char05"));
    EXPECT_FLOAT_EQ(a.CharacterShadowDepthBias(), 0.9f);
    EXPECT_FLOAT_EQ(a.CharacterShadowNormalBias(), 0.3f);
    EXPECT_EQ(a.SupportingCharacterAmount(), 0);
    EXPECT_FLOAT_EQ(a.SupportingCharacterShadowDepthBias(), 0.9f);
    EXPECT_FLOAT_EQ(a.SupportingCharacterShadowNormalBias(), 0.3f);
    EXPECT_EQ(a.UCShadowQuality(), 2);
    EXPECT_FALSE(a.m_EnableSSFPR);
    EXPECT_EQ(a.m_QuadStencil, nullptr);
    EXPECT_EQ(a.m_SSFPR, nullptr);
    EXPECT_EQ(a.m_BlurDownSampleRate, kez::BlurDownSampleRate::two);
    EXPECT_FALSE(a.m_EnableSpecialEffect);
    // A layer mask has one bit per layer, so 1 << 19 selects layer 19 alone and 1 << 12 below
    // selects layer 12 alone.
    EXPECT_EQ(a.m_ReflectSpecialEffectLayerMask, 1 << 19);
    EXPECT_EQ(a.m_SpecialEffectLayerMask, 1 << 12);
    EXPECT_FALSE(a.reflTransform);
    EXPECT_FALSE(a.m_EnableBlurEffect);
    EXPECT_FLOAT_EQ(a.m_VerticalBlurSize, 0);
    EXPECT_FLOAT_EQ(a.m_HorizontalBlurSize, 0);
    EXPECT_FLOAT_EQ(a.m_VerticalStandardDeviation, 0.02f);
    EXPECT_FLOAT_EQ(a.m_HorizontalStandardDeviation, 0.02f);
    EXPECT_FLOAT_EQ(a.m_ssfprRenderScale, 1.0f);
}

// Every setter with a clamp (and a few without), written through the facade
// and read back from the active asset.
TEST_F(GraphicsSettingManagerTest, SettersClampAsTheSettingsAsk) {
    // The getters below capture this reference. They stay valid because the fixture holds the
    // asset for the whole test and no row installs another one.
    auto& a = *asset;
    // One write and the value expected afterwards. Integers, floats and the layer enum are all
    // widened to double so that a single table can hold every kind of setting.
    struct Row {
        std::string name;
        std::function<void()> set;
        std::function<double()> get;
        double expected;
    };
    // Shadow resolution is the least obvious rule: the expected sizes fit rounding to the nearer
    // power of two and then limiting to 256 through 4096. The midpoint between 2048 and 4096 is
    // 3072, so 3000 gives 2048 and 3100 gives 4096; 100 is raised to 256 and 1 << 30 is cut to
    // 4096. One call sets both the main and the additional light maps. Rows marked unclamped pin
    // down that the value passes straight through, even when it is negative.
    const Row rows[] = {
        {"render scale 5", [] { GSM::SetRenderScale(5); }, [] { return GSM::GetRenderScale(); }, 2},
        {"render scale 0", [] { GSM::SetRenderScale(0); }, [] { return GSM::GetRenderScale(); }, 0.1},
        {"shadow resolution 3000 (main)", [] { GSM::SetShadowResolution(3000); },
         [&] { return a.mainLightShadowmapResolution(); }, 2048},
        {"shadow resolution 3000 (additional)", [] { GSM::SetShadowResolution(3000); },
         [&] { return a.additionalLightsShadowmapResolution(); }, 2048},
        {"shadow resolution 3100", [] { GSM::SetShadowResolution(3100); },
         [&] { return a.mainLightShadowmapResolution(); }, 4096},
        {"shadow resolution 100", [] { GSM::SetShadowResolution(100); },
         [&] { return a.additionalLightsShadowmapResolution(); }, 256},
        {"shadow resolution 1 << 30", [] { GSM::SetShadowResolution(1 << 30); },
         [&] { return a.mainLightShadowmapResolution(); }, 4096},
        {"shadow resolution -5", [] { GSM::SetShadowResolution(-5); }, [&] { return a.mainLightShadowmapResolution(); },
         256},
        {"shadow distance -3", [] { GSM::SetShadowDistance(-3); }, [] { return GSM::GetShadowDistance(); }, 0},
        {"depth bias 12", [] { GSM::SetDepthBias(12); }, [] { return GSM::GetDepthBias(); }, 10},
        {"depth bias -1", [] { GSM::SetDepthBias(-1); }, [] { return GSM::GetDepthBias(); }, 0},
        {"normal bias 11", [] { GSM::SetNormalBias(11); }, [] { return GSM::GetNormalBias(); }, 10},
        {"lookup size 100", [] { GSM::SetPostProcessingLutSize(100); }, [&] { return a.colorGradingLutSize(); }, 65},
        {"lookup size 3", [] { GSM::SetPostProcessingLutSize(3); }, [&] { return a.colorGradingLutSize(); }, 16},
        {"additional lights 12", [] { GSM::SetMaxAdditionalLightsCount(12); },
         [] { return GSM::GetMaxAdditionalLightsCount(); }, 8},
        {"additional lights -2", [] { GSM::SetMaxAdditionalLightsCount(-2); },
         [] { return GSM::GetMaxAdditionalLightsCount(); }, 0},
        {"supporting characters 9", [] { GSM::SetUCShadowSupportAmount(9); },
         [&] { return a.SupportingCharacterAmount(); }, 4},
        {"supporting characters -1", [] { GSM::SetUCShadowSupportAmount(-1); },
         [&] { return a.SupportingCharacterAmount(); }, 0},
        {"character shadow quality -1", [] { GSM::SetUCShadowQuality(-1); }, [&] { return a.UCShadowQuality(); }, 0},
        {"character shadow quality 7", [] { GSM::SetUCShadowQuality(7); }, [&] { return a.UCShadowQuality(); }, 6},
        {"character depth bias 12", [] { GSM::SetUCShadowDepthBias(12); }, [&] { return a.CharacterShadowDepthBias(); },
         10},
        {"character normal bias -1", [] { GSM::SetUCShadowNormalBias(-1); },
         [&] { return a.CharacterShadowNormalBias(); }, 0},
        {"supporting depth bias 11", [] { GSM::SetUCShadowSupportingDepthBias(11); },
         [&] { return a.SupportingCharacterShadowDepthBias(); }, 10},
        {"supporting normal bias 3", [] { GSM::SetUCShadowSupportingNormalBias(3); },
         [&] { return a.SupportingCharacterShadowNormalBias(); }, 3},
        {"hair shadow resolution 3000 (unclamped)", [] { GSM::SetHairShadowResolution(3000); },
         [&] { return a.m_hairShadowResolution; }, 3000},
        {"hair blur size 7.5", [] { GSM::SetHairBlurSize(7.5f); }, [&] { return a.m_hairShadowBlurSize; }, 7.5},
        {"terrain scale -1 (unclamped)", [] { GSM::SetTerrainRenderScale(-1); },
         [&] { return a.m_TerrainTextureRenderScale; }, -1},
        {"reflection scale 3", [] { GSM::SetSSFPRRenderScale(3); }, [&] { return a.m_ssfprRenderScale; }, 3},
        {"main character layer 3", [] { GSM::SetUCShadowMainCharaLayer(3); },
         [&] { return int(a.m_MainCharacterLayer); }, 3},
    };
    // The rows share one asset and run in order, but each one writes its setting before reading
    // it, so no row depends on what an earlier one left behind.
    for (const Row& row : rows) {
        row.set();
        // The tolerance is needed because a float widened to double is not exact: 0.1f becomes
        // about 0.1000000015, which would not equal the double 0.1.
        EXPECT_NEAR(row.get(), row.expected, 1e-6) << row.name;
    }
    // Clamping is silent, so no row may leave a log line. The streamed front() is evaluated only
    // when the check fails, so it does not run on an empty list.
    EXPECT_TRUE(logged.empty()) << logged.front();

    // The depth copy and instancing switches start as true and the four set to true below start as
    // false, so a setter that did nothing would be caught for each of them.
    GSM::SetPipelineHdr(false);
    GSM::SetSrpBatcher(false);
    GSM::SetCopyDepthEnable(false);
    GSM::SetPreferInstancing(false);
    GSM::SetSSFPREnable(true);
    GSM::SetSSFPREffectEnable(true);
    GSM::SetHairSupportSoftShadow(true);
    GSM::SetUCShadowSupport(true);
    EXPECT_FALSE(GSM::GetPipelineHdr());
    EXPECT_FALSE(GSM::GetSrpBatcher());
    EXPECT_FALSE(a.m_AllowDepthCopy);
    EXPECT_FALSE(a.m_PreferInstancing);
    EXPECT_TRUE(a.m_EnableSSFPR && a.m_EnableSpecialEffect && a.m_hairSupportsSoftShadows &&
                a.m_CharacterShadowSupported);

    auto* plane = engine::GameObject::Create("Water")->transform();
    // The asset keeps a reference to a scene object here and not a copied value, so the same
    // transform must come back by address.
    GSM::SetReflectTransform(plane);
    EXPECT_EQ(a.reflTransform.get(), plane);
}

TEST_F(GraphicsSettingManagerTest, CascadesSetTheirCountAndSplits) {
    // Four cascades need three split points, three need two, two need one and one needs none. Each
    // call sets the count together with its own split field, and the checks read the last
    // component passed: z is 0.5 here and y is 0.6 for three cascades.
    GSM::SetShadowCascade4(0.1f, 0.2f, 0.5f);
    EXPECT_EQ(asset->shadowCascadeCount(), 4);
    EXPECT_FLOAT_EQ(asset->cascade4Split.z, 0.5f);
    GSM::SetShadowCascade3(0.2f, 0.6f);
    EXPECT_EQ(asset->shadowCascadeCount(), 3);
    EXPECT_FLOAT_EQ(asset->cascade3Split.y, 0.6f);
    GSM::SetShadowCascade2(0.4f);
    EXPECT_EQ(asset->shadowCascadeCount(), 2);
    EXPECT_FLOAT_EQ(asset->cascade2Split, 0.4f);
    GSM::SetShadowCascade1();
    EXPECT_EQ(asset->shadowCascadeCount(), 1);
    EXPECT_TRUE(logged.empty());
}

TEST_F(GraphicsSettingManagerTest, ReflectionShadersAreTakenOnceFromTheShaderCache) {
    // Creating the shaders puts them where the setters can find them by name. The returned handles
    // allow a comparison by identity and not just by name.
    auto first = engine::Shader::Create("Test/SSFPR", {});
    auto second = engine::Shader::Create("Test/SSFPR2", {});
    GSM::SetSSFPRShader("Test/SSFPR");
    // The slot is already filled, so this second name is ignored even though its shader exists.
    GSM::SetSSFPRShader("Test/SSFPR2");
    EXPECT_EQ(asset->m_SSFPR, first);
    // A name that is not found leaves the slot empty and does not use up the single assignment, so
    // the valid name that follows still takes effect.
    GSM::SetQuadStencilShader("No/Such/Shader");
    EXPECT_EQ(asset->m_QuadStencil, nullptr);
    GSM::SetQuadStencilShader("Test/SSFPR2");
    EXPECT_EQ(asset->m_QuadStencil, second);
}

TEST_F(GraphicsSettingManagerTest, ACharacterLayerOutsideTheNamedLayersIsRefused) {
    // Layers count from 1 and there are five names, so 1 to 5 are accepted. 0 and 6 sit just
    // outside that range, while -1 and 1 << 20 are far from it.
    for (int layer : {0, 6, -1, 1 << 20}) {
        GSM::SetUCShadowMainCharaLayer(layer);
        EXPECT_EQ(asset->m_MainCharacterLayer, kez::CharacterLayerType::Layer_1) << layer;
    }
    EXPECT_TRUE(Logged("SetUCShadowMainCharaLayer refused: no character layer 6"));
    // With two names left, layer 3 is refused although the enum has a third layer and the full
    // list would allow it. The limit is therefore read from the current list at the time of the
    // call.
    asset->m_characterLayerNames = {"Player", "Char02"};
    GSM::SetUCShadowMainCharaLayer(3);
    EXPECT_EQ(asset->m_MainCharacterLayer, kez::CharacterLayerType::Layer_1);
    GSM::SetUCShadowMainCharaLayer(2);
    EXPECT_EQ(asset->m_MainCharacterLayer, kez::CharacterLayerType::Layer_2);
}

TEST_F(GraphicsSettingManagerTest, SettersWithoutAnAssetAreRefusedWithALogLine) {
    // Having no active asset is a valid state: setters change nothing and log their own name with
    // the reason, and getters still return a usable value.
    engine::GraphicsSettings::SetRenderPipelineAsset(nullptr);
    GSM::SetRenderScale(1.5f);
    EXPECT_TRUE(Logged("SetRenderScale refused: no pipeline settings asset is active"));
    GSM::SetUCShadowQuality(4);
    EXPECT_TRUE(Logged("SetUCShadowQuality refused"));
    // Getters then read the defaults of a new asset.
    EXPECT_FLOAT_EQ(GSM::GetRenderScale(), 1.0f);
    EXPECT_TRUE(GSM::GetSrpBatcher());

    // The engine's own asset takes the standard settings but has none of the client's.
    auto standard = std::make_shared<engine::UniversalRenderPipelineAsset>();
    engine::GraphicsSettings::SetRenderPipelineAsset(standard);
    // The refusals above are dropped so that the emptiness check below covers only the write to
    // the engine's own asset.
    logged.clear();
    GSM::SetRenderScale(1.5f);
    EXPECT_FLOAT_EQ(standard->renderScale(), 1.5f);
    EXPECT_TRUE(logged.empty());
    // This setting exists only on the client's asset type, so the refusal uses a different message
    // from the case where no asset is active at all.
    GSM::SetSSFPREnable(true);
    EXPECT_TRUE(Logged("SetSSFPREnable refused: no pipeline settings asset with the client's settings is active"));
}

TEST_F(GraphicsSettingManagerTest, ForceRedrawTerrainRaisesTheTerrainFlag) {
    // A fresh process draws its first frame; the pass clears the flag.
    EXPECT_TRUE(kez::TerrainBlendRendering::TerrainBeforeDrawPass::BForceDraw);
    // Stands in for the pass having drawn. Without it the flag would still be raised from the
    // start and the check after the call would prove nothing.
    kez::TerrainBlendRendering::TerrainBeforeDrawPass::BForceDraw = false;
    GSM::ForceRedrawTerrain();
    EXPECT_TRUE(kez::TerrainBlendRendering::TerrainBeforeDrawPass::BForceDraw);
}

}  // namespace

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/app/Screen.h"
#include "platform/assets/DataAsset.h"
#include "platform/render/Camera.h"
#include "platform/render/ForwardRenderer.h"
#include "platform/render/RenderRecorder.h"
#include "platform/scene/GameObject.h"
#include "rendering/GraphicsSettingManager.h"
#include "resources/AssetLoader.h"
#include "tests/rendering/RenderingTestSupport.h"

namespace {

using kez::GraphicsSettingManager;
using GSM = GraphicsSettingManager;

// ReloadAsset on the sample package's "Renderer/" bundles.
class ReloadAssetTest : public rendering_test::SampleBundlesTest {
protected:
    void SetUp() override {
        SampleBundlesTest::SetUp();
        engine::Screen::SetResolution(1920, 1080, true);
        engine::RenderRecorder::Enable(true, 2);
        auto* cam = engine::GameObject::Create("Main Camera")->AddComponent<engine::Camera>();
        cam->clearFlags = engine::CameraClearFlags::SolidColor;
    }
    // The width of the camera's frame in the next frame's record.
    static int NextFrameWidth() {
        engine::PlayerLoop::Step(0.02);
        const engine::FrameRecord* f = engine::RenderRecorder::last();
        const engine::CameraRecord* cam = f ? f->Camera("Main Camera") : nullptr;
        return cam ? cam->descriptor.width : -1;
    }
    static std::shared_ptr<kez::AssetLoader> SettingsLoader() {
        return kez::AbstractLoader::GetCacheLoader<kez::AssetLoader>(GSM::kPipelineSettingsPath,
                                                                     &engine::RenderPipelineSettings::StaticType());
    }
};

TEST_F(ReloadAssetTest, TheStoredSettingsBecomeActiveAndRunTimeChangesEndWithTheNextReload) {
    GSM::ReloadAsset();
    auto* asset = GSM::SystemAsset();
    ASSERT_NE(asset, nullptr) << (logged.empty() ? "" : logged.front());
    EXPECT_FLOAT_EQ(asset->renderScale(), 0.75f);
    EXPECT_FALSE(asset->supportsHDR());
    EXPECT_FLOAT_EQ(asset->shadowDistance(), 80);
    EXPECT_FLOAT_EQ(asset->m_TerrainTextureRenderScale, 0.6f);
    EXPECT_TRUE(asset->m_CharacterShadowSupported);
    EXPECT_EQ(asset->UCShadowQuality(), 3);
    EXPECT_FLOAT_EQ(asset->CharacterShadowDepthBias(), 1.5f);
    // The forward renderer's data (the interface's is beside it) got the
    // post-process data.
    ASSERT_EQ(asset->rendererDataList.size(), 2u);
    auto forward = std::dynamic_pointer_cast<engine::ForwardRendererData>(asset->rendererDataList[0]);
    ASSERT_NE(forward, nullptr);
    ASSERT_NE(forward->postProcessData, nullptr);
    EXPECT_TRUE(forward->postProcessData->IsA(engine::PostProcessData::StaticType()));

    // The pipeline renders with it from the next frame on.
    EXPECT_EQ(NextFrameWidth(), 1440);
    GSM::SetRenderScale(1.0f);
    GSM::SetUCShadowQuality(6);
    EXPECT_EQ(NextFrameWidth(), 1920);

    GSM::ReloadAsset();
    auto* reloaded = GSM::SystemAsset();
    ASSERT_NE(reloaded, nullptr);
    EXPECT_NE(reloaded, asset);
    EXPECT_FLOAT_EQ(reloaded->renderScale(), 0.75f);
    EXPECT_EQ(reloaded->UCShadowQuality(), 3);
    EXPECT_EQ(NextFrameWidth(), 1440);
    // The previous load's reference was given back: one holder, not two.
    auto loader = SettingsLoader();
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->RefCount, 1);
}

TEST_F(ReloadAssetTest, AFailedLoadLeavesNoActiveAssetAndRefusesTheSetters) {
    GSM::ReloadAsset();
    ASSERT_NE(GSM::SystemAsset(), nullptr);
    // A restart of the resource system ends every loader, then the asset's
    // bundle is gone from the package.
    kez::ResModule::Reset();
    std::filesystem::remove(root_ / "pkg/Bundles/Android/renderer/pipelinesettings.bytes");
    GSM::ReloadAsset();
    EXPECT_EQ(engine::GraphicsSettings::renderPipelineAsset(), nullptr);
    EXPECT_TRUE(Logged("no pipeline settings asset at Renderer/PipelineSettings"));
    EXPECT_FALSE(Logged("RefCount is Less Than 0"));
    GSM::SetShadowDistance(10);
    EXPECT_TRUE(Logged("SetShadowDistance refused: no pipeline settings asset is active"));
    // Without an asset a camera only clears.
    engine::PlayerLoop::Step(0.02);
    const engine::CameraRecord* cam = engine::RenderRecorder::last()->Camera("Main Camera");
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->rendererName, "");
}

}  // namespace

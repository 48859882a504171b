/*
 * Checks that scripts can change shadow settings and that the changes reach the render pipeline
 * asset, the light and the camera. The fixture installs its own pipeline asset, builds a camera
 * and a light with their shadow components, runs one frame and stores both components in the Lua
 * globals m and c. The test then sets values through Lua and reads them back in C++, in an order
 * that matters because later distances replace earlier ones in the same asset.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/lua/Lua.h"
#include "platform/render/RenderPipelineAsset.h"
#include "platform/scene/GameObject.h"
#include "rendering/shadows/CharaShadowConfigurator.h"
#include "rendering/shadows/ShadowDistanceModify.h"
#include "scripting/EngineBinding.h"
#include "scripting/ShadowSettingsBinding.h"
#include "tests/scripting/BindingFixture.h"

namespace kez {
namespace {

class ShadowSettingsBindingTest : public test::BindingFixture {
protected:
    void SetUp() override {
        BindingFixture::SetUp();
        asset_ = std::make_shared<engine::UniversalRenderPipelineAsset>();
        // The pipeline asset is global state, set before the shadow components exist so that they
        // meet this asset from their first frame.
        engine::GraphicsSettings::SetRenderPipelineAsset(asset_);
        RegisterShadowSettings(*state_);
        auto* cam = engine::GameObject::Create("Main Camera")->AddComponent<engine::Camera>();
        modify_ = cam->gameObject()->AddComponent<ShadowDistanceModify>();
        auto* lightGo = engine::GameObject::Create("CharaLight");
        light_ = lightGo->AddComponent<engine::Light>();
        // Added to the object that already carries the light. No script assigns shadowLight, yet
        // the test finds it set.
        conf_ = lightGo->AddComponent<CharaShadowConfigurator>();
        engine::PlayerLoop::Step(0.02);
        ASSERT_TRUE(
            state_->DoString("m = GameObject.Find('Main Camera'):GetComponent('ShadowDistanceModify') "
                             "c = GameObject.Find('CharaLight'):GetComponent('CharaShadowConfigurator')"));
    }
    void TearDown() override {
        BindingFixture::TearDown();
        // Done after the base teardown, so that the global setting does not carry this test's
        // asset into the next one.
        engine::GraphicsSettings::SetRenderPipelineAsset(nullptr);
    }

    std::shared_ptr<engine::UniversalRenderPipelineAsset> asset_;
    ShadowDistanceModify* modify_ = nullptr;
    CharaShadowConfigurator* conf_ = nullptr;
    engine::Light* light_ = nullptr;
};

TEST_F(ShadowSettingsBindingTest, ScriptsSetShadowDistancesAndSwitchCharacterShadows) {
    EXPECT_EQ(Eval("m.m_shadow_distance"), "10");
    // SetDistance reaches the asset at once, whereas the field assignment below takes effect only
    // when the next frame runs.
    ASSERT_TRUE(state_->DoString("m:SetDistance(30)"));
    EXPECT_EQ(asset_->shadowDistance(), 30);
    ASSERT_TRUE(state_->DoString("m.m_shadow_distance = 40 m.m_near_clipping_plane = 0.5 m.m_far_clipping_plane = 90"));
    engine::PlayerLoop::Step(0.02);
    EXPECT_EQ(asset_->shadowDistance(), 40);
    EXPECT_EQ(Eval("m.m_near_clipping_plane .. ' ' .. m.m_far_clipping_plane"), "0.5 90");

    EXPECT_EQ(Eval("c.shadowLight ~= nil"), "true");
    ASSERT_TRUE(
        state_->DoString("c.targetShadowDistance = 22 c.targetDepthBias = 0.75 "
                         "c.charaCamera = GameObject.Find('Main Camera'):GetComponent('Camera') "
                         "c.targetClipPlane = 0.25 c:setHighQuality()"));
    // setHighQuality applies the three target values without a frame: 22 to the asset, 0.75 to the
    // light's bias and 0.25 to the near plane of charaCamera, which is the same camera that
    // modify_ holds.
    EXPECT_EQ(asset_->shadowDistance(), 22);
    EXPECT_EQ(light_->shadowBias, 0.75f);
    EXPECT_EQ(modify_->m_camera->nearClipPlane, 0.25f);
    ASSERT_TRUE(state_->DoString("c.defaultShadowDistance = 5 c:setDefault()"));
    EXPECT_EQ(asset_->shadowDistance(), 5);
    // The script never assigns these three, so they show the values the configurator already had.
    EXPECT_EQ(Eval("c.defaultDepthBias .. ' ' .. c.defaultNormalBias .. ' ' .. c.defaultNearClipPlane"), "1.25 0 1");
    EXPECT_TRUE(reported_.empty());
}

}  // namespace
}  // namespace kez

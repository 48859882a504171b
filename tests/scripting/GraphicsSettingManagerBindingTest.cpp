/*
 * Runs one Lua script against the graphics settings binding and checks that its calls land both in
 * GraphicsSettingManager and in the render pipeline asset that the fixture made current.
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
#include "rendering/GraphicsSettingManager.h"
#include "scripting/EngineBinding.h"
#include "scripting/GraphicsSettingManagerBinding.h"
#include "tests/scripting/BindingFixture.h"

namespace kez {
namespace {

class GraphicsSettingManagerBindingTest : public test::BindingFixture {
protected:
    void SetUp() override {
        // state_ comes from the base fixture, so the base set-up has to run before the binding is
        // registered into it.
        BindingFixture::SetUp();
        RegisterGraphicsSettingManager(*state_);
        asset_ = std::make_shared<KezRenderPipelineAsset>();
        engine::GraphicsSettings::SetRenderPipelineAsset(asset_);
    }

    std::shared_ptr<KezRenderPipelineAsset> asset_;
};

TEST_F(GraphicsSettingManagerBindingTest, ScriptsSetTheLevelAndTheActiveAssetsSettings) {
    EXPECT_EQ(Eval("GraphicsSettingManager.GetGraphicsLevel()"), "3");
    ASSERT_TRUE(
        state_->DoString("local G = GraphicsSettingManager\n"
                         "G.SetGraphicsLevel(G.GraphicsLevel.PERFECT)\n"
                         "G.SetRenderScale(5)\n"
                         "G.SetShadowCascade3(0.2, 0.5)\n"
                         "G.SetUCShadowSupportAmount(9)\n"
                         "G.SetReflectTransform(GameObject('Water').transform)\n"));
    EXPECT_EQ(GraphicsSettingManager::GetGraphicsLevel(), 4);
    // Values that are too large do not pass through unchanged: the script asked for a scale of 5
    // and reads back 2, and it asked for 9 supported characters where the asset holds 4.
    EXPECT_EQ(Eval("GraphicsSettingManager.GetRenderScale()"), "2");
    EXPECT_EQ(asset_->shadowCascadeCount(), 3);
    EXPECT_EQ(asset_->SupportingCharacterAmount(), 4);
    // Fatal on purpose: the next line dereferences the transform.
    ASSERT_TRUE(asset_->reflTransform);
    EXPECT_EQ(asset_->reflTransform->gameObject()->name(), "Water");
    EXPECT_TRUE(reported_.empty());
}

}  // namespace
}  // namespace kez

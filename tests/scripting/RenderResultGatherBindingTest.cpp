/*
 * Sets up a RenderResultGather from Lua and checks that the values reach the component, its pass
 * and the texture it returns. The fixture creates the shaders, the component and a material, then
 * leaves the last two in the script globals g and composite. The test is one sequence over that
 * shared state: defaults, new settings, the enabled component, the disabled one, and last a
 * refused value.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/app/SystemInfo.h"
#include "platform/assets/Shader.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/lua/Lua.h"
#include "platform/scene/GameObject.h"
#include "rendering/pipeline/RenderResultGather.h"
#include "scripting/EngineBinding.h"
#include "scripting/RenderResultGatherBinding.h"
#include "tests/scripting/BindingFixture.h"

namespace kez {
namespace {

class RenderResultGatherBindingTest : public test::BindingFixture {
protected:
    void SetUp() override {
        BindingFixture::SetUp();
        RegisterRenderResultGather(*state_);
        engine::Shader::Create("NF/Mobile RapidBlur");
        gather_ = engine::GameObject::Create("UICamera")->AddComponent<RenderResultGather>();
        material_ = std::make_shared<engine::Material>(engine::Shader::Create("Kez/UI/Composite"));
        // A material is not a scene object that the script could find by name, so it is pushed on
        // the Lua stack; lua_setglobal pops it and stores it as composite.
        engine::LuaStack<std::shared_ptr<engine::Material>>::Push(state_->L(), material_);
        lua_setglobal(state_->L(), "composite");
        // This lookup needs both the registered binding and the component created above, so it
        // comes last.
        ASSERT_TRUE(state_->DoString("g = GameObject.Find('UICamera'):GetComponent('RenderResultGather')"));
    }

    RenderResultGather* gather_ = nullptr;
    std::shared_ptr<engine::Material> material_;
};

TEST_F(RenderResultGatherBindingTest, ScriptsSetTheBackdropUpAndTakeItsTexture) {
    EXPECT_EQ(Eval("g.DownSampleNum .. ' ' .. g.BlurSpreadSize .. ' ' .. g.BlurIterations .. ' ' .. "
                   "tostring(g.needMask)"),
              "2 3 2 false");
    ASSERT_TRUE(
        state_->DoString("g.DownSampleNum = -4 g.BlurSpreadSize = -1.5 g.BlurIterations = -2 g.needMask = true"));
    // Negative numbers pass through the binding as they are, without clamping or an error.
    EXPECT_EQ(gather_->DownSampleNum, -4);
    EXPECT_EQ(gather_->BlurIterations, -2);
    EXPECT_EQ(Eval("g:IsActive()"), "true");
    // The pass is asked for before bPass is read below, and it has to carry the settings made just
    // above: -4 and the mask.
    EXPECT_EQ(Eval("g:GetPassToEnqueue() ~= nil"), "true");
    ASSERT_NE(gather_->bPass, nullptr);
    EXPECT_EQ(gather_->bPass->DownSampleNum, -4);
    EXPECT_TRUE(gather_->bPass->needMask);
    ASSERT_TRUE(state_->DoString("g:SetMat4CombineOverlay(composite)"));
    // Comparing the shared pointers shows that the pass holds the same material, not one that
    // merely looks like it.
    EXPECT_EQ(gather_->bPass->Mat4CombineTex, material_);
    EXPECT_EQ(Eval("g:GetTexture().name .. ' ' .. g:GetTexture().width"), "ScreenShot 960");

    ASSERT_TRUE(state_->DoString("g.enabled = false"));
    // Disabling the component has two effects: no pass is handed out, which Lua sees as nil, and
    // IsActive turns false.
    EXPECT_EQ(Eval("tostring(g:GetPassToEnqueue())"), "nil");
    EXPECT_EQ(Eval("g:IsActive()"), "false");
    engine::SystemInfo::Set("supportsImageEffects", false);
    // Without image effects the texture getter still returns something a script can use, a white
    // texture instead of nil.
    EXPECT_EQ(Eval("g:GetTexture().name"), "UnityWhite");
    // This check stands before the script below, which is meant to fail.
    EXPECT_TRUE(reported_.empty());

    // A value of the wrong kind is refused and changes nothing.
    EXPECT_FALSE(state_->DoString("g.DownSampleNum = 'half'"));
    EXPECT_EQ(gather_->DownSampleNum, -4);
}

}  // namespace
}  // namespace kez

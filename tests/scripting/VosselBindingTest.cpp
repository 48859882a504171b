// GPU-skinned models from the scripts: the component and player found on a
// scene object, clips played, the three delegates made from script
// functions, a player made by a script, and the shared resources read.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "characters/skinning/VosselPlayerMono.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/lua/Lua.h"
#include "scripting/EngineBinding.h"
#include "scripting/VosselBinding.h"
#include "tests/scripting/BindingFixture.h"
#include "tests/support/VosselBaker.h"

namespace kez {
namespace {

using vossel_test::ClipPlan;

// Drives GPU-skinned characters through Lua with the bindings registered on a bare script state.
// The fixture bakes a looping idle clip and a short one-shot attack, puts a player component on an
// object named Hero, and steps one frame before the script looks it up. It leaves the component
// and its player in the Lua globals mono and p, which the later chunks and Eval calls read. Time
// advances only through PlayerLoop, so the order of log entries depends on how many frames each
// test runs.
class VosselBindingTest : public test::BindingFixture {
protected:
    void SetUp() override {
        BindingFixture::SetUp();
        RegisterVossel(*state_);
        ClipPlan idle{"idle", 1, 30, VosselWrapMode::Loop};
        // The 11 is the id that the script's onAnimEvent later writes to its log.
        idle.events = {{2, 11}};
        hero_ = vossel_test::LoadHero(vossel_test::Bake({idle, ClipPlan{"attack", 0.2f, 20, VosselWrapMode::Once}}));
        auto* m = engine::GameObject::Create("Hero")->AddComponent<VosselPlayerMono>();
        m->Init(hero_.anim, hero_.mesh, hero_.material, hero_.texture);
        engine::PlayerLoop::Step(0.02);
        // No local here: each DoString is its own chunk, and a local would be gone before the
        // tests evaluate p.
        ASSERT_TRUE(
            state_->DoString("mono = GameObject.Find('Hero'):GetComponent('VosselPlayerMono') p = mono.Player"));
    }

    vossel_test::HeroAssets hero_;
};

TEST_F(VosselBindingTest, ScriptsPlayClipsAndGetTheDelegates) {
    // No script has asked for a clip yet, so Init and the first frame alone must have started
    // idle.
    EXPECT_EQ(Eval("p.PlayingClipName"), "idle");
    EXPECT_EQ(Eval("p.WrapMode == VosselWrapMode.Loop"), "true");
    EXPECT_EQ(Eval("mono:IsPlaying()"), "true");
    ASSERT_TRUE(state_->DoString(R"(
        log = {}
        p.onAnimEvent = function(player, id) log[#log + 1] = 'event ' .. id .. ' ' .. tostring(player == p) end
        p.finishEvent = function(player, clip) log[#log + 1] = 'finish ' .. clip .. ' ' .. tostring(player == p) end
    )"));
    EXPECT_EQ(Eval("p.onAnimEvent ~= nil and p.finishEvent ~= nil"), "true");
    // 0.08 s of idle, enough to pass its one event and far short of the 1 s loop, so the event is
    // logged once.
    engine::PlayerLoop::Run(4, 0.02);
    ASSERT_TRUE(state_->DoString(R"(
        mono:PlayAnimationFroceWrap('attack', VosselWrapMode.Once, true, 0.1)
        mono:SetAnimationSpeed(2)
    )"));
    // At speed 2 the 0.2 s attack lasts 0.1 s, so the ten frames below run well past its end.
    EXPECT_EQ(Eval("p.speed"), "2");
    EXPECT_EQ(Eval("p:GetCurrentMaterial().material.name"), "BlendOn");
    engine::PlayerLoop::Run(10, 0.02);
    ASSERT_TRUE(state_->DoString(R"(
        mono:DoDissolve(1, 0, 0, 0.5, Color(1, 0, 0, 1), 0.25, function() log[#log + 1] = 'dissolved' end)
    )"));
    // No frame runs between DoDissolve and this check, so its callback must already have been
    // called.
    EXPECT_EQ(Eval("table.concat(log, ', ')"), "event 11 true, finish attack true, dissolved");
    EXPECT_EQ(Eval("p.IsPlaying"), "false");
    EXPECT_EQ(Eval("p.IsTimeAtTheEndOfLoop"), "true");
    // Cleared by nil.
    ASSERT_TRUE(state_->DoString("p.onAnimEvent = nil p.finishEvent = nil"));
    EXPECT_EQ(Eval("p.onAnimEvent == nil and p.finishEvent == nil"), "true");
    EXPECT_TRUE(reported_.empty()) << (reported_.empty() ? "" : reported_.front());
}

TEST_F(VosselBindingTest, ScriptsReadTheSharedResourcesAndMakePlayers) {
    EXPECT_EQ(Eval("#p.res.players"), "1");
    EXPECT_EQ(Eval("p.res.players[1] == mono"), "true");
    EXPECT_EQ(Eval("#p.res.mtrls"), "4");
    EXPECT_EQ(Eval("p.res:GetMaterial(MaterialState.BlendOn_DissolveOn).material.name"), "BlendOn_DissolveOn");
    EXPECT_EQ(Eval("VosselPlayerResources.lowQualityKeyword"), "_VOSSEL_LOW_QUALITY");
    EXPECT_EQ(Eval("VosselPlayerResources.queue"), "2000");
    // 0.5 elapsed out of 2 gives 0.25.
    EXPECT_EQ(Eval("VosselPlayerResources.CrossFadeBlendFactor(0.5, 2)"), "0.25");
    EXPECT_EQ(Eval("p.res.anim.guid"), "vossel-hero");
    EXPECT_EQ(Eval("p.res.anim.clips[2].name"), "attack");
    EXPECT_EQ(Eval("VosselPlayerMono.PlayerManager ~= nil"), "true");
    // Both setters reach the same shared time: the later NormalizedTime replaces the 0.5 written
    // just before it.
    ASSERT_TRUE(state_->DoString("p.res.Time = 0.5 p.NormalizedTime = 0.25"));
    EXPECT_EQ(Eval("p.res.Time"), "0.25");

    // A player made by a script on another object shares the set.
    ASSERT_TRUE(state_->DoString(R"(
        local go = GameObject('Extra')
        extra = VosselPlayer(go, p.res)
        extra:Play('attack', false, VosselWrapMode.Once)
        extra.JointsEnabled = true
        extra:Update(0.05)
    )"));
    // The script calls Update itself; no frame is stepped for this player.
    EXPECT_EQ(Eval("extra.PlayingClipName"), "attack");
    EXPECT_EQ(Eval("#extra.Joints"), "2");
    EXPECT_EQ(Eval("extra.Joints[1].BoneGUID"), "bone-Spine");
    EXPECT_EQ(Eval("extra.CullingMode == VOsselCullingMode.CullUpdateTransforms"), "true");

    // A clip made by a script.
    ASSERT_TRUE(state_->DoString("c = VosselClip() c.name = 'made' c.length = 2 c.wrapMode = VosselWrapMode.Loop"));
    // 2 * 10 + 1: the length survives the round trip, and the enum value Loop takes part in
    // arithmetic as the number 1.
    EXPECT_EQ(Eval("c.length * 10 + c.wrapMode"), "21");
    EXPECT_TRUE(reported_.empty()) << (reported_.empty() ? "" : reported_.front());
}

}  // namespace
}  // namespace kez

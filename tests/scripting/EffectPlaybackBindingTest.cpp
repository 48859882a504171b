// Scripts on the effect playback: an animator's state messages reaching a
// script callback beside both effect controllers, and the controllers'
// script members.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "characters/effects/HeroEffectController.h"
#include "characters/effects/ModelEffectController.h"
#include "core/LuaAnimationEvent.h"
#include "platform/anim/Animator.h"
#include "platform/assets/AnimationClip.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "scripting/EffectPlaybackBinding.h"
#include "scripting/LuaEventComponentsBinding.h"
#include "tests/scripting/BindingFixture.h"

namespace kez {
namespace {

// Scripts here create their own components and parameter objects, so the tests cover both
// directions: messages coming out of the animator, and values going into the controllers.
class EffectPlaybackBindingTest : public test::BindingFixture {
protected:
    void SetUp() override {
        BindingFixture::SetUp();
        RegisterLuaEventComponents(*state_);
        RegisterEffectPlayback(*state_);
    }
    // Runs a script that has to succeed, and on failure prints it with the last reported error.
    // The list of reports is checked for being empty first, since back() on an empty vector is
    // undefined.
    void Run(const std::string& code) {
        ASSERT_TRUE(state_->DoString(code)) << code << "\n" << (reported_.empty() ? "" : reported_.back());
    }
};

TEST_F(EffectPlaybackBindingTest, StateMessagesReachTheScriptAndTheEffectControllers) {
    engine::GameObject* hero = engine::GameObject::Create("Hero");
    // Kept inactive while the components are added, so the animator cannot enter a state before it
    // has a controller and before both effect controllers and the event component are beside it.
    hero->SetActive(false);
    auto* model = hero->AddComponent<ModelEffectController>();
    auto* showcase = hero->AddComponent<HeroEffectController>();
    hero->AddComponent<LuaAnimationEvent>();
    auto controller = std::make_shared<engine::RuntimeAnimatorController>();
    // Both states play the same one-second clip, so only the behaviours' stateName tells their
    // messages apart. Idle leaves for touch at half of the clip, which is 0.5 seconds.
    controller->definition = nlohmann::json::parse(R"({"layers": [{"name": "Base Layer", "states": [
      {"name": "idle", "clip": "idle",
       "behaviours": [{"type": "HeroStateMachineBehaviour", "fields": {"stateName": "idle"}}],
       "transitions": [{"to": "touch", "hasExitTime": true, "exitTime": 0.5}]},
      {"name": "touch", "clip": "idle",
       "behaviours": [{"type": "HeroStateMachineBehaviour", "fields": {"stateName": "touch"}}]}]}]})");
    auto clip = std::make_shared<engine::AnimationClip>();
    clip->SetName("idle");
    clip->length = 1;
    clip->wrapMode = "Loop";
    controller->animationClips = {clip};
    hero->AddComponent<engine::Animator>()->SetRuntimeAnimatorController(controller);
    // The states start at the animator's first update.
    hero->SetActive(true);
    // Set before the first step, or the script would miss enter_idle.
    Run("heard = {} GameObject.Find('Hero'):GetComponent('LuaAnimationEvent').callback = "
        "function(name) heard[#heard + 1] = name end");
    // Three steps of 0.25 make 0.75 seconds, which passes the exit time of 0.5. The next state is
    // entered when the transition begins and the old one is left when it ends, hence enter_touch
    // before exit_idle.
    engine::PlayerLoop::Run(3, 0.25);
    EXPECT_EQ(Eval("table.concat(heard, ' ')"), "enter_idle enter_touch exit_idle");
    // The last message heard was exit_idle, yet the state remains touch: leaving a state does not
    // clear or replace the one already entered.
    EXPECT_EQ(model->currentState, "touch");
    EXPECT_FALSE(showcase->isFirstEvent);
    EXPECT_TRUE(reported_.empty());
}

TEST_F(EffectPlaybackBindingTest, ControllersScriptMembers) {
    engine::GameObject::Create("Fx");
    // The last argument of InitTransform becomes the object's layer, which is why the line below
    // reads 6 from fx and not from the controller.
    Run("fx = GameObject.Find('Fx') pc = fx:AddComponent('ParticleController') "
        "pc:SetSpeed(2) pc.allTime = 3 pc:InitTransform(1, 2, 3, 0, 0, 0, 1, 6) pc:Play() pc:Pause() pc:Stop() "
        "pc:Restart()");
    EXPECT_EQ(Eval("pc.Speed .. ' ' .. pc.allTime .. ' ' .. tostring(pc.IsPlaying) .. ' ' .. fx.layer"), "2 3 false 6");
    // The parameter objects are made in Lua and handed over as plain tables, which the binding
    // turns into the controller's lists. Reading them back uses Lua's indices, so the first effect
    // is number 1.
    Run("m = fx:AddComponent('ModelEffectController') "
        "local e = AnimationEffects() e.state = 'idle' e.delay = 0.5 "
        "local p = EventParams() p.path = 'Fx/a.prefab' local q = EventParams() q.path = '' e.eventParams = {p, q} "
        "m.animationEffects = {e} m.callBackDelegate = function(go) end m:AnimationEvent('enter_idle')");
    EXPECT_EQ(Eval("#m:GetAllEffects() .. ' ' .. m:GetAllEffects()[1] .. ' ' .. m.animationEffects[1].delay"),
              "1 Fx/a.prefab 0.5");
    // ignoreEffect is set on the class and not on an instance, and it is set before the component
    // is added. The C++ static read below must show the same value.
    Run("HeroEffectController.ignoreEffect = true h = fx:AddComponent('HeroEffectController') "
        "h.reflectiveLayerName = 'Mirror' local p = HeroEventParams() p.path = 'Fx/b.prefab' p.needReflect = true "
        "h:AddEffect({p}, false) h:AddConstEffect() h:AnimationEvent('enter_touch')");
    EXPECT_TRUE(HeroEffectController::ignoreEffect);
    // Only the reflective name was set, so the other layer name still has its default.
    EXPECT_EQ(Eval("h.reflectiveLayerName .. ' ' .. h.notReflectiveLayerName .. ' ' .. AnimationStateType.RaceDisplay"),
              "Mirror Player 6");
    EXPECT_EQ(reported_.size(), 0u) << (reported_.empty() ? "" : reported_.back());
}

}  // namespace
}  // namespace kez

/*
 * Checks the script side of four character components: the script sets or calls something by name,
 * and the C++ pointer to the same component, or a value read back from the script, shows what
 * arrived. The shared fixture registers the bindings on its Lua state before each test, since the
 * scripts look up components and classes by name. Values pass in both directions, lists are read
 * as Lua tables, and trigger events travel from the player loop through the component into a Lua
 * function, whose errors end up in the fixture's list of reports.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "characters/brush/Brush.h"
#include "characters/scene/MultColliderController.h"
#include "characters/scene/TriggerCarrier.h"
#include "characters/showcase/SyncAnimation.h"
#include "platform/anim/Animation.h"
#include "platform/assets/AnimationClip.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/loop/Time.h"
#include "platform/lua/Lua.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/GameObject.h"
#include "scripting/CharacterBehavioursBinding.h"
#include "scripting/EngineBinding.h"
#include "tests/scripting/BindingFixture.h"

namespace kez {
namespace {

class CharacterBehavioursBindingTest : public test::BindingFixture {
protected:
    void SetUp() override {
        BindingFixture::SetUp();
        RegisterCharacterBehaviours(*state_);
    }
};

TEST_F(CharacterBehavioursBindingTest, TheBrushSettingsRefuseWhatTheComponentRefuses) {
    Brush* pad = engine::GameObject::Create("Pad")->AddComponent<Brush>();
    ASSERT_TRUE(state_->DoString("b = GameObject.Find('Pad'):GetComponent('Brush')"));
    EXPECT_EQ(Eval("b.rapid"), "18");
    EXPECT_EQ(Eval("b.standardSize.x .. ',' .. b.standardSize.y"), "1080,1560");
    // All four values are acceptable, so each must reach the component unchanged. They also
    // replace the defaults of maxPercent and rapid, which makes the refusals below visible against
    // 0.5 and 24.
    ASSERT_TRUE(
        state_->DoString("b.maxPercent = 0.5 b.rapid = 24 b.offset = Vector2(1, 2) b.texSize = Vector2(540, 780)"));
    EXPECT_EQ(pad->maxPercent(), 0.5f);
    EXPECT_EQ(pad->rapid(), 24.0f);
    EXPECT_EQ(pad->offset(), engine::Vector2(1, 2));
    EXPECT_EQ(pad->texSize(), engine::Vector2(540, 780));
    // NaN, a size with zero width and infinity are refused silently: DoString still succeeds, and
    // the old value stays. The size therefore keeps its default of 1080 by 1560, even though the
    // given height of 10 alone would be usable.
    ASSERT_TRUE(state_->DoString("b.maxPercent = 0/0 b.standardSize = Vector2(0, 10) b.rapid = math.huge"));
    EXPECT_EQ(pad->maxPercent(), 0.5f);
    EXPECT_EQ(pad->standardSize(), engine::Vector2(1080, 1560));
    EXPECT_EQ(pad->rapid(), 24.0f);
    EXPECT_EQ(Eval("b.tex"), "nil");
    ASSERT_TRUE(state_->DoString("b:Init() b:Save() b:Clear()"));
    EXPECT_TRUE(pad->inited());
    EXPECT_EQ(Eval("b:GetPercent()"), "0");
}

TEST_F(CharacterBehavioursBindingTest, SyncAnimationListsFromScripts) {
    auto clip = std::make_shared<engine::AnimationClip>();
    clip->SetName("walk");
    clip->length = 2;
    auto* go = engine::GameObject::Create("Walker");
    // The clip is in place before SyncAnimation is added, because the component takes its key from
    // the clip's name and joins the list under that key as soon as it is enabled.
    go->AddComponent<engine::Animation>()->SetClip(clip);
    SyncAnimation* sync = go->AddComponent<SyncAnimation>();
    ASSERT_TRUE(state_->DoString("s = GameObject.Find('Walker'):GetComponent('SyncAnimation')"));
    EXPECT_EQ(Eval("s.key"), "walk");
    EXPECT_EQ(Eval("s.state.name"), "walk");
    EXPECT_EQ(Eval("s.anim.gameObject.name"), "Walker");
    EXPECT_EQ(Eval("#SyncAnimation.GetList('walk')"), "1");  // joined when enabled
    ASSERT_TRUE(state_->DoString("SyncAnimation.RemoveFromList('walk', s)"));
    EXPECT_EQ(Eval("#SyncAnimation.GetList('walk')"), "0");
    // Adding the same component twice leaves one entry, so the list's length stays 1 rather than
    // 2.
    ASSERT_TRUE(state_->DoString("SyncAnimation.AddToList('other', s) SyncAnimation.AddToList('other', s)"));
    EXPECT_EQ(Eval("#SyncAnimation.AnimationDict.other"), "1");
    EXPECT_EQ(SyncAnimation::GetList("other").front().get(), sync);
    // no member: refused
    ASSERT_TRUE(state_->DoString("SyncAnimation.AddToList('other', nil)"));
    EXPECT_EQ(SyncAnimation::GetList("other").size(), 1u);
}

TEST_F(CharacterBehavioursBindingTest, ScriptCallbacksReceiveTriggersAndAFailureStopsNoLaterOne) {
    auto* volume = engine::GameObject::Create("Volume");
    volume->AddComponent<engine::BoxCollider>()->isTrigger = true;
    volume->AddComponent<TriggerCarrier>();
    auto* body = engine::GameObject::Create("Body");
    // Ten units away the unit-scale boxes do not touch, so nothing enters the volume before the
    // script has set its callbacks.
    body->transform()->SetPosition({10, 0, 0});
    body->AddComponent<engine::BoxCollider>();
    body->AddComponent<engine::Rigidbody>();
    ASSERT_TRUE(state_->DoString(R"(
        seen = {}
        local t = GameObject.Find('Volume'):GetComponent('TriggerCarrier')
        t.onEnter = function(other) error('enter fails') end
        t.onStay = function(other) seen[#seen + 1] = other.gameObject.name end
    )"));
    body->transform()->SetPosition({0, 0, 0});
    // Two fixed steps let the body enter and then stay. The enter callback raises its error once,
    // which gives exactly one report, and the stay callback must still record the body's name.
    engine::PlayerLoop::Step(engine::Time::fixedDeltaTime());
    engine::PlayerLoop::Step(engine::Time::fixedDeltaTime());
    ASSERT_EQ(reported_.size(), 1u);
    EXPECT_NE(reported_[0].find("enter fails"), std::string::npos);
    EXPECT_EQ(Eval("seen[1]"), "Body");

    // the spheres' arrays: absent without spheres
    engine::GameObject::Create("Spheres")->AddComponent<MultColliderController>();
    EXPECT_EQ(Eval("GameObject.Find('Spheres'):GetComponent('MultColliderController').centerArray"), "nil");
}

}  // namespace
}  // namespace kez

// The sprite frame animator played from Lua, over the tests' atlas bundles.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "characters/sprites/Sprite2DAnimation.h"
#include "characters/sprites/Sprite2DAnimator.h"
#include "core/LuaAnimationEvent.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/lua/Lua.h"
#include "platform/render/SpriteRenderer.h"
#include "resources/ResManager.h"
#include "scripting/EngineBinding.h"
#include "scripting/LuaEventComponentsBinding.h"
#include "scripting/ResCacheRendererBinding.h"
#include "scripting/SpriteAnimationBinding.h"
#include "tests/characters/sprites/SpriteBundles.h"
#include "tests/resources/LoaderEnvironment.h"
#include "tests/support/LuaEval.h"

namespace kez {
namespace {

using engine::GameObject;

// Fixture that puts the animation bindings on a fresh Lua state over the installed sprite bundles.
// Errors the state reports are collected in reported_, which the test expects to be empty at its
// end, so a call that returns false must do so without raising a script error.
class SpriteAnimationBindingTest : public loader_env::LoaderEnvTest {
protected:
    void SetUp() override {
        LoaderEnvTest::SetUp();
        ASSERT_TRUE(sprite_test::InstallSpriteBundles(PkgRes()));
        state_ = std::make_unique<engine::LuaState>();
        state_->SetReporter([this](const std::string& m, const std::string&) { reported_.push_back(m); });
        RegisterEngineClasses(*state_);
        BindRendererClasses(*state_);
        RegisterLuaEventComponents(*state_);
        RegisterSpriteAnimation(*state_);
    }
    void TearDown() override {
        // The state goes first, while the fixture is still whole: its reporter captures this and
        // writes to reported_, and the base class then takes down the loader environment under it.
        state_.reset();
        LoaderEnvTest::TearDown();
    }
    std::string Eval(const std::string& expr) { return test::EvalText(*state_, expr); }
    std::unique_ptr<engine::LuaState> state_;
    std::vector<std::string> reported_;
};

// The unit template of the bundles: an animator with a walk and a run.
TEST_F(SpriteAnimationBindingTest, ScriptsPlayTheAnimationsOfATemplate) {
    // Receives the loader of the walk atlas from the callback below. The test holds it while the
    // unit plays and releases it once, at the end, after the unit is destroyed.
    std::shared_ptr<AbstractLoader> held;
    auto tpl = std::dynamic_pointer_cast<engine::ObjectTemplate>(
        ResManager::LoadAsset("Sprites/Units/soldier.prefab", engine::ObjectTemplate::StaticType()));
    ResManager::LoadAsset("Sprites/Walk/atlas.prefab", engine::ObjectTemplate::StaticType(),
                          [&](bool, const auto&, const std::shared_ptr<AbstractLoader>& l) { held = l; });
    ASSERT_TRUE(tpl);
    GameObject* unit = engine::Instantiate(*tpl);
    unit->SetName("Soldier");
    // heard and a are globals because the later Eval calls are separate chunks; the local go ends
    // with this one.
    ASSERT_TRUE(state_->DoString(R"(
        heard = {}
        local go = GameObject.Find('Soldier')
        go:GetComponent('LuaAnimationEvent').callback = function(name) heard[#heard + 1] = name end
        a = go:GetComponent('Sprite2DAnimator')
    )"));
    EXPECT_EQ(Eval("#a.animations"), "2");
    EXPECT_EQ(Eval("a.autoPlay"), "false");
    EXPECT_EQ(Eval("a.isPlaying"), "false");
    EXPECT_EQ(Eval("a.animations[1].atlas"), "Sprites/Walk/atlas.prefab");
    EXPECT_EQ(Eval("a.animations[1].frameEvents[2].name"), "step2");
    // The argument is a frame number, not a position in frameEvents: step2 is the second entry
    // there but belongs to frame 5, and frame 1 has no event.
    EXPECT_EQ(Eval("a.animations[1]:GetFrameEventName(5)"), "step2");
    EXPECT_EQ(Eval("a.animations[1]:GetFrameEventName(1)"), "nil");
    EXPECT_EQ(Eval("a.animations[2]:HasFrameEvent()"), "false");
    EXPECT_EQ(Eval("Sprite2DAnimator.VEC3_FLIP.x"), "-1");

    // By name with a start position, by index, by the animation itself.
    EXPECT_EQ(Eval("a:Play('walk', 0.3)"), "true");  // frame truncate(19 × 0.3) = 5
    // No frame is stepped in between, so the event of the starting frame is raised inside Play
    // itself.
    EXPECT_EQ(Eval("heard[1]"), "step2");
    EXPECT_EQ(Eval("a.spRenderer.sprite.name"), "f5");
    EXPECT_EQ(Eval("a:IsPlaying('walk')"), "true");
    EXPECT_EQ(Eval("a.currAnimation.frame"), "20");
    // Play counts animations from 0 while the Lua list counts from 1. Play(0) is therefore
    // animations[1], the walk: it raises an event, and the run has none.
    EXPECT_EQ(Eval("a:Play(0)"), "true");
    EXPECT_EQ(Eval("heard[2]"), "step");
    EXPECT_EQ(Eval("a:Play(a:GetAnimation('run'), 0)"), "true");
    EXPECT_EQ(Eval("a:IsPlaying('run')"), "true");
    // An index past the two animations and an unknown name are both answered with false, not with
    // a script error.
    EXPECT_EQ(Eval("a:Play(5)"), "false");
    EXPECT_EQ(Eval("a:Play('fly')"), "false");
    // A script's list of names is the one shown from then on.
    ASSERT_TRUE(state_->DoString("a.animations[1].sprites = {'f8', 'f9'}"));
    EXPECT_EQ(Eval("a.animations[1].sprites[2]"), "f9");
    EXPECT_EQ(Eval("a:Play('walk')"), "true");
    // The walk starts again at its first frame, which now takes the first name of the script's
    // list; the assignment reached the animation the animator plays and not a copy.
    EXPECT_EQ(Eval("a.spRenderer.sprite.name"), "f8");
    ASSERT_TRUE(state_->DoString("a:Pause()"));
    auto* animator = unit->GetComponent<Sprite2DAnimator>();
    // Pause works by disabling the component. Resume enables it again, and Stop then clears the
    // current animation but leaves the component enabled.
    EXPECT_FALSE(animator->enabled());
    ASSERT_TRUE(state_->DoString("a:Resume() a:Stop()"));
    EXPECT_TRUE(animator->enabled());
    EXPECT_EQ(Eval("a.isPlaying"), "false");
    EXPECT_EQ(Eval("a.currAnimation"), "nil");
    EXPECT_EQ(Eval("a._mulSpriteAtlas.gameObject.name"), "WalkAtlas");
    EXPECT_TRUE(reported_.empty());
    engine::Object::DestroyImmediate(unit);
    if (held) held->Release();
}

}  // namespace
}  // namespace kez

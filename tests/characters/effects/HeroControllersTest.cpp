// The animation-state message from the animator's states to every receiver
// on its object, and the showcase heroes' material controllers.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "characters/effects/HeroControllerEnum.h"
#include "characters/effects/HeroEffectController.h"
#include "characters/effects/HeroMaterialAnimation.h"
#include "characters/effects/HeroMaterialController.h"
#include "characters/effects/ModelEffectController.h"
#include "core/LuaAnimationEvent.h"
#include "platform/anim/Animator.h"
#include "platform/assets/AnimationClip.h"
#include "platform/assets/Material.h"
#include "platform/render/MeshRenderer.h"
#include "tests/platform/anim/AnimTestSupport.h"

namespace kez {
namespace {

using animtest::Clip;
using engine::GameObject;

// A power of two is exact in binary, so adding up frame times brings no rounding error: 32 frames
// are exactly 0.5 s and 64 are exactly 1 s. The comparisons of times and curve values below lean
// on this.
constexpr double kFrame = 1.0 / 64;  // 0.5 s and 1 s fall on frame boundaries

// The "clip" entries of the definition go by name, so the list has to hold clips with those names.
// Malformed JSON makes parse throw, which fails the test.
std::shared_ptr<engine::RuntimeAnimatorController> Controller(
    const std::string& definition, std::vector<std::shared_ptr<engine::AnimationClip>> clips) {
    auto c = std::make_shared<engine::RuntimeAnimatorController>();
    c->definition = nlohmann::json::parse(definition);
    c->animationClips = std::move(clips);
    return c;
}

// idle (1 s) then touch, each telling its name; "quiet" tells nothing.
const char* kHero = R"({"layers": [{"name": "Base Layer", "states": [
  {"name": "idle", "clip": "idle", "behaviours": [{"type": "HeroStateMachineBehaviour", "fields": {"stateName": "idle"}}],
   "transitions": [{"to": "touch", "hasExitTime": true, "exitTime": 1}]},
  {"name": "touch", "clip": "touch", "behaviours": [{"type": "HeroStateMachineBehaviour", "fields": {"stateName": "touch"}}]},
  {"name": "quiet", "clip": "odd"}]}]})";
// The same states, silent and without transitions.
const char* kStill = R"({"layers": [{"name": "Base Layer", "states": [
  {"name": "idle", "clip": "idle"}, {"name": "touch", "clip": "touch"}, {"name": "quiet", "clip": "odd"}]}]})";

// The player loop is static state shared between tests, so it is reset both before and after each
// one.
class HeroControllersTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
    }
    void TearDown() override { engine::PlayerLoop::Reset(); }
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) engine::PlayerLoop::Step(kFrame);
    }
    // The three clips carry the names that kHero and kStill refer to. They loop, so a state goes
    // on playing until a transition or a Play call leaves it.
    static engine::Animator* HeroAnimator(GameObject* go, const char* definition = kHero) {
        auto* animator = go->AddComponent<engine::Animator>();
        animator->SetRuntimeAnimatorController(
            Controller(definition, {Clip("idle", 1, "Loop"), Clip("touch", 1, "Loop"), Clip("odd", 1, "Loop")}));
        return animator;
    }
};

TEST_F(HeroControllersTest, StatesTellEveryReceiverOnTheAnimatorsObject) {
    GameObject* hero = GameObject::Create("Hero");
    // The object stays inactive until the receivers and the animator are all in place, so the
    // first state message finds every one of them.
    hero->SetActive(false);
    auto* model = hero->AddComponent<ModelEffectController>();
    auto* showcase = hero->AddComponent<HeroEffectController>();
    std::vector<std::string> heard;
    hero->AddComponent<LuaAnimationEvent>()->SetCallback([&](const std::string& text) { heard.push_back(text); });
    HeroAnimator(hero);
    hero->SetActive(true);
    Frames(1);
    EXPECT_EQ(heard, (std::vector<std::string>{"enter_idle"}));
    EXPECT_EQ(model->currentState, "idle");
    EXPECT_FALSE(showcase->isFirstEvent);
    // 64 frames bring the 1 s idle clip to its exit time of 1, which starts touch. The new state's
    // enter message comes before the old state's exit message, so a receiver must not let
    // exit_idle undo enter_touch: the model's state has to remain "touch" although exit_idle
    // arrives last.
    Frames(64);
    EXPECT_EQ(heard, (std::vector<std::string>{"enter_idle", "enter_touch", "exit_idle"}));
    EXPECT_EQ(model->currentState, "touch");
}

TEST_F(HeroControllersTest, AnObjectWithoutReceiverIsTheEnginesError) {
    animtest::LogCapture log;
    GameObject* hero = GameObject::Create("Mute");
    HeroAnimator(hero);
    Frames(1);
    // The missing receiver shows up as a log message, so the test reads the captured log rather
    // than a return value.
    EXPECT_TRUE(log.Has("SendMessage AnimationEvent has no receiver!"));
}

TEST_F(HeroControllersTest, ClipNamesGiveStateTypes) {
    struct Case {
        const char* name;
        AnimationStateType type;
    };
    // Names match exactly and with case: "Idle" is not "idle". Start is both the type of "start"
    // and the fallback for an empty or unknown name, so seeing Start does not prove that the clip
    // is called "start".
    for (const Case& c :
         {Case{"start", AnimationStateType::Start}, Case{"idle", AnimationStateType::Idle},
          Case{"touch", AnimationStateType::Touch}, Case{"race_idle", AnimationStateType::RaceIdle},
          Case{"race_display", AnimationStateType::RaceDisplay}, Case{"Idle", AnimationStateType::Start},
          Case{"", AnimationStateType::Start}, Case{"walk", AnimationStateType::Start}})
        EXPECT_EQ(HeroControllerEnum::TypeOfAnimationClip(Clip(c.name, 1, "Loop").get()), c.type) << c.name;
    // A null clip is allowed and takes the same fallback.
    EXPECT_EQ(HeroControllerEnum::TypeOfAnimationClip(nullptr), AnimationStateType::Start);
    EXPECT_EQ(HeroControllerEnum::TypeOf(ShaderProperty::_EmissionColor), ShaderPropertyType::Color);
    EXPECT_EQ(HeroControllerEnum::TypeOf(ShaderProperty::_FloatTest), ShaderPropertyType::Float);
}

// Adds a hero whose child "Body" carries a skinned renderer with two material slots. The hero is
// left inactive, so a test can fill in curves or materials first and then activate it.
class HeroMaterialTest : public HeroControllersTest {
protected:
    void SetUp() override {
        HeroControllersTest::SetUp();
        hero_ = GameObject::Create("Hero");
        hero_->SetActive(false);
        GameObject* body = GameObject::Create("Body");
        body->transform()->SetParent(hero_->transform(), false);
        skin_ = body->AddComponent<engine::SkinnedMeshRenderer>();
        // Slots 0 and 1 answer to Material1 and Material2; an entry for Material3 has nothing to
        // drive here.
        skin_->SetSharedMaterials({std::make_shared<engine::Material>(), std::make_shared<engine::Material>()});
        animator_ = HeroAnimator(hero_, kStill);
        controller_ = hero_->AddComponent<HeroMaterialController>();
        controller_->fbx = body;
    }
    // Curve and gradient both rise in a straight line from 0 to 1, so the value equals the share
    // of `time` that has passed: 1 s of 2 s gives 0.5, or mid grey for a color. Both are filled
    // for every entry, and the shader property decides which one counts.
    static Material2Curve Entry(AnimationStateType state, MaterialType slot, ShaderProperty property, float time) {
        Material2Curve e;
        e.state = state;
        e.matType = slot;
        e.shaderProperty = property;
        e.time = time;
        e.curve = engine::AnimationCurve({{0, 0, 1, 1}, {1, 1, 1, 1}});
        e.gradient.SetKeys({{engine::Color(0, 0, 0, 1), 0}, {engine::Color(1, 1, 1, 1), 1}}, {});
        return e;
    }
    // The values are read from the slot's property block, since that is where the controller
    // writes them; the material itself would not show them.
    float FloatOf(int slot) const {
        engine::MaterialPropertyBlock block;
        skin_->GetPropertyBlock(block, slot);
        return block.GetFloat("_FloatTest");
    }
    engine::Color ColorOf(int slot) const {
        engine::MaterialPropertyBlock block;
        skin_->GetPropertyBlock(block, slot);
        return block.GetColor("_EmissionColor");
    }

    GameObject* hero_ = nullptr;
    engine::SkinnedMeshRenderer* skin_ = nullptr;
    engine::Animator* animator_ = nullptr;
    HeroMaterialController* controller_ = nullptr;
};

TEST_F(HeroMaterialTest, CurvesRunOverTheirTimeThenHoldAndStartAgainWithANewStateType) {
    controller_->mat2Curves = {
        Entry(AnimationStateType::Idle, MaterialType::Material1, ShaderProperty::_FloatTest, 2),
        Entry(AnimationStateType::Idle, MaterialType::Material2, ShaderProperty::_EmissionColor, 2),
        Entry(AnimationStateType::Idle, MaterialType::Material3, ShaderProperty::_FloatTest, 2),  // no such slot
        Entry(AnimationStateType::Touch, MaterialType::Material1, ShaderProperty::_FloatTest, 0),
    };
    hero_->SetActive(true);
    // 64 frames are 1 s of the 2 s curves, hence 0.5 in both slots. The Material3 entry between
    // them must be skipped without disturbing the others.
    Frames(64);
    EXPECT_EQ(controller_->currentStateType, AnimationStateType::Idle);
    EXPECT_FLOAT_EQ(FloatOf(0), 0.5f);
    EXPECT_EQ(ColorOf(1), engine::Color(0.5f, 0.5f, 0.5f, 1));
    Frames(64);
    EXPECT_FLOAT_EQ(FloatOf(0), 1);
    // Now 2.5 s have passed, beyond the curve's 2 s.
    Frames(32);
    EXPECT_FLOAT_EQ(FloatOf(0), 1);  // holds its end

    // The same state type keeps running; another one starts from 0. A
    // curve of no length is at its end at once.
    animator_->Play("touch", 0, 0);
    Frames(2);
    EXPECT_EQ(controller_->currentStateType, AnimationStateType::Touch);
    EXPECT_EQ(FloatOf(0), 1);
    // Dividing the elapsed time by a length of 0 would give NaN or infinity.
    EXPECT_FALSE(std::isnan(FloatOf(0)));
    animator_->Play("idle", 0, 0);
    Frames(2);  // the animator switches after the frame's updates
    EXPECT_EQ(controller_->currentStateType, AnimationStateType::Idle);
    // The first of the two frames still ran as touch. The second found idle, started again from 0
    // and added one frame.
    EXPECT_EQ(controller_->lifeTime, float(kFrame));
    // With the frame already counted this makes 64 frames, or 1 s of 2 s again.
    Frames(63);
    EXPECT_FLOAT_EQ(FloatOf(0), 0.5f);
    // A state whose clip is none of the five counts as Start.
    animator_->Play("quiet", 0, 0);
    Frames(2);
    EXPECT_EQ(controller_->currentStateType, AnimationStateType::Start);
}

TEST_F(HeroMaterialTest, MaterialCountShowsTheFirstMaterials) {
    auto* counter = skin_->gameObject()->AddComponent<HeroMaterialAnimation>();
    const auto a = std::make_shared<engine::Material>(), b = std::make_shared<engine::Material>();
    counter->materials = {a, b};
    hero_->SetActive(true);
    // Nobody assigned the mesh: the component finds the renderer on its own object.
    EXPECT_EQ(counter->mesh.get(), skin_);
    counter->materialNum = 2;
    Frames(1);
    EXPECT_EQ(skin_->sharedMaterials(), (std::vector<std::shared_ptr<engine::Material>>{a, b}));
    counter->materialNum = 1;
    Frames(1);
    EXPECT_EQ(skin_->sharedMaterials(), (std::vector<std::shared_ptr<engine::Material>>{a}));
    counter->materialNum = 5;  // more than there are: all of them
    Frames(1);
    EXPECT_EQ(skin_->sharedMaterials().size(), 2u);
    // A negative count is treated as 0 and empties the renderer's list.
    counter->materialNum = -1;
    Frames(1);
    EXPECT_TRUE(skin_->sharedMaterials().empty());

    // The hero's clip sets the count: 2, then 1 from 0.5 s on.
    auto clip = Clip("idle", 1, "Loop", R"([{"path": "Body", "property": "HeroMaterialAnimation.materialNum",
        "keys": [[0, 2, 0, "Infinity"], [0.5, 1, "Infinity", 0]]}])");
    // The infinite tangents between the two keys make the curve a step, so the count jumps from 2
    // to 1 and never passes through values in between. The path "Body" is relative to the
    // animator's object.
    animator_->SetRuntimeAnimatorController(
        Controller(kStill, {clip, Clip("touch", 1, "Loop"), Clip("odd", 1, "Loop")}));
    // The second frame lets the component act on a count that the animator wrote late in the
    // first.
    Frames(2);
    EXPECT_EQ(counter->materialNum, 2);
    EXPECT_EQ(skin_->sharedMaterials(), (std::vector<std::shared_ptr<engine::Material>>{a, b}));
    // 34 frames have run by now, just past the key at 0.5 s, which is frame 32.
    Frames(32);
    EXPECT_EQ(counter->materialNum, 1);
    EXPECT_EQ(skin_->sharedMaterials(), (std::vector<std::shared_ptr<engine::Material>>{a}));
}

}  // namespace
}  // namespace kez

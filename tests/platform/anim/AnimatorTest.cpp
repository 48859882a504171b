/*
 * Runs an animation state machine built from JSON and checks its current state, the blended
 * position and the messages its states send. A state behaviour registered here reports entering
 * and leaving, and a recorder on the same object notes each report with its frame number, so the
 * journal gives order and timing together. The fixture sets up one main controller; the tests
 * about clip events and malformed data build small ones of their own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/anim/Animator.h"
#include "platform/assets/AnimationClip.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"
#include "tests/platform/anim/AnimTestSupport.h"

using namespace engine;
using namespace animtest;

namespace {

// Tells the animator's object which state it enters and leaves, as the
// characters' state behaviour does.
class StateMessage : public StateMachineBehaviour {
public:
    explicit StateMessage(std::string name) : stateName(std::move(name)) {}
    void OnStateEnter(Animator& a, const AnimatorStateInfo&, int) override {
        // The argument has to be held as a std::string, since the receivers take it out of the
        // std::any by exactly that type.
        a.gameObject()->SendMessage("AnimationEvent", std::string("enter_" + stateName));
    }
    void OnStateExit(Animator& a, const AnimatorStateInfo&, int) override {
        a.gameObject()->SendMessage("AnimationEvent", std::string("exit_" + stateName));
    }
    std::string stateName;
};

// Registers the factory during static initialization, before any controller names this type. The
// fields object comes from the controller data, and a missing stateName gives an empty text.
const bool registered = [] {
    StateMachineBehaviour::Register("StateMessage", [](const nlohmann::json& f) {
        return std::make_unique<StateMessage>(f.value("stateName", std::string()));
    });
    return true;
}();

std::shared_ptr<RuntimeAnimatorController> Controller(const std::string& definition,
                                                      std::vector<std::shared_ptr<AnimationClip>> clips) {
    auto c = std::make_shared<RuntimeAnimatorController>();
    c->SetName("hero");
    c->definition = nlohmann::json::parse(definition);
    c->animationClips = std::move(clips);
    return c;
}

// From idle, the trigger leads to attack over 0.25 s and a speed above 0.5 leads to run at once.
// Attack returns to idle after one full pass of its clip, and run has no exit of its own. While
// dead is set, die is entered from any state; it has no clip.
const char* kHero = R"({
  "parameters": [{"name": "attack", "type": "Trigger"}, {"name": "speed", "type": "Float"},
                 {"name": "dead", "type": "Bool"}],
  "layers": [{"name": "Base Layer", "defaultState": "idle", "states": [
    {"name": "idle", "clip": "idle", "behaviours": [{"type": "StateMessage", "fields": {"stateName": "idle"}}],
     "transitions": [{"to": "attack", "duration": 0.25, "conditions": [{"parameter": "attack", "mode": "If"}]},
                     {"to": "run", "conditions": [{"parameter": "speed", "mode": "Greater", "threshold": 0.5}]}]},
    {"name": "attack", "clip": "attack", "behaviours": [{"type": "StateMessage", "fields": {"stateName": "attack"}}],
     "transitions": [{"to": "idle", "hasExitTime": true, "exitTime": 1}]},
    {"name": "run", "clip": "run", "behaviours": [{"type": "StateMessage", "fields": {"stateName": "run"}}]},
    {"name": "die", "behaviours": [{"type": "StateMessage", "fields": {"stateName": "die"}}]}],
   "anyStateTransitions": [{"to": "die", "conditions": [{"parameter": "dead", "mode": "If"}]}]}]})";

class AnimatorTest : public AnimTest {
protected:
    void SetUp() override {
        AnimTest::SetUp();
        root = GameObject::Create("hero");
        recorder = root->AddComponent<Recorder>();
        recorder->journal = &journal;
        recorder->Listen("AnimationEvent");
        animator = root->AddComponent<Animator>();
        // The recorder listens before the controller is set, so the first enter message is not
        // missed. Each clip holds the root at one x, 1 for idle, 3 for attack and 5 for run, so x
        // tells which states are blended.
        animator->SetRuntimeAnimatorController(Controller(kHero, {Clip("idle", 1, "Loop", LinearX("", 1, 1, 1)),
                                                                  Clip("attack", 0.5f, "Once", LinearX("", 0.5f, 3, 3)),
                                                                  Clip("run", 1, "Loop", LinearX("", 1, 5, 5))}));
    }
    float x() const { return root->transform()->localPosition().x; }

    GameObject* root = nullptr;
    Recorder* recorder = nullptr;
    Animator* animator = nullptr;
    std::vector<std::string> journal;
};

TEST_F(AnimatorTest, TransitionEntersItsTargetFirstAndLeavesItsSourceWhenItEnds) {
    PlayerLoop::Step(0.125);  // frame 1: the default state is entered
    PlayerLoop::Step(0.125);
    EXPECT_EQ(animator->GetCurrentAnimatorStateInfo(0).fullPathHash, Animator::StringToHash("Base Layer.idle"));
    animator->SetTrigger("attack");
    // The fade has progress 0 in this frame, 0.125 / 0.25 = 0.5 in the next and 1 in frame 5.
    PlayerLoop::Step(0.125);  // frame 3: the transition starts
    EXPECT_TRUE(animator->IsInTransition(0));
    EXPECT_TRUE(animator->GetNextAnimatorStateInfo(0).IsName("attack"));
    PlayerLoop::Step(0.125);
    EXPECT_FLOAT_EQ(x(), 2);  // halfway: idle 1, attack 3
    PlayerLoop::Step(0.125);  // frame 5: the transition ends
    EXPECT_FALSE(animator->IsInTransition(0));
    EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Base Layer.attack"));
    EXPECT_EQ(animator->GetCurrentAnimatorClipInfo(0).at(0).clip->name(), "attack");
    EXPECT_FLOAT_EQ(x(), 3);
    // Attack's clock started with the transition in frame 3, so four steps of 0.125 reach its 0.5
    // s length in frame 7. The way back has no duration, so entering idle and leaving attack share
    // that frame, in that order.
    PlayerLoop::Run(2, 0.125);  // frame 7: attack's exit time, back to idle at once
    EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("idle"));
    EXPECT_FALSE(animator->GetBool("dead"));
    EXPECT_EQ(journal, (std::vector<std::string>{"AnimationEvent(enter_idle)@1", "AnimationEvent(enter_attack)@3",
                                                 "AnimationEvent(exit_idle)@5", "AnimationEvent(enter_idle)@7",
                                                 "AnimationEvent(exit_attack)@7"}));
    // The trigger was used up.
    PlayerLoop::Run(3, 0.125);
    EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("idle"));
}

TEST_F(AnimatorTest, ParametersAnyStateAndPlayByHash) {
    PlayerLoop::Step(0.1);
    animator->SetFloat("speed", 0.5f);  // not greater than 0.5
    PlayerLoop::Step(0.1);
    EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("idle"));
    animator->SetFloat("speed", 0.75f);
    PlayerLoop::Step(0.1);
    EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("run"));
    EXPECT_FLOAT_EQ(x(), 5);
    animator->SetBool("dead", true);
    PlayerLoop::Step(0.1);
    EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("die"));
    EXPECT_TRUE(animator->GetCurrentAnimatorClipInfo(0).empty());  // a state without a clip
    PlayerLoop::Step(0.1);  // any-state transitions never re-enter the current state
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "AnimationEvent(enter_die)@4"), 1);

    // Play takes effect at the next update, from the given normalized time.
    journal.clear();
    // Cleared so that the any-state transition does not lead straight back to die.
    animator->SetBool("dead", false);
    animator->Play(Animator::StringToHash("Base Layer.attack"), -1, 0.5f);
    EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("die"));
    PlayerLoop::Step(0.1);
    AnimatorStateInfo info = animator->GetCurrentAnimatorStateInfo(0);
    EXPECT_TRUE(info.IsName("attack"));
    // The step that starts the state also advances it: 0.1 s of a 0.5 s clip adds 0.2 to the given
    // 0.5.
    EXPECT_NEAR(info.normalizedTime, 0.5f + 0.1f / 0.5f, 1e-5f);
    EXPECT_EQ(journal, (std::vector<std::string>{"AnimationEvent(enter_attack)@6", "AnimationEvent(exit_die)@6"}));

    LogCapture log;
    animator->Play("nowhere");
    EXPECT_TRUE(log.Has("State could not be found"));
    animator->SetFloat("attack", 1);  // wrong type
    EXPECT_TRUE(log.Has("does not match"));
}

TEST_F(AnimatorTest, SpeedEnabledAndRestartFromTheDefaultState) {
    PlayerLoop::Run(2, 0.25);
    // The default state advances in the very frame that enters it, so two steps of 0.25 s cover
    // half of the 1 s clip.
    EXPECT_FLOAT_EQ(animator->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.5f);
    animator->SetSpeed(0);  // paused
    PlayerLoop::Step(0.25);
    EXPECT_FLOAT_EQ(animator->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.5f);
    animator->SetSpeed(2);
    PlayerLoop::Step(0.25);
    EXPECT_FLOAT_EQ(animator->GetCurrentAnimatorStateInfo(0).normalizedTime, 1.0f);

    animator->SetFloat("speed", 1);
    animator->SetEnabled(false);
    PlayerLoop::Step(0.25);
    EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("idle"));  // a disabled animator does not update
    animator->SetEnabled(true);
    // Back below the threshold, so that run can be reached through Play alone. The frame spent
    // disabled still counts, which makes the next one frame 6.
    animator->SetFloat("speed", 0);
    animator->Play("run", -1, 0);
    PlayerLoop::Step(0.25);
    EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("run"));
    EXPECT_EQ(journal.back(), "AnimationEvent(enter_run)@6");
}

TEST_F(AnimatorTest, ClipEventsOfTheCurrentStateReachTheObject) {
    // The hero listens too, though its clips have no events: a footstep sent to the wrong object
    // would add an entry to the shared journal.
    recorder->Listen("Footstep");
    GameObject* go = GameObject::Create("walker");
    auto* r = go->AddComponent<Recorder>();
    r->journal = &journal;
    r->Listen("Footstep");
    auto* a = go->AddComponent<Animator>();
    // A state given as plain text uses the clip of the same name. The hero's animator also runs,
    // which is why enter_idle appears in the expected journal.
    a->SetRuntimeAnimatorController(
        Controller(R"({"layers": [{"states": ["walk"]}]})",
                   {Clip("walk", 1, "Loop", "[]", {{0, "Footstep", "L", 0, 0}, {0.5f, "Footstep", "R", 0, 0}})}));
    journal.clear();
    PlayerLoop::Run(6, 0.25);
    EXPECT_EQ(journal, (std::vector<std::string>{"AnimationEvent(enter_idle)@1", "Footstep(L)@1", "Footstep(R)@2",
                                                 "Footstep(L)@4", "Footstep(R)@6"}));
}

TEST_F(AnimatorTest, ABehaviourThatDestroysItsAnimatorEndsTheUpdate) {
    // Destroys the animator from inside its own enter callback, while the update that called it is
    // still running. The object itself survives, but the fixture's animator pointer must not be
    // used afterwards.
    recorder->RegisterMessage("AnimationEvent", [this](Component&, const std::any& a) {
        if (std::any_cast<std::string>(a) == "enter_attack") Object::DestroyImmediate(animator);
    });
    PlayerLoop::Step(0.1);
    animator->SetTrigger("attack");
    PlayerLoop::Run(3, 0.1);
    EXPECT_EQ(root->GetComponent<Animator>(), nullptr);
}

TEST_F(AnimatorTest, MalformedControllerDataIsRefusedWithAReason) {
    LogCapture log;
    GameObject* go = GameObject::Create("bad");
    auto* a = go->AddComponent<Animator>();
    a->SetRuntimeAnimatorController(
        Controller(R"({"layers": [{"states": [{"name": "a", "transitions": [{"to": "b"}]}]}]})", {}));
    EXPECT_TRUE(log.Has("unknown state 'b'"));
    // A refused controller leaves no layers, and the steps at the end show that updating without
    // any yields a hash of 0.
    EXPECT_EQ(a->layerCount(), 0);
    a->SetRuntimeAnimatorController(Controller(R"({"layers": [{"states": ["walk"]}]})", {}));
    EXPECT_TRUE(log.Has("no clip 'walk'"));
    a->SetRuntimeAnimatorController(Controller(R"({"parameters": [{"name": "p", "type": "Colour"}]})", {}));
    EXPECT_TRUE(log.Has("unknown parameter type"));
    PlayerLoop::Run(2, 0.1);
    EXPECT_EQ(a->GetCurrentAnimatorStateInfo(0).fullPathHash, 0);
}

TEST(AnimatorHashTest, StringToHashIsTheCrc32OfTheText) {
    EXPECT_EQ(Animator::StringToHash(""), 0);
    // The hash is returned as a signed number, so it is cast before comparing with a value above
    // the signed 32-bit range.
    EXPECT_EQ(static_cast<std::uint32_t>(Animator::StringToHash("123456789")), 0xCBF43926u);  // the CRC-32 check value
}

}  // namespace

/*
 * Drives the clip-playing component one fixed step at a time and checks the pose of a child
 * object, the recorded messages and the play state. The fixture builds a model with a child named
 * Bone, which the clips' curve paths refer to, and a recorder that writes to a shared journal.
 * Expected values follow from the step size, as time advances only through the loop calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/anim/Animation.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"
#include "tests/platform/anim/AnimTestSupport.h"

using namespace engine;
using namespace animtest;

namespace {

class AnimationTest : public AnimTest {
protected:
    // The loop is reset before any object is made, and the recorder gets its journal before
    // anything plays, because a received message is written straight through that pointer.
    void SetUp() override {
        AnimTest::SetUp();
        root = GameObject::Create("model");
        bone = GameObject::Create("Bone");
        bone->transform()->SetParent(root->transform(), false);
        recorder = root->AddComponent<Recorder>();
        recorder->journal = &journal;
        anim = root->AddComponent<Animation>();
    }
    float boneX() const { return bone->transform()->localPosition().x; }

    GameObject* root = nullptr;
    GameObject* bone = nullptr;
    Recorder* recorder = nullptr;
    Animation* anim = nullptr;
    std::vector<std::string> journal;
};

TEST_F(AnimationTest, LoopingClipSamplesItsCurvesAndSendsEventsOnTheVirtualClock) {
    recorder->Listen("Step");
    recorder->Listen("Begin");
    anim->AddClip(
        Clip("walk", 1, "Loop", LinearX("Bone", 1, 0, 10), {{0.5f, "Step", "left", 0, 0}, {0.0f, "Begin", "", 0, 0}}),
        "walk");
    ASSERT_TRUE(anim->Play("walk"));
    std::vector<float> xs;
    for (int i = 0; i < 6; ++i) {
        PlayerLoop::Step(0.25);
        xs.push_back(boneX());
    }
    // Frame k samples time k/4, wrapped into the clip.
    const std::vector<float> want = {2.5f, 5, 7.5f, 0, 2.5f, 5};
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(xs[i], want[i], 1e-4f) << "frame " << i + 1;
    // The event at 0 fires in the first frame and again in frame 4, where time 1.0 wraps to 0; the
    // one at 0.5 fires at times 0.5 and 1.5, in frames 2 and 6.
    EXPECT_EQ(journal, (std::vector<std::string>{"Begin()@1", "Step(left)@2", "Begin()@4", "Step(left)@6"}));
    AnimationState* s = (*anim)["walk"];
    EXPECT_FLOAT_EQ(s->time(), 1.5f);
    EXPECT_FLOAT_EQ(s->normalizedTime(), 1.5f);  // not wrapped
    EXPECT_TRUE(anim->isPlaying());
}

TEST_F(AnimationTest, OnceEndsOnItsLastPoseAndClampForeverHolds) {
    anim->AddClip(Clip("jump", 0.5f, "Once", LinearX("Bone", 0.5f, 0, 4)), "jump");
    anim->AddClip(Clip("pose", 0.5f, "ClampForever", LinearX("Bone", 0.5f, 0, 8)), "pose");
    anim->Play("jump");
    PlayerLoop::Run(2, 0.2);
    EXPECT_TRUE(anim->IsPlaying("jump"));
    PlayerLoop::Step(0.2);  // time 0.6: past the end
    EXPECT_FLOAT_EQ(boneX(), 4);
    EXPECT_FALSE(anim->isPlaying());
    EXPECT_EQ((*anim)["jump"]->time(), 0);  // rewound
    PlayerLoop::Step(0.2);
    EXPECT_FLOAT_EQ(boneX(), 4);  // nothing samples any more

    anim->Play("pose");
    PlayerLoop::Run(5, 0.2);
    EXPECT_FLOAT_EQ(boneX(), 8);
    EXPECT_TRUE(anim->IsPlaying("pose"));

    // A state's own wrap mode wins over the clip's; speed scales its clock.
    AnimationState* jump = (*anim)["jump"];
    jump->SetWrapMode(WrapMode::Loop);
    jump->SetSpeed(2);
    anim->Play("jump");
    EXPECT_FALSE(anim->IsPlaying("pose"));
    PlayerLoop::Step(0.2);
    // Doubled speed turns the 0.2 step into 0.4, and 0.4 / 0.5 of the way to 4 is 3.2.
    EXPECT_NEAR(boneX(), 3.2f, 1e-4f);  // time 0.4 of 0.5
    PlayerLoop::Step(0.2);
    EXPECT_NEAR(boneX(), 2.4f, 1e-4f);  // 0.8 wraps to 0.3
}

TEST_F(AnimationTest, CrossFadeBlendsWeightsOverTheFadeAndStopsTheOldState) {
    // Both clips hold the bone at a constant x, 1 and 3, so its position shows the blend weights
    // alone.
    anim->AddClip(Clip("idle", 1, "Loop", LinearX("Bone", 1, 1, 1)), "idle");
    anim->AddClip(Clip("run", 1, "Loop", LinearX("Bone", 1, 3, 3)), "run");
    anim->Play("idle");
    PlayerLoop::Step(0.1);
    EXPECT_FLOAT_EQ(boneX(), 1);
    anim->CrossFade("run", 0.5f);
    for (int k = 1; k <= 6; ++k) {
        PlayerLoop::Step(0.1);
        // Each 0.1 step is a fifth of the 0.5 fade. At k = 2 the weight is 0.4 and x is 0.6 * 1 +
        // 0.4 * 3 = 1.8; at k = 5 the weight reaches 1 and idle stops.
        const float w = std::min(1.0f, 0.2f * float(k));
        EXPECT_NEAR((*anim)["run"]->weight(), w, 1e-5f) << k;
        EXPECT_NEAR(boneX(), 1 * (1 - w) + 3 * w, 1e-4f) << k;
        EXPECT_EQ(anim->IsPlaying("idle"), k < 5) << k;
    }
    // A zero fade is a Play; a name that does not exist is refused.
    anim->CrossFade("idle", 0);
    EXPECT_FALSE(anim->IsPlaying("run"));
    LogCapture log;
    EXPECT_FALSE(anim->Play("swim"));
    EXPECT_TRUE(log.Has("swim could not be played"));
}

TEST_F(AnimationTest, AStateAloneBelowFullWeightLeavesTheRestToThePose) {
    bone->transform()->SetLocalPosition(Vector3(10, 0, 0));
    anim->AddClip(Clip("half", 1, "Loop", LinearX("Bone", 1, 0, 0)), "half");
    AnimationState* s = (*anim)["half"];
    // Enabled by hand rather than through Play, with a weight of 0.25: the clip's 0 counts for a
    // quarter and the pose's 10 for the rest, giving 7.5.
    s->SetEnabled(true);
    s->SetWeight(0.25f);
    PlayerLoop::Step(0.1);
    EXPECT_FLOAT_EQ(boneX(), 7.5f);
}

TEST_F(AnimationTest, AReceiverThatDestroysTheModelEndsTheStepSafely) {
    // Two events share one time, so the first destroys the model while the second is still
    // pending. The test passes by getting through all three steps; the fixture's pointers into the
    // model must not be used after that.
    recorder->RegisterMessage("Die", [this](Component&, const std::any&) { Object::DestroyImmediate(root); });
    anim->AddClip(Clip("die", 1, "Once", LinearX("Bone", 1, 0, 1), {{0.1f, "Die", "", 0, 0}, {0.1f, "Die", "", 0, 0}}),
                  "die");
    anim->Play("die");
    PlayerLoop::Run(3, 0.1);
    SUCCEED();
}

// A component whose count the clips drive, like the hero material count.
class MaterialCount : public Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(MaterialCount)
    int materialNum = 0;
};

// Runs during static initialization, so the property is known before a test adds a clip that names
// it. The setter cuts the float down to a whole number.
const bool kCountAnimated = [] {
    AnimatedFloat::Register("MaterialCount", "materialNum",
                            {[](const Component& c) { return float(static_cast<const MaterialCount&>(c).materialNum); },
                             [](Component& c, float v) { static_cast<MaterialCount&>(c).materialNum = int(v); }});
    return true;
}();

TEST_F(AnimationTest, ClipsDriveRegisteredComponentFloatsAndSkipUnknownProperties) {
    auto* count = bone->AddComponent<MaterialCount>();
    // One usable curve and two that cannot be bound. The infinite outgoing tangent makes the first
    // a step, holding 1 until the key at 0.5 sets 3.
    nlohmann::json curves =
        nlohmann::json::array({{{"path", "Bone"},
                                {"property", "MaterialCount.materialNum"},
                                {"keys", {{0, 1, 0, "Infinity"}, {0.5, 3, 0, 0}}}},
                               {{"path", "Bone"}, {"property", "Renderer.colour"}, {"keys", {{0, 1}}}},
                               {{"path", "Bone"}, {"property", "localPosition.w"}, {"keys", {{0, 1}}}}});
    LogCapture log;
    anim->AddClip(Clip("swap", 1, "Once", curves.dump()), "swap");
    EXPECT_TRUE(log.Has("unknown property 'Renderer.colour'"));
    EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                            [](const std::string& l) { return l.find("swap") != std::string::npos; }),
              1);  // one warning per clip
    anim->Play("swap");
    PlayerLoop::Step(0.25);
    EXPECT_EQ(count->materialNum, 1);  // stepped: holds until the next key
    PlayerLoop::Step(0.25);
    EXPECT_EQ(count->materialNum, 3);
}

TEST_F(AnimationTest, DefaultClipPlaysWhenEnabledAndStatesCanBeWalked) {
    // Made inactive first, so that the default clip can be assigned before the component is
    // enabled; activation then starts it.
    GameObject* go = GameObject::Create("auto");
    go->SetActive(false);
    auto* a = go->AddComponent<Animation>();
    a->SetClip(Clip("idle", 1, "Loop"));
    a->AddClip(Clip("attack", 1, "Once"), "attack");
    EXPECT_FALSE(a->isPlaying());
    go->SetActive(true);
    EXPECT_TRUE(a->IsPlaying("idle"));
    std::vector<std::string> names;
    for (const auto& s : a->states()) {
        names.push_back(s->name());
        s->SetSpeed(0.5f);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"idle", "attack"}));
    EXPECT_EQ((*a)["attack"]->speed(), 0.5f);
    a->Stop();
    EXPECT_FALSE(a->isPlaying());
}

}  // namespace

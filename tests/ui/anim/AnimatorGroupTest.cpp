// The animator group on the virtual clock: the critical animator and its
// finish callback, playing, stopping, resetting and seeking all animators,
// and callbacks that store callbacks or destroy the group meanwhile.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "tests/ui/anim/RecordingAnimator.h"
#include "ui/anim/KezAnimatorTotalCommander.h"

namespace KezAnimation {
namespace {

using test::RecordingAnimator;
using EState = KezAnimator::EState;
using Loop = KezAnimator::ELoopMode;

class AnimatorGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        log_ = engine::Debug::AddListener([this](const std::string& text, const std::string&, engine::LogType t) {
            if (t == engine::LogType::Error) errors.push_back(text);
        });
        window_ = engine::GameObject::Create("window");
    }
    void TearDown() override {
        engine::Debug::RemoveListener(log_);
        engine::PlayerLoop::Reset();
    }
    RecordingAnimator* Add(float length, Loop loop = Loop::ONCE, float interval = 0, float delay = 0) {
        auto* a = window_->AddComponent<RecordingAnimator>();
        a->record = false;
        a->AnimationLength = length;
        a->LoopMode = loop;
        a->LoopInterval = interval;
        a->AnimationDelay = delay;
        return a;
    }
    KezAnimatorTotalCommander* Group() {
        if (group_ == nullptr) group_ = window_->AddComponent<KezAnimatorTotalCommander>();
        return group_;
    }
    void OnFinished() {
        Group()->playFinishedCallback = [this] { ++finished; };
    }
    // Frames of 1/16 s: binary fractions below the step cap, so progress sums are exact.
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) engine::PlayerLoop::Step(0.0625);
    }

    engine::GameObject* window_ = nullptr;
    KezAnimatorTotalCommander* group_ = nullptr;
    int finished = 0;
    std::vector<std::string> errors;

private:
    engine::LogListenerId log_ = 0;
};

TEST_F(AnimatorGroupTest, TheCriticalAnimatorIsTheFirstThatEndsLast) {
    struct Case {
        const char* what;
        std::vector<float> lengths;
        int critical;
    };
    const Case cases[] = {{"a tie", {1, 1}, 0}, {"the longer", {0.5f, 1}, 1}, {"all zero", {0, 0}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine::PlayerLoop::Reset();
        window_ = engine::GameObject::Create("window");
        group_ = nullptr;
        std::vector<RecordingAnimator*> animators;
        for (float length : c.lengths) animators.push_back(Add(length));
        Group()->PlayAll();
        EXPECT_EQ(Group()->critical(), animators[size_t(c.critical)]);
        EXPECT_FLOAT_EQ(Group()->GetAnimationLength(), std::max(c.lengths[0], c.lengths[1]));
    }
    // Destroyed animators are skipped; with none left there is no critical one.
    for (KezAnimator* a : window_->GetComponents<KezAnimator>()) engine::Object::DestroyImmediate(a);
    Group()->PlayAll();
    EXPECT_EQ(Group()->critical(), nullptr);
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("the critical animator cannot be found: window"), std::string::npos);
    // The length of a group on an inactive object is -1.
    window_->SetActive(false);
    EXPECT_FLOAT_EQ(Group()->GetAnimationLength(), -1);
}

TEST_F(AnimatorGroupTest, ALoopingCriticalAnimatorFiresAtTheEndOfItsFirstPass) {
    RecordingAnimator* once = Add(1);
    RecordingAnimator* loop = Add(0.5f, Loop::LOOP, 0.75f);  // 1.25 s
    OnFinished();
    Group()->PlayAll();
    EXPECT_EQ(Group()->critical(), loop);
    EXPECT_TRUE(Group()->hasLoopAni());
    Frames(1 + 7);  // the start, then 0.4375 s of the loop's pass
    EXPECT_EQ(finished, 0);
    Frames(1);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(loop->State(), EState::INTERVAL);
    EXPECT_TRUE(once->IsPlaying());
    Frames(20);
    EXPECT_EQ(finished, 1);  // once
    Group()->StopAll();
    EXPECT_TRUE(Group()->hasLoopAni());  // never cleared
}

TEST_F(AnimatorGroupTest, StoppingFiresOnlyWhileTheCriticalAnimatorPlays) {
    Add(1, Loop::ONCE, 0, 0.5f);
    OnFinished();
    Group()->PlayAll();
    Frames(1);
    Group()->StopAll();  // in its delay: nothing
    EXPECT_EQ(finished, 0);
    Group()->PlayAll();  // the stored callback is for this play
    Frames(9 + 2);       // past the delay, into the pass
    EXPECT_EQ(window_->GetComponent<RecordingAnimator>()->State(), EState::PLAY);
    Group()->StopAll();
    EXPECT_EQ(finished, 1);
}

TEST_F(AnimatorGroupTest, ACallbackStoredByTheCallbackIsKeptForTheNextEnd) {
    Add(0.25f);
    int second = 0;
    Group()->playFinishedCallback = [&] {
        ++finished;
        Group()->SetCriticleFinishedCallback([&] { ++second; });
    };
    Group()->PlayAll();
    Frames(5);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(second, 0);
    ASSERT_TRUE(Group()->playFinishedCallback);
    Group()->PlayAll();
    Frames(5);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(finished, 1);
}

TEST_F(AnimatorGroupTest, PlayAllClearsScriptHandlersAndSeekingLeavesAllStopped) {
    RecordingAnimator* a = Add(1);
    RecordingAnimator* b = Add(2);
    int calls = 0;
    a->OnStateChanged = [&](KezAnimator*, EState, EState) { ++calls; };
    Group()->PlayAll();
    EXPECT_FALSE(a->OnStateChanged);
    EXPECT_TRUE(Group()->IsPlaying());
    Group()->FinishAll();
    EXPECT_FALSE(Group()->IsPlaying());

    Group()->Play(0.5f);
    EXPECT_FALSE(a->IsPlaying());
    EXPECT_FALSE(b->IsPlaying());
    EXPECT_FLOAT_EQ(b->InterpolationArg(), 1);  // 0.5 of 2 s, kept on the pass
    EXPECT_EQ(Group()->critical(), b);
    EXPECT_EQ(calls, 0);
    // Targets go to every animator.
    engine::GameObject* other = engine::GameObject::Create("other");
    Group()->SetTarget(other);
    EXPECT_EQ(a->Target(), other);
    EXPECT_EQ(Group()->Target(), other);
}

// Counts its steps where the count outlives it.
class CountingAnimator : public RecordingAnimator {
public:
    ENGINE_COMPONENT(CountingAnimator)
    static inline int steps = 0;
    void OnUpdate() override { ++steps; }
};

TEST_F(AnimatorGroupTest, ACallbackThatDestroysTheWindowEndsTheFrameLoop) {
    RecordingAnimator* first = Add(0.25f);
    auto* later = window_->AddComponent<CountingAnimator>();
    later->record = false;
    later->AnimationLength = 0.25f;
    CountingAnimator::steps = 0;
    Group()->playFinishedCallback = [this] { engine::Object::DestroyImmediate(window_); };
    Group()->PlayAll();
    EXPECT_EQ(Group()->critical(), first);  // the first of a tie
    Frames(4);                              // the start, then three quarters of the pass
    EXPECT_EQ(CountingAnimator::steps, 4);
    Frames(1);  // the first ends and its callback destroys the window: the later one is not stepped
    EXPECT_FALSE(engine::GameObject::Find("window"));
    EXPECT_EQ(CountingAnimator::steps, 4);
    Frames(2);
}

TEST_F(AnimatorGroupTest, DisablingTheObjectFiresTheCallbackWhenTheAnimatorsGoFirst) {
    // Disable handlers run in component order.
    for (const bool groupFirst : {true, false}) {
        SCOPED_TRACE(groupFirst ? "group first" : "animators first");
        engine::PlayerLoop::Reset();
        window_ = engine::GameObject::Create("window");
        group_ = nullptr;
        finished = 0;
        if (groupFirst) Group();
        Add(1);
        Group();
        OnFinished();
        Group()->PlayAll();
        Frames(2);
        window_->SetActive(false);
        EXPECT_EQ(finished, groupFirst ? 0 : 1);
        EXPECT_TRUE(bool(Group()->playFinishedCallback) == groupFirst);
    }
}

}  // namespace
}  // namespace KezAnimation

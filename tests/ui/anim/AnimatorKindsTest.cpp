// The animator kinds on real widgets, sprites and transforms: what each
// writes for an ease and a progress (against a double-precision lerp), the
// kinds' own rules, and copying and reversing between animators.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/AnimationClip.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/math/Quaternion.h"
#include "platform/render/RenderPipelineAsset.h"
#include "platform/render/SpriteRenderer.h"
#include "platform/scene/GameObject.h"
#include "rendering/BatcherRenderer.h"
#include "rendering/GraphicsSettingManager.h"
#include "rendering/KezRenderPipelineAsset.h"
#include "ui/anim/KezAnimatorKinds.h"
#include "ui/anim/KezAnimatorTotalCommander.h"
#include "ui/toolkit/UIWidget.h"

namespace KezAnimation {
namespace {

using Ease = EaseManager::EaseType;
using engine::Vector3;

// Works in double and leaves t unclamped, so an eased value past 1 gives an expected value past b,
// just as the unclamped kinds should write. For example, Lerp(1, 0, 0.0625) is 0.9375.
double Lerp(double a, double b, double t) { return a + t * (b - a); }
// Takes the ease from the same EaseManager the animators rely on, so these tests check what a kind
// does with an eased value, not the shape of the curve itself.
double EaseAt(Ease e, float t) { return EaseManager::Evaluate(e, t, 1, 0, 0); }

// Keeps the animators on one object and what they write on another. A value that shows up on the
// target must therefore have gone through SetTarget, and the host's own transform can serve as a
// separate reference. Tests either call Animate with a progress directly, which needs no frames,
// or play an animator and step the loop.
class AnimatorKindsTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        host_ = engine::GameObject::Create("host");
        target_ = engine::GameObject::Create("target");
    }
    void TearDown() override {
        // The pipeline asset is global state that one test installs, so it is removed here or it
        // would stay in force for later tests.
        engine::GraphicsSettings::SetRenderPipelineAsset(nullptr);
        engine::PlayerLoop::Reset();
    }
    // An animator of kind T on the host, writing to the target, one pass of
    // 1 s with the ease on every channel.
    template <class T>
    T* Make(Ease ease = Ease::Linear) {
        // Each call adds another component to the host. Tests that call this in a loop destroy the
        // animators at the end of each round so that they don't pile up.
        T* a = host_->AddComponent<T>();
        a->SetTarget(target_);
        a->AnimationLength = 1;
        // One ease per channel, with the count asked from the kind itself, so the same helper
        // serves kinds with different numbers of channels.
        a->EaseTypes.assign(static_cast<size_t>(a->ChannelCount()), ease);
        return a;
    }
    // The default step of 1/16 s is an exact binary fraction, so sums of frames carry no rounding
    // error. The first frame of a pass only starts it: 9 frames after a play without delay are
    // 8/16 s, half of a 1 s pass.
    static void Frames(int n, double dt = 0.0625) {
        for (int i = 0; i < n; ++i) engine::PlayerLoop::Step(dt);
    }

    engine::GameObject* host_ = nullptr;
    engine::GameObject* target_ = nullptr;
};

TEST_F(AnimatorKindsTest, OneChannelKindsWriteTheLerpOfTheEasedValue) {
    struct Case {
        Ease ease;
        float progress;
    };
    const Case cases[] = {{Ease::Linear, 0.5f}, {Ease::InQuad, 0.25f}, {Ease::OutElastic, 0.1f}, {Ease::OutBack, 0.8f}};
    auto* sr = target_->AddComponent<engine::SpriteRenderer>();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.ease)) + " at " + std::to_string(c.progress));
        // InQuad at 0.25 gives 0.0625, so the widget alpha should be 0.2 + 0.6 * 0.0625 = 0.2375
        // and the sprite alpha 1 - 0.0625 = 0.9375.
        const double v = EaseAt(c.ease, c.progress);
        auto* alpha = Make<KezAnimatorAlpha>(c.ease);
        alpha->InitAlpha = 0.2f;
        alpha->TargetAlpha = 0.8f;
        alpha->Animate(c.progress);
        // Looked up only after Animate, because in the first round it is that call which puts the
        // widget on the target.
        auto* widget = target_->GetComponent<kez::UIWidget>();
        ASSERT_NE(widget, nullptr);                             // added
        EXPECT_NEAR(widget->alpha(), Lerp(0.2, 0.8, v), 1e-6);  // not clamped

        auto* sprite = Make<KezAnimatorSpriteAlpha>(c.ease);
        sprite->InitAlpha = 1;
        sprite->TargetAlpha = 0;
        // Distinct values per channel show whether a write of alpha disturbs the others. The
        // colour is set anew each round because the renderer outlives the animators.
        sr->color = {0.1f, 0.2f, 0.3f, 1};
        sprite->Animate(c.progress);  // the allow-batcher flag is off: the sprite renderer
        const engine::Color color = sr->color;
        EXPECT_NEAR(color.a, Lerp(1, 0, v), 1e-6);
        EXPECT_FLOAT_EQ(color.g, 0.2f);  // the other channels stay

        engine::Object::DestroyImmediate(alpha);
        engine::Object::DestroyImmediate(sprite);
    }
}

TEST_F(AnimatorKindsTest, VectorKindsWritePerAxisLerpsThatOvershootWithElastic) {
    // The target stays at z 0, so a 7 found in its position can only have come from the host.
    host_->transform()->SetPosition({0, 0, 7});
    for (const Ease ease : {Ease::Linear, Ease::InOutCubic, Ease::OutElastic}) {
        for (const float t : {0.0f, 0.3f, 0.7f, 1.0f}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(ease)) + " at " + std::to_string(t));
            const double v = EaseAt(ease, t);
            const Vector3 a{1, 2, 3}, b{-4, 6, 10};
            auto expected = [&](double from, double to) { return Lerp(from, to, v); };

            auto* local = Make<KezAnimatorMovement>(ease);
            local->InitialPosition = a;
            local->TargetPosition = b;
            local->Animate(t);
            Vector3 p = target_->transform()->localPosition();
            EXPECT_NEAR(p.x, expected(a.x, b.x), 1e-5);
            EXPECT_NEAR(p.y, expected(a.y, b.y), 1e-5);
            EXPECT_FLOAT_EQ(p.z, 7);  // without IncludeZ: the world z of the animator's own object
            local->IncludeZ = true;
            local->UseWorldSpacePosition = true;
            // Keeping the local pose under a parent at z 7 makes world and local z differ. Linear
            // at 0.3 expects world z 3 + 0.3 * 7 = 5.1, while the same number written as a local
            // position would end at 12.1.
            target_->transform()->SetParent(host_->transform(), false);
            local->Animate(t);
            p = target_->transform()->position();
            EXPECT_NEAR(p.z, expected(a.z, b.z), 1e-5);
            // Detached again so that in the next round the local position equals the world
            // position, which the checks without IncludeZ depend on.
            target_->transform()->SetParent(nullptr, true);

            auto* scale = Make<KezAnimatorScale>(ease);
            scale->InitialScale = {1, 1, 1};
            scale->TargetScale = {2, 3, 4};
            scale->Animate(t);
            const Vector3 s = target_->transform()->localScale();
            EXPECT_NEAR(s.y, expected(1, 3), 1e-5);
            EXPECT_NEAR(s.z, expected(1, 4), 1e-5);

            auto* rotation = Make<KezAnimatorRotation>(ease);
            rotation->InitialRotation_Angle = {0, 10, 0};
            rotation->TargetRotation_Angle = {30, 100, -20};
            rotation->Animate(t);
            // The angles are interpolated one axis at a time and only then turned into a rotation,
            // which differs from a spherical blend of the two end rotations. Linear at 0.3 gives
            // the angles (9, 37, -6).
            const engine::Quaternion want =
                engine::Quaternion::Euler(float(expected(0, 30)), float(expected(10, 100)), float(expected(0, -20)));
            const engine::Quaternion got = target_->transform()->rotation();
            // A quaternion and its negation are the same rotation, so the dot product may be 1 or
            // -1 and only its magnitude counts.
            EXPECT_NEAR(std::fabs(engine::Quaternion::Dot(got, want)), 1, 1e-5);

            for (KezAnimator* k : std::vector<KezAnimator*>{local, scale, rotation})
                engine::Object::DestroyImmediate(k);
        }
    }
}

TEST_F(AnimatorKindsTest, SizeAndEnableClampWhileScaleOvershoots) {
    // Both animators run the same elastic ease over 101 samples. The width must reach 200 and
    // never pass it, while the scale has to exceed its target of 2, which proves the ease really
    // overshoots in the sampled range.
    auto* size = Make<KezAnimatorSize>(Ease::OutElastic);
    size->InitSize = {0, 0};
    size->TargetSize = {200, 100};
    auto* scale = Make<KezAnimatorScale>(Ease::OutElastic);
    scale->TargetScale = {2, 2, 2};
    float widest = 0, largest = 0;
    for (int k = 0; k <= 100; ++k) {
        size->Animate(k / 100.0f);
        scale->Animate(k / 100.0f);
        widest = std::max(widest, float(size->widget()->width()));
        largest = std::max(largest, target_->transform()->localScale().x);
    }
    EXPECT_EQ(widest, 200);
    EXPECT_GT(largest, 2);

    // Truncated toward zero.
    size->EaseTypes.assign(2, Ease::Linear);
    // Linear at progress 1 yields the target itself, so the fraction alone decides the result:
    // rounding would give a width of 100 where 99 is expected.
    size->TargetSize = {99.9f, 50.5f};
    size->Animate(1);
    EXPECT_EQ(size->widget()->width(), 99);
    EXPECT_EQ(size->widget()->height(), 50);

    auto* enable = Make<KezAnimatorSetEnable>();
    enable->initEnable = 0;
    enable->targetEnable = 1;
    // The switch comes near the end of the pass, between 0.98 and 0.99, not halfway. The animator
    // lives on the host, so it can still turn the target back on after disabling it.
    enable->Animate(0.98f);
    EXPECT_FALSE(target_->activeSelf());
    enable->Animate(0.99f);
    EXPECT_TRUE(target_->activeSelf());
    enable->Finish();
    EXPECT_TRUE(target_->activeSelf());
    enable->ResetToInitialState();
    EXPECT_FALSE(target_->activeSelf());
}

TEST_F(AnimatorKindsTest, TheRelativeMoverRestsAtItsPlaceAfterEveryEnd) {
    target_->transform()->SetLocalPosition({10, 0, 0});
    auto* move = Make<KezAnimatorMovementRelative>();
    move->CurrentPosAsTarget = false;
    move->RelativePosition = {0, 100, 0};
    auto* group = host_->AddComponent<KezAnimatorTotalCommander>();
    group->PlayAll();  // first reset takes the resting position
    EXPECT_EQ(move->InitialPosition, Vector3(10, 0, 0));
    EXPECT_EQ(move->TargetPosition, Vector3(10, 100, 0));
    Frames(9);  // one to start the pass, then half of it
    EXPECT_FLOAT_EQ(target_->transform()->localPosition().y, 50);
    // The target is at y 50 here. Taking a new resting position now would make the start (10, 50,
    // 0), and repeated resets during play would let the object drift.
    group->ResetAll();  // playing: no new resting position
    EXPECT_EQ(move->InitialPosition, Vector3(10, 0, 0));
    group->PlayAll();
    Frames(20);
    EXPECT_FALSE(move->IsPlaying());
    EXPECT_EQ(target_->transform()->localPosition(), Vector3(10, 0, 0));
    // Four counted frames move the target a quarter of the way, to y 25, so the stop has a real
    // displacement to undo.
    move->Play();
    Frames(5);
    move->Stop();
    EXPECT_EQ(target_->transform()->localPosition(), Vector3(10, 0, 0));

    // With the current position as target it slides in and stays there.
    move->CurrentPosAsTarget = true;
    target_->transform()->SetLocalPosition({0, 0, 0});
    group->ResetAll();  // nothing plays: a forced reset takes (0, 0, 0)
    // In this mode the offset is added to the start: the pass runs from (0, 100, 0) down to the
    // resting place, so half of it is again y 50. The reset still leaves the object at rest, not
    // at that start.
    EXPECT_EQ(move->InitialPosition, Vector3(0, 100, 0));
    EXPECT_EQ(target_->transform()->localPosition(), Vector3(0, 0, 0));
    move->Play();
    Frames(9);
    EXPECT_FLOAT_EQ(target_->transform()->localPosition().y, 50);
    move->Finish();
    EXPECT_EQ(target_->transform()->localPosition(), Vector3(0, 0, 0));
}

TEST_F(AnimatorKindsTest, AnimateShowsThePreviousStartDuringTheDelay) {
    auto* alpha = Make<KezAnimatorAlpha>();
    alpha->AnimationDelay = 0.25f;
    alpha->InitAlpha = 1;
    alpha->TargetAlpha = 0;
    host_->AddComponent<KezAnimatorTotalCommander>();
    // The two arguments become the new start and end, reversing the 1 to 0 set above. The widget
    // keeps showing the old start of 1 until the new pass takes its first step.
    alpha->Animate(0, 1);
    auto* widget = target_->GetComponent<kez::UIWidget>();
    EXPECT_FLOAT_EQ(widget->alpha(), 1);
    Frames(2);  // still in the delay
    EXPECT_FLOAT_EQ(widget->alpha(), 1);
    // Five frames in all. Four add up to exactly 0.25 s, which is not yet past the delay, so the
    // fifth starts the pass.
    Frames(3);  // past it: the pass starts, nothing shown yet
    EXPECT_EQ(alpha->State(), KezAnimator::EState::PLAY);
    EXPECT_FLOAT_EQ(widget->alpha(), 1);
    Frames(1);  // the first step of the pass: the new values
    // One step of 1/16 from 0 towards 1. The old pair would have given 0.9375.
    EXPECT_NEAR(widget->alpha(), 0.0625, 1e-6);
}

TEST_F(AnimatorKindsTest, SpriteAlphaFollowsTheAllowBatcherFlag) {
    auto pipeline = std::make_shared<kez::KezRenderPipelineAsset>();
    pipeline->useSRPBatcher = false;  // batched sprites draw through their sprite renderer
    engine::GraphicsSettings::SetRenderPipelineAsset(pipeline);
    auto* sprite = Make<KezAnimatorSpriteAlpha>();
    sprite->InitAlpha = 1;
    sprite->TargetAlpha = 0;
    kez::GraphicsSettingManager::SetAllowBatcher(true);
    // This first call makes the animator add the batched sprite. The colour is checked only after
    // a frame has started that component and a second call has written to it.
    sprite->Animate(0.25f);
    auto* batched = target_->GetComponent<kez::BatcherRenderer>();
    ASSERT_NE(batched, nullptr);  // added
    Frames(1);                    // started: it draws through a sprite renderer now
    sprite->Animate(0.25f);
    EXPECT_EQ(sprite->m_sprite.get(), batched);
    EXPECT_NEAR(batched->color().a, 0.75, 1e-6);
    // The flag off: the sprite renderer (the batched sprite's own) from now on.
    kez::GraphicsSettingManager::SetAllowBatcher(false);
    sprite->Animate(0.5f);
    auto* sr = target_->GetComponent<engine::SpriteRenderer>();
    // The animator's stored sprite follows the flag at the next Animate call, so a change of the
    // flag takes effect on an animator already in use.
    EXPECT_EQ(sprite->m_sprite.get(), sr);
    EXPECT_NEAR(sr->color.a, 0.5, 1e-6);
    kez::GraphicsSettingManager::SetAllowBatcher(true);
    sprite->Animate(1);
    EXPECT_EQ(sprite->m_sprite.get(), batched);
    // Switching back must find the existing batched sprite; adding a second one would leave two on
    // the target.
    EXPECT_EQ(target_->GetComponents<kez::BatcherRenderer>().size(), 1u);
}

TEST_F(AnimatorKindsTest, CopyAndReverseNeedTheSameKind) {
    auto* size = Make<KezAnimatorSize>();
    size->TargetSize = {200, 100};
    auto* other = Make<KezAnimatorSize>();
    // Reverse swaps the animator's own pair and hands the result to the other one, so both end up
    // with (200, 100) to (0, 0).
    EXPECT_TRUE(size->Reverse(*other));
    EXPECT_EQ(size->InitSize, engine::Vector2(200, 100));
    EXPECT_EQ(size->TargetSize, engine::Vector2(0, 0));
    EXPECT_EQ(other->InitSize, engine::Vector2(200, 100));
    EXPECT_EQ(other->TargetSize, engine::Vector2(0, 0));
    EXPECT_TRUE(size->Reverse(*size));  // itself: a plain swap
    EXPECT_EQ(size->InitSize, engine::Vector2(0, 0));

    auto* alpha = Make<KezAnimatorAlpha>();
    alpha->InitAlpha = 0.25f;
    alpha->AnimationLength = 3;
    auto* scale = Make<KezAnimatorScale>();
    // A false result does not mean the other animator is untouched: its length changes from 1 to 3
    // although the kinds differ. Only the channel count is checked before the shared settings are
    // written.
    EXPECT_FALSE(alpha->CopyTo(*scale));
    EXPECT_FLOAT_EQ(scale->AnimationLength, 3);  // the shared settings went first
    EXPECT_FALSE(alpha->Reverse(*scale));
    EXPECT_FLOAT_EQ(alpha->TargetAlpha, 0.25f);  // its own pair swapped first
    EXPECT_FALSE(scale->CopyTo(*alpha));         // fewer channels: nothing written
    auto* twin = Make<KezAnimatorAlpha>();
    EXPECT_TRUE(alpha->CopyTo(*twin));
    EXPECT_FLOAT_EQ(twin->TargetAlpha, 0.25f);
}

TEST_F(AnimatorKindsTest, TheClipKindReplaysItsClipInACycleAtTheEasedSpeed) {
    auto* anim = host_->AddComponent<engine::Animation>();
    // Otherwise the clip could start by itself, and isPlaying would no longer show what the
    // animator did.
    anim->playAutomatically = false;
    auto clip = std::make_shared<engine::AnimationClip>();
    clip->length = 0.25f;
    clip->legacy = true;
    anim->AddClip(clip, "wave");
    auto* base = host_->AddComponent<KezBaseAnimator>();
    // The pass must outlast everything below: the 3 frames before the loop and at most 60 in it
    // stay under 4 s, so the clip's cycle is not cut short by the end of the pass.
    base->AnimationLength = 4;
    base->animationName = "wave";
    base->targetAnimation = anim;
    base->animation_delayTime = 0.125f;
    base->animation_intervalTime = 0.125f;
    auto* group = host_->AddComponent<KezAnimatorTotalCommander>();
    int played = 0;
    // Plays are counted by this exact log text, so changing the message in the animator breaks the
    // count.
    const auto listener = engine::Debug::AddListener(
        [&](const std::string& text, const std::string&, engine::LogType) { played += text == "Play Animation!!!!"; });
    group->PlayAll();
    EXPECT_EQ(base->animState, KezBaseAnimator::AnimState::Delay);
    Frames(2);  // 0.125 s counted: not past the delay yet
    EXPECT_FALSE(anim->isPlaying());
    Frames(1);
    EXPECT_EQ(base->animState, KezBaseAnimator::AnimState::Playing);
    EXPECT_TRUE(anim->isPlaying());
    EXPECT_EQ(played, 1);
    EXPECT_FLOAT_EQ(anim->GetState("wave")->speed(), base->Args()[0]);  // the eased value
    // The clip ends: the interval, then the delay and the clip again.
    using S = KezBaseAnimator::AnimState;
    std::vector<S> seen{S::Playing};
    // How long the clip takes depends on its eased speed, so the loop waits for the second play
    // instead of a fixed number of frames, with a cap in case it never comes. Only changes of
    // state are recorded, which makes the sequence independent of how many frames each state
    // lasts.
    for (int i = 0; i < 60 && played < 2; ++i) {
        Frames(1);
        if (seen.back() != base->animState) seen.push_back(base->animState);
    }
    EXPECT_EQ(played, 2);
    EXPECT_EQ(seen, (std::vector<S>{S::Playing, S::Interval, S::Delay, S::Playing}));
    // Ending the animator stops the clip.
    group->FinishAll();
    EXPECT_EQ(base->animState, KezBaseAnimator::AnimState::Stop);
    EXPECT_FALSE(anim->isPlaying());
    // The listener refers to a local variable, so it has to be removed before the test returns.
    engine::Debug::RemoveListener(listener);
}

}  // namespace
}  // namespace KezAnimation

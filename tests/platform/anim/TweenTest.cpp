/*
 * Drives tweens and sequences with fixed quarter-second frames and checks positions, callbacks and
 * lookup by id against values worked out by hand. A tween is created through Tweens, configured
 * through chained setters, and then advanced by PlayerLoop::Step, so nothing moves between steps.
 * Tweens live in global state, which is why the fixture resets the loop around each test. The
 * easing curves are also checked directly, without a loop.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/anim/Ease.h"
#include "platform/anim/Tween.h"
#include "platform/assets/Material.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/loop/Time.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"

using namespace engine;

namespace {

// Compares per component with a small tolerance, since interpolation rounds; the text says which
// frame failed.
void expectNear(Vector3 got, Vector3 want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
}

class TweenTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlayerLoop::Reset();  // also drops the tweens of earlier tests
        camera = GameObject::Create("camera")->transform();
    }
    void TearDown() override { PlayerLoop::Reset(); }
    // Not owned here: the Transform belongs to the GameObject created in SetUp.
    Transform* camera = nullptr;
};

TEST_F(TweenTest, MoveAndTurnSequenceRunsFrameByFrameAndCompletesOnce) {
    EXPECT_EQ(Tweens::TotalPlayingTweens(), 0);
    int completions = 0;
    auto seq = Tweens::NewSequence();
    seq->SetId("move");
    seq->Append(Tweens::LocalMove(camera, Vector3(10, 0, 0), 1)->SetEase(Ease::Linear).SetId("inner"));
    // Inserting at 0 runs the turn alongside the move. Appending would start it after the move and
    // stretch the sequence to 2 s, and the angles below would not match.
    seq->Insert(0, Tweens::LocalRotate(camera, Vector3(0, 90, 0), 1)->SetEase(Ease::Linear));
    seq->OnComplete([&] { ++completions; });
    EXPECT_TRUE(Tweens::IsTweening("move"));
    EXPECT_FALSE(Tweens::IsTweening("inner"));  // it belongs to the sequence
    for (int k = 1; k <= 4; ++k) {
        PlayerLoop::Step(0.25);
        // A quarter of 10 units and of 90 degrees per frame: 2.5 and 22.5.
        EXPECT_NEAR(camera->localPosition().x, 2.5f * float(k), 1e-4f) << k;
        EXPECT_NEAR(camera->localEulerAngles().y, 22.5f * float(k), 1e-3f) << k;
    }
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(Tweens::IsTweening("move"));
    EXPECT_FALSE(seq->IsActive());
    // One frame past the end shows that the finished sequence does not report completion again.
    PlayerLoop::Step(0.25);
    EXPECT_EQ(completions, 1);
}

TEST_F(TweenTest, PushInWaitsTheIntervalAndComesBack) {
    camera->SetLocalPosition(Vector3(0, 10, 0));
    // Saved before the first move, as the position to return to.
    const Vector3 p = camera->localPosition();
    bool done = false;
    auto seq = Tweens::NewSequence();
    seq->SetId("scale");
    seq->Append(Tweens::LocalMove(camera, Vector3(4, 2, 0), 0.5f)->SetEase(Ease::Linear));
    seq->AppendInterval(0.25f);
    // Starts where the interval ends, 0.5 + 0.25 = 0.75 s, and lasts until 1.25 s. The return
    // takes its start value when it begins, not when it is created: at 1.0 s the camera is midway
    // between (4, 2) and (0, 10), at (2, 6).
    seq->Insert(0.75f, Tweens::LocalMove(camera, p, 0.5f)->SetEase(Ease::Linear));
    seq->OnComplete([&] { done = true; });
    EXPECT_FLOAT_EQ(seq->Duration(), 1.25f);
    const std::vector<Vector3> want = {{2, 6, 0}, {4, 2, 0}, {4, 2, 0}, {2, 6, 0}, {0, 10, 0}};
    for (size_t k = 0; k < want.size(); ++k) {
        PlayerLoop::Step(0.25);
        expectNear(camera->localPosition(), want[k], "frame " + std::to_string(k + 1));
        // The callback may not run before the last frame.
        EXPECT_EQ(done, k + 1 == want.size());
    }
}

TEST_F(TweenTest, PunchShakesAboutTheStartAndTheInsertedCallbackOffsetsOnce) {
    camera->SetLocalPosition(Vector3(1, 1, 1));
    const Vector3 punch(-0.33f, 1, 0);
    auto seq = Tweens::NewSequence();
    seq->SetId("shake");
    seq->Append(Tweens::PunchPosition(camera, punch, 1, 2, 0.2f)->SetEase(Ease::Linear));
    // Runs in the first frame, after the punch has taken its home position and written its own
    // value, so that frame shows 0.75 + 1 punches. The next frame writes an absolute position
    // again, and the offset is gone.
    seq->InsertCallback(0, [&] { camera->SetLocalPosition(camera->localPosition() + punch); });
    // Legs: home -> punch -> -0.1 punch (elasticity 0.2 of half strength) -> home, a third of the time each.
    const std::vector<float> along = {0.75f + 1, 0.45f, -0.075f, 0};
    // At 0.5 s the second leg is half done: midway between 1 and -0.1 is 0.45. At 0.75 s a quarter
    // of the last leg has passed: -0.1 * 0.75 = -0.075.
    for (size_t k = 0; k < along.size(); ++k) {
        PlayerLoop::Step(0.25);
        expectNear(camera->localPosition(), Vector3(1, 1, 1) + punch * along[k], "frame " + std::to_string(k + 1));
    }
    EXPECT_FALSE(Tweens::IsTweening("shake"));
}

TEST_F(TweenTest, KillWithAndWithoutCompletionAndControlById) {
    int completions = 0;
    auto a = Tweens::LocalMove(camera, Vector3(8, 0, 0), 1);
    a->SetId("a").OnComplete([&] { ++completions; });
    a->SetEase(Ease::Linear);
    PlayerLoop::Step(0.25);
    // Kill returns how many tweens it hit. Without the completion flag the target keeps its value,
    // 8 * 0.25 = 2, and the callback is not run.
    EXPECT_EQ(Tweens::Kill("a"), 1);
    PlayerLoop::Step(0.25);
    EXPECT_FLOAT_EQ(camera->localPosition().x, 2);  // left where it was
    EXPECT_EQ(completions, 0);

    auto b = Tweens::LocalMove(camera, Vector3(0, 5, 0), 1);
    b->SetId("b").OnComplete([&] { ++completions; });
    PlayerLoop::Step(0.25);
    EXPECT_EQ(Tweens::Pause("b"), 1);
    // This tween has the default ease, so the paused position is remembered rather than written as
    // a number.
    const Vector3 paused = camera->localPosition();
    PlayerLoop::Step(0.25);
    EXPECT_EQ(camera->localPosition(), paused);
    // A paused tween does not count as tweening, yet it can still be found by id for Play and
    // Kill.
    EXPECT_FALSE(Tweens::IsTweening("b"));
    EXPECT_EQ(Tweens::Play("b"), 1);
    // With the flag set, the end value is written and the completion callback runs, without
    // another frame.
    EXPECT_EQ(Tweens::Kill("b", true), 1);  // jumps to the end
    EXPECT_EQ(camera->localPosition(), Vector3(0, 5, 0));
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(Tweens::Kill("b"), 0);
    EXPECT_EQ(Tweens::TotalPlayingTweens(), 0);
}

TEST_F(TweenTest, DefaultEaseIsOutQuadAndTimeIsScaledUnlessToldOtherwise) {
    auto t = Tweens::LocalMove(camera, Vector3(4, 0, 0), 1);
    // The tween reports that no ease was chosen, while its motion follows OutQuad: 1 - 0.5 * 0.5 =
    // 0.75, times 4 gives 3.
    EXPECT_EQ(t->ease(), Ease::Unset);
    float real = 0;
    // SetUpdate(true) makes this tween ignore the time scale. It stands at 5 after two frames and
    // moves on to 7.5 while the scaled move is frozen.
    Tweens::To([&](float v) { real = v; }, 0, 10, 1)->SetUpdate(true).SetEase(Ease::Linear);
    PlayerLoop::Run(2, 0.25);
    EXPECT_FLOAT_EQ(camera->localPosition().x, 3);  // OutQuad(0.5) = 0.75
    Time::SetTimeScale(0);
    PlayerLoop::Step(0.25);
    EXPECT_FLOAT_EQ(camera->localPosition().x, 3);
    EXPECT_FLOAT_EQ(real, 7.5f);  // real time runs on
    // Restored before the next tweens are made, because they run on scaled time and would
    // otherwise stay put.
    Time::SetTimeScale(1);

    float f = 1;
    Vector3 v(0, 0, 0);
    // The getter form takes its start from the current value: from 1 to 3, a quarter of the way is
    // 1.5.
    Tweens::To([&] { return f; }, [&](float x) { f = x; }, 3, 1)->SetEase(Ease::Linear);
    Tweens::To([&] { return v; }, [&](Vector3 x) { v = x; }, Vector3(0, 0, 4), 1)->SetEase(Ease::Linear);
    PlayerLoop::Step(0.25);
    EXPECT_FLOAT_EQ(f, 1.5f);
    EXPECT_FLOAT_EQ(v.z, 1);
}

// Creates one tween from inside a frame's Update, to pin down when such a tween takes its first
// step.
class Spawner : public Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(Spawner)
    Transform* target = nullptr;

protected:
    void Update() override {
        if (Time::frameCount() == 2) Tweens::LocalMove(target, Vector3(1, 0, 0), 0.5f)->SetEase(Ease::Linear);
    }
};

TEST_F(TweenTest, ATweenMadeDuringAFrameStartsInTheNextAndDiesWithItsTarget) {
    camera->gameObject()->AddComponent<Spawner>()->target = camera;
    PlayerLoop::Run(2, 0.25);
    // The tween was made during frame 2. Had it also advanced in that frame, x would already be
    // 0.25 / 0.5 = 0.5.
    EXPECT_FLOAT_EQ(camera->localPosition().x, 0);
    PlayerLoop::Step(0.25);
    EXPECT_FLOAT_EQ(camera->localPosition().x, 0.5f);

    Transform* gone = GameObject::Create("gone")->transform();
    bool called = false;
    Tweens::LocalMove(gone, Vector3(1, 1, 1), 1)->OnComplete([&] { called = true; });
    Object::DestroyImmediate(gone->gameObject());
    // 2 s is twice the tween's length, so a surviving tween would have completed by now.
    PlayerLoop::Run(8, 0.25);
    EXPECT_FALSE(called);
}

TEST_F(TweenTest, MaterialAlphaFadesAndKeepsTheColourChannels) {
    auto material = std::make_shared<Material>();
    material->SetColor("_Color", Color(0.2f, 0.4f, 0.6f, 0));  // faded out first, as the fade behaviour does
    auto fade = Tweens::Fade(material, 1, 1);
    fade->SetEase(Ease::Linear);
    for (int k = 1; k <= 4; ++k) {
        PlayerLoop::Step(0.25);
        EXPECT_FLOAT_EQ(material->GetColor("_Color").a, 0.25f * float(k));
    }
    EXPECT_FLOAT_EQ(material->GetColor("_Color").r, 0.2f);
    EXPECT_FLOAT_EQ(material->GetColor("_Color").b, 0.6f);

    auto again = Tweens::Fade(material, 0, 1);
    material.reset();  // the material goes away: the tween ends quietly
    // Half a second is short of the 1 s fade, so an inactive tween here means it ended early
    // rather than finished.
    PlayerLoop::Run(2, 0.25);
    EXPECT_FALSE(again->IsActive());
}

TEST(EaseTest, StandardEasesAtKnownPoints) {
    struct Case {
        Ease ease;
        float t, want;
    };
    // Points that can be checked by hand: InOutCubic at 0.25 is 4 * 0.25^3 = 0.0625, and OutCubic
    // at 0.5 is 1 - 0.5^3 = 0.875. The end points matter for the exponential, circular and elastic
    // curves, which must still land on exactly 0 and 1.
    const Case cases[] = {
        {Ease::Linear, 0.3f, 0.3f},
        {Ease::InQuad, 0.5f, 0.25f},
        {Ease::OutQuad, 0.5f, 0.75f},
        {Ease::InOutCubic, 0.25f, 0.0625f},
        {Ease::OutCubic, 0.5f, 0.875f},
        {Ease::InSine, 1, 1},
        {Ease::InOutSine, 0.5f, 0.5f},
        {Ease::InExpo, 0, 0},
        {Ease::OutExpo, 1, 1},
        {Ease::InCirc, 1, 1},
        {Ease::OutBounce, 0.5f, 0.765625f},
        {Ease::InBounce, 0, 0},
        {Ease::OutBounce, 1, 1},
        {Ease::InElastic, 0, 0},
        {Ease::InElastic, 1, 1},
        {Ease::OutElastic, 1, 1},
        {Ease::InOutElastic, 1, 1},
        {Ease::InBack, 0.5f, -0.0876975f},
        {Ease::OutBack, 1, 1},
        {Ease::InOutQuint, 0.5f, 0.5f},
    };
    for (const Case& c : cases) EXPECT_NEAR(EaseValue(c.ease, c.t, 1), c.want, 1e-5f) << int(c.ease) << " at " << c.t;
    // Time in seconds over the duration; Back overshoots below 0 on the way in.
    EXPECT_NEAR(EaseValue(Ease::InQuad, 1, 2), 0.25f, 1e-6f);
    EXPECT_LT(EaseValue(Ease::InBack, 0.2f, 1), 0);
    // Elastic overshoots above 1 on the way out, so callers must not assume a result within 0 to
    // 1.
    EXPECT_GT(EaseValue(Ease::OutElastic, 0.1f, 1), 1);
}

}  // namespace

/*
 * Tests how a switch between day and night reaches the objects registered with the LightingManager
 * singleton. SetIsNight updates a shader keyword and, if the value changed, drops destroyed
 * objects and tells the rest. A disabled object applies the switch at once; an active one starts a
 * coroutine that waits a random delay of up to one second. The particle used here logs the value
 * and game time of each switch. Delayed switches need player loop steps, so the tests run enough
 * frames to pass the longest delay.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/assets/Shader.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/loop/Time.h"
#include "platform/math/Random.h"
#include "platform/scene/GameObject.h"
#include "rendering/lighting/LightingManager.h"
#include "rendering/lighting/NightParticle.h"
#include "tests/rendering/RenderingTestSupport.h"

namespace {

using kez::LightingManager;

// A night particle without an effect: it records when and how each switch
// lands, through the real delayed path.
class RecordingNight : public kez::NightParticle {
public:
    ENGINE_COMPONENT(RecordingNight)
    struct Applied {
        bool on;
        double time;
    };
    std::vector<Applied> applied;
    void DoSetLightOnNow(bool isOn) override { applied.push_back({isOn, engine::Time::timeAsDouble()}); }
};

class LightingManagerTest : public rendering_test::RenderingTest {
protected:
    void SetUp() override {
        RenderingTest::SetUp();
        engine::PlayerLoop::Step(1.0 / 30);
    }
    RecordingNight* Night(const std::string& name, bool enabled = true) {
        auto* go = engine::GameObject::Create(name);
        auto* n = go->AddComponent<RecordingNight>();
        // The component is enabled when added and so registers itself; disabling it afterwards
        // leaves it in the list.
        n->SetEnabled(enabled);
        return n;
    }
    static void Frames(int n, double dt) {
        for (int i = 0; i < n; ++i) engine::PlayerLoop::Step(dt);
    }
    // The singleton is shared by the tests, and the exact counts below rely on each one starting
    // with an empty list.
    LightingManager& m = LightingManager::INSTANCE;
};

TEST_F(LightingManagerTest, ASwitchReachesLiveObjectsInOrderPrunesDestroyedOnesAndSetsTheKeyword) {
    auto* a = Night("a");
    auto* gone = Night("gone");
    auto* b = Night("b", false);  // registered when added, then disabled
    // Both objects are in the list already. The count of 4 shows that registering again adds no
    // second entry, which would deliver a switch twice.
    m.RegisterNightObject(b);
    m.RegisterNightObject(a);  // listed already
    auto* c = Night("c");
    ASSERT_EQ(m.NightObjectCount(), 4u);
    engine::GameObject::DestroyImmediate(gone->gameObject());

    m.SetIsNight(true);
    EXPECT_TRUE(engine::Shader::IsKeywordEnabled("_TIME_NIGHT"));
    // The switch itself drops the destroyed object, taking the list from 4 entries to 3.
    EXPECT_EQ(m.NightObjectCount(), 3u);
    // The disabled one at once, the active ones after their delays.
    ASSERT_EQ(b->applied.size(), 1u);
    EXPECT_TRUE(b->applied[0].on);
    EXPECT_TRUE(a->applied.empty());
    // 31 frames of 1/30 second make 1.03 seconds, just past the longest delay.
    Frames(31, 1.0 / 30);
    ASSERT_EQ(a->applied.size(), 1u);
    ASSERT_EQ(c->applied.size(), 1u);

    // The same value tells nobody and only sets the keyword again.
    engine::Shader::DisableKeyword("_TIME_NIGHT");
    m.SetIsNight(true);
    Frames(31, 1.0 / 30);
    EXPECT_EQ(a->applied.size() + b->applied.size() + c->applied.size(), 3u);
    EXPECT_TRUE(engine::Shader::IsKeywordEnabled("_TIME_NIGHT"));

    // The property only stores the flag.
    m.SetIsNightFlag(false);
    EXPECT_TRUE(engine::Shader::IsKeywordEnabled("_TIME_NIGHT"));
    // The flag was already false, so this counts as no change: the keyword is updated but b is not
    // told.
    m.SetIsNight(false);
    EXPECT_FALSE(engine::Shader::IsKeywordEnabled("_TIME_NIGHT"));
    EXPECT_EQ(b->applied.size(), 1u);
    // Brings flag and keyword back to night without telling anyone, so the next call with false is
    // a real change.
    m.SetIsNightFlag(true);
    m.SetIsNight(true);
    EXPECT_EQ(b->applied.size(), 1u);

    // Objects listed since the last switch are told, objects gone since are
    // dropped and not touched.
    auto* d = Night("d", false);
    m.SetIsNight(false);
    ASSERT_EQ(d->applied.size(), 1u);
    EXPECT_FALSE(d->applied[0].on);
    EXPECT_EQ(b->applied.size(), 2u);
    engine::GameObject::DestroyImmediate(c->gameObject());
    m.SetIsNight(true);
    // With c destroyed, a, b and d remain.
    EXPECT_EQ(m.NightObjectCount(), 3u);
    EXPECT_EQ(d->applied.size(), 2u);
    EXPECT_EQ(b->applied.size(), 3u);
}

TEST_F(LightingManagerTest, EnablingAtNightTurnsTheLookOnAndDuringTheDayDoesNothing) {
    auto* day = Night("day");
    Frames(40, 1.0 / 30);
    EXPECT_TRUE(day->applied.empty());
    // Storing the flag tells no listed object. It affects the one enabled after it, which finds
    // that it is night.
    m.SetIsNightFlag(true);
    auto* night = Night("night");
    Frames(31, 1.0 / 30);
    ASSERT_EQ(night->applied.size(), 1u);
    EXPECT_TRUE(night->applied[0].on);
    EXPECT_TRUE(day->applied.empty());
}

// Each active object waits its own draw of the seeded generator, in list
// order, on scaled game time.
TEST_F(LightingManagerTest, DelaysComeFromTheSeededGeneratorAndLandOnTheFirstFrameAtOrPastThem) {
    std::vector<RecordingNight*> objects;
    for (int i = 0; i < 5; ++i) objects.push_back(Night("n" + std::to_string(i)));
    engine::Random::InitState(1234);
    // Draws the five delays in advance. Seeding again before the switch gives the objects the same
    // numbers in list order, provided that nothing else draws in between.
    std::vector<float> delays;
    for (int i = 0; i < 5; ++i) delays.push_back(engine::Random::Range(0.0f, 1.0f));
    for (double dt : {1.0 / 30, 1.0 / 60}) {
        // Takes the opposite of the current value, as a switch to the same value would start no
        // delays.
        const bool on = !m.isNight();
        const double start = engine::Time::timeAsDouble();
        for (auto* o : objects) o->applied.clear();
        engine::Random::InitState(1234);
        m.SetIsNight(on);
        std::vector<double> frames;
        // 70 frames cover 2.33 seconds at 1/30 and 1.17 at 1/60, both longer than the longest
        // delay.
        for (int f = 0; f < 70; ++f) {
            engine::PlayerLoop::Step(dt);
            frames.push_back(engine::Time::timeAsDouble());
        }
        for (std::size_t i = 0; i < objects.size(); ++i) {
            ASSERT_EQ(objects[i]->applied.size(), 1u) << i;
            EXPECT_EQ(objects[i]->applied[0].on, on);
            double expected = 0;
            // Finds the first frame at or past the delay. At 1/30 second per frame, a delay of
            // 0.51 lands on frame 16, at 0.533 seconds.
            for (double t : frames)
                if (t >= start + delays[i]) {
                    expected = t;
                    break;
                }
            EXPECT_EQ(objects[i]->applied[0].time, expected) << "object " << i << " at " << dt;
        }
    }
}

TEST_F(LightingManagerTest, TheDelayEndsIncludeZeroAndOneSecond) {
    auto* n = Night("edges");
    const double start = engine::Time::timeAsDouble();
    // Starts the coroutines directly with the two ends of the delay range, which a random draw
    // would hardly ever hit.
    n->StartCoroutine(n->DoSetLightOn(true, 0));
    n->StartCoroutine(n->DoSetLightOn(false, 1));
    // Even a delay of zero does not apply inside StartCoroutine; it waits for the next step.
    EXPECT_TRUE(n->applied.empty());
    engine::PlayerLoop::Step(0.25);
    ASSERT_EQ(n->applied.size(), 1u);
    EXPECT_TRUE(n->applied[0].on);
    double before = 0;
    for (int i = 0; i < 10 && n->applied.size() < 2; ++i) {
        // Keeps the time of the frame before the switch landed. Being still short of one second,
        // it shows that the switch came on the first possible frame.
        before = engine::Time::timeAsDouble();
        engine::PlayerLoop::Step(0.25);
    }
    ASSERT_EQ(n->applied.size(), 2u);
    EXPECT_FALSE(n->applied[1].on);
    EXPECT_GE(n->applied[1].time, start + 1);
    EXPECT_LT(before, start + 1);
}

TEST_F(LightingManagerTest, ADeactivatedObjectLosesItsPendingSwitch) {
    auto* n = Night("n");
    m.SetIsNight(true);
    // Deactivating the object stops its coroutines, so the switch is lost and not merely
    // postponed. The 40 frames last 1.33 seconds, longer than any delay.
    n->gameObject()->SetActive(false);
    Frames(40, 1.0 / 30);
    EXPECT_TRUE(n->applied.empty());
}

}  // namespace

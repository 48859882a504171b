/*
 * Drives particle systems through whole frames of the player loop, or through Simulate, and
 * compares their play state, clock, particle count and particle ages with values worked out by
 * hand or with those of another system. The loop and the time scale are static state, so the
 * fixture resets the loop around each test, and the test that changes the time scale sets it back.
 * Frames of 0.25 s are exact in binary, which lets clocks be compared with plain equality. The
 * last test builds the component from JSON fields instead and follows it through activation.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/loop/PlayerLoop.h"
#include "platform/loop/Time.h"
#include "platform/particles/ParticleSystem.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"

using namespace engine;

namespace {

class ParticleSystemTest : public ::testing::Test {
protected:
    void SetUp() override { PlayerLoop::Reset(); }
    void TearDown() override { PlayerLoop::Reset(); }

    // Four particles a second, each living one second: with frames of a
    // quarter second every birth and death falls on a frame's end.
    ParticleSystem* Fountain(const std::string& name, Transform* parent = nullptr) {
        GameObject* go = GameObject::Create(name);
        if (parent) go->transform()->SetParent(parent, false);
        auto* p = go->AddComponent<ParticleSystem>();
        // Set after the component was added, when it may already be playing: tests that never call
        // Play rely on it starting by itself.
        p->main.startLifetime = 1;
        p->emission.rateOverTime = 4;
        return p;
    }
    static void Frame(float dt = 0.25f) { PlayerLoop::Step(dt); }
};

// After each stop, frame by frame: isPlaying and the particle count.
TEST_F(ParticleSystemTest, PlayingUntilTheLastParticleDiesAfterAStopThatKeepsThem) {
    // setup may be null and runs before Play; stop runs after four frames, when four particles are
    // alive.
    struct Case {
        const char* what;
        std::function<void(ParticleSystem&)> setup, stop;
        std::string expected;  // "<playing>:<count>" after the stop, then after each frame
    };
    // After four frames the particles are 0.75, 0.5, 0.25 and 0 s old. A stop that keeps them
    // loses the oldest with each frame, 1:3, 1:2, 1:1, and play ends with the last. Clear alone
    // leaves emission on, so the count climbs again to 4, where one birth balances one death.
    const Case cases[] = {
        {"StopEmitting", nullptr, [](ParticleSystem& p) { p.Stop(true, ParticleSystemStopBehavior::StopEmitting); },
         "1:4 1:3 1:2 1:1 0:0 0:0"},
        {"StopEmittingAndClear", nullptr,
         [](ParticleSystem& p) { p.Stop(true, ParticleSystemStopBehavior::StopEmittingAndClear); },
         "0:0 0:0 0:0 0:0 0:0 0:0"},
        {"Clear while emitting", nullptr, [](ParticleSystem& p) { p.Clear(); }, "1:0 1:1 1:2 1:3 1:4 1:4"},
        {"StopEmitting, then Clear", nullptr,
         [](ParticleSystem& p) {
             // Without arguments Stop keeps the live particles, so it is Clear that takes the last
             // ones and ends play at once.
             p.Stop();
             p.Clear();
         },
         "0:0 0:0 0:0 0:0 0:0 0:0"},
        {"a one-second cycle that does not loop ends by itself",
         [](ParticleSystem& p) {
             // The cycle ends with the fourth frame; the particle due at exactly 1 s is still
             // born, and no stop is needed for the rest.
             p.main.loop = false;
             p.main.duration = 1;
         },
         [](ParticleSystem&) {}, "1:4 1:3 1:2 1:1 0:0 0:0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one test body, so SetUp does not run between them.
        PlayerLoop::Reset();
        ParticleSystem* p = Fountain("fx");
        // Calling an empty std::function would throw.
        if (c.setup) c.setup(*p);
        p->Play();
        for (int i = 0; i < 4; ++i) Frame();
        ASSERT_EQ(p->particleCount(), 4);
        c.stop(*p);
        std::string got;
        // The first pass runs no frame and reads the state just as the stop left it.
        for (int i = 0; i < 6; ++i) {
            if (i) Frame();
            got += (i ? " " : "") + std::to_string(p->isPlaying()) + ":" + std::to_string(p->particleCount());
        }
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(p->isStopped(), !p->isPlaying());
    }
}

TEST_F(ParticleSystemTest, ChildrenPauseAndPlayAgain) {
    ParticleSystem* parent = Fountain("fx");
    ParticleSystem* child = Fountain("spark", parent->transform());
    child->gameObject()->SetActive(false);  // stopped and cleared; still one of the children
    parent->Play();
    // Play on the parent reaches the child although the child's object is inactive.
    EXPECT_TRUE(child->isPlaying());
    child->gameObject()->SetActive(true);
    Frame();
    Frame();

    parent->Stop(false);
    EXPECT_FALSE(parent->isEmitting());
    EXPECT_TRUE(child->isEmitting());
    parent->Play();  // a new cycle beside the live particles
    EXPECT_TRUE(parent->isEmitting());
    EXPECT_EQ(parent->time(), 0);
    EXPECT_EQ(parent->particleCount(), 2);

    parent->Pause();
    EXPECT_TRUE(parent->isPaused() && child->isPaused());
    EXPECT_FALSE(parent->isPlaying());
    // Read before the frame, because after a pause Play has to go on from this time instead of
    // starting a new cycle.
    const float childTime = child->time();
    Frame();
    EXPECT_EQ(child->time(), childTime);
    EXPECT_EQ(child->particleCount(), 2);
    parent->Play();
    Frame();
    EXPECT_EQ(child->time(), childTime + 0.25f);
    EXPECT_EQ(child->particleCount(), 3);

    parent->Stop(true, ParticleSystemStopBehavior::StopEmittingAndClear);
    EXPECT_TRUE(parent->isStopped() && child->isStopped());
    EXPECT_FALSE(parent->IsAlive());
}

TEST_F(ParticleSystemTest, SimulateGivesWhatFramesOfTheFixedStepGive) {
    auto configure = [](ParticleSystem& p) {
        p.main.duration = 1;
        p.main.startLifetime = 0.9f;
        p.main.simulationSpeed = 0.75f;
        p.emission.rateOverTime = 7;
        // Two seconds at speed 0.75 are 1.5 s of the system's own time, half way into the second
        // cycle: the run crosses a cycle's end and meets the burst twice, at 0.3 s and 1.3 s.
        p.emission.bursts = {{0.3f, 5}};
    };
    ParticleSystem* stepped = Fountain("stepped");
    ParticleSystem* simulated = Fountain("simulated");
    ParticleSystem* uneven = Fountain("uneven");
    simulated->main.playOnAwake = false;
    for (ParticleSystem* p : {stepped, simulated, uneven}) {
        configure(*p);
        // Removes whatever began when the components were added, so the three start empty; being
        // stopped, the other two also sit still while stepped is run.
        p->Stop(false, ParticleSystemStopBehavior::StopEmittingAndClear);
    }
    stepped->Play();
    for (int i = 0; i < 100; ++i) PlayerLoop::Step(Time::fixedDeltaTime());
    simulated->Simulate(2.0f);
    EXPECT_TRUE(simulated->isPaused());

    // Plain equality holds because Simulate by default cuts its time into the same fixed steps and
    // so adds up the same floats.
    EXPECT_EQ(simulated->GetParticleAges(), stepped->GetParticleAges());
    EXPECT_EQ(simulated->time(), stepped->time());
    EXPECT_GT(simulated->particleCount(), 5);

    // Two seconds in frames of other lengths: the same particles, up to rounding.
    uneven->Play();
    // These make 0.45 s, and the 31 frames of 0.05 s add 1.55 s.
    for (float dt : {0.07f, 0.13f, 0.05f, 0.2f}) PlayerLoop::Step(dt);
    for (int i = 0; i < 31; ++i) PlayerLoop::Step(0.05f);
    ParticleSystem* reference = Fountain("reference");
    configure(*reference);
    // The last argument turns the fixed steps off, so the two seconds are taken as one step.
    reference->Simulate(2.0f, false, true, false);
    const auto a = uneven->GetParticleAges(), b = reference->GetParticleAges();
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-4f);

    // Simulate without restart goes on from where it was.
    simulated->Simulate(0.5f, true, false);
    // simulated stayed paused at 2 s through the frames above, so 0.5 s more brought it to 2.5 s;
    // this call restarts and runs the 2.5 s in one go.
    reference->Simulate(2.5f);
    EXPECT_EQ(simulated->particleCount(), reference->particleCount());
}

TEST_F(ParticleSystemTest, CyclesBurstsTimeSourcesAndTheParticleLimit) {
    ParticleSystem* scaled = Fountain("scaled");
    scaled->main.duration = 1;
    scaled->emission.rateOverTime = 0;
    scaled->emission.bursts = {{0.5f, 3}};
    ParticleSystem* unscaled = Fountain("unscaled");
    unscaled->main.useUnscaledTime = true;
    unscaled->main.simulationSpeed = 2;
    ParticleSystem* capped = Fountain("capped");
    capped->emission.rateOverTime = 100;
    capped->main.maxParticles = 3;

    for (int i = 0; i < 5; ++i) Frame();  // 1.25 s
    // 1.25 s wraps round the one-second cycle.
    EXPECT_EQ(scaled->time(), 0.25f);
    EXPECT_EQ(scaled->particleCount(), 3);  // one burst so far (lifetime 1)
    EXPECT_EQ(unscaled->time(), 2.5f);
    EXPECT_EQ(capped->particleCount(), 3);

    Time::SetTimeScale(0);
    Frame();
    Frame();
    EXPECT_EQ(scaled->time(), 0.25f);
    // Two frames of 0.25 s at speed 2 add 1 s even while the time scale is 0.
    EXPECT_EQ(unscaled->time(), 3.5f);
    Time::SetTimeScale(1);
    Frame();
    EXPECT_EQ(scaled->particleCount(), 3);  // the second burst, at 1.5 s; the first died at 1.5 s
    // Age 0 tells the new burst from the old one, since the count is 3 either way.
    EXPECT_EQ(scaled->GetParticleAges(), std::vector<float>(3, 0.0f));

    // One long step makes only what lives at its end, and no more than the limit.
    capped->main.maxParticles = 1000;
    capped->main.startLifetime = 5;
    // 10000 births fall within the step, but at 100 a second and a life of 5 s only 500 are alive
    // at its end.
    capped->Simulate(100, false, true, false);
    EXPECT_EQ(capped->particleCount(), 500);
    // A cycle of 0.05 s fits two million times into 1e5 s, with a million particles in each, and
    // none would die of age; only the limit keeps the count at 10.
    scaled->main.duration = 0.05f;
    scaled->main.startLifetime = 1e6f;
    scaled->main.maxParticles = 10;
    scaled->emission.bursts = {{0, 1000000}};
    scaled->Simulate(1e5f, false, true, false);
    EXPECT_EQ(scaled->particleCount(), 10);
}

TEST_F(ParticleSystemTest, ActivationAndFields) {
    nlohmann::json fields = nlohmann::json::parse(R"({
        "main": {"duration": 2, "loop": false, "startLifetime": 0.5, "playOnAwake": false},
        "emission": {"rateOverTime": 2, "bursts": [{"time": 0, "count": 4}]},
        "trails": {"enabled": true},
        "customData": {"enabled": true, "Custom2": {"mode": 2, "color": [0.5, 0.25, 0, 1]}}})");
    GameObject* go = GameObject::Create("beam");
    // The fields are read before the component joins the object, so playOnAwake is already false
    // by then.
    auto* p = static_cast<ParticleSystem*>(go->AddComponent(ComponentRegistry::Create("ParticleSystem", &fields)));
    EXPECT_EQ(p->main.duration, 2);
    EXPECT_FALSE(p->main.loop);
    EXPECT_TRUE(p->trails.enabled);
    EXPECT_EQ(p->customData.GetMode(ParticleSystemCustomData::Custom2), ParticleSystemCustomDataMode::Color);
    EXPECT_EQ(p->customData.GetColor(ParticleSystemCustomData::Custom2), Color(0.5f, 0.25f, 0, 1));
    EXPECT_EQ(p->customData.GetColor(ParticleSystemCustomData::Custom1), Color::white());
    EXPECT_TRUE(p->isStopped());  // no play on awake

    p->Play();
    // The rate of 2 a second brings its first particle at 0.5 s, so after 0.25 s only the burst
    // counts.
    Frame();
    EXPECT_EQ(p->particleCount(), 4);  // the burst at 0
    go->SetActive(false);
    EXPECT_TRUE(p->isStopped());
    EXPECT_EQ(p->particleCount(), 0);
    go->SetActive(true);
    EXPECT_TRUE(p->isStopped());
    // Takes effect when the object is activated, hence the switch off and on again.
    p->main.playOnAwake = true;
    go->SetActive(false);
    go->SetActive(true);
    EXPECT_TRUE(p->isPlaying());

    nlohmann::json bad = nlohmann::json::parse(R"({"main": {"duration": "long"}})");
    // A field of the wrong type fails the whole creation: the result is null, not a component with
    // default values.
    EXPECT_FALSE(ComponentRegistry::Create("ParticleSystem", &bad));
}

}  // namespace

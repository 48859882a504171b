#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/loop/PlayerLoop.h"
#include "platform/particles/ParticleSystem.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"
#include "rendering/lighting/LightingManager.h"
#include "rendering/lighting/NightParticle.h"
#include "tests/rendering/RenderingTestSupport.h"

namespace {

using kez::NightParticle;

constexpr const char* kEffect = "Effect/Night/firefly.prefab";

bool Live(const engine::GameObject* go) { return !go->IsDestroyRequested(); }

// The sample package's night effect, a template with a particle system that
// does not play by itself.
class NightParticleTest : public rendering_test::SampleBundlesTest {
protected:
    void SetUp() override {
        SampleBundlesTest::SetUp();
        auto* go = engine::GameObject::Create("Lamp");
        go->SetLayer(5);
        night = go->AddComponent<NightParticle>();
        night->particlePath = kEffect;
    }
    // Steps until the condition holds (at most 200 frames); false if it never does.
    static bool StepUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 200 && !done(); ++i) engine::PlayerLoop::Step(1.0 / 30);
        return done();
    }
    // The live effect instances below the lamp.
    std::vector<engine::GameObject*> Effects() const {
        std::vector<engine::GameObject*> out;
        for (engine::Transform* t : night->transform()->children())
            if (Live(t->gameObject())) out.push_back(t->gameObject());
        return out;
    }
    NightParticle* night = nullptr;
};

TEST_F(NightParticleTest, NightLoadsAndPlaysTheEffectBelowTheObjectAndDayRemovesIt) {
    night->DoSetLightOnNow(true);
    ASSERT_TRUE(StepUntil([&] { return bool(night->particleObj); })) << (logged.empty() ? "" : logged.front());
    engine::GameObject* fx = night->particleObj.get();
    EXPECT_EQ(fx->transform()->parent(), night->transform());
    EXPECT_EQ(fx->layer(), 5);
    auto* ps = fx->GetComponent<engine::ParticleSystem>();
    ASSERT_NE(ps, nullptr);
    EXPECT_TRUE(ps->isPlaying());
    // Night again while it exists loads nothing more.
    night->DoSetLightOnNow(true);
    engine::PlayerLoop::Step(1.0 / 30);
    EXPECT_EQ(Effects().size(), 1u);

    night->DoSetLightOnNow(false);
    EXPECT_FALSE(night->particleObj);
    engine::PlayerLoop::Step(1.0 / 30);
    EXPECT_TRUE(Effects().empty());
}

// A switch to day while the load runs finds nothing to remove; the load then
// completes and the effect plays.
TEST_F(NightParticleTest, DayWhileTheLoadRunsLetsTheEffectArriveAndPlay) {
    night->DoSetLightOnNow(true);
    night->DoSetLightOnNow(false);
    ASSERT_TRUE(StepUntil([&] { return bool(night->particleObj); }));
    EXPECT_TRUE(night->particleObj->GetComponent<engine::ParticleSystem>()->isPlaying());
}

// Two nights before the first load completes start two loads: one instance
// is kept and the other is handed back, not left playing.
TEST_F(NightParticleTest, TwoNightsInFlightKeepOneInstanceOnly) {
    night->DoSetLightOnNow(true);
    night->DoSetLightOnNow(true);
    ASSERT_TRUE(StepUntil([&] { return bool(night->particleObj); }));
    for (int i = 0; i < 30; ++i) engine::PlayerLoop::Step(1.0 / 30);
    ASSERT_EQ(Effects().size(), 1u);
    EXPECT_EQ(Effects()[0], night->particleObj.get());
    EXPECT_TRUE(night->particleObj->GetComponent<engine::ParticleSystem>()->isPlaying());
}

TEST_F(NightParticleTest, AFailedLoadLeavesNothingAndTheNextNightTriesAgain) {
    night->particlePath = "Effect/Night/missing.prefab";
    night->DoSetLightOnNow(true);
    for (int i = 0; i < 30; ++i) engine::PlayerLoop::Step(1.0 / 30);
    EXPECT_FALSE(night->particleObj);
    EXPECT_TRUE(Effects().empty());
    night->particlePath = kEffect;
    night->DoSetLightOnNow(true);
    EXPECT_TRUE(StepUntil([&] { return bool(night->particleObj); }));
}

// The component removed while its load runs: the instance does not stay.
TEST_F(NightParticleTest, AnEffectArrivingAfterItsComponentWentIsHandedBack) {
    night->DoSetLightOnNow(true);
    engine::Object::DestroyImmediate(night);
    auto* lamp = engine::GameObject::Find("Lamp");
    ASSERT_NE(lamp, nullptr);
    for (int i = 0; i < 60; ++i) engine::PlayerLoop::Step(1.0 / 30);
    int live = 0;
    for (engine::Transform* t : lamp->transform()->children()) live += Live(t->gameObject()) ? 1 : 0;
    EXPECT_EQ(live, 0);
}

// Through the manager: an active particle applies after its delay, a
// disabled one at once.
TEST_F(NightParticleTest, TheManagersSwitchLoadsTheEffect) {
    auto* off = engine::GameObject::Create("Off")->AddComponent<NightParticle>();
    off->particlePath = kEffect;
    off->SetEnabled(false);
    kez::LightingManager::INSTANCE.SetIsNight(true);
    ASSERT_TRUE(StepUntil([&] { return night->particleObj && off->particleObj; }));
    kez::LightingManager::INSTANCE.SetIsNight(false);
    EXPECT_FALSE(off->particleObj);
    EXPECT_TRUE(StepUntil([&] { return !night->particleObj; }));
}

}  // namespace

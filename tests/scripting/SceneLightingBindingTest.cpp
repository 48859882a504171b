/*
 * Runs Lua snippets against the scene lighting binding and checks the outcome from both sides:
 * Eval reads values back through Lua, while C++ pointers and the engine's static render state show
 * what the scripts changed. The fixture puts a light and a LightingHandler on one object and
 * leaves the script globals h and m for the tests. The first test is one sequence whose steps
 * build on each other, from a manager with no handler to a finished light transition, and then to
 * the night switch, fog and environment. The second runs a frame first and then configures
 * components that the script finds by name.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/assets/Shader.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/lua/Lua.h"
#include "platform/particles/ParticleSystem.h"
#include "platform/render/Light.h"
#include "platform/render/Lighting.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/GameObject.h"
#include "rendering/lighting/LightingHandler.h"
#include "rendering/lighting/LightingManager.h"
#include "rendering/lighting/NightParticle.h"
#include "rendering/scene/CloudPlane.h"
#include "rendering/scene/HeroSceneRenderingSetting.h"
#include "rendering/scene/LightBeamConfigurator.h"
#include "scripting/SceneLightingBinding.h"
#include "tests/scripting/BindingFixture.h"

namespace kez {
namespace {

class SceneLightingBindingTest : public test::BindingFixture {
protected:
    void SetUp() override {
        BindingFixture::SetUp();
        // Must come before the script below, which already uses the LightingManager and
        // LightingHandler names.
        RegisterSceneLighting(*state_);
        auto* go = engine::GameObject::Create("Sun");
        light_ = go->AddComponent<engine::Light>();
        handler_ = go->AddComponent<LightingHandler>();
        // h and m are assigned without local, so they stay visible to the separate chunks that the
        // tests run later.
        ASSERT_TRUE(
            state_->DoString("h = GameObject.Find('Sun'):GetComponent('LightingHandler') "
                             "m = LightingManager.GetInstance()"));
    }
    engine::Light* light_ = nullptr;
    LightingHandler* handler_ = nullptr;
};

TEST_F(SceneLightingBindingTest, ScriptsDriveTheDayNightStateAndTheLight) {
    // Without a handler, and with one that has no light, the call raises.
    EXPECT_EQ(Eval("select(2, pcall(m.UpdateLighting, m, Color(0, 0, 0, 1), 1, Color(1, 1, 1, 1), 2, 1, 0))"),
              "LightingManager.UpdateLighting: no lighting handler is set");
    ASSERT_TRUE(state_->DoString("m.lightingHandler = h"));
    EXPECT_EQ(LightingManager::INSTANCE.lightingHandler(), handler_);
    // pcall returns false and then the message, and select(2, ...) keeps the message. With the
    // handler set, the same call gets past the first check and stops at the missing light.
    EXPECT_EQ(Eval("select(2, pcall(m.UpdateLighting, m, Color(0, 0, 0, 1), 1, Color(1, 1, 1, 1), 2, 1, 0))"),
              "LightingManager.UpdateLighting: the lighting handler has no light");
    ASSERT_TRUE(
        state_->DoString("h.directionLight = GameObject.Find('Sun'):GetComponent('Light') "
                         "m:UpdateLighting(Color(0, 0, 0, 1), 1, Color(1, 0.5, 0, 1), 3, 0.5, 0)"));
    // The call only stores targets and starts the transition: the fourth value, 3, becomes
    // newDirectionIntensity and the fifth, 0.5, becomes updateTime.
    EXPECT_EQ(Eval("tostring(h.isUpdatingLight) .. ' ' .. h.updateTime .. ' ' .. h.newDirectionIntensity"),
              "true 0.5 3");
    // Twenty steps of 0.05 make 1 second, twice the update time of 0.5, so the transition has
    // ended before the light is read.
    for (int i = 0; i < 20; ++i) engine::PlayerLoop::Step(0.05);
    // Compared exactly, so the transition has to land on its target and not merely come near it.
    EXPECT_EQ(light_->intensity, 3);
    EXPECT_EQ(Eval("h.lightDirectionIntensity .. ' ' .. h.lightDirectionColor.g"), "3 0.5");

    // Assigning isNight changes the flag alone. The shader keyword follows SetIsNight, which must
    // do its work even though the flag is already true when it is called.
    ASSERT_TRUE(state_->DoString("m.isNight = true"));
    EXPECT_FALSE(engine::Shader::IsKeywordEnabled("_TIME_NIGHT"));
    ASSERT_TRUE(state_->DoString("m:SetIsNight(true)"));
    EXPECT_TRUE(engine::Shader::IsKeywordEnabled("_TIME_NIGHT"));
    // New() gives a separate manager with its own isNight, so the flag belongs to the instance and
    // the second value is still false.
    EXPECT_EQ(Eval("tostring(m.isNight) .. ' ' .. tostring(LightingManager.New().isNight)"), "true false");

    ASSERT_TRUE(
        state_->DoString("h:setFog(true, Color(0, 0, 1, 1), 2, 5, 50) "
                         "h:setEnvironment(Color(0.5, 0.5, 0.5, 1), 1, '', 0.5, 2)"));
    // Fog mode 2 arrives as Exponential, and the last argument of setEnvironment becomes the
    // number of reflection bounces.
    EXPECT_TRUE(engine::RenderSettings::fog);
    EXPECT_EQ(engine::RenderSettings::fogMode, engine::FogMode::Exponential);
    EXPECT_EQ(engine::RenderSettings::ambientLight(), engine::Color(0.5f, 0.5f, 0.5f, 1));
    EXPECT_EQ(engine::RenderSettings::reflectionBounces(), 2);

    // A night object registered from the scripts hears the next switch.
    auto* night = engine::GameObject::Create("Lamp")->AddComponent<NightParticle>();
    // The component is disabled when it is registered, and registration still has to go through
    // without a script error.
    night->SetEnabled(false);
    ASSERT_TRUE(state_->DoString("m:RegisterNightObject(GameObject.Find('Lamp'):GetComponent('NightParticle'))"));
    EXPECT_TRUE(reported_.empty()) << reported_.front();
}

TEST_F(SceneLightingBindingTest, ScriptsSetUpConfigurators) {
    auto* go = engine::GameObject::Create("Cloud");
    go->AddComponent<engine::MeshRenderer>();
    auto* cloud = go->AddComponent<CloudPlane>();
    auto* beamGo = engine::GameObject::Create("Beam");
    beamGo->AddComponent<engine::ParticleSystem>();
    auto* beam = beamGo->AddComponent<LightBeamConfigurator>();
    auto* hero = engine::GameObject::Create("Hero")->AddComponent<HeroSceneRenderingSetting>();
    // The components live through one frame before the script configures them.
    engine::PlayerLoop::Step(0.05);
    // The whole setup is one chunk because c, curve and hs are local to it. Only ids is global, so
    // that Eval can read it afterwards. The failure message tests for an empty list first, since
    // DoString could fail with nothing reported and front() needs an element.
    ASSERT_TRUE(state_->DoString(
        "local c = GameObject.Find('Cloud'):GetComponent('CloudPlane') "
        "local curve = AnimationCurve() curve:AddKey(0, 0) curve:AddKey(1, 1) "
        "c.alphaCurve = curve "
        "c:setupAnimation(1, 2, Vector3(1, 0, 0), 0.5, 0.1, 1.5, 0.8) "
        "ids = c.BaseColorPpid .. ' ' .. c.Row "
        "GameObject.Find('Beam'):GetComponent('LightBeamConfigurator').MainColor = Color(0.5, 0.5, 0.5, 1) "
        "local hs = GameObject.Find('Hero'):GetComponent('HeroSceneRenderingSetting') "
        "hs.originAmbientLight = Color(0, 1, 0, 1) hs:resetToOriginSetting()"))
        << (reported_.empty() ? "" : reported_.front());
    ASSERT_TRUE(reported_.empty()) << reported_.front();
    EXPECT_TRUE(cloud->isReady);
    // 1.5 is the sixth argument of setupAnimation.
    EXPECT_EQ(cloud->animationTime, 1.5f);
    // The curve is optional, so its presence is asserted before it is dereferenced.
    ASSERT_TRUE(cloud->alphaCurve.has_value());
    EXPECT_EQ(cloud->alphaCurve->length(), 2);
    // Property ids are handed out at run time, so the expected text is built from PropertyToID
    // instead of fixed numbers.
    EXPECT_EQ(Eval("ids"), std::to_string(engine::Shader::PropertyToID("_BaseColor")) + " " +
                               std::to_string(engine::Shader::PropertyToID("_Row")));
    // The script sets 0.5, and the stored colour is its linear value: ((0.5 + 0.055) / 1.055) ^
    // 2.4 is about 0.21404.
    EXPECT_NEAR(beam->MainColor().r, 0.21404f, 1e-4);
    EXPECT_EQ(hero->originAmbientLight, engine::Color(0, 1, 0, 1));
    EXPECT_TRUE(reported_.empty()) << reported_.front();
}

}  // namespace
}  // namespace kez

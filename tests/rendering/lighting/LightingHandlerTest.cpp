/*
 * Tests a component that blends a directional light between two states and publishes a sprite tint
 * made from the light and the ambient colour. A transition is requested through the
 * LightingManager singleton, which needs a registered handler with a light. The handler applies
 * the start values at once and then advances on each player loop step until isUpdatingLight goes
 * false. The tests drive time by explicit steps and recompute the expected values themselves. The
 * last test covers the environment and fog setters, which need no steps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/assets/Shader.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/loop/Time.h"
#include "platform/render/Light.h"
#include "platform/render/Lighting.h"
#include "platform/scene/GameObject.h"
#include "rendering/lighting/LightingHandler.h"
#include "rendering/lighting/LightingManager.h"
#include "tests/rendering/RenderingTestSupport.h"

namespace {

using engine::Color;
using kez::LightingHandler;
using kez::LightingManager;

class LightingHandlerTest : public rendering_test::RenderingTest {
protected:
    void SetUp() override {
        RenderingTest::SetUp();
        auto* go = engine::GameObject::Create("Directional Light");
        light = go->AddComponent<engine::Light>();
        light->type = engine::LightType::Directional;
        handler = go->AddComponent<LightingHandler>();
        // The light is assigned before any step, so the handler already has it when it starts.
        handler->directionLight = light;
        // The singleton outlives a single test, so each test has to register its own handler.
        LightingManager::INSTANCE.SetLightingHandler(handler);
    }
    static Color SpriteColorNow() {
        return engine::Shader::GetGlobalColor(engine::Shader::PropertyToID("_SpriteColor"));
    }
    // The tint for a light, computed here from its definition.
    static Color Tint(Color c, float intensity) {
        const Color amb = engine::RenderSettings::ambientLight();
        // Red 1 at intensity 2 with ambient red 0.1 gives 1 * 2 * 0.68 + 0.1 = 1.46. The result is
        // not clamped, and alpha is computed like the other channels.
        return {c.r * intensity * 0.68f + amb.r, c.g * intensity * 0.68f + amb.g, c.b * intensity * 0.68f + amb.b,
                c.a * intensity * 0.68f + amb.a};
    }
    engine::Light* light = nullptr;
    LightingHandler* handler = nullptr;
};

TEST_F(LightingHandlerTest, TheTintIsPublishedWhenTheHandlerStarts) {
    // Ambient and light are set before the first step, because that is when the starting handler
    // publishes the tint.
    engine::RenderSettings::SetAmbientLight(Color(0.1f, 0.2f, 0.3f, 0.4f));
    light->color = Color(1, 0.5f, 0.25f, 1);
    light->intensity = 2;
    engine::PlayerLoop::Step(1.0 / 30);
    EXPECT_EQ(SpriteColorNow(), Tint(light->color, 2));
    // The tint is kept twice, as a shader global and as a static member, and both must agree.
    EXPECT_EQ(LightingHandler::SpriteColor, Tint(light->color, 2));
}

// Frame by frame at 30 and 60 frames per second: the timer includes the
// frame's own time, the blend is linear in t, the last frame lands on the
// targets and ends the transition.
TEST_F(LightingHandlerTest, TransitionsFollowTheBlendFrameByFrame) {
    // Lets the handler start first, so that its start does not fall into the counted frames.
    engine::PlayerLoop::Step(1.0 / 30);
    const Color from(0.2f, 0.4f, 0.6f, 1), to(1, 0.8f, 0.2f, 0.5f);
    for (double fps : {30.0, 60.0}) {
        const float passed = 0.1f, length = 0.5f;
        std::string error;
        ASSERT_TRUE(LightingManager::INSTANCE.UpdateLighting(from, 0.5f, to, 1.5f, length, passed, &error)) << error;
        // The start values are on the light as soon as the call returns, before any step.
        EXPECT_EQ(light->color, from);
        EXPECT_EQ(light->intensity, 0.5f);
        // Mirrors the handler's timer, which starts at the time already passed. At 30 frames per
        // second the first frame gives 0.1 + 0.0333 = 0.1333, so t is 0.267 and the intensity
        // 0.767.
        float timer = passed;
        int frames = 0;
        // The cap of 100 frames turns a transition that does not end into a failure instead of a
        // hang.
        while (handler->isUpdatingLight && frames < 100) {
            engine::PlayerLoop::Step(1.0 / fps);
            ++frames;
            timer += engine::Time::deltaTime();
            // The timer can run past the length on the last frame; without the clamp the blend
            // would overshoot the targets.
            const float t = std::min(timer / length, 1.0f);
            const float intensity = 0.5f + (1.5f - 0.5f) * t;
            const Color c(from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t,
                          from.a + (to.a - from.a) * t);
            ASSERT_FLOAT_EQ(light->intensity, intensity) << fps << " fps, frame " << frames;
            ASSERT_FLOAT_EQ(light->color.r, c.r);
            ASSERT_FLOAT_EQ(light->color.g, c.g);
            ASSERT_FLOAT_EQ(light->color.b, c.b);
            ASSERT_FLOAT_EQ(light->color.a, c.a);
            EXPECT_EQ(handler->lightDirectionColor, light->color);
            EXPECT_EQ(handler->lightDirectionIntensity, light->intensity);
            EXPECT_EQ(SpriteColorNow(), Tint(light->color, light->intensity));
        }
        // The remaining 0.4 seconds take 12 frames at 30 and 24 at 60. The small subtraction keeps
        // a product that rounds just above a whole number from adding a frame.
        EXPECT_EQ(frames, int(std::ceil((length - passed) * fps - 1e-3)));
        EXPECT_EQ(light->color, to);
        EXPECT_EQ(light->intensity, 1.5f);
        // The timer is back at zero, so the next transition does not inherit time from this one.
        EXPECT_EQ(handler->updateTimer, 0);
    }
}

// A length of 0 or below ends at the targets on the first frame, frame
// time 0 included: no 0/0 reaches the light or the tint.
TEST_F(LightingHandlerTest, ANonPositiveLengthEndsAtTheTargetsOnTheFirstFrame) {
    const Color to(0.3f, 0.6f, 0.9f, 1);
    for (float length : {0.0f, -1.0f}) {
        for (double dt : {1.0 / 30, 0.0}) {
            // The start values differ from the targets, so the checks below fail if the light
            // stays where the call put it.
            ASSERT_TRUE(LightingManager::INSTANCE.UpdateLighting(Color::black(), 1, to, 2, length, 0));
            engine::PlayerLoop::Step(dt);
            EXPECT_FALSE(handler->isUpdatingLight) << length << " " << dt;
            EXPECT_EQ(light->color, to);
            EXPECT_EQ(light->intensity, 2);
            const Color tint = SpriteColorNow();
            EXPECT_FALSE(std::isnan(tint.r) || std::isnan(tint.a));
        }
    }
    // A passed time at or above the length finishes on the first frame too.
    ASSERT_TRUE(LightingManager::INSTANCE.UpdateLighting(Color::black(), 1, to, 3, 1, 1));
    engine::PlayerLoop::Step(1.0 / 30);
    EXPECT_FALSE(handler->isUpdatingLight);
    EXPECT_EQ(light->intensity, 3);
}

TEST_F(LightingHandlerTest, WithoutAHandlerOrALightATransitionFails) {
    std::string error;
    // The handler is still registered here, so the missing light is what gets reported. Below, the
    // handler itself is taken away and the message changes.
    handler->directionLight = nullptr;
    EXPECT_FALSE(LightingManager::INSTANCE.UpdateLighting(Color::black(), 1, Color::white(), 1, 1, 0, &error));
    EXPECT_NE(error.find("no light"), std::string::npos) << error;
    LightingManager::INSTANCE.SetLightingHandler(nullptr);
    EXPECT_FALSE(LightingManager::INSTANCE.UpdateLighting(Color::black(), 1, Color::white(), 1, 1, 0, &error));
    EXPECT_NE(error.find("no lighting handler"), std::string::npos) << error;
    // A light destroyed during a blend: the blend ends without touching it.
    handler->directionLight = light;
    // Both the light and the registration have to be restored, or the next request would be
    // refused as above.
    LightingManager::INSTANCE.SetLightingHandler(handler);
    ASSERT_TRUE(LightingManager::INSTANCE.UpdateLighting(Color::black(), 1, Color::white(), 1, 0.1f, 0));
    // The fixture's own light pointer dangles from here on and must not be used again in this
    // test.
    engine::Object::DestroyImmediate(light);
    // One step of 0.2 seconds passes the whole length of 0.1, so this is also the frame in which
    // the final values would be written.
    engine::PlayerLoop::Step(0.2);
    EXPECT_FALSE(handler->isUpdatingLight);
}

TEST_F(LightingHandlerTest, EnvironmentAndFogReadBackFromTheRenderSettings) {
    using RS = engine::RenderSettings;
    // The second argument selects the reflection mode: 1 gives Custom here, and 0 gives Skybox
    // below.
    handler->setEnvironment(Color(0.2f, 0.3f, 0.4f, 1), 1, "", 0.7f, 3);
    EXPECT_EQ(RS::ambientLight(), Color(0.2f, 0.3f, 0.4f, 1));
    EXPECT_EQ(RS::defaultReflectionMode, engine::DefaultReflectionMode::Custom);
    EXPECT_FLOAT_EQ(RS::reflectionIntensity(), 0.7f);
    EXPECT_EQ(RS::reflectionBounces(), 3);
    handler->setEnvironment(Color(0, 0, 0, 1), 0, "", 1, 1);
    EXPECT_EQ(RS::defaultReflectionMode, engine::DefaultReflectionMode::Skybox);

    // setFog takes no density, so a known value is stored first and compared at the end.
    RS::fogDensity = 0.25f;
    // Mode 1 becomes Linear, and the last two arguments are the start and end distances.
    handler->setFog(true, Color(1, 0, 0, 1), 1, 10, 90);
    EXPECT_TRUE(RS::fog);
    EXPECT_EQ(RS::fogColor, Color(1, 0, 0, 1));
    EXPECT_EQ(RS::fogMode, engine::FogMode::Linear);
    EXPECT_EQ(RS::fogStartDistance, 10);
    EXPECT_EQ(RS::fogEndDistance, 90);
    // Off only switches; the density is never touched.
    handler->setFog(false, Color(0, 1, 0, 1), 3, 1, 2);
    EXPECT_FALSE(RS::fog);
    EXPECT_EQ(RS::fogColor, Color(1, 0, 0, 1));
    EXPECT_EQ(RS::fogMode, engine::FogMode::Linear);
    EXPECT_EQ(RS::fogEndDistance, 90);
    EXPECT_EQ(RS::fogDensity, 0.25f);
}

}  // namespace

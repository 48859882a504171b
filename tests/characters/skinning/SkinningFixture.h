/*
 * Gives the skinning tests one setup: SetUp resets the player loop, seeds the random generator and
 * starts collecting log texts, a test then builds models and advances time with Step, and Logged
 * searches what was collected. Model only fills in a component's fields, so a test can still
 * change them before the first Step. Player() is there to use only after that Step.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "characters/skinning/VosselPlayerMono.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/math/Random.h"
#include "platform/render/Camera.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"
#include "tests/support/VosselBaker.h"
#include "tests/support/VosselShaderModel.h"

namespace kez::vossel_test {

// A fresh engine per test with the log's errors kept, and models made from
// a baked asset loaded from a bundle.
class SkinningTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::PlayerLoop::Reset();
        engine::Random::InitState(12345);
        logId_ = engine::Debug::AddListener([this](const std::string& text, const std::string&, engine::LogType t) {
            // Every type other than Log is kept, so a test that expects errors to be empty fails
            // on each of them, not on errors alone.
            if (t != engine::LogType::Log) errors.push_back(text);
        });
    }
    void TearDown() override {
        // The listener captures this, so it has to go while the fixture still lives; what the
        // reset below logs is no longer collected.
        engine::Debug::RemoveListener(logId_);
        engine::PlayerLoop::Reset();
    }
    bool Logged(const std::string& part) const {
        // A part of the text is enough, and an empty list answers false.
        for (const auto& e : errors)
            if (e.find(part) != std::string::npos) return true;
        return false;
    }

    // A camera tagged "MainCamera" at (0, 1, -10) looking along +z.
    engine::Camera* MainCamera(const std::string& name = "Main Camera", bool tagged = true) {
        auto* go = engine::GameObject::Create(name);
        if (tagged) go->SetTag("MainCamera");
        go->transform()->SetPosition({0, 1, -10});
        return go->AddComponent<engine::Camera>();
    }

    // A model whose component starts (Init) at the next frame.
    VosselPlayerMono* Model(const HeroAssets& h, const std::string& name = "Hero", int defaultClip = 0,
                            bool rootMotion = false, VOsselCullingMode mode = VOsselCullingMode::AlwaysAnimate) {
        auto* go = engine::GameObject::Create(name);
        auto* m = go->AddComponent<VosselPlayerMono>();
        m->anim = h.anim;
        m->mesh = h.mesh;
        m->mtrl = h.material;
        m->texture = h.texture;
        m->defaultPlayingClipIndex = defaultClip;
        m->rootMotionEnabled = rootMotion;
        m->cullingMode = mode;
        return m;
    }

    static void Step(double dt, int frames = 1) {
        for (int i = 0; i < frames; ++i) engine::PlayerLoop::Step(dt);
    }

    std::vector<std::string> errors;

private:
    engine::LogListenerId logId_ = 0;
};

}  // namespace kez::vossel_test

// The battle camera's tweened moves on the tween library's clock.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/anim/Tween.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/render/Camera.h"
#include "platform/scene/GameObject.h"
#include "worldmap/BattleCamera.h"

namespace kez {
namespace {

using engine::Vector3;

class BattleCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        listener_ = engine::Debug::AddListener([this](const std::string& m, const std::string&, engine::LogType t) {
            if (t == engine::LogType::Error) errors.push_back(m);
        });
        go = engine::GameObject::Create("BattleCam");
        cam = go->AddComponent<engine::Camera>();
        cam->SetAspect(16.0f / 9.0f);
        // The centre ray starts on the near plane and the centre is taken at
        // that ray's length from the camera: a near plane this close keeps
        // the difference out of the expected points.
        cam->nearClipPlane = 0.0001f;
        bc = go->AddComponent<BattleCamera>();
        bc->InitCamera({0, 20, -20}, 45, 0);
    }
    void TearDown() override {
        engine::Debug::RemoveListener(listener_);
        engine::PlayerLoop::Reset();
    }
    // Steps of 0.1 s for `seconds`.
    static void Run(float seconds) {
        for (int i = 0; i < int(std::lround(seconds * 10)); ++i) engine::PlayerLoop::Step(0.1);
    }
    static void ExpectNear(Vector3 a, Vector3 b, float tolerance = 1e-3f) {
        EXPECT_NEAR(a.x, b.x, tolerance);
        EXPECT_NEAR(a.y, b.y, tolerance);
        EXPECT_NEAR(a.z, b.z, tolerance);
    }
    engine::GameObject* go = nullptr;
    engine::Camera* cam = nullptr;
    BattleCamera* bc = nullptr;
    std::vector<std::string> errors;
    engine::LogListenerId listener_ = 0;
};

TEST_F(BattleCameraTest, TheViewCentreIsWhereTheCentreRayMeetsTheGround) {
    // 45 degrees down from height 20: the ground 20 ahead.
    ExpectNear(bc->GetViewCenter(), {0, 0, 0});
    EXPECT_EQ(bc->GetCamera(), cam);
    // Looking up: depth 0, the camera's own place at height 0.
    bc->InitCamera({0, 20, -20}, -10, 0);
    ExpectNear(bc->GetViewCenter(), {0, 0, -20});
}

TEST_F(BattleCameraTest, AMoveEndsAtItsViewpointWithOneCallback) {
    int done = 0;
    bc->DoMove({5, 10, -5}, 30, 90, 1, [&done] { ++done; });
    Run(1.5f);
    ExpectNear(go->transform()->localPosition(), {5, 10, -5});
    ExpectNear(go->transform()->localEulerAngles(), {30, 90, 0}, 1e-2f);
    EXPECT_EQ(done, 1);
    // Stopped by id: no callback, the camera stays where it was.
    bc->DoMove({50, 10, -5}, 30, 90, 1, [&done] { ++done; });
    Run(0.5f);
    const Vector3 stopped = go->transform()->localPosition();
    EXPECT_EQ(engine::Tweens::Kill("move"), 1);
    Run(1);
    EXPECT_EQ(go->transform()->localPosition(), stopped);
    EXPECT_EQ(done, 1);
}

TEST_F(BattleCameraTest, APushInCentresTheHeroMovesTowardItAndReturns) {
    const Vector3 start(0, 20, -20), hero(6, 0, 4);
    struct Row {
        float scale;
        Vector3 target;
    };
    // Centring puts the hero where the view centre (0, 0, 0) was: the
    // camera moves by the hero's offset; 300 then goes halfway to the hero.
    const Vector3 centred = start + hero;
    for (const Row& row : {Row{0, centred}, Row{300, centred + (hero - centred) * 0.5f}}) {
        SCOPED_TRACE(row.scale);
        bc->InitCamera(start, 45, 0);
        int done = 0;
        bc->DoScale(row.scale, 1, 1, 1, hero, [&done] { ++done; });
        Run(1.5f);  // waiting at the target
        ExpectNear(go->transform()->localPosition(), row.target);
        EXPECT_EQ(done, 0);
        Run(2);
        ExpectNear(go->transform()->localPosition(), start);
        EXPECT_EQ(done, 1);
    }
    // Without a camera: an error, nothing moves.
    engine::Object::DestroyImmediate(cam);
    bc->mCamera = nullptr;
    bc->DoScale(0, 1, 1, 1, hero, nullptr);
    EXPECT_FALSE(engine::Tweens::IsTweening("scale"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("DoScale: no camera on BattleCam"), std::string::npos);
}

TEST_F(BattleCameraTest, AShakeOffsetsTheCameraOnceAndSettles) {
    const Vector3 start = go->transform()->localPosition();
    int done = 0;
    bc->DoShake(1, 1, 10, [&done] { ++done; });
    // The punch runs along (-0.33, 1, 0) about the start.
    engine::PlayerLoop::Step(0.1);
    const Vector3 offset = go->transform()->localPosition() - start;
    EXPECT_GT(offset.y, 0.5f);
    EXPECT_NEAR(offset.x, -0.33f * offset.y, 1e-4f);
    Run(1.5f);
    ExpectNear(go->transform()->localPosition(), start);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(engine::Tweens::IsTweening("shake"));
}

}  // namespace
}  // namespace kez

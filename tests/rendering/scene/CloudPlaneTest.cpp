#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/anim/AnimationCurve.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/GameObject.h"
#include "rendering/scene/CloudPlane.h"
#include "resources/ResCache.h"
#include "tests/rendering/RenderingTestSupport.h"

namespace {

using kez::CloudPlane;

// A cloud on the sample package's pooled effect, so that it can go back to
// its pool.
class CloudPlaneTest : public rendering_test::SampleBundlesTest {
protected:
    void SetUp() override {
        SampleBundlesTest::SetUp();
        infoId_ = engine::Debug::AddListener([this](const std::string& text, const std::string&, engine::LogType t) {
            if (t == engine::LogType::Log && text.find("CloudPlane") != std::string::npos) info.push_back(text);
        });
        stage = engine::GameObject::Create("Sky");
        go = kez::ResCache::AddGameObject(stage, "UI/Effect/Spark/spark.prefab");
        ASSERT_NE(go, nullptr) << (logged.empty() ? "" : logged.front());
        renderer = go->GetComponent<engine::MeshRenderer>();
        if (!renderer) renderer = go->AddComponent<engine::MeshRenderer>();
        cloud = go->GetComponent<CloudPlane>();
        if (!cloud) cloud = go->AddComponent<CloudPlane>();
        curve = engine::AnimationCurve(
            {engine::Keyframe(0, 0, 0, 0), engine::Keyframe(0.5f, 0.8f, 1, 1), engine::Keyframe(1, 1, 0, 0)});
    }
    void TearDown() override {
        engine::Debug::RemoveListener(infoId_);
        SampleBundlesTest::TearDown();
    }
    engine::Color BaseColor() const {
        engine::MaterialPropertyBlock b;
        renderer->GetPropertyBlock(b);
        return b.GetColor(cloud->BaseColorPpid);
    }
    engine::GameObject* stage = nullptr;
    engine::GameObject* go = nullptr;
    engine::MeshRenderer* renderer = nullptr;
    CloudPlane* cloud = nullptr;
    engine::AnimationCurve curve;
    std::vector<std::string> info;

private:
    engine::LogListenerId infoId_ = 0;
};

// animationTime 2, frames of 0.5 s: the curve runs up while more than 2 s
// are left and down after, the alpha capped; each frame drifts one step;
// below zero the cloud goes back to its pool and stays idle.
TEST_F(CloudPlaneTest, FadesInAndOutDriftsPerFrameAndReturnsToItsPool) {
    cloud->alphaCurve = curve;
    go->transform()->SetPosition({0, 10, 0});
    cloud->setupAnimation(3, 4, engine::Vector3(1, 0, 0), 0.5f, 0.25f, 2, 0.9f);
    engine::MaterialPropertyBlock b;
    renderer->GetPropertyBlock(b);
    EXPECT_EQ(b.GetFloat(cloud->Row), 3);
    EXPECT_EQ(b.GetFloat(cloud->Col), 4);
    EXPECT_EQ(BaseColor(), engine::Color(1, 1, 1, 0));
    EXPECT_EQ(cloud->leftTime, 4);

    // Frames of 0.25 s: the curve point from the time left before each.
    int n = 0;
    std::vector<std::pair<float, float>> points;
    while (cloud->leftTime >= 0 && n < 40) {
        const float left = cloud->leftTime;
        const float at = left > 2 ? (2 * 2 - left) / 2 : left / 2;
        EXPECT_EQ(CloudPlane::CurveTime(left, 2), at);
        points.emplace_back(left, at);
        engine::PlayerLoop::Step(0.25);
        ++n;
        EXPECT_FLOAT_EQ(BaseColor().a, std::min(curve.Evaluate(at), 0.9f)) << left;
        EXPECT_FLOAT_EQ(go->transform()->position().x, 0.25f * float(n));
    }
    EXPECT_EQ(n, 17);
    EXPECT_EQ(points[4], std::make_pair(3.0f, 0.5f));
    EXPECT_EQ(points[12], std::make_pair(1.0f, 0.5f));
    EXPECT_LT(cloud->leftTime, 0);
    EXPECT_FALSE(kez::ResCache::IsParked(go));
    engine::PlayerLoop::Step(0.25);
    EXPECT_TRUE(kez::ResCache::IsParked(go));
    EXPECT_FALSE(cloud->isReady);
    const float x = go->transform()->position().x;
    engine::PlayerLoop::Step(0.25);
    EXPECT_EQ(go->transform()->position().x, x);
    EXPECT_TRUE(info.empty());
}

// A frame step that fails (no curve here) is logged, yet the life still
// runs out; a length of 0 reads the curve at 0 for its one frame.
TEST_F(CloudPlaneTest, AFailingStepStillCountsDownAndAZeroLengthReadsTheCurveAtZero) {
    cloud->alphaCurve.reset();
    cloud->setupAnimation(0, 0, engine::Vector3(0, 0, 0), 1, 0, 1, 1);
    for (int i = 0; i < 9; ++i) engine::PlayerLoop::Step(0.25);
    EXPECT_EQ(info.size(), 9u);
    ASSERT_FALSE(info.empty());
    EXPECT_NE(info[0].find("no alphaCurve"), std::string::npos) << info[0];
    engine::PlayerLoop::Step(0.25);
    EXPECT_TRUE(kez::ResCache::IsParked(go));

    go = kez::ResCache::AddGameObject(stage, "UI/Effect/Spark/spark.prefab");
    ASSERT_EQ(go->GetComponent<CloudPlane>(), cloud);
    info.clear();
    cloud->alphaCurve = curve;
    cloud->setupAnimation(0, 0, engine::Vector3(0, 0, 0), 1, 0, 0, 1);
    engine::PlayerLoop::Step(0.25);
    EXPECT_EQ(BaseColor().a, curve.Evaluate(0));
    EXPECT_TRUE(info.empty());
    engine::PlayerLoop::Step(0.25);
    EXPECT_TRUE(kez::ResCache::IsParked(go));
}

}  // namespace

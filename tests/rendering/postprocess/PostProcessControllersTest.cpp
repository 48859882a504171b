// The depth-of-field and colour-lookup controllers over frames: what they
// write into the shared profile and the focus globals, what they compare,
// and their log lines.
#include "rendering/postprocess/PostProcessControllers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/assets/Shader.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"

namespace kez {
namespace {

class PostProcessControllersTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        listener_ = engine::Debug::AddListener(
            [this](const std::string& m, const std::string&, engine::LogType) { lines_.push_back(m); });
        profile_ = std::make_shared<engine::VolumeProfile>();
    }
    void TearDown() override {
        engine::Debug::RemoveListener(listener_);
        engine::PlayerLoop::Reset();
    }
    // An inactive object with a volume on the shared profile, so fields can
    // be set before the controller wakes.
    engine::GameObject* VolumeObject(const std::string& name) {
        engine::GameObject* go = engine::GameObject::Create(name);
        go->SetActive(false);
        go->AddComponent<engine::Volume>()->sharedProfile = profile_;
        return go;
    }
    int Count(const std::string& part) const {
        int n = 0;
        for (const auto& l : lines_) n += l.find(part) != std::string::npos;
        return n;
    }
    static void Frame() { engine::PlayerLoop::Step(0.02); }

    std::shared_ptr<engine::VolumeProfile> profile_;
    engine::LogListenerId listener_ = 0;
    std::vector<std::string> lines_;
};

TEST_F(PostProcessControllersTest, DepthOfFieldFollowsTheFieldsAndKeepsItsValuesWhenDisabled) {
    engine::GameObject* go = VolumeObject("Dof");
    auto* c = go->AddComponent<DepthOfFieldController>();
    c->dofEnabled = true;
    c->focusDistance = 3;
    c->focalLength = 40;
    c->aperture = 2;
    c->focusPoint = engine::Vector2(0.5f, 0.25f);
    go->SetActive(true);
    auto* dof = profile_->TryGet<engine::DepthOfField>();
    ASSERT_NE(dof, nullptr);  // added, with the warning
    EXPECT_EQ(Count("this volume does not contain depth of field override!"), 1);
    EXPECT_TRUE(dof->active);
    EXPECT_EQ(dof->mode.value(), engine::DepthOfFieldMode::Bokeh);
    EXPECT_FLOAT_EQ(dof->focalLength.value(), 40);
    EXPECT_FLOAT_EQ(dof->focusDistance.value(), 3);
    EXPECT_FLOAT_EQ(dof->aperture.value(), 2);
    EXPECT_EQ(engine::Shader::GetGlobalVector("_FocusPoint"), engine::Vector4(0.5f, 0.25f, 0.5f, 0));
    EXPECT_FLOAT_EQ(engine::Shader::GetGlobalFloat("_FocusEdgeHardness"), 10);

    // Compared every frame: a new distance is applied, a move of 1e-6 is not.
    c->focusDistance = 7;
    c->focusPoint = engine::Vector2(0.500001f, 0.25f);
    engine::Shader::SetGlobalFloat("_FocusEdgeHardness", -1);
    Frame();
    EXPECT_FLOAT_EQ(dof->focusDistance.value(), 7);
    EXPECT_FLOAT_EQ(engine::Shader::GetGlobalFloat("_FocusEdgeHardness"), -1);
    c->focusRadius = 0.75f;
    Frame();
    EXPECT_FLOAT_EQ(engine::Shader::GetGlobalFloat("_FocusEdgeHardness"), 10);

    // Disabled: off, the values stay in the shared profile.
    c->SetEnabled(false);
    EXPECT_FALSE(dof->active);
    EXPECT_FLOAT_EQ(dof->focusDistance.value(), 7);
    EXPECT_EQ(Count("this volume does not contain depth of field override!"), 1);
}

TEST_F(PostProcessControllersTest, ColourLookupFollowsItsTextureAndBothNeedAVolume) {
    engine::GameObject* go = VolumeObject("Lut");
    engine::GameObject* twin = VolumeObject("Twin");  // the same shared profile
    auto* c = go->AddComponent<ColorLookupController>();
    auto lut = std::make_shared<engine::Texture2D>(256, 16);
    c->lookup = lut;
    go->SetActive(true);
    twin->SetActive(true);
    auto* colorLookup = profile_->TryGet<engine::ColorLookup>();
    ASSERT_NE(colorLookup, nullptr);
    EXPECT_EQ(colorLookup->texture.value(), lut);
    EXPECT_EQ(twin->GetComponent<engine::Volume>()->sharedProfile->TryGet<engine::ColorLookup>(), colorLookup);
    auto other = std::make_shared<engine::Texture2D>(256, 16);
    c->lookup = other;
    Frame();
    EXPECT_EQ(colorLookup->texture.value(), other);

    // Without a volume: the error line, nothing else.
    engine::GameObject* bare = engine::GameObject::Create("Bare");
    bare->AddComponent<ColorLookupController>();
    bare->AddComponent<DepthOfFieldController>();
    EXPECT_EQ(Count("no post-process volume was found"), 3);  // enabling the controller applies both halves
}

}  // namespace
}  // namespace kez

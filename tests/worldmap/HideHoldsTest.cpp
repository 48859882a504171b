// Formation units, the hiding reactors and the on-screen limiter hide one map
// object together: each lets go of its own hold only, and the object comes
// back when the last one lets go.
#include <gtest/gtest.h>

#include "characters/HideRecord.h"
#include "characters/limiter/ScreenLimitManager.h"
#include "characters/limiter/ScreenLimitUnitBase.h"
#include "platform/anim/AnimationCurve.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/LayerMask.h"
#include "tests/worldmap/WorldMapTestSupport.h"
#include "worldmap/LodFormation.h"
#include "worldmap/LodMaterialReactors.h"
#include "worldmap/LodScaleReactors.h"

namespace kez::test {
namespace {

using engine::GameObject;
using Mode = ScreenLimitManager::ScreenLimitMode;

constexpr int kScene = 9, kHide = 10, kSceneNoLight = 11;

class HideHoldsTest : public WorldMapFixture {
protected:
    void SetUp() override {
        WorldMapFixture::SetUp();
        engine::LayerMask::SetLayerName(kScene, "Scene");
        engine::LayerMask::SetLayerName(kHide, "Hide");
        engine::LayerMask::SetLayerName(kSceneNoLight, "SceneNoLight");
        StartMap(10);
        CSWorldCamera::Instance()->SetShowLayer(kScene);
        CSWorldCamera::Instance()->SetHideLayer(kHide);
        go_ = GameObject::Create("Unit");
        go_->SetLayer(kScene);
        formation_ = go_->AddComponent<FormationUnit>();
        formation_->lodActive = {true, false};
        limiter_ = go_->AddComponent<ScreenLimitUnitModel>();
        engine::PlayerLoop::Step(0.02);  // the limiter unit registers
        ASSERT_TRUE(limiter_->has_register());
    }
    static void Limit(Mode mode) { ScreenLimitManager::GetInstance()->ChangeMode(mode); }
    GameObject* go_ = nullptr;
    FormationUnit* formation_ = nullptr;
    ScreenLimitUnitModel* limiter_ = nullptr;
};

TEST_F(HideHoldsTest, AUnitItsFormationHidStaysHiddenWhenTheLimiterLetsGo) {
    formation_->ApplyLevel(1);
    Limit(Mode::Streamline);
    EXPECT_EQ(go_->layer(), kHide);
    Limit(Mode::Normal);
    EXPECT_EQ(go_->layer(), kHide);
    formation_->ApplyLevel(0);
    EXPECT_EQ(go_->layer(), kScene);
}

TEST_F(HideHoldsTest, AUnitTheLimiterHidStaysHiddenThroughALevelThatShowsIt) {
    int heard = 0;
    formation_->layerChangeDelegate = [&heard] { ++heard; };
    Limit(Mode::Streamline);
    formation_->ApplyLevel(1);
    formation_->ApplyLevel(0);
    EXPECT_EQ(go_->layer(), kHide);
    EXPECT_EQ(heard, 2);
    // Shown by the limiter at last: the unit's layer listener (the model
    // placeholder) hears of it, so that it loads now.
    Limit(Mode::Normal);
    EXPECT_EQ(go_->layer(), kScene);
    EXPECT_EQ(heard, 3);
}

TEST_F(HideHoldsTest, TheReactorsHideRulesHoldTheirOwnHold) {
    // A high-map overlay and a fading scale on one object with the limiter.
    auto* high = go_->AddComponent<LodHighMap>();
    engine::PlayerLoop::Step(0.02);
    high->m_alpha_curve = engine::AnimationCurve({{0, 1}});
    auto* fade = go_->AddComponent<LodAutoScale>();
    fade->m_is_change_layer = true;
    fade->mScaleCurve = engine::AnimationCurve({{0, 0.005f}});
    fade->OnLodChange();
    high->OnLodChange();
    EXPECT_EQ(go_->layer(), kHide);  // the scale still holds it
    EXPECT_TRUE(fade->isHide());
    fade->mScaleCurve = engine::AnimationCurve({{0, 1}});
    Limit(Mode::Streamline);
    fade->OnLodChange();
    EXPECT_FALSE(fade->isHide());
    EXPECT_EQ(go_->layer(), kHide);  // the limiter holds it
    Limit(Mode::Normal);
    EXPECT_EQ(go_->layer(), kScene);  // on the layer of the last to let go
    EXPECT_FALSE(HideRecord::IsHeld(*go_));
}

}  // namespace
}  // namespace kez::test

// The on-screen unit limiter as frame timelines on the virtual clock: what
// mode the manager is in and which units sit on "Hide" after each frame, with
// units joining at start and through their pool's messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "characters/HideRecord.h"
#include "characters/limiter/ScreenLimitManager.h"
#include "characters/limiter/ScreenLimitUnitBase.h"
#include "core/KEZCo.h"
#include "core/KEZScheduler.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/LayerMask.h"

namespace kez {
namespace {

using engine::GameObject;
using Mode = ScreenLimitManager::ScreenLimitMode;
using Kind = ScreenLimitManager::ResourceType;

constexpr int kScene = 8, kHide = 9;

class ScreenLimitTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        engine::LayerMask::SetLayerName(kScene, "Scene");
        engine::LayerMask::SetLayerName(kHide, "Hide");
        GameObject::Create("App")->AddComponent<KEZScheduler>();
    }
    void TearDown() override {
        engine::PlayerLoop::Reset();
        engine::LayerMask::Reset();
    }
    static ScreenLimitManager& Manager() { return *ScreenLimitManager::GetInstance(); }
    static void Frame() { engine::PlayerLoop::Step(1.0 / 30); }

    template <class Unit>
    Unit* Add(const std::string& name) {
        GameObject* go = GameObject::Create(name);
        go->SetLayer(kScene);
        auto* unit = go->AddComponent<Unit>();
        units_.push_back(unit);
        return unit;
    }
    template <class Unit>
    void AddMany(int n) {
        for (int i = 0; i < n; ++i) Add<Unit>("u" + std::to_string(units_.size()));
    }
    // How many of the units made sit on "Hide".
    int Hidden() const {
        int n = 0;
        for (const auto& u : units_) n += u && u->gameObject()->layer() == kHide;
        return n;
    }
    int Alive() const {
        int n = 0;
        for (const auto& u : units_) n += bool(u);
        return n;
    }
    std::vector<engine::Ref<ScreenLimitUnitBase>> units_;
};

TEST_F(ScreenLimitTest, OneKindOverItsLimitHidesEveryKindUntilTheCountsFallBack) {
    // Ten models and a hundred sprite animations are at their limits, not over.
    AddMany<ScreenLimitUnitModel>(10);
    AddMany<ScreenLimitUnitSpriteAnimation>(100);
    Frame();
    EXPECT_EQ(Manager().UnitCount(Kind::Model), 10);
    EXPECT_EQ(Manager().CurrentMode(), Mode::Normal);
    EXPECT_EQ(Hidden(), 0);

    // An eleventh model: at the end of that frame every unit of both kinds hides.
    auto* eleventh = Add<ScreenLimitUnitModel>("eleventh");
    Frame();
    EXPECT_EQ(Manager().CurrentMode(), Mode::Streamline);
    EXPECT_EQ(Hidden(), 111);

    // A model that registers meanwhile is hidden from its first frame.
    auto* late = Add<ScreenLimitUnitModel>("late");
    engine::PlayerLoop::Step(0);  // its start only
    EXPECT_EQ(late->gameObject()->layer(), kHide);

    // Two models gone (one destroyed, one taken back by its pool): all come back.
    engine::Object::DestroyImmediate(eleventh->gameObject());
    late->gameObject()->SendMessage("OnDiscreate");
    EXPECT_EQ(Hidden(), 111);  // only at the end of the frame
    Frame();
    EXPECT_EQ(Manager().CurrentMode(), Mode::Normal);
    EXPECT_EQ(Hidden(), 1);  // the pooled one stays as it went
    EXPECT_EQ(late->gameObject()->layer(), kHide);
    EXPECT_FALSE(late->has_register());

    // Out of its pool again it counts again; start and "OnCreate" count once.
    late->gameObject()->SendMessage("OnCreate");
    late->gameObject()->SendMessage("OnCreate");
    Frame();
    EXPECT_EQ(Manager().UnitCount(Kind::Model), 11);
    EXPECT_EQ(Hidden(), 111);
}

TEST_F(ScreenLimitTest, TheFirstUnitsLimitCountsAndRegistrationsInAFrameAreEvaluatedOnce) {
    auto* first = Add<ScreenLimitUnitModel>("first");
    first->SetLimitNum(2);
    for (int i = 0; i < 49; ++i) Add<ScreenLimitUnitModel>("m" + std::to_string(i))->SetLimitNum(100);
    int changes = 0;
    for (const auto& u : units_) u->changeDelegate = [&changes] { ++changes; };
    for (const auto& u : units_) u->DoRegister();  // as their starts would, within one frame
    // Each joined in the normal mode; the evaluation waits for the frame's end.
    EXPECT_EQ(changes, 50);
    EXPECT_TRUE(KEZCo::IsWaitCoroutine(ScreenLimitManager::kWaitName));
    EXPECT_EQ(Hidden(), 0);
    Frame();
    EXPECT_FALSE(KEZCo::IsWaitCoroutine(ScreenLimitManager::kWaitName));
    EXPECT_EQ(changes, 100);  // one change each
    EXPECT_EQ(Hidden(), 50);
    // A unit changes its layer only when its mode changes.
    Manager().ChangeMode(Mode::Streamline);
    EXPECT_EQ(changes, 100);
}

TEST_F(ScreenLimitTest, TheForceModeDecidesAtTheNextEvaluation) {
    AddMany<ScreenLimitUnitModel>(3);
    Frame();
    Manager().SetForceMode(Mode::Streamline);
    Frame();
    EXPECT_EQ(Hidden(), 0);  // setting it asks for nothing
    Add<ScreenLimitUnitModel>("trigger");
    Frame();
    EXPECT_EQ(Hidden(), 4);
    Manager().SetForceMode(Mode::None);
    Frame();
    EXPECT_EQ(Hidden(), 4);
    units_.front()->gameObject()->SendMessage("OnDiscreate");
    Frame();
    EXPECT_EQ(Manager().CurrentMode(), Mode::Normal);
    EXPECT_EQ(Hidden(), 1);  // the one taken back stays as it went
}

// Delegates that destroy their own unit or the next one, or bring a new unit
// in, while the mode walks over the units.
TEST_F(ScreenLimitTest, TheModeWalkSurvivesDelegatesThatChangeTheUnits) {
    AddMany<ScreenLimitUnitModel>(8);
    Frame();
    std::vector<int> heard(units_.size());
    for (std::size_t i = 0; i < units_.size(); ++i) units_[i]->changeDelegate = [&heard, i] { ++heard[i]; };
    ScreenLimitUnitBase* self = units_[1];
    self->changeDelegate = [self] { engine::Object::DestroyImmediate(self->gameObject()); };
    ScreenLimitUnitBase* next = units_[4];
    units_[3]->changeDelegate = [next] { engine::Object::DestroyImmediate(next->gameObject()); };
    ScreenLimitUnitBase* joiner = nullptr;
    units_[5]->changeDelegate = [this, &joiner] {
        if (joiner) return;
        joiner = Add<ScreenLimitUnitModel>("joiner");
        joiner->DoRegister();
    };
    units_[6]->changeDelegate = [this] { units_[7]->ReleaseRegister(); };

    Manager().ChangeMode(Mode::Streamline);
    EXPECT_EQ(Alive(), 7);  // two destroyed, one joined
    EXPECT_EQ(heard[4], 0);
    EXPECT_EQ(heard[7], 0);  // released before its turn
    ASSERT_NE(joiner, nullptr);
    EXPECT_EQ(joiner->CurrentMode(), Mode::Streamline);
    EXPECT_EQ(Manager().UnitCount(Kind::Model), 6);
    for (ScreenLimitUnitBase* u : Manager().Units(Kind::Model)) EXPECT_EQ(u->gameObject()->layer(), kHide);
    EXPECT_EQ(units_[7]->gameObject()->layer(), kScene);
}

TEST_F(ScreenLimitTest, ClearingAllLetsTheUnitsRegisterAgain) {
    AddMany<ScreenLimitUnitSpriteAnimation>(3);
    Frame();
    Manager().clearAll();
    EXPECT_EQ(Manager().UnitCount(Kind::SpriteAnimation), 0);
    for (const auto& u : units_) {
        EXPECT_FALSE(u->has_register());
        u->DoRegister();
    }
    EXPECT_EQ(Manager().UnitCount(Kind::SpriteAnimation), 3);
    // Removing a unit that was never registered changes nothing.
    GameObject::Create("stray")->AddComponent<ScreenLimitUnitModel>()->ReleaseRegister();
    Manager().RemoveUnit(nullptr);
    EXPECT_EQ(Manager().UnitCount(Kind::SpriteAnimation), 3);
}

// Two parts hide one object: it comes back only when both let go, on the
// layer of the last one.
TEST_F(ScreenLimitTest, TheHideRecordShowsAnObjectOnlyWhenNoPartHoldsIt) {
    GameObject* go = GameObject::Create("unit");
    GameObject* child = GameObject::Create("child");
    child->transform()->SetParent(go->transform());
    auto* a = GameObject::Create("a")->AddComponent<KEZScheduler>();
    auto* b = GameObject::Create("b")->AddComponent<KEZScheduler>();
    HideRecord::Hide(*go, *a, kHide);
    HideRecord::Hide(*go, *b, kHide, false);
    EXPECT_TRUE(HideRecord::Show(*go, *a, kScene) == false);
    EXPECT_EQ(go->layer(), kHide);
    EXPECT_EQ(child->layer(), kScene);  // b holds only the object itself
    EXPECT_TRUE(HideRecord::IsHeldBy(*go, *b));
    EXPECT_FALSE(HideRecord::IsHeldBy(*go, *a));
    EXPECT_TRUE(HideRecord::Show(*go, *b, 3, false));
    EXPECT_EQ(go->layer(), 3);
    // A holder that is destroyed holds nothing.
    HideRecord::Hide(*go, *a, kHide);
    HideRecord::Hide(*go, *b, kHide);
    engine::Object::DestroyImmediate(a->gameObject());
    EXPECT_TRUE(HideRecord::Show(*go, *b, kScene));
    EXPECT_FALSE(HideRecord::IsHeld(*child));
}

}  // namespace
}  // namespace kez

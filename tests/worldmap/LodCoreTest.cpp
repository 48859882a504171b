// The level-of-detail core: the shared level and change rules, the registry
// of reactors and its fan-out, the reactor life cycle, the scale manager's
// cache and the LOD distance of the world camera facade.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/loop/ResetList.h"
#include "tests/worldmap/WorldMapTestSupport.h"

namespace kez::test {
namespace {

using Names = std::vector<std::string>;
using Thresholds = std::optional<std::vector<float>>;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(LodRules, TheLevelIsTheFirstThresholdTheDistanceDoesNotExceed) {
    struct Case {
        Thresholds table;
        float distance;
        int level;
    };
    const std::vector<float> t{100, 200, 300};
    const Case cases[] = {
        {t, 0, 0},
        {t, 100, 0},  // a distance equal to a threshold belongs to the lower level
        {t, 100.5f, 1},
        {t, 300, 2},
        {t, 350, 2},                             // past every threshold: the last index
        {std::vector<float>{300, 100}, 200, 0},  // unsorted: the first match wins
        {std::vector<float>{100, 300}, 200, 1},
        {std::vector<float>{}, 50, -1},
        {std::nullopt, 50, 0},
        {std::vector<float>{kNaN, 200}, 150, 1},  // NaN never matches
        {std::vector<float>{kNaN, kNaN}, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LodBase::LodLevelOf(c.table, c.distance), c.level)
            << "distance " << c.distance << ", " << (c.table ? c.table->size() : 0) << " thresholds";
    }
}

TEST(LodRules, AChangeIsAThresholdLyingBetweenThePreviousAndTheCurrentDistance) {
    struct Case {
        Thresholds table;
        float previous, current;
        bool changed;
    };
    const std::vector<float> t{100, 200, 300};
    const Case cases[] = {
        {t, 100, 100.5f, true},
        {t, 100.5f, 100, true},
        {t, 150, 180, false},
        {t, 200, 200, false},
        {t, 350, 50, true},
        {t, 400, 1000, false},
        {std::vector<float>{}, 0, 500, false},
        {std::nullopt, 0, 500, false},
        {std::vector<float>{kNaN}, 0, 500, false},
        {std::vector<float>{kNaN, 200}, 150, 250, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LodBase::ThresholdCrossed(c.table, c.previous, c.current), c.changed)
            << c.previous << " -> " << c.current;
    }
}

class LodDispatchTest : public WorldMapFixture {
public:
    // Reactors A, B, C, D, started (and so registered) in that order.
    void MakeFour() {
        for (const char* name : {"A", "B", "C", "D"}) r_.push_back(AddReactor(name));
        Step();
        ASSERT_EQ(Dispatch(), (Names{"A", "B", "C", "D"}));
    }
    RecordingReactor* R(char name) { return r_.at(static_cast<size_t>(name - 'A')); }
    static size_t Registered() { return LodManager::GetInstance()->eventDispatcher->count(); }

    std::vector<RecordingReactor*> r_;
    RecordingReactor* late_ = nullptr;
};

TEST_F(LodDispatchTest, AnObjectIsListedOnceAndARemovalMovesTheLastEntryIntoItsSlot) {
    MakeFour();
    // Start, "OnCreate" and the scripts' DoRegister add nothing more.
    R('A')->gameObject()->SendMessage("OnCreate");
    R('A')->has_register = false;
    R('A')->DoRegister();
    EXPECT_TRUE(R('A')->has_register);
    EXPECT_EQ(Registered(), 4u);

    R('B')->releaseRegister();
    EXPECT_EQ(Dispatch(), (Names{"A", "D", "C"}));
    R('B')->releaseRegister();  // not registered: nothing
    EXPECT_EQ(Registered(), 3u);
    R('B')->DoRegister();
    EXPECT_EQ(Dispatch(), (Names{"A", "D", "C", "B"}));
    R('B')->releaseRegister();  // the last entry leaves without a swap
    EXPECT_EQ(Dispatch(), (Names{"A", "D", "C"}));
}

TEST_F(LodDispatchTest, ChangesDuringADispatchAreSeenByTheSameDispatch) {
    struct Case {
        const char* what;
        char acting;
        std::function<void(LodDispatchTest&)> change;
        Names seen, next;
    };
    const Case cases[] = {
        // The last entry moves into a slot already passed and misses this dispatch.
        {"removes itself",
         'B',
         [](LodDispatchTest& t) { t.R('B')->releaseRegister(); },
         {"A", "B", "C"},
         {"A", "D", "C"}},
        {"removes an earlier entry",
         'C',
         [](LodDispatchTest& t) { t.R('A')->releaseRegister(); },
         {"A", "B", "C"},
         {"D", "B", "C"}},
        {"removes a later entry",
         'A',
         [](LodDispatchTest& t) { t.R('C')->releaseRegister(); },
         {"A", "B", "D"},
         {"A", "B", "D"}},
        // Appended, and called in the same dispatch.
        {"registers a new one",
         'B',
         [](LodDispatchTest& t) { t.late_->DoRegister(); },
         {"A", "B", "C", "D", "E"},
         {"A", "B", "C", "D", "E"}},
        {"clears the list", 'B', [](LodDispatchTest&) { LodManager::GetInstance()->Clear(); }, {"A", "B"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine::PlayerLoop::Reset();
        r_.clear();
        MakeFour();
        late_ = AddReactor("E");  // enabled, not started: not registered
        bool once = true;
        R(c.acting)->onUpdate = [&](RecordingReactor&) {
            if (std::exchange(once, false)) c.change(*this);
        };
        EXPECT_EQ(Dispatch(), c.seen);
        EXPECT_EQ(Dispatch(), c.next);
    }
}

TEST_F(LodDispatchTest, AReactorDestroyedAtOnceDuringADispatchIsNeverTouchedAgain) {
    struct Case {
        const char* what;
        char acting;
        char destroyed;
        bool fromDelegate;
        Names seen;
        int delegateCalls;  // of the destroyed reactor's delegate, before it went
    };
    const Case cases[] = {
        {"itself in its update", 'B', 'B', false, {"A", "B", "C"}, 0},
        {"itself in its delegate", 'B', 'B', true, {"A", "B", "C"}, 1},
        {"a later one", 'A', 'C', false, {"A", "B", "D"}, 0},  // before its turn
        {"an earlier one from a delegate", 'C', 'A', true, {"A", "B", "C"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine::PlayerLoop::Reset();
        r_.clear();
        MakeFour();
        int delegateCalls = 0;
        RecordingReactor* victim = R(c.destroyed);
        auto destroy = [target = engine::Ref<engine::GameObject>(victim->gameObject())] {
            engine::Object::DestroyImmediate(target.get());  // null once gone
        };
        victim->updateDelegate = [&delegateCalls] { ++delegateCalls; };
        if (c.fromDelegate) {
            R(c.acting)->updateDelegate = [&delegateCalls, destroy, self = c.acting == c.destroyed] {
                if (self) ++delegateCalls;
                destroy();
            };
        } else {
            R(c.acting)->onUpdate = [destroy](RecordingReactor&) { destroy(); };
        }
        EXPECT_EQ(Dispatch(), c.seen);
        EXPECT_EQ(delegateCalls, c.delegateCalls);
        EXPECT_EQ(Registered(), 3u);
        EXPECT_EQ(Dispatch().size(), 3u);
    }
}

TEST_F(LodDispatchTest, AReactorThatNeverWokeLeavesTheListWhenItIsDestroyed) {
    MakeFour();
    engine::GameObject* sleeping = engine::GameObject::Create("Z");
    sleeping->SetActive(false);
    auto* z = sleeping->AddComponent<RecordingReactor>();
    z->DoRegister();
    EXPECT_EQ(Dispatch(), (Names{"A", "B", "C", "D", "Z"}));
    engine::Object::DestroyImmediate(sleeping);
    EXPECT_EQ(Registered(), 4u);
    EXPECT_EQ(Dispatch(), (Names{"A", "B", "C", "D"}));
}

TEST_F(LodDispatchTest, ADestroyedReactorLeavesEveryDispatcherTheScriptsKept) {
    MakeFour();
    std::shared_ptr<EventDispatcher> kept = LodManager::GetInstance()->eventDispatcher;
    LodManager::GetInstance()->eventDispatcher = std::make_shared<EventDispatcher>();
    engine::Object::DestroyImmediate(R('B')->gameObject());  // released from the new one only
    LodManager::GetInstance()->eventDispatcher = kept;
    EXPECT_EQ(Dispatch(), (Names{"A", "D", "C"}));
    EXPECT_EQ(Registered(), 3u);
}

TEST_F(LodDispatchTest, RegistrationsLostToClearComeBackOnlyAfterARelease) {
    MakeFour();
    LodManager::GetInstance()->Clear();
    EXPECT_EQ(Dispatch(), Names{});
    // Still flagged as registered: start and "OnCreate" add nothing.
    R('A')->gameObject()->SendMessage("OnCreate");
    R('B')->DoRegister();
    EXPECT_EQ(Registered(), 0u);
    RecordingReactor* fresh = AddReactor("F");
    Step();
    EXPECT_EQ(Dispatch(), Names{"F"});
    R('B')->gameObject()->SendMessage("OnDiscreate");
    R('B')->gameObject()->SendMessage("OnCreate");
    EXPECT_EQ(Dispatch(), (Names{"F", "B"}));
    (void)fresh;
}

TEST_F(LodDispatchTest, LifeCycleOfAReactor) {
    RecordingReactor* a = AddReactor("A");
    EXPECT_EQ(a->updates, 1);  // enabled: updated, not registered
    EXPECT_FALSE(a->has_register);
    int hooks = 0;
    a->updateDelegate = [&hooks] { ++hooks; };
    Step();  // start: registered, updated again
    EXPECT_TRUE(a->has_register);
    EXPECT_EQ(a->updates, 2);
    EXPECT_EQ(hooks, 1);
    Dispatch();
    EXPECT_EQ(a->updates, 3);
    EXPECT_EQ(hooks, 2);
    a->SetEnabled(false);
    a->SetEnabled(true);  // every enable updates
    EXPECT_EQ(a->updates, 4);
    EXPECT_EQ(Registered(), 1u);

    // Back to its pool and out again: appended at the end.
    RecordingReactor* b = AddReactor("B");
    Step();
    a->gameObject()->SendMessage("OnDiscreate");
    EXPECT_FALSE(a->has_register);
    EXPECT_EQ(Dispatch(), Names{"B"});
    a->gameObject()->SendMessage("OnCreate");
    EXPECT_EQ(Dispatch(), (Names{"B", "A"}));

    // A copy (a template instance) keeps the thresholds, not the registration or the hook.
    a->lod_array = std::vector<float>{10, 20};
    RecordingReactor* copy = engine::Instantiate(*a);
    EXPECT_FALSE(copy->has_register);
    EXPECT_FALSE(copy->updateDelegate);
    EXPECT_EQ(copy->lod_array, a->lod_array);
    Step();
    EXPECT_EQ(Dispatch(), (Names{"B", "A", "A(Clone)"}));

    // Destroyed at the end of the frame: released, its hook cleared.
    engine::Object::Destroy(a->gameObject());
    const int before = hooks;
    Step();
    EXPECT_EQ(Dispatch(), (Names{"B", "A(Clone)"}));
    EXPECT_EQ(hooks, before);
    (void)b;
}

TEST_F(LodDispatchTest, TheScaleManagerCachesItsCurvesForReadersBehindIt) {
    {
        LodScaleManager fresh;  // 1 at construction
        for (float v : {fresh.mapUIScale(), fresh.mapHighSpUIScale(), fresh.treeScale(), fresh.unitScale(),
                        fresh.unitFadeScale(), fresh.unitModelScale(), fresh.unitModelFadeScale()})
            EXPECT_EQ(v, 1.0f);
    }
    StartMap(10);  // LOD distance 400
    engine::GameObject* holder = engine::GameObject::Create("S");
    holder->SetActive(false);
    auto* scale = holder->AddComponent<LodScaleManager>();
    engine::AnimationCurve* curves[] = {
        &scale->mapUIScaleCurve, &scale->mapHighSpUIScaleCurve, &scale->treeScaleCurve,    &scale->unitScaleCurve,
        &scale->unitFadeCurve,   &scale->unitModelScaleCurve,   &scale->unitModelFadeCurve};
    for (int i = 0; i < 7; ++i) {
        curves[i]->AddKey(0, static_cast<float>(i));
        curves[i]->AddKey(1000, static_cast<float>(10 * i + 5));
    }
    auto unitAt = [&](float lod) { return scale->unitScaleCurve.Evaluate(lod); };
    scale->SetEnabled(false);
    holder->SetActive(true);  // created, not yet enabled
    EXPECT_EQ(LodScaleManager::instance(), scale);

    // Outside a dispatch a reader sees the last values: 1 before the first update.
    RecordingReactor* a = AddReactor("A");
    EXPECT_EQ(a->seenUnitScale, 1.0f);
    scale->SetEnabled(true);
    RecordingReactor* b = AddReactor("B");
    EXPECT_EQ(b->seenUnitScale, unitAt(400));
    Step();  // A, S and B start (and register) in the order they were enabled

    // Within a dispatch, only readers behind it see this update's values.
    WorldCameraImpl::SetCameraViewDist(15);
    EXPECT_EQ(Dispatch(), (Names{"A", "B"}));
    EXPECT_EQ(a->seenUnitScale, unitAt(400));
    EXPECT_EQ(b->seenUnitScale, unitAt(600));
    const float values[] = {scale->mapUIScale(),        scale->mapHighSpUIScale(), scale->treeScale(),
                            scale->unitScale(),         scale->unitFadeScale(),    scale->unitModelScale(),
                            scale->unitModelFadeScale()};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(values[i], curves[i]->Evaluate(600)) << i;

    // A removal moves B ahead of it; A, registered again, comes last.
    a->releaseRegister();
    a->DoRegister();
    WorldCameraImpl::SetCameraViewDist(20);
    EXPECT_EQ(Dispatch(), (Names{"B", "A"}));
    EXPECT_EQ(b->seenUnitScale, unitAt(600));
    EXPECT_EQ(a->seenUnitScale, unitAt(800));
}

TEST_F(LodDispatchTest, TheLodDistanceNeedsTheCameraAndTheScriptState) {
    const std::shared_ptr<WorldCameraImpl>& impl = WorldCameraImpl::GetInstance();
    EXPECT_EQ(WorldCameraImpl::GetInstance().get(), impl.get());
    CSWorldCamera* cs = MakeWorldCamera(40);
    EXPECT_EQ(impl->GetCamera(), camera_);  // the recorded camera before init
    EXPECT_EQ(impl->GetCSWorldCamera(), nullptr);

    // No script state yet: ignored, not kept for later.
    impl->init();
    EXPECT_EQ(impl->GetCSWorldCamera(), cs);
    WorldCameraImpl::SetCameraViewDist(10);
    EXPECT_EQ(impl->_cameraViewDist, 0.0f);
    EXPECT_EQ(WorldCameraImpl::GetLodDistance(), 0.0f);
    MakeHost();  // a host without a state
    WorldCameraImpl::SetCameraViewDist(10);
    EXPECT_EQ(WorldCameraImpl::GetLodDistance(), 0.0f);
    engine::Object::DestroyImmediate(object_);

    StartTree("scriptstate");
    EXPECT_EQ(WorldCameraImpl::GetLodDistance(), 0.0f);  // before the first view distance
    WorldCameraImpl::SetCameraViewDist(10);
    EXPECT_EQ(WorldCameraImpl::GetLodDistance(), 400.0f);
    EXPECT_EQ(WorldCameraImpl::GetCameraDist(), 10.0f);
    EXPECT_EQ(WorldCameraImpl::GetCameraFov(), 40.0f);
    EXPECT_EQ(cs->dist, 10.0f);

    // The previous distance is taken late in the frame.
    RecordingReactor* r = AddReactor("R");
    r->lod_array = std::vector<float>{500, 1000};
    Step();
    EXPECT_EQ(WorldCameraImpl::GetPreviousLodDistance(), 400.0f);
    WorldCameraImpl::SetCameraViewDist(20);
    EXPECT_EQ(WorldCameraImpl::GetPreviousLodDistance(), 400.0f);
    EXPECT_TRUE(r->IsLodChanged());
    EXPECT_EQ(r->GetCurrentLodLevel(), 1);
    EXPECT_EQ(r->GetPreviousLodLevel(), 0);
    Step();
    EXPECT_EQ(WorldCameraImpl::previous_lod_Distance, 800.0f);
    EXPECT_FALSE(r->IsLodChanged());

    // Without the state every reactor sees 0, and so does the next frame.
    host_->Reset();
    EXPECT_EQ(WorldCameraImpl::GetLodDistance(), 0.0f);
    EXPECT_EQ(WorldCameraImpl::GetCameraDist(), 0.0f);
    EXPECT_EQ(impl->getCurrentCameraDxf(), 800.0f);  // checks no script state
    Step();
    EXPECT_EQ(WorldCameraImpl::GetPreviousLodDistance(), 0.0f);

    // A destroyed camera is a missing one; every lookup through it is empty.
    host_->StartInit();
    EXPECT_EQ(WorldCameraImpl::GetLodDistance(), 800.0f);
    engine::Object::DestroyImmediate(camera_->gameObject());
    EXPECT_EQ(WorldCameraImpl::GetLodDistance(), 0.0f);
    EXPECT_EQ(impl->getCurrentCameraDist(), 0.0f);
    EXPECT_EQ(impl->getCurrentCameraFov(), 0.0f);
    EXPECT_EQ(impl->getCurrentCameraDxf(), 0.0f);
    EXPECT_EQ(impl->GetCamera(), nullptr);
    EXPECT_EQ(impl->GetCSWorldCamera(), nullptr);
    WorldCameraImpl::SetCameraViewDist(30);
    impl->init();

    // A facade of the scripts' own has no camera.
    WorldCameraImpl other;
    EXPECT_EQ(other.getCurrentCameraDist(), 0.0f);
    EXPECT_EQ(other.getCurrentCameraFov(), 0.0f);
    EXPECT_EQ(other.getCurrentCameraDxf(), 0.0f);
}

TEST_F(LodDispatchTest, AProcessResetLeavesNoFacadeBehindTheDistance) {
    StartMap(10);
    ASSERT_EQ(WorldCameraImpl::GetLodDistance(), 400.0f);
    engine::ResetList::RunAll();
    EXPECT_EQ(WorldCameraImpl::GetLodDistance(), 0.0f);
    EXPECT_EQ(WorldCameraImpl::GetInstance()->camera.get(), nullptr);
    EXPECT_EQ(WorldCameraImpl::GetLodDistance(), 0.0f);
}

}  // namespace
}  // namespace kez::test

// Object pools on pooled templates from a kez-pack bundle: caps by graphics
// level, hand-out of the last returned instance, nesting and the pool
// messages, refused returns, clearing, the idle clean-up on the virtual clock.

#include "tests/resources/BindingEnvironment.h"

#include "platform/loop/Time.h"
#include "resources/ObjectPool.h"
#include "resources/RenderingHooks.h"

namespace binding_env {
namespace {

using kez::GraphicsLevel;
using kez::ObjectPool;
using kez::ObjectPoolItem;
using kez::ObjectPoolManager;

// Runs the pool named "effect" on a template held for the whole test, with a graphics level that
// the test can change.
class ObjectPoolTest : public BindingTest {
protected:
    void SetUp() override {
        BindingTest::SetUp();
        // The hook reads the member at each call, so assigning level takes effect at the next
        // query. The fixture's address is the key for removing it.
        kez::RenderingHooks::Get().GetGraphicsLevel.Install(this, [this] { return static_cast<int>(level); });
        effect = Template(kEffect);
        ASSERT_TRUE(effect);
    }
    void TearDown() override {
        // The hook captures the fixture, so it is removed before the fixture's state is torn down.
        kez::RenderingHooks::Get().GetGraphicsLevel.Remove(this);
        effect.reset();
        BindingTest::TearDown();
    }
    // The pool is looked up afresh on each use, because ClearPool makes an earlier reference unfit
    // for use.
    ObjectPool& Pool() { return ObjectPoolManager::Instance().GetPool("effect"); }
    // Gives null once the cap is reached and no instance is parked.
    engine::GameObject* Take() { return Pool().Create("effect", *effect); }
    // Placing the instance is what activates it and takes it out of the parked state; Take alone
    // does neither.
    static void HandOut(engine::GameObject* go) { ResCache::AddChild(nullptr, go); }

    GraphicsLevel level = GraphicsLevel::HIGH;
    std::shared_ptr<engine::ObjectTemplate> effect;
};

// Takes instances up to the cap of each level and expects the next take to fail. At MEDIUM the
// first take sets the cap to 2, the second reaches it and the third gives null without raising the
// count.
TEST_F(ObjectPoolTest, CapFollowsTheGraphicsLevelOfTheLatestInstance) {
    struct Case {
        GraphicsLevel level;
        int cap;
    };
    for (Case c : {Case{GraphicsLevel::HIGH, 3}, Case{GraphicsLevel::MEDIUM, 2}, Case{GraphicsLevel::LOW, 1},
                   Case{GraphicsLevel::PERFECT, 1}, Case{GraphicsLevel::NONE, 1}}) {
        SCOPED_TRACE(static_cast<int>(c.level));
        // Without this the pool would keep the cap of the previous case and not start from the
        // default.
        ObjectPoolManager::Instance().ClearPool("effect");
        level = c.level;
        std::vector<engine::GameObject*> out;
        // The first instance is made under the default cap, then the pool
        // adopts the instance's cap.
        EXPECT_EQ(Pool().maxCreateNumber(), ObjectPoolManager::DEFAULT_MAX_CREATE_NUMBER);
        for (int i = 0; i < c.cap; ++i) out.push_back(Take());
        EXPECT_EQ(Pool().maxCreateNumber(), c.cap);
        for (auto* go : out) EXPECT_NE(go, nullptr);
        EXPECT_EQ(Take(), nullptr);
        EXPECT_EQ(Pool().createNumber(), c.cap);
        // The instances of this case are destroyed at once, so none is left over when the next
        // level is tried.
        for (auto* go : out) engine::Object::DestroyImmediate(go);
    }
}

// Fills the pool to its cap of 3, so that a further take can succeed only by reusing b, the one
// returned. The count stays 3, as reuse creates nothing.
TEST_F(ObjectPoolTest, TheLastReturnedInstanceIsHandedOutAgain) {
    auto* a = Take();
    auto* b = Take();
    auto* c = Take();
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(Take(), nullptr);
    Pool().Discreate(b, "effect");
    EXPECT_FALSE(b->activeSelf());
    EXPECT_TRUE(b->GetComponent<ObjectPoolItem>()->inPool());
    EXPECT_EQ(Pool().avaliableCount(), 1);
    // Handed out still inactive and parked until it is placed.
    EXPECT_EQ(Take(), b);
    EXPECT_FALSE(b->activeSelf());
    EXPECT_TRUE(b->GetComponent<ObjectPoolItem>()->inPool());
    HandOut(b);
    EXPECT_TRUE(b->activeInHierarchy());
    EXPECT_FALSE(b->GetComponent<ObjectPoolItem>()->inPool());
    EXPECT_EQ(Pool().createNumber(), 3);
}

// Follows the local scale through one round: the instance starts at 2, the hand-out makes it 1 and
// the return puts it back to 2.
TEST_F(ObjectPoolTest, ReturnRestoresTheScaleAndSendsTheMessages) {
    auto* go = Take();
    HandOut(go);  // the hand-out resets the local scale to 1
    EXPECT_EQ(go->transform()->localScale(), engine::Vector3(1, 1, 1));
    Pool().Discreate(go, "effect");
    // The world scale the instance came to life with.
    EXPECT_EQ(go->transform()->localScale(), engine::Vector3(2, 2, 2));
    EXPECT_EQ(PoolMessageRecorder::journal,
              (std::vector<std::string>{"OnCreate Effect(Clone)", "OnDiscreate Effect(Clone)"}));
}

TEST_F(ObjectPoolTest, NestedPooledObjectsGoBackToTheirOwnPoolsFirst) {
    auto holderTpl = Template(kHolder);
    auto& holders = ObjectPoolManager::Instance().GetPool("holder");
    auto* holder = holders.Create("holder", *holderTpl);
    HandOut(holder);
    holder->SetName("outer");
    auto* inner = Take();
    // Placing the inner instance below the holder is what links the two pool items. The links are
    // checked again after the return.
    ResCache::AddChild(holder->transform()->Find("slot")->gameObject(), inner);
    inner->SetName("inner");
    auto* innerItem = inner->GetComponent<ObjectPoolItem>();
    EXPECT_EQ(innerItem->ParentItem(), holder->GetComponent<ObjectPoolItem>());
    // Drops the creation messages, so the journal below holds only the order of the returns.
    PoolMessageRecorder::journal.clear();

    // One return of the holder also returns the nested instance, and to the effect pool rather
    // than the holder's. It goes first and leaves the slot, so a reused holder does not bring it
    // along.
    holders.Discreate(holder, "holder");
    EXPECT_EQ(PoolMessageRecorder::journal, (std::vector<std::string>{"OnDiscreate inner", "OnDiscreate outer"}));
    EXPECT_EQ(Pool().avaliableCount(), 1);
    EXPECT_EQ(holders.avaliableCount(), 1);
    EXPECT_EQ(innerItem->ParentItem(), nullptr);
    EXPECT_NE(inner->transform()->parent(), holder->transform()->Find("slot"));
    EXPECT_TRUE(holder->GetComponent<ObjectPoolItem>()->childrenPoolItem()->empty());
}

// A second return of the same instance must not park it twice, or two takes could hand out one
// object. A return under the wrong name leaves the object active with its user.
TEST_F(ObjectPoolTest, RefusedReturnsLeaveTheStackAlone) {
    auto* go = Take();
    HandOut(go);
    Pool().Discreate(go, "effect");
    Pool().Discreate(go, "effect");
    EXPECT_TRUE(Logged(warnings, "ObjectPool: discreate object already in pool = Effect(Clone)"));
    EXPECT_EQ(Pool().avaliableCount(), 1);

    auto* other = Take();
    HandOut(other);
    Pool().Discreate(other, "other");
    EXPECT_TRUE(Logged(warnings, "ObjectPool: try to push other into pool = effect"));
    EXPECT_TRUE(other->activeSelf());
    // The count is 0 because the take above removed the one parked instance and the refused return
    // added none.
    EXPECT_EQ(Pool().avaliableCount(), 0);
}

// The first Create names the pool. A later one under another name still gets an instance but does
// not rename it.
TEST_F(ObjectPoolTest, ANamedPoolKeepsItsName) {
    auto& pool = ObjectPoolManager::Instance().GetPool("renamed");
    EXPECT_NE(pool.Create("first", *effect), nullptr);
    EXPECT_NE(pool.Create("second", *effect), nullptr);
    EXPECT_EQ(pool.poolObjectName(), "first");
}

// Five are made and two returned, so clearing leaves 5 - 2 = 3 counted.
TEST_F(ObjectPoolTest, ClearDestroysOnlyTheParkedInstances) {
    auto holderTpl = Template(kHolder);  // caps of 5
    auto& pool = ObjectPoolManager::Instance().GetPool("holder");
    std::vector<engine::GameObject*> out;
    for (int i = 0; i < 5; ++i) out.push_back(pool.Create("holder", *holderTpl));
    for (auto* go : out) ASSERT_NE(go, nullptr);
    pool.Discreate(out[0], "holder");
    pool.Discreate(out[1], "holder");
    pool.Clear();
    EXPECT_EQ(pool.avaliableCount(), 0);
    EXPECT_EQ(pool.createNumber(), 3);
    // Lets delayed destruction happen. If the two destroyed instances were subtracted again, the
    // count would fall to 1.
    Frame();
    EXPECT_FALSE(engine::Ref<engine::GameObject>(out[2]) == nullptr);
    EXPECT_EQ(pool.createNumber(), 3);  // their destruction is not counted twice
}

// The count follows instances destroyed outside the pool: 3, then 2 once a is gone, and 3 again
// after a new take.
TEST_F(ObjectPoolTest, InstancesDestroyedElsewhereLeaveTheCount) {
    auto* a = Take();
    auto* b = Take();
    Take();
    EXPECT_EQ(Take(), nullptr);
    engine::Object::Destroy(a);
    // Destroy takes effect with the frame, so the count is read only after it.
    Frame();
    EXPECT_EQ(Pool().createNumber(), 2);
    EXPECT_NE(Take(), nullptr);
    // One destroyed while parked: the next take reports it, counted once.
    Pool().Discreate(b, "effect");
    // The parked entry now refers to a destroyed object. The next take reports it and still
    // delivers an instance, bringing the count from 2 to 3.
    engine::Object::DestroyImmediate(b);
    EXPECT_EQ(Pool().createNumber(), 2);
    EXPECT_NE(Take(), nullptr);
    EXPECT_TRUE(Logged(errors, "[Memory leak] Pool:effect have null value!"));
    EXPECT_EQ(Pool().createNumber(), 3);
}

// The 60 s are measured from the last take, not from the last return. At 50 s nothing is cleaned;
// at 60 s both parked instances go, though b came back only 10 s before.
TEST_F(ObjectPoolTest, TryCleanEmptiesAPoolQuietForSixtySeconds) {
    auto* a = Take();
    auto* b = Take();
    Pool().Discreate(a, "effect");
    // Never-used pools keep what they have.
    ObjectPoolManager::Instance().GetPool("never");
    Frames(200);  // 50 s since the take, 50 s since the return
    Pool().Discreate(b, "effect");
    ObjectPoolManager::Instance().TryCleanPool();
    EXPECT_EQ(Pool().avaliableCount(), 2);
    Frames(40);  // 60 s since the last take, 10 s since the last return
    ObjectPoolManager::Instance().TryCleanPool();
    EXPECT_EQ(Pool().avaliableCount(), 0);
    EXPECT_EQ(Pool().createNumber(), 0);
}

// With frames of 0.25 s a delay of 0.5 s is still running after the first frame and ends with the
// second. The disabled instance is then back in its pool.
TEST_F(ObjectPoolTest, DelayedDisableWaitsForScaledTime) {
    auto* go = Take();
    HandOut(go);
    go->GetComponent<ObjectPoolItem>()->Disable(0.5f);
    EXPECT_TRUE(go->activeSelf());
    Frame();
    EXPECT_TRUE(go->activeSelf());
    Frame();
    EXPECT_FALSE(go->activeSelf());
    EXPECT_EQ(Pool().avaliableCount(), 1);
}

TEST_F(ObjectPoolTest, TheHandlerParksReturnsAndEmptiesThePoolsWhenDestroyed) {
    auto* handlerObject = Object("Pools");
    handlerObject->AddComponent<kez::ObjectPoolHandler>();
    // The handler is known to the manager only after this frame.
    Frame();
    EXPECT_EQ(ObjectPoolManager::Instance().handler(), handlerObject->transform());
    auto* go = Take();
    HandOut(go);
    Pool().Discreate(go, "effect");
    EXPECT_EQ(go->transform()->parent(), handlerObject->transform());
    engine::Object::Destroy(handlerObject);
    Frame();
    // FindPool is used because GetPool would make a new pool and hide that the old one is gone.
    EXPECT_EQ(ObjectPoolManager::Instance().FindPool("effect"), nullptr);
}

}  // namespace
}  // namespace binding_env

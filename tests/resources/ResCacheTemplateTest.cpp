// Templates by path and pooled instances: placement, the pool round trip
// (the template's count returns to its start), parked parents, pool limits,
// the caching members, the loader hand-over, and GameObjectDestroy.

#include "tests/resources/BindingEnvironment.h"

#include "resources/ObjectPool.h"

namespace binding_env {
namespace {

using kez::CacheNoClear;
using kez::ObjectPoolItem;
using kez::ObjectPoolManager;

// Drives ResCache with template paths and watches three witnesses: the template's reference count,
// the effect pool's counters and the journal of pool messages. Instances come from AddGameObject,
// the caching members or a loader callback, and leave through GameObjectDestroy or a plain engine
// destroy. Deferred destruction takes effect in Frame(), so the counts that depend on it are read
// afterwards, while pending asynchronous requests are pumped by FramesUntil until their Result was
// called. The journal is shared static state, so a test that wants later messages alone clears it
// first.
class TemplateTest : public BindingTest {
protected:
    kez::ObjectPool& Effects() { return ObjectPoolManager::Instance().GetPool("effect"); }
};

TEST_F(TemplateTest, AddChildPlacesActivatesAndHandsOut) {
    struct Case {
        int layer;
        int expected;
    };
    engine::GameObject* parent = Object("parent");
    parent->SetLayer(7);
    // -1 takes the parent's layer 7. 0 and 31 are the ends of the accepted range and are used as
    // given. 32 and -2 fall outside it, so the object keeps its own layer 2.
    for (Case c : {Case{-1, 7}, Case{31, 31}, Case{0, 0}, Case{32, 2}, Case{-2, 2}}) {
        SCOPED_TRACE(c.layer);
        engine::GameObject* go = Object("go");
        go->SetLayer(2);
        engine::GameObject* child = Object("child", go);
        go->SetActive(false);
        go->transform()->SetLocalPosition({1, 2, 3});
        go->transform()->SetLocalScale({4, 4, 4});
        EXPECT_EQ(ResCache::AddChild(parent, go, c.layer), go);
        EXPECT_EQ(go->layer(), c.expected);
        // The layer is set on the placed object alone; its child stays on layer 0 even in the case
        // of 31.
        EXPECT_EQ(child->layer(), 0);
        EXPECT_EQ(go->transform()->parent(), parent->transform());
        EXPECT_EQ(go->transform()->localPosition(), engine::Vector3(0, 0, 0));
        EXPECT_EQ(go->transform()->localScale(), engine::Vector3(1, 1, 1));
        EXPECT_TRUE(go->activeInHierarchy());
    }
    // No parent: still placed, activated and handed out.
    auto tpl = Template(kEffect);
    // Taken straight from the pool and not through ResCache, so AddChild is the step under test.
    // Creating and placing must announce the instance once between them: the journal holds one
    // entry, under the clone's name.
    engine::GameObject* pooled = Effects().Create("effect", *tpl);
    pooled->SetActive(false);
    ResCache::AddChild(nullptr, pooled);
    EXPECT_TRUE(pooled->activeSelf());
    EXPECT_EQ(PoolMessageRecorder::journal, std::vector<std::string>{"OnCreate Effect(Clone)"});
}

// Follows one instance through creation, parking, reuse and destruction. The count stays at 1
// until the end because the reference belongs to the instance, not to its time in the scene;
// taking another on reuse would leave one that nobody gives back.
TEST_F(TemplateTest, APooledRoundTripReusesTheInstanceAndItsReference) {
    engine::GameObject* parent = Object("parent");
    engine::GameObject* go = ResCache::AddGameObject(parent, kEffect);
    ASSERT_NE(go, nullptr);
    EXPECT_EQ(go->name(), "Effect");
    EXPECT_EQ(go->transform()->parent(), parent->transform());
    EXPECT_EQ(TemplateCount(kEffect), 1);
    ResCache::GameObjectDestroy(go);
    EXPECT_FALSE(go->activeSelf());
    EXPECT_TRUE(go->GetComponent<ObjectPoolItem>()->inPool());
    EXPECT_EQ(TemplateCount(kEffect), 1);  // parked, not destroyed: the reference stays
    EXPECT_EQ(ResCache::AddGameObject(parent, kEffect), go);
    EXPECT_TRUE(go->activeInHierarchy());
    EXPECT_EQ(TemplateCount(kEffect), 1);
    EXPECT_EQ(Effects().createNumber(), 1);
    // A parked instance carries its pool's name by the time of the return message, hence the
    // lower-case entry, and reuse restores the template's name.
    EXPECT_EQ(PoolMessageRecorder::journal,
              (std::vector<std::string>{"OnCreate Effect", "OnDiscreate effect", "OnCreate Effect"}));
    // Destroyed outside GameObjectDestroy: the count and the pool both let go.
    engine::Object::Destroy(go);
    Frame();
    EXPECT_EQ(TemplateCount(kEffect), 0);
    EXPECT_EQ(Effects().createNumber(), 0);
}

TEST_F(TemplateTest, NothingGoesUnderAParkedParentOrBeyondThePoolsLimit) {
    engine::GameObject* holder = ResCache::AddGameObject(Object("parent"), kHolder);
    engine::GameObject* slot = holder->transform()->Find("slot")->gameObject();
    // Parking the holder takes its child slot along, so an instance put under slot would end up
    // inside the pool.
    ResCache::GameObjectDestroy(holder);
    ASSERT_TRUE(ResCache::IsParked(slot));
    // The count may start below zero, and then the refused call must leave it at 0; any other
    // start must come back unchanged. Either way the attempt keeps no reference.
    const int before = TemplateCount(kPlain);
    EXPECT_EQ(ResCache::AddGameObject(slot, kPlain), nullptr);
    EXPECT_EQ(TemplateCount(kPlain), before < 0 ? 0 : before);
    Result r;
    // The asynchronous form reports the refusal through its callback and still passes the loader,
    // whose count of 0 shows that no reference is left with the caller.
    ResCache::AddGameObjectAsync(slot, kPlain, r.Callback());
    ASSERT_TRUE(FramesUntil([&] { return r.calls > 0; }));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.loader->RefCount, 0);

    engine::GameObject* parent = Object("parent");
    // Three instances fill the effect pool. The fourth request yields null and must not leave a
    // reference behind, or the count would read 4.
    for (int i = 0; i < 3; ++i) EXPECT_NE(ResCache::AddGameObject(parent, kEffect), nullptr);
    EXPECT_EQ(TemplateCount(kEffect), 3);
    EXPECT_EQ(ResCache::AddGameObject(parent, kEffect), nullptr);
    EXPECT_EQ(TemplateCount(kEffect), 3);
}

TEST_F(TemplateTest, CachingMembersTieTheReferenceToTheParent) {
    engine::GameObject* parent = Object("parent");
    // Two instances of one template go under one parent, yet the count is 1: the parent holds the
    // reference, once per loader. Destroying a therefore changes nothing, and destroying the
    // parent, which takes b with it, brings the count to 0.
    engine::GameObject* a = ResCache::CacheGameObject(parent, kPlain);
    Result r;
    ResCache::CacheGameObjectAsync(parent, kPlain, r.Callback());
    ASSERT_TRUE(r.ok);  // loaded already: completed inside the call
    auto* b = dynamic_cast<engine::GameObject*>(r.obj.get());
    ASSERT_TRUE(a && b && a != b);
    EXPECT_EQ(parent->transform()->childCount(), 2);
    EXPECT_EQ(TemplateCount(kPlain), 1);
    engine::Object::Destroy(a);
    Frame();
    EXPECT_EQ(TemplateCount(kPlain), 1);
    engine::Object::Destroy(parent);
    Frame();
    EXPECT_EQ(TemplateCount(kPlain), 0);
}

TEST_F(TemplateTest, WorldSpaceAndInstancesWithoutPlacement) {
    engine::GameObject* parent = Object("parent");
    parent->transform()->SetLocalPosition({10, 0, 0});
    parent->SetLayer(4);
    engine::GameObject* world = ResCache::AddGameObject(parent, kPlain, true, -1);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->layer(), 4);
    // The pose is reset by the placement, whichever space the copy was made in.
    EXPECT_EQ(world->transform()->localPosition(), engine::Vector3(0, 0, 0));

    Result r;
    // An unplaced instance keeps the template's pose, here (5, 6, 7), and has no parent. The
    // template is loaded already, so the callback has run by the next line. The count of 2 is one
    // reference each for world and loose.
    ResCache::LoadInstanceGameObject(kPlain, r.Callback());
    ASSERT_TRUE(r.ok);
    auto* loose = dynamic_cast<engine::GameObject*>(r.obj.get());
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->transform()->parent(), nullptr);
    EXPECT_EQ(loose->transform()->localPosition(), engine::Vector3(5, 6, 7));
    EXPECT_EQ(TemplateCount(kPlain), 2);

    // A parked pooled instance comes back inactive until it is placed.
    engine::GameObject* fx = ResCache::AddGameObject(parent, kEffect);
    ResCache::GameObjectDestroy(fx);
    Result p;
    // The parked fx itself is handed back, not a new copy. Activation waits for AddChild, so a
    // caller has to place the instance before it is live.
    ResCache::LoadInstanceGameObject(kEffect, p.Callback());
    EXPECT_EQ(p.obj.get(), fx);
    EXPECT_FALSE(fx->activeSelf());
    ResCache::AddChild(parent, fx);
    EXPECT_TRUE(fx->activeInHierarchy());
    EXPECT_EQ(PoolMessageRecorder::journal.back(), "OnCreate Effect");
}

TEST_F(TemplateTest, LoadGameObjectAsyncHandsTheReferenceToTheCallback) {
    engine::GameObject* parent = Object("parent");
    Result r;
    ResCache::LoadGameObjectAsync(parent, kEffect, r.Callback());
    ASSERT_TRUE(FramesUntil([&] { return r.calls > 0; }));
    ASSERT_TRUE(r.ok);
    // Success without an object: the callback receives the loader with one reference on it. That
    // reference has to end up with an instance, through InstanceGameObjectByLoader, or go back
    // through ReleaseLoader.
    EXPECT_EQ(r.obj, nullptr);
    EXPECT_EQ(r.loader->RefCount, 1);
    engine::GameObject* go = ResCache::InstanceGameObjectByLoader(r.loader, parent);
    ASSERT_NE(go, nullptr);
    EXPECT_EQ(r.loader->RefCount, 1);  // now held by the instance
    EXPECT_TRUE(go->activeInHierarchy());

    // Under a parent being destroyed nothing is made and nothing changes (a
    // raw pointer to one already freed cannot be asked anything).
    engine::GameObject* gone = Object("gone");
    engine::Object::Destroy(gone);
    EXPECT_EQ(ResCache::InstanceGameObjectByLoader(r.loader, gone), nullptr);
    EXPECT_EQ(r.loader->RefCount, 1);

    // A parent gone before the completion: a failure and no reference, also
    // while another request holds the shared loader.
    engine::GameObject* late = Object("late");
    // Both requests share the loader of kPlain. With late gone before the completion, the first
    // request keeps nothing and the second keeps its reference, giving 1; releasing that one gives
    // 0.
    Result f, other;
    ResCache::LoadGameObjectAsync(late, kPlain, f.Callback());
    ResCache::LoadGameObjectAsync(Object("other"), kPlain, other.Callback());
    engine::Object::DestroyImmediate(late);
    ASSERT_TRUE(FramesUntil([&] { return f.calls > 0 && other.calls > 0; }));
    EXPECT_FALSE(f.ok);
    EXPECT_TRUE(other.ok);
    ASSERT_TRUE(f.loader);
    EXPECT_EQ(f.loader->RefCount, 1);  // the other request's
    ResCache::ReleaseLoader(other.loader);
    EXPECT_EQ(f.loader->RefCount, 0);
    // An already loaded template completes inside the call.
    Result held;
    ResCache::LoadGameObjectAsync(Object("late2"), kEffect, held.Callback());
    ASSERT_TRUE(held.ok);
    ResCache::ReleaseLoader(held.loader);
    // Releasing the reference of held leaves the one that go has held since it was made.
    EXPECT_EQ(r.loader->RefCount, 1);
}

TEST_F(TemplateTest, GameObjectDestroyRescuesPooledDescendants) {
    engine::GameObject* box = ResCache::AddGameObject(Object("scene"), kPlain);
    engine::GameObject* inner = box->transform()->Find("inner")->gameObject();
    engine::GameObject* a = ResCache::AddGameObject(box, kEffect);
    engine::GameObject* b = ResCache::AddGameObject(inner, kEffect);
    inner->SetActive(false);  // inactive descendants are found too
    // Distinct names make the later check meaningful: parking has to replace them with the pool's
    // name.
    a->SetName("a");
    b->SetName("b");
    // Drops the creation messages of a and b, so the comparison below sees the returns alone.
    PoolMessageRecorder::journal.clear();
    ResCache::GameObjectDestroy(box);
    EXPECT_TRUE(box->IsDestroyRequested());
    EXPECT_EQ(Effects().avaliableCount(), 2);
    EXPECT_EQ(a->name(), "effect");
    // Parked out of the inactive branch first, so both hear the return.
    EXPECT_EQ(PoolMessageRecorder::journal, (std::vector<std::string>{"OnDiscreate effect", "OnDiscreate effect"}));
    Frame();
    EXPECT_EQ(TemplateCount(kPlain), 0);
    // The destroyed box gave up its reference, while the two rescued instances keep theirs and
    // still count as created.
    EXPECT_EQ(TemplateCount(kEffect), 2);
    EXPECT_EQ(ObjectPoolManager::Instance().GetPool("effect").createNumber(), 2);
}

TEST_F(TemplateTest, APooledTemplateWithoutAPoolNameUsesItsOwnName) {
    engine::GameObject* go = ResCache::AddGameObject(Object("parent"), kUnnamed);
    ASSERT_NE(go, nullptr);
    // The fallback is logged, and the pool is then found under the template's name.
    EXPECT_TRUE(Logged(infos, "pool name is null:Unnamed"));
    EXPECT_EQ(go->GetComponent<ObjectPoolItem>()->poolName(), "Unnamed");
    ASSERT_NE(ObjectPoolManager::Instance().FindPool("Unnamed"), nullptr);
}

}  // namespace
}  // namespace binding_env

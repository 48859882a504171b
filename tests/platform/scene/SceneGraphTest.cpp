/*
 * Builds small object trees and checks handles, pooled memory, messages, lookup, transforms,
 * cloning, components made from JSON, and scene loading. The engine owns the objects and the tests
 * hold raw pointers, which are good only until the object is destroyed or its scene is unloaded; a
 * Ref is used where a test looks past that point. Destroy, asynchronous loads, and a scene load
 * asked for inside a frame take effect only when the test steps the loop, while DestroyImmediate
 * and a scene load outside a frame act at once. The fixture resets this shared state before and
 * after a test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/loop/AsyncOperation.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/ComponentPool.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/LayerMask.h"
#include "platform/scene/Scene.h"
#include "platform/scene/Transform.h"

using namespace engine;

namespace {

// A second component type with a field of its own.
class Marker : public Behaviour {
public:
    ENGINE_COMPONENT(Marker)
    float depth = 0;
};

// Counts the messages it handles; copies keep their handlers working on the copy.
class Listener : public Behaviour {
public:
    ENGINE_COMPONENT(Listener)
    Listener() {
        // A member pointer names no object, so a copied registration can be applied to the copied
        // component. A lambda that captured this would go on changing the original.
        RegisterMessage("Hit", &Listener::OnHit);
        RegisterMessage("Ping", &Listener::OnPing);
    }
    int hits = 0;
    int pings = 0;
    int lastDamage = 0;
    int awakes = 0;

protected:
    // The counter is copied along with the other fields, so a copy that awakes reads one more than
    // its original, and not 1.
    void Awake() override { ++awakes; }

private:
    void OnHit(const std::any& arg) {
        ++hits;
        // The pointer form of any_cast gives null on another type or an empty argument instead of
        // throwing. Such a message still counts as a hit and leaves lastDamage as it was.
        if (auto* d = std::any_cast<int>(&arg)) lastDamage = *d;
    }
    void OnPing() { ++pings; }
};

// Loads the scene "Extra" additively from its first Update.
class Loader : public Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(Loader)
    bool done = false;

protected:
    void Update() override {
        // The load is asked for from inside a frame, so it is put off to the frame's end. The flag
        // limits it to a single request, as Update runs again in later frames.
        if (!done) SceneManager::LoadScene("Extra", LoadSceneMode::Additive);
        done = true;
    }
};

class SceneGraphTest : public ::testing::Test {
protected:
    void SetUp() override { PlayerLoop::Reset(); }
    void TearDown() override { PlayerLoop::Reset(); }
};

GameObject* child(GameObject* parent, const std::string& name) {
    GameObject* g = GameObject::Create(name);
    // Passing false keeps the local pose and not the world pose, so a child of a moved, turned or
    // scaled parent starts out in that parent's space.
    g->transform()->SetParent(parent->transform(), false);
    return g;
}

TEST_F(SceneGraphTest, RefsReadNullOnceTheObjectIsDestroyed) {
    GameObject* go = GameObject::Create("go");
    Listener* l = go->AddComponent<Listener>();
    Ref<GameObject> rg(go);
    Ref<Listener> rl(l);
    Ref<Component> rc = rl;  // converts to a base handle
    Ref<Behaviour> cast = RefCast<Behaviour>(rc);
    // A cast to a type the object does not have gives an empty handle and does not fail.
    Ref<Marker> wrong = RefCast<Marker>(rc);
    EXPECT_TRUE(rg && rl && rc && cast);
    EXPECT_FALSE(wrong);
    EXPECT_EQ(rc.get(), l);

    // Destroy only marks the component. Handles still read it, and IsDestroyRequested tells it
    // apart from one that stays, until the step below ends the frame.
    Object::Destroy(l);
    EXPECT_TRUE(rl);  // until the end of the frame
    EXPECT_TRUE(l->IsDestroyRequested());
    PlayerLoop::Step(0.016);
    EXPECT_FALSE(rl);
    EXPECT_FALSE(cast);
    // The handle reads null yet still counts as assigned, which tells a lost object from a handle
    // that was not set.
    EXPECT_TRUE(rl.assigned());
    EXPECT_TRUE(rg);
    Object::DestroyImmediate(go);
    EXPECT_FALSE(rg);
    EXPECT_TRUE(rg == nullptr);
    Object::Destroy(rg.get());  // null: nothing
    Object::DestroyImmediate(rg.get());
}

// Blocks of one size from slabs: distinct, each on a cache line, a freed one
// given out again; components of a pooled type (and a bigger subclass, from the heap)
// are made and freed as any other.
class PooledMarker : public Behaviour {
public:
    ENGINE_COMPONENT(PooledMarker)
    ENGINE_POOLED(PooledMarker)
    PooledMarker() { ++alive; }
    // Copies have to be counted as well. The destructor runs for them too, so without this
    // increment the final count would be -301 and not 0.
    PooledMarker(const PooledMarker& other) : Behaviour(other), weight(other.weight) { ++alive; }
    ~PooledMarker() override { --alive; }
    static inline int alive = 0;
    double weight = 1;
};
// Eight doubles add 64 bytes, so a block sized for the base class cannot hold this one.
class HeavierMarker : public PooledMarker {
public:
    ENGINE_COMPONENT(HeavierMarker)
    double more[8] = {};
};

TEST_F(SceneGraphTest, PooledBlocksAndComponents) {
    ComponentPool pool(40, 16);
    std::vector<void*> blocks;
    for (int i = 0; i < 5000; ++i) blocks.push_back(pool.Allocate());
    // Sorting a copy puts neighbours in memory side by side for the overlap check, while blocks
    // keeps the order of allocation for the index used further down.
    std::vector<void*> sorted = blocks;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(sorted[i]) % 64, 0u);
        if (i > 0) {
            // Neighbours at least 40 bytes apart, the requested block size, can neither overlap
            // nor be the same block handed out twice.
            ASSERT_GE(static_cast<char*>(sorted[i]) - static_cast<char*>(sorted[i - 1]), 40);
        }
    }
    // The block freed last is the next one given out, so the same address comes back.
    pool.Free(blocks[1234]);
    EXPECT_EQ(pool.Allocate(), blocks[1234]);

    GameObject* go = GameObject::Create("go");
    for (int i = 0; i < 300; ++i) go->AddComponent<PooledMarker>()->weight = i;
    go->AddComponent<HeavierMarker>()->more[7] = 2;
    GameObject* copy = Instantiate(*go);
    // The 300 plain components and the heavier one, which counts through its base class, make 301;
    // the clone doubles that.
    EXPECT_EQ(PooledMarker::alive, 602);
    // Components come back in the order they were added, so index 299 is the last plain one and
    // holds the weight 299.
    EXPECT_EQ(copy->GetComponents<PooledMarker>()[299]->weight, 299);
    EXPECT_EQ(copy->GetComponent<HeavierMarker>()->more[7], 2);
    Object::DestroyImmediate(go);
    Object::DestroyImmediate(copy);
    EXPECT_EQ(PooledMarker::alive, 0);
}

TEST_F(SceneGraphTest, InstanceIdsAreUnique) {
    GameObject* a = GameObject::Create("a");
    GameObject* b = GameObject::Create("a");
    EXPECT_NE(a->GetInstanceID(), b->GetInstanceID());
    // Objects and components draw their ids from one range, so an object and its own transform
    // differ as well. Equal names play no part.
    EXPECT_NE(a->GetInstanceID(), a->transform()->GetInstanceID());
}

TEST_F(SceneGraphTest, MessagesReachEveryComponentThatHandlesThem) {
    GameObject* root = GameObject::Create("root");
    Listener* a = root->AddComponent<Listener>();
    Listener* b = root->AddComponent<Listener>();
    b->SetEnabled(false);  // disabled components still receive
    GameObject* kid = child(root, "kid");
    Listener* k = kid->AddComponent<Listener>();
    GameObject* off = child(root, "off");
    Listener* o = off->AddComponent<Listener>();
    off->SetActive(false);

    // SendMessage stays on one object: both components of root react, and the child does not.
    root->SendMessage("Hit", 7);
    EXPECT_EQ(a->hits, 1);
    EXPECT_EQ(b->hits, 1);
    EXPECT_EQ(a->lastDamage, 7);
    EXPECT_EQ(k->hits, 0);

    root->BroadcastMessage("Ping");
    // A broadcast also walks down the tree: two components on root and one on the child make 3.
    EXPECT_EQ(a->pings + b->pings + k->pings, 3);
    EXPECT_EQ(o->pings, 0);  // inactive objects get nothing

    // The upward walk starts with the sender's own components, so k gets its first hit before
    // root's components get their second.
    kid->SendMessageUpwards("Hit", 1);
    EXPECT_EQ(k->hits, 1);
    EXPECT_EQ(a->hits, 2);

    // A handler registered as a lambda, and a handler removing itself.
    int count = 0;
    // The handler removes its own registration while it is being called, so the dispatch must cope
    // with the entry vanishing under it.
    k->RegisterMessage("Once", [&](Component& self, const std::any&) {
        ++count;
        self.UnregisterMessage("Once");
    });
    kid->SendMessage("Once");
    // No handler is left by now, so the option says that a message without a receiver is
    // acceptable.
    kid->SendMessage("Once", {}, SendMessageOptions::DontRequireReceiver);
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(k->HasMessageHandler("Once"));
}

TEST_F(SceneGraphTest, FindByNameTagAndPath) {
    GameObject* ui = GameObject::Create("LUi");
    ui->SetTag("LUi");
    GameObject* cam = child(ui, "Camera");
    GameObject* panel = child(ui, "Panel");
    GameObject* button = child(panel, "Button");
    GameObject* hidden = child(panel, "Hidden");
    hidden->SetActive(false);
    GameObject* other = GameObject::Create("Other");
    child(other, "Button");

    EXPECT_EQ(GameObject::FindWithTag("LUi"), ui);
    EXPECT_EQ(GameObject::FindWithTag("Nope"), nullptr);
    EXPECT_EQ(GameObject::Find("Camera"), cam);
    EXPECT_EQ(GameObject::Find("Button"), button);  // first in hierarchy order
    EXPECT_EQ(GameObject::Find("LUi/Panel/Button"), button);
    EXPECT_EQ(GameObject::Find("/LUi/Panel/Button"), button);
    EXPECT_EQ(GameObject::Find("Panel/Button"), button);    // from any level
    EXPECT_EQ(GameObject::Find("/Panel/Button"), nullptr);  // anchored at the top
    EXPECT_EQ(GameObject::Find("Hidden"), nullptr);         // inactive: not found
    EXPECT_EQ(GameObject::Find("LUi/Panel/Hidden"), nullptr);
    EXPECT_EQ(ui->transform()->Find("Panel/Hidden"), hidden->transform());  // Transform.Find sees it
    // An empty path part matches no child, so the doubled slash finds nothing although
    // Panel/Hidden exists.
    EXPECT_EQ(ui->transform()->Find("Panel//Hidden"), nullptr);
    EXPECT_EQ(GameObject::Find(""), nullptr);

    other->SetTag("LUi");
    // The first object already carries this tag, so the search now returns both.
    EXPECT_EQ(GameObject::FindGameObjectsWithTag("LUi").size(), 2u);
}

TEST_F(SceneGraphTest, ChildrenKeepTheirOrderAndWorldPose) {
    GameObject* p = GameObject::Create("p");
    p->transform()->SetPosition({10, 0, 0});
    p->transform()->SetRotation(Quaternion::Euler(0, 90, 0));
    p->transform()->SetLocalScale({2, 2, 2});
    GameObject* a = child(p, "a");
    GameObject* b = child(p, "b");
    GameObject* c = child(p, "c");
    // The order a, b, c becomes c, a, b, which moves b from index 1 to index 2.
    c->transform()->SetAsFirstSibling();
    EXPECT_EQ(p->transform()->GetChild(0), c->transform());
    EXPECT_EQ(b->transform()->GetSiblingIndex(), 2);
    (void)a;

    // Local (0,0,1) under a parent turned 90 degrees about y, scaled 2, at x=10.
    b->transform()->SetLocalPosition({0, 0, 1});
    // The scale makes (0,0,1) into (0,0,2), the turn about y makes that (2,0,0), and the parent's
    // position brings x to 12.
    Vector3 w = b->transform()->position();
    EXPECT_NEAR(w.x, 12, 1e-4);
    EXPECT_NEAR(w.z, 0, 1e-4);
    // Leaving the parent keeps the world pose.
    b->transform()->SetParent(nullptr, true);
    // Without a parent, the transform's own values must now give what the parent supplied before:
    // x at 12, a scale of 2 and a turn of 90 degrees.
    EXPECT_NEAR(b->transform()->position().x, 12, 1e-4);
    EXPECT_NEAR(b->transform()->lossyScale().x, 2, 1e-4);
    EXPECT_NEAR(b->transform()->eulerAngles().y, 90, 1e-3);

    // No cycles.
    p->transform()->SetParent(c->transform());
    // The new parent would have been p's own child, so the call is refused and p stays at the top
    // level.
    EXPECT_EQ(p->transform()->parent(), nullptr);
}

TEST_F(SceneGraphTest, InstantiateCopiesTheTreeAndAwakensTheCopy) {
    GameObject* tmpl = GameObject::Create("Tmpl");
    tmpl->SetTag("T");
    tmpl->SetLayer(5);
    Listener* l = tmpl->AddComponent<Listener>();
    l->hits = 3;
    GameObject* kid = child(tmpl, "Kid");
    kid->transform()->SetLocalPosition({1, 2, 3});
    kid->AddComponent<Marker>()->depth = 4;
    GameObject* off = child(tmpl, "Off");
    off->AddComponent<Listener>();
    off->SetActive(false);

    // The copy is a full tree of its own. Tag, layer, fields, local poses and inactive states
    // carry over, and only the name changes, by the "(Clone)" suffix.
    GameObject* copy = Instantiate(*tmpl);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->name(), "Tmpl(Clone)");
    EXPECT_EQ(copy->tag(), "T");
    EXPECT_EQ(copy->layer(), 5);
    Listener* cl = copy->GetComponent<Listener>();
    // An assertion that ends the test is used where the next lines follow the pointer; an EXPECT
    // would go on and read through null.
    ASSERT_NE(cl, nullptr);
    EXPECT_NE(cl, l);
    EXPECT_EQ(cl->hits, 3);
    EXPECT_EQ(cl->awakes, l->awakes + 1);  // fields copied, then the copy awoke
    ASSERT_EQ(copy->transform()->childCount(), 2);
    Transform* ck = copy->transform()->Find("Kid");
    ASSERT_NE(ck, nullptr);
    EXPECT_EQ(ck->localPosition(), Vector3(1, 2, 3));
    EXPECT_EQ(ck->gameObject()->GetComponent<Marker>()->depth, 4);
    Transform* coff = copy->transform()->Find("Off");
    EXPECT_FALSE(coff->gameObject()->activeSelf());
    // Inactive in the copy: not awoken (the count is the template's).
    EXPECT_EQ(coff->gameObject()->GetComponent<Listener>()->awakes, off->GetComponent<Listener>()->awakes);

    // The copy's handlers act on the copy.
    copy->SendMessage("Hit", 1);
    // The copy began with the copied 3 hits and this message makes 4. The template stays at 3, so
    // the two share no counter.
    EXPECT_EQ(cl->hits, 4);
    EXPECT_EQ(l->hits, 3);

    // Placed under a parent.
    GameObject* holder = GameObject::Create("Holder");
    // A child can serve as the template too; its copy goes under the given transform and not under
    // the template's parent.
    GameObject* placed = Instantiate(*kid, holder->transform());
    EXPECT_EQ(placed->transform()->parent(), holder->transform());
}

TEST_F(SceneGraphTest, RegistryBuildsComponentsFromData) {
    // The reader may cast without a check because it is registered for Listener and is handed a
    // component of that type. A missing "hits" key reads as 0, while a value of the wrong type
    // makes the JSON library throw.
    ComponentRegistry::Register<Listener>(
        [](Component& c, const nlohmann::json& f) { static_cast<Listener&>(c).hits = f.value("hits", 0); });
    GameObject* go = GameObject::Create("go");
    auto fields = nlohmann::json::parse(R"({"hits": 9})");
    Component* c = go->AddComponent(ComponentRegistry::Create("Listener", &fields));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(static_cast<Listener*>(c)->hits, 9);
    EXPECT_EQ(go->GetComponent("Listener"), c);
    ComponentRegistry::Register<Marker>();
    EXPECT_NE(go->AddComponent("Marker"), nullptr);
    ComponentRegistry::Unregister("Marker");
    // An unknown type name gives null and adds nothing.
    EXPECT_EQ(go->AddComponent("NoSuchType"), nullptr);

    // A reader that throws on bad data fails the creation, not the process.
    auto bad = nlohmann::json::parse(R"({"hits": "many"})");
    // The text "many" does not convert to an integer, so the reader throws; Create catches that
    // and returns null.
    EXPECT_EQ(ComponentRegistry::Create("Listener", &bad), nullptr);
    ComponentRegistry::Unregister("Listener");
    EXPECT_FALSE(ComponentRegistry::IsRegistered("Listener"));
}

TEST_F(SceneGraphTest, ScenesLoadUnloadAndKeepMarkedObjects) {
    SceneManager::RegisterScene("Start", [](Scene) { GameObject::Create("startObj"); });
    SceneManager::RegisterScene("Level", [](Scene) { GameObject::Create("levelObj"); });
    SceneManager::RegisterScene("Extra", [](Scene) { GameObject::Create("extraObj"); });
    std::vector<std::string> loaded;
    SceneManager::AddSceneLoadedListener([&](Scene s, LoadSceneMode) { loaded.push_back(s.name()); });

    // Outside a frame the load is done before the call returns, so the scene is active on the next
    // line.
    Scene start = SceneManager::LoadScene("Start");
    EXPECT_EQ(SceneManager::GetActiveScene(), start);
    GameObject* keeper = GameObject::Create("keeper");
    Listener* kl = keeper->AddComponent<Listener>();
    // The object moves to a scene of its own that sceneCount leaves out: the count below is 2, for
    // "Start" and "Extra", with the keeper still alive.
    Object::DontDestroyOnLoad(keeper);
    EXPECT_EQ(keeper->scene(), SceneManager::GetDontDestroyOnLoadScene());

    // Additive, asked for inside a frame: loaded at its end, active scene unchanged.
    GameObject* trigger = GameObject::Create("trigger");
    trigger->AddComponent<Loader>();
    PlayerLoop::Step(0.016);
    Scene extra = SceneManager::GetSceneByName("Extra");
    EXPECT_TRUE(extra.isLoaded());
    EXPECT_EQ(SceneManager::sceneCount(), 2);
    EXPECT_EQ(SceneManager::GetActiveScene(), start);
    ASSERT_EQ(extra.rootCount(), 1);
    EXPECT_EQ(extra.GetRootGameObjects()[0]->name(), "extraObj");

    // A Ref is needed here, since the next load destroys the object and a raw pointer could not be
    // tested afterwards.
    Ref<GameObject> startObj(GameObject::Find("startObj"));
    // Without the additive mode, loading replaces the open scenes, so "Start" and "Extra" both go.
    SceneManager::LoadScene("Level");
    EXPECT_FALSE(startObj);
    EXPECT_EQ(GameObject::Find("extraObj"), nullptr);
    EXPECT_NE(GameObject::Find("levelObj"), nullptr);
    EXPECT_NE(GameObject::Find("keeper"), nullptr);
    // Living through the scene change does not wake the component a second time.
    EXPECT_EQ(kl->awakes, 1);
    EXPECT_EQ(SceneManager::sceneCount(), 1);
    EXPECT_EQ(loaded, (std::vector<std::string>{"Start", "Extra", "Level"}));

    EXPECT_FALSE(SceneManager::UnloadScene(SceneManager::GetActiveScene()));  // the last one stays
    EXPECT_FALSE(SceneManager::LoadScene("Missing").IsValid());
}

TEST_F(SceneGraphTest, AsyncSceneLoadsFinishInTheNextFrame) {
    SceneManager::RegisterScene("Base", [](Scene) { GameObject::Create("base"); });
    SceneManager::RegisterScene("Part", [](Scene) { GameObject::Create("part")->AddComponent<Listener>(); });
    SceneManager::LoadScene("Base");
    // The call only queues the load. The operation is not done and the object cannot be found
    // until the loop has stepped once.
    auto op = SceneManager::LoadSceneAsync("Part", LoadSceneMode::Additive);
    ASSERT_NE(op, nullptr);
    EXPECT_FALSE(op->isDone());
    EXPECT_EQ(GameObject::Find("part"), nullptr);
    PlayerLoop::Step(0.016);
    EXPECT_TRUE(op->isDone());
    GameObject* part = GameObject::Find("part");
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->scene().name(), "Part");
    // Only the loaded scene's object carries a Listener, so a count of 1 also shows that the scene
    // was built once.
    EXPECT_EQ(FindObjectsOfType<Listener>().size(), 1u);
    EXPECT_EQ(FindObjectOfType<Marker>(), nullptr);

    auto unload = SceneManager::UnloadSceneAsync(part->scene());
    ASSERT_NE(unload, nullptr);
    PlayerLoop::Step(0.016);
    EXPECT_EQ(GameObject::Find("part"), nullptr);
    EXPECT_EQ(SceneManager::sceneCount(), 1);
    // An unknown scene name gives no operation at all, so callers have to check for null before
    // they ask whether it is done.
    EXPECT_EQ(SceneManager::LoadSceneAsync("Nope"), nullptr);
}

TEST_F(SceneGraphTest, LayerNames) {
    EXPECT_EQ(LayerMask::NameToLayer("UI"), 5);
    EXPECT_EQ(LayerMask::NameToLayer("Hide"), -1);
    LayerMask::SetLayerName(8, "Hide");
    LayerMask::SetLayerName(9, "Scene");
    // Unknown names add no bit: layers 8 and 9 give 256 + 512 = 768, and "Missing" leaves that
    // unchanged.
    EXPECT_EQ(LayerMask::GetMask({"Hide", "Scene", "Missing"}), (1 << 8) | (1 << 9));
    EXPECT_EQ(LayerMask::LayerToName(9), "Scene");
    // A layer mask has 32 bits, so 40 is out of range and has no name.
    EXPECT_EQ(LayerMask::LayerToName(40), "");
    PlayerLoop::Reset();
    // Layer names are shared state, and Reset drops the ones a test has added.
    EXPECT_EQ(LayerMask::NameToLayer("Hide"), -1);
}

}  // namespace

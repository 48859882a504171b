/*
 * Checks how long objects and functions live when C++ and Lua share them. An object pushed to Lua
 * takes a numbered slot in the pool, and its userdata refers to that slot, so the tests follow a
 * slot through reuse, garbage collection and destruction of the object behind it. The later tests
 * do the same for Lua functions and tables held from C++: a dropped reference is queued and
 * released by Collect, and a reference stops working once the state is disposed. PlayerLoop is
 * reset before and after each test because some of them create engine objects.
 */
#include <thread>

#include "platform/loop/PlayerLoop.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"
#include "tests/platform/lua/LuaTestSupport.h"

namespace engine::luatest {
namespace {

struct Item {
    explicit Item(int v = 0) : value(v) { ++live; }
    // Written out so that copies are counted; the implicit copy constructor would skip the
    // increment while the destructor still decrements, and live would drift below the true number.
    Item(const Item& o) : value(o.value) { ++live; }
    ~Item() { --live; }
    int Value() const { return value; }
    int value;
    static inline int live = 0;
};

class PoolTest : public LuaFixture {
protected:
    void SetUp() override {
        LuaFixture::SetUp();
        PlayerLoop::Reset();
        LuaClass<Item>(*state, "Item").Constructors<Item(int)>().Method("Value", &Item::Value);
        LuaClass<GameObject>(*state, "GameObject")
            .Property("name", [](const GameObject& g) { return g.name(); })
            .Method("SetActive", &GameObject::SetActive);
    }
    void TearDown() override {
        LuaFixture::TearDown();
        PlayerLoop::Reset();
    }
    // lua_setglobal pops the value it stores, so a push followed by this leaves the stack
    // balanced.
    void SetGlobal(const char* name) { lua_setglobal(state->L(), name); }
    void FullGc() { lua_gc(state->L(), LUA_GCCOLLECT, 0); }
    ObjectTranslator& pool() { return state->Translator(); }
};

TEST_F(PoolTest, SlotZeroIsEmptyAndTheSameObjectKeepsItsSlotAndUserdata) {
    // Slot 0 is counted but never handed out, so an empty pool has Count 1 and Find can return 0
    // for "not in the pool".
    EXPECT_EQ(pool().Count(), 1);
    EXPECT_EQ(pool().Get(0), nullptr);
    Item a(1), b(2);
    LuaPush(state->L(), &a);
    SetGlobal("a1");
    LuaPush(state->L(), &a);
    SetGlobal("a2");
    LuaPush(state->L(), &b);
    SetGlobal("b");
    EXPECT_EQ(Eval("result = rawequal(a1, a2) and a1 == a2 and a1 ~= b"), "true");
    int slotA = pool().Find(&a);
    int slotB = pool().Find(&b);
    EXPECT_EQ(slotA, 1);
    EXPECT_EQ(slotB, 2);
    // The reserved slot plus a and b; pushing a twice took no second slot.
    EXPECT_EQ(pool().Count(), 3);
    EXPECT_EQ(pool().GetObject<Item>(slotA), &a);
    EXPECT_EQ(pool().GetObject<GameObject>(slotA), nullptr);  // not of that class
    EXPECT_FALSE(pool().IsEngineObject(slotA));
    EXPECT_FALSE(pool().IsDestroyed(slotA));
    // An index past the end gives null instead of reading outside the pool.
    EXPECT_EQ(pool().Get(99), nullptr);
}

TEST_F(PoolTest, RemovedSlotLeavesAUserdataThatFailsAndTheSlotIsReused) {
    Item a(5), c(6);
    LuaPush(state->L(), &a);
    SetGlobal("a");
    int slot = pool().Find(&a);
    pool().Remove(slot);
    EXPECT_EQ(pool().Get(slot), nullptr);
    EXPECT_EQ(pool().Find(&a), 0);
    // The method can still be looked up on the stale userdata; the failure comes when the call
    // tries to turn self back into an Item, and the message says why.
    EXPECT_EQ(Eval("local ok, e = pcall(a.Value, a); result = e"),
              "invalid arguments to method: Item.Value (the object has been destroyed)");
    EXPECT_EQ(Eval("result = KEZLua.IsNull(a)"), "true");
    // Takes over the slot just freed, while the old userdata in a still exists and once referred
    // to the same number.
    LuaPush(state->L(), &c);
    SetGlobal("c");
    EXPECT_EQ(pool().Find(&c), slot);
    // The stale userdata being collected does not free the slot's new owner.
    ASSERT_TRUE(state->DoString("a = nil"));
    FullGc();
    EXPECT_EQ(pool().GetObject<Item>(slot), &c);
    EXPECT_EQ(Eval("result = c:Value()"), "6");
}

TEST_F(PoolTest, CollectedUserdataFreesItsSlotAndScriptMadeObjectsDie) {
    // The counter is static and shared with the other tests, so it starts from a known 0 here.
    Item::live = 0;
    ASSERT_TRUE(
        state->DoString("made = { Item(1), Item(2), Item.New(3) } total = 0 "
                        "for _, it in ipairs(made) do total = total + it:Value() end"));
    EXPECT_EQ(Eval("result = total"), "6");
    EXPECT_EQ(Item::live, 3);
    // Unlike Count, this leaves out the reserved slot: three objects, three slots.
    EXPECT_EQ(pool().UsedCount(), 3);
    ASSERT_TRUE(state->DoString("made = nil"));
    // Lua runs a userdata's finaliser in one cycle and frees its memory in a later one, hence two
    // full passes.
    FullGc();
    FullGc();
    EXPECT_EQ(Item::live, 0);
    EXPECT_EQ(pool().UsedCount(), 0);
    // Host objects pushed again after collection get a slot again.
    Item h(9);
    LuaPush(state->L(), &h);
    SetGlobal("h");
    EXPECT_NE(pool().Find(&h), 0);
    // Only h itself is alive: pushing its address made no copy.
    EXPECT_EQ(Item::live, 1);
}

TEST_F(PoolTest, DestroyedEngineObjectsAreDetectable) {
    GameObject* go = GameObject::Create("hero");
    LuaPush(state->L(), go);
    SetGlobal("go");
    int slot = pool().Find(go);
    ASSERT_NE(slot, 0);
    EXPECT_TRUE(pool().IsEngineObject(slot));
    EXPECT_FALSE(pool().IsDestroyed(slot));
    EXPECT_EQ(Eval("result = go.name"), "hero");
    // Destroys the object while the script still holds its userdata. The slot stays occupied but
    // reads as destroyed until it is removed.
    Object::DestroyImmediate(go);
    EXPECT_TRUE(pool().IsDestroyed(slot));
    EXPECT_EQ(pool().GetObject<GameObject>(slot), nullptr);
    EXPECT_EQ(Eval("result = KEZLua.IsNull(go)"), "true");
    EXPECT_EQ(Eval("local ok, e = pcall(function() return go.name end); result = e"),
              "invalid arguments to method: GameObject.name (the object has been destroyed)");
    // The host's sweep removes it.
    for (int s = pool().Count() - 1; s >= 1; --s) {
        if (pool().IsDestroyed(s)) pool().Remove(s);
    }
    EXPECT_EQ(pool().Get(slot), nullptr);
    // A new object gets its own userdata even if it lands at the same address.
    GameObject* next = GameObject::Create("next");
    LuaPush(state->L(), next);
    SetGlobal("nx");
    // If the new object were mistaken for the old one, rawequal would be true and the result would
    // be "same".
    EXPECT_EQ(Eval("result = rawequal(nx, go) and 'same' or nx.name"), "next");
}

// An engine object that is shared, as assets are.
class SharedThing : public Object {
public:
    SharedThing() : Object("thing") {}
    ~SharedThing() override { ++freed; }
    void Kill() { DestroyNow(); }
    static inline int freed = 0;

protected:
    void DestroyNow() override { MarkDestroyed(); }
};

TEST_F(PoolTest, SharedEngineObjectsAreHeldByTheScriptsAndStillReadAsDestroyed) {
    LuaClass<SharedThing>(*state, "SharedThing")
        .Property("name", [](const SharedThing& t) { return t.name(); })
        .Static("Owners", [](std::shared_ptr<SharedThing> t) { return static_cast<int>(t.use_count()); });
    SharedThing::freed = 0;
    auto thing = std::make_shared<SharedThing>();
    SharedThing* raw = thing.get();
    // Pushing the shared_ptr, not the raw pointer, gives the script a share of its own, so the
    // reset below does not free the object.
    LuaPush(state->L(), thing);
    SetGlobal("thing");
    thing.reset();
    EXPECT_EQ(SharedThing::freed, 0);
    // A shared object taken back from the scripts owns it too.
    EXPECT_EQ(Eval("result = SharedThing.Owners(thing)"), "2");
    EXPECT_EQ(Eval("result = KEZLua.IsNull(thing) and 'null' or thing.name"), "thing");
    int slot = pool().Find(raw);
    EXPECT_TRUE(pool().IsEngineObject(slot));
    raw->Kill();
    EXPECT_TRUE(pool().IsDestroyed(slot));
    EXPECT_EQ(Eval("result = KEZLua.IsNull(thing)"), "true");
    // Marked as destroyed, yet not freed, since the script's share keeps the memory in place.
    EXPECT_EQ(SharedThing::freed, 0);
    Eval("thing = nil; result = 0");
    // Collecting the userdata gives up the last share, and the destructor runs once.
    FullGc();
    EXPECT_EQ(SharedThing::freed, 1);
}

class Tagged : public Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(Tagged)
    std::string Label() const { return "tagged:" + gameObject()->name(); }
};

TEST_F(PoolTest, EngineTypesGetExtensionsAndComponentsComeOutAsTheirClass) {
    LuaClass<Component>(*state, "Component").Property("gameObject", &Component::gameObject);
    LuaClass<Tagged>(*state, "Tagged").Inherits<Component>().Method("Label", &Tagged::Label);
    // An extension method added to the engine type after it was bound.
    LuaClass<GameObject>(*state).Method("Shout", [](const GameObject& g) { return g.name() + "!"; });
    GameObject* go = GameObject::Create("unit");
    // Kept as a Component* on purpose: Label is bound only on Tagged, so the script call works
    // only if the push finds the real class.
    Component* c = go->AddComponent<Tagged>();
    LuaPush(state->L(), c);
    SetGlobal("comp");
    EXPECT_EQ(Eval("owner = comp.gameObject; result = comp:Label() .. ' ' .. owner:Shout()"), "tagged:unit unit!");
    // Weak handles travel as the object.
    LuaClass<Tagged>(*state).Static("OwnerOf",
                                    [](Ref<Component> c) { return Ref<GameObject>(c ? c->gameObject() : nullptr); });
    // The handle goes in as a component and comes back as its owner, and the result is the very
    // userdata the script already had for that game object.
    EXPECT_EQ(Eval("result = rawequal(Tagged.OwnerOf(comp), owner)"), "true");
    // Destroying the component alone: its userdata reads as destroyed, the object does not.
    Object::DestroyImmediate(c);
    EXPECT_EQ(Eval("result = tostring(KEZLua.IsNull(comp)) .. ' ' .. tostring(KEZLua.IsNull(owner))"), "true false");
}

// ---- delegates -------------------------------------------------------------------

using IntFn = std::function<int(int)>;

// Turns the named global into a std::function. The value has to stay on the stack while Get
// converts it, so the pop comes last; it leaves the stack as it was.
IntFn MakeDelegate(LuaState& s, const char* global) {
    lua_getglobal(s.L(), global);
    IntFn f = LuaStack<IntFn>::Get(s.L(), -1);
    lua_pop(s.L(), 1);
    return f;
}

TEST_F(PoolTest, DelegateOutlivesItsFunctionsReleaseAndItsState) {
    ASSERT_TRUE(state->DoString("function triple(x) return x * 3 end"));
    IntFn f = MakeDelegate(*state, "triple");
    // Clears the global, so the collection below would free the function if the delegate did not
    // hold a reference to it.
    ASSERT_TRUE(state->DoString("triple = nil"));
    FullGc();
    EXPECT_EQ(f(4), 12);  // the delegate holds the function
    state->Dispose();
    EXPECT_EQ(f(4), 0);  // a no-op once the state is gone
    // Copying and dropping a delegate still works after Dispose, and the copy returns the default
    // 0 as well.
    IntFn copy = f;
    f = nullptr;
    EXPECT_EQ(copy(1), 0);
}

TEST_F(PoolTest, DelegatesCalledOffTheMainThreadDoNotEnterTheState) {
    ASSERT_TRUE(state->DoString("calls = 0 function count(x) calls = calls + 1 return x end"));
    IntFn f = MakeDelegate(*state, "count");
    LuaFunction g = state->GetFunction("count");
    std::vector<std::string> errors;
    // The errors are logged from the worker, so the listener has to be one that hears other
    // threads. The vector is read only after join, which puts the worker's writes before the
    // reads.
    auto id = Debug::AddThreadedListener([&](const std::string& text, const std::string&, LogType type) {
        if (type == LogType::Error) errors.push_back(text);
    });
    // Both start with values other than the expected ones, so a thread that did nothing would not
    // pass.
    int result = -1;
    bool invoked = true;
    std::thread([&] {
        result = f(5);
        invoked = g.Invoke(1);
    }).join();
    Debug::RemoveListener(id);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(invoked);
    // One error for the std::function and one for the LuaFunction; neither ran the script, so
    // calls stays 0.
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_EQ(Eval("result = calls"), "0");
    // The same delegate works again on the main thread, so the refused call did not damage it.
    EXPECT_EQ(f(5), 5);
}

TEST_F(PoolTest, DroppedDelegatesAreReleasedOnCollectAndLeaveTheCache) {
    ASSERT_TRUE(state->DoString("function inc(x) return x + 1 end"));
    {
        IntFn a = MakeDelegate(*state, "inc");
        IntFn b = MakeDelegate(*state, "inc");
        EXPECT_EQ(state->DelegateCount(), 1);  // one cached reference for one function
        EXPECT_EQ(a(1) + b(2), 5);
        // (1 + 1) + (2 + 1) = 5 above, and nothing is queued while a and b are still in scope.
        EXPECT_EQ(state->PendingReleaseCount(), 0);
    }
    // Two delegates shared one reference, so leaving the scope queues a single release. The queue
    // empties only when Collect runs.
    EXPECT_EQ(state->PendingReleaseCount(), 1);
    state->Collect();
    EXPECT_EQ(state->PendingReleaseCount(), 0);
    state->RefreshDelegateMap();
    EXPECT_EQ(state->DelegateCount(), 0);
    // A reference dropped on another thread is queued the same way.
    LuaFunction fn = state->GetFunction("inc");
    // The handle is moved into the lambda so that the worker owns it. Dispose there only queues
    // the release, leaving Lua itself to be touched by Collect.
    std::thread([moved = std::move(fn)]() mutable { moved.Dispose(); }).join();
    EXPECT_EQ(state->PendingReleaseCount(), 1);
    state->Collect();
    EXPECT_EQ(state->PendingReleaseCount(), 0);
}

TEST_F(PoolTest, ReferencesAfterDisposeAreEmpty) {
    ASSERT_TRUE(state->DoString("t = { x = 1 } function f() return 1 end"));
    LuaTable t = state->GetTable("t");
    LuaFunction f = state->GetFunction("f");
    state->Dispose();
    // A second Dispose has to be harmless to the caller.
    state->Dispose();
    EXPECT_FALSE(t);
    EXPECT_FALSE(f);
    // After Dispose, calls, reads and new chunks give false or an empty optional instead of
    // entering the closed state.
    EXPECT_FALSE(f.Invoke());
    EXPECT_FALSE(t.Get<int>("x"));
    EXPECT_FALSE(state->DoString("x = 1"));
    EXPECT_FALSE(LuaInvoke(*state, "f"));
}

}  // namespace
}  // namespace engine::luatest

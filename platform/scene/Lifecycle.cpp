/*
 * Takes behaviours through Awake, OnEnable, Start, the per-frame calls, OnDisable and OnDestroy as
 * objects are added, switched and destroyed. An awoken behaviour stays in the live list until it
 * ends; while it is on, it also waits in the start list or, once RunStarts has moved it, sits in
 * the update list. Destruction happens at once or through a queue that ProcessDestroyQueue
 * empties. Callbacks may switch or destroy the very objects being handled, so flags and lists are
 * set before a callback runs, and Refs and flags are tested again after it.
 */
#include "platform/scene/Lifecycle.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "platform/log/Debug.h"
#include "platform/loop/Time.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/BehaviourAccess.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/SceneStore.h"
#include "platform/scene/Transform.h"

namespace engine {

namespace {

using detail::BehaviourAccess;

void logException(const std::exception& e) { Debug::LogException(std::string("Exception: ") + e.what()); }
void logUnknown() { Debug::LogException("Exception: unknown exception"); }

// Stops an exception at the callback that threw it, so that the loop around it goes on to the
// other behaviours.
template <class F>
void guarded(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        logException(e);
    } catch (...) {
        logUnknown();
    }
}

// Behaviour list that tolerates removal and addition while it is walked:
// removal leaves a hole, additions during a walk wait in a side list for the
// next walk (so the walk reads a stable array), and holes are squeezed out
// when no walk is running. Each behaviour keeps its index in one of its slot
// fields.
template <int& (*Slot)(Behaviour*)>
class SlotList {
public:
    void Add(Behaviour* b) {
        if (Slot(b) >= 0) return;
        // The slot counts both arrays together, so it stays right when the pending entries are
        // appended after the walk: with 5 items and 2 pending, the next behaviour gets slot 7 and
        // ends up at items_[7].
        Slot(b) = static_cast<int>(items_.size() + pending_.size());
        if (walking_ > 0) pending_.push_back(b);
        else items_.push_back(b);
    }
    void Remove(Behaviour* b) {
        int i = Slot(b);
        if (i < 0) return;
        size_t at = static_cast<size_t>(i);
        if (at < items_.size()) items_[at] = nullptr;
        else pending_[at - items_.size()] = nullptr;
        Slot(b) = -1;
        ++holes_;
        Compact();
    }
    template <class F>
    void ForEach(F&& f) {
        // Walks may nest, and items_ keeps its size until the outermost one ends, which keeps data
        // valid. A behaviour removed before its turn is skipped. f must not let an exception out:
        // walking_ would stay raised and later additions would remain pending.
        ++walking_;
        Behaviour* const* data = items_.data();
        const size_t n = items_.size();
        for (size_t i = 0; i < n; ++i) {
            if (Behaviour* b = data[i]) f(b);
        }
        if (--walking_ == 0) {
            items_.insert(items_.end(), pending_.begin(), pending_.end());
            pending_.clear();
            Compact();
        }
    }
    size_t count() const { return items_.size() + pending_.size() - holes_; }
    void Clear() {
        for (Behaviour* b : items_)
            if (b) Slot(b) = -1;
        for (Behaviour* b : pending_)
            if (b) Slot(b) = -1;
        items_.clear();
        pending_.clear();
        holes_ = 0;
    }

private:
    // Keeps the order and rewrites the slots. With 10 entries, four holes are left alone and the
    // fifth triggers the squeeze. pending_ is empty whenever the loop below runs, so all counted
    // holes lie in items_.
    void Compact() {
        // Amortised: squeeze only once holes are half the list.
        if (walking_ > 0 || holes_ == 0 || holes_ * 2 < items_.size()) return;
        size_t w = 0;
        for (size_t r = 0; r < items_.size(); ++r) {
            if (Behaviour* b = items_[r]) {
                items_[w] = b;
                Slot(b) = static_cast<int>(w);
                ++w;
            }
        }
        items_.resize(w);
        holes_ = 0;
    }
    std::vector<Behaviour*> items_;
    std::vector<Behaviour*> pending_;  // added during a walk
    size_t holes_ = 0;
    int walking_ = 0;
};

struct PendingDestroy {
    Ref<Object> object;
    double due;  // scaled time; negative: at the next frame end
};

struct State {
    SlotList<&BehaviourAccess::updateSlot> update;
    SlotList<&BehaviourAccess::startSlot> start;
    SlotList<&BehaviourAccess::liveSlot> live;
    std::vector<PendingDestroy> destroyQueue;
};

State& S() {
    static State s;
    return s;
}

std::vector<Ref<Component>> snapshot(const GameObject* go) {
    std::vector<Ref<Component>> out;
    out.reserve(static_cast<size_t>(go->componentCount()));
    for (int i = 0; i < go->componentCount(); ++i) out.emplace_back(go->GetComponentAt(i));
    return out;
}

// Handles held while callbacks run, one array for every nesting level: each
// holder appends its own and drops them when it ends, so activating and
// deactivating objects allocates nothing once the array has grown.
template <class T>
class HeldRefs {
public:
    // The start is kept as an index because a nested holder may make the shared array move. A
    // holder must push all its entries before callbacks run, so that they lie side by side. Nested
    // holders end first, so cutting back to begin_ drops only the holder's own entries.
    HeldRefs() : begin_(Stack().size()) {}
    ~HeldRefs() { Stack().resize(begin_); }
    HeldRefs(const HeldRefs&) = delete;
    HeldRefs& operator=(const HeldRefs&) = delete;

    void Push(T* object) {
        Stack().emplace_back(object);
        ++count_;
    }
    size_t size() const { return count_; }
    // Moved out: the callbacks a handle is held across may grow the array.
    Ref<T> Take(size_t i) { return std::move(Stack()[begin_ + i]); }

private:
    // Never destroyed: objects may be deactivated while the process winds down.
    static std::vector<Ref<T>>& Stack() {
        static auto* stack = new std::vector<Ref<T>>();
        return *stack;
    }
    size_t begin_;
    size_t count_ = 0;
};

void collectTree(GameObject* go, std::vector<GameObject*>& out) {
    out.push_back(go);
    for (Transform* child : go->transform()->children()) collectTree(child->gameObject(), out);
}

}  // namespace

namespace detail {

void BehaviourAccess::awaken(Behaviour* b) {
    // Set before Awake runs, so that an Awake which switches its object off and on again does not
    // cause a second one.
    b->awoken_ = true;
    S().live.Add(b);
    guarded([&] { b->Awake(); });
}

void BehaviourAccess::enable(Behaviour* b) {
    b->on_ = true;
    // Start comes once in a behaviour's life, so one that has had it goes straight back to the
    // per-frame list. As on_ and the list are set before OnEnable, an OnEnable that disables its
    // own behaviour can undo both.
    if (b->started_) S().update.Add(b);
    else S().start.Add(b);
    guarded([&] { b->OnEnable(); });
}

void BehaviourAccess::disable(Behaviour* b) {
    // The behaviour is in at most one of the two lists, and removing it from the other does
    // nothing. Its routines are not stopped here: callers that deactivate or destroy do that,
    // while SetBehaviourEnabled leaves them running.
    b->on_ = false;
    S().update.Remove(b);
    S().start.Remove(b);
    guarded([&] { b->OnDisable(); });
}

}  // namespace detail

namespace {
void awaken(Behaviour* b) { BehaviourAccess::awaken(b); }
void enable(Behaviour* b) { BehaviourAccess::enable(b); }
void disable(Behaviour* b) { BehaviourAccess::disable(b); }
}  // namespace

// A behaviour's last steps: disabled, its routines stopped, OnDestroy once it
// was awoken, and out of every per-frame list.
void Lifecycle::endBehaviour(Behaviour* b) {
    if (b->on_) disable(b);
    if (b->hasRoutines()) RoutineScheduler::StopAll(b);
    if (b->awoken_) guarded([&] { BehaviourAccess::OnDestroy(b); });
    S().live.Remove(b);
    S().update.Remove(b);
    S().start.Remove(b);
}

void Lifecycle::RunStarts() {
    State& s = S();
    if (s.start.count() == 0) return;
    s.start.ForEach([&](Behaviour* b) {
        // The move to the update list is complete before Start is called, so a Start that disables
        // or destroys its behaviour finds it where disable looks. Behaviours enabled by a Start
        // wait in the pending part and get their own Start on the next call.
        s.start.Remove(b);
        b->started_ = true;
        s.update.Add(b);
        guarded([&] { BehaviourAccess::Start(b); });
    });
}

void Lifecycle::RunFixedUpdate() {
    // The three per-frame calls share the update list, so none of them reaches a behaviour before
    // RunStarts has handled it. One that joins during this walk is first seen by the next walk,
    // which may be in the same frame.
    S().update.ForEach([](Behaviour* b) { guarded([&] { BehaviourAccess::FixedUpdate(b); }); });
}

void Lifecycle::RunUpdate() {
    S().update.ForEach([](Behaviour* b) { guarded([&] { BehaviourAccess::Update(b); }); });
}

void Lifecycle::RunLateUpdate() {
    S().update.ForEach([](Behaviour* b) { guarded([&] { BehaviourAccess::LateUpdate(b); }); });
}

void Lifecycle::QueueDestroy(Object* object, float delay) {
    // With a delay of 2.5 at time 12 the object is due at 14.5. A delay of zero or less is stored
    // as -1, which the next pass treats as due whatever the time.
    S().destroyQueue.push_back({Ref<Object>(object), delay > 0 ? Time::timeAsDouble() + delay : -1.0});
}

void Lifecycle::ProcessDestroyQueue() {
    State& s = S();
    // Destruction callbacks may ask for more destruction; those due now are
    // done in the same pass, within a bound.
    for (int round = 0; round < 16 && !s.destroyQueue.empty(); ++round) {
        double now = Time::timeAsDouble();
        std::vector<Ref<Object>> due;
        // Entries still waiting move to the front; the rest are due or already gone. The partition
        // is not stable, so objects due together need not go in the order they were queued.
        auto keep = std::partition(s.destroyQueue.begin(), s.destroyQueue.end(),
                                   [&](const PendingDestroy& p) { return p.object && p.due >= 0 && p.due > now; });
        for (auto it = keep; it != s.destroyQueue.end(); ++it)
            if (it->object) due.push_back(it->object);
        // Erased before anything is destroyed, since callbacks may queue more and so invalidate
        // the iterators. What is still queued after 16 rounds waits for the next call.
        s.destroyQueue.erase(keep, s.destroyQueue.end());
        if (due.empty()) break;
        for (auto& r : due) Object::DestroyImmediate(r.get());
    }
}

void Lifecycle::DeliverApplicationPause(bool paused) {
    // Collected first and called afterwards, so that callbacks may destroy behaviours freely. The
    // live list also holds disabled behaviours and those on inactive objects, so they are told as
    // well, provided they were awoken.
    std::vector<Ref<Behaviour>> all;
    S().live.ForEach([&](Behaviour* b) { all.emplace_back(b); });
    for (auto& r : all)
        if (Behaviour* b = r.get(); b && !b->destroying_)
            guarded([&] { BehaviourAccess::OnApplicationPause(b, paused); });
}

void Lifecycle::DeliverApplicationQuit() {
    std::vector<Ref<Behaviour>> all;
    S().live.ForEach([&](Behaviour* b) { all.emplace_back(b); });
    for (auto& r : all)
        if (Behaviour* b = r.get(); b && !b->destroying_) guarded([&] { BehaviourAccess::OnApplicationQuit(b); });
}

void Lifecycle::ForEachLiveBehaviour(const std::function<void(Behaviour&)>& fn) {
    // Unlike the two deliveries above, this also passes on behaviours whose destruction is under
    // way, and an exception from fn goes out to the caller.
    std::vector<Ref<Behaviour>> all;
    S().live.ForEach([&](Behaviour* b) { all.emplace_back(b); });
    for (auto& r : all)
        if (Behaviour* b = r.get()) fn(*b);
}

size_t Lifecycle::liveBehaviourCount() { return S().live.count(); }
size_t Lifecycle::updatingBehaviourCount() { return S().update.count(); }

void Lifecycle::Reset() {
    // Forgets the queue and the lists without running callbacks or freeing objects. Clearing the
    // slots makes a later Remove of a forgotten behaviour do nothing.
    State& s = S();
    s.destroyQueue.clear();
    s.update.Clear();
    s.start.Clear();
    s.live.Clear();
}

void Lifecycle::OnComponentAdded(Component* component) {
    auto* b = dynamic_cast<Behaviour*>(component);
    GameObject* go = component->gameObject();
    // On an inactive object Awake is put off until SetTreeActive first activates it and finds
    // awoken_ unset.
    if (!b || !go->activeInHierarchy_) return;
    Ref<Behaviour> self(b);
    awaken(b);
    // Awake may have destroyed the behaviour, disabled it, deactivated the object, or already
    // brought about OnEnable by toggling the behaviour. The on_ test prevents a second OnEnable,
    // and self must come first because b may be gone.
    if (self && !b->destroying_ && b->enabled_ && !b->on_ && go->activeInHierarchy_) enable(b);
}

void Lifecycle::SetTreeActive(GameObject* go, bool parentActive) {
    bool now = parentActive && go->activeSelf_;
    // An object whose effective state does not change is left alone with its whole subtree: a
    // child switched off by its own activeSelf_ stays untouched when its parent is activated.
    if (now == go->activeInHierarchy_ || go->destroying_) return;
    go->activeInHierarchy_ = now;
    Ref<GameObject> self(go);
    HeldRefs<Component> components;
    for (int i = 0; i < go->componentCount(); ++i) components.Push(go->GetComponentAt(i));
    for (size_t i = 0; i < components.size(); ++i) {
        const Ref<Component> ref = components.Take(i);
        auto* b = dynamic_cast<Behaviour*>(ref.get());
        if (!b || b->destroying_) continue;
        if (now) {
            // An earlier callback has switched the object off again, and that nested call has
            // already disabled what was on.
            if (!go->activeInHierarchy_) break;
            if (!b->awoken_) {
                awaken(b);
                if (!ref || b->destroying_) continue;
            }
            if (b->enabled_ && !b->on_ && go->activeInHierarchy_) enable(b);
        } else {
            if (b->on_) disable(b);
            if (ref && b->hasRoutines()) RoutineScheduler::StopAll(b);
        }
        if (!self) return;
    }
    if (!self) return;
    HeldRefs<GameObject> children;
    for (Transform* t : go->transform()->children()) children.Push(t->gameObject());
    // Children get the object's current state and not now, since a callback may have changed it in
    // between. self is tested before go is read.
    for (size_t i = 0; i < children.size(); ++i)
        if (const Ref<GameObject> c = children.Take(i); c && self) SetTreeActive(c.get(), go->activeInHierarchy_);
}

void Lifecycle::SetBehaviourEnabled(Behaviour* b, bool enabled) {
    if (b->enabled_ == enabled) return;
    b->enabled_ = enabled;
    GameObject* go = b->gameObject();
    // Only the wish is stored in enabled_ while the behaviour cannot run; on_ tells whether it is
    // running. OnComponentAdded and SetTreeActive consult enabled_ once the object is active.
    if (!go || b->destroying_ || !b->awoken_ || !go->activeInHierarchy_) return;
    if (enabled && !b->on_) enable(b);
    else if (!enabled && b->on_) disable(b);
}

void Lifecycle::DestroyComponentNow(Component* c) {
    if (c->destroying_) return;
    GameObject* go = c->gameObject();
    if (go && go->destroying_) return;  // goes with its object
    c->destroying_ = true;
    if (auto* b = dynamic_cast<Behaviour*>(c)) endBehaviour(b);
    c->MarkDestroyed();
    if (!go) return;
    auto& list = go->components_;
    // Searched for only now, because the callbacks above may have added or removed components and
    // shifted the positions. Taking it out of the list before it is freed keeps the list
    // consistent while its destructor runs.
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() == c) {
            std::unique_ptr<Component> owned = std::move(*it);
            list.erase(it);
            return;  // freed here
        }
    }
}

void Lifecycle::DestroyGameObjectNow(GameObject* go) {
    if (go->destroying_) return;
    std::vector<GameObject*> tree;
    collectTree(go, tree);
    std::vector<Ref<GameObject>> refs(tree.begin(), tree.end());
    // The whole tree is marked before the first callback. From then on SetActive and AddComponent
    // refuse these objects, and a nested request to destroy one of them returns at once.
    for (GameObject* g : tree) g->destroying_ = true;

    // OnDisable for everything that was running, then OnDestroy.
    for (auto& r : refs) {
        if (!r) continue;
        for (auto& cref : snapshot(r.get())) {
            auto* b = dynamic_cast<Behaviour*>(cref.get());
            if (!b || b->destroying_) continue;
            if (b->on_) disable(b);
            if (cref && b->hasRoutines()) RoutineScheduler::StopAll(b);
        }
    }
    for (auto& r : refs) {
        if (!r) continue;
        for (auto& cref : snapshot(r.get())) {
            Component* c = cref.get();
            if (!c || c->destroying_) continue;
            c->destroying_ = true;
            if (auto* b = dynamic_cast<Behaviour*>(c)) endBehaviour(b);
        }
    }

    // Unlink and free the tree as it stands now, children first.
    Transform* t = go->transform();
    if (Transform* p = t->parent_) {
        auto& sib = p->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), t), sib.end());
        t->parent_ = nullptr;
    } else {
        detail::RemoveRoot(go->sceneHandle_, go);
    }
    // Collected again because callbacks may have attached or detached objects since the first
    // time.
    tree.clear();
    collectTree(go, tree);
    // The list is in pre-order, so reading it backwards reaches children before parents: A, B, C
    // with C below B below A is freed as C, B, A.
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
        GameObject* g = *it;
        for (auto& c : g->components_) {
            if (auto* b = dynamic_cast<Behaviour*>(c.get())) {
                // An object attached by a callback did not go through the two passes above, so its
                // behaviours may still be listed. The lists hold plain pointers and must drop them
                // before the memory goes.
                S().live.Remove(b);
                S().update.Remove(b);
                S().start.Remove(b);
                if (b->hasRoutines()) RoutineScheduler::StopAll(b);
            }
            c->destroying_ = true;
            c->MarkDestroyed();
        }
        g->MarkDestroyed();
        // The children have been freed by now, so these links must not be followed any more.
        g->transform_->children_.clear();
        g->transform_->parent_ = nullptr;
        std::unique_ptr<GameObject> owned = detail::TakeObject(g);
        // freed here
    }
}

}  // namespace engine

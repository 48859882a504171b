/*
 * Creates, searches, messages and copies scene objects, while Lifecycle runs the callbacks that
 * activation and destruction bring about. An object starts with its Transform; adding a component
 * links it first and then hands it to Lifecycle. Searches share one walk over the loaded scenes,
 * and messages go to an object's own components or along the Transform hierarchy. Handlers and
 * callbacks may destroy the objects involved, so pointers needed after them are held as Ref and
 * tested again.
 */
#include "platform/scene/GameObject.h"

#include <functional>

#include "platform/log/Debug.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/Lifecycle.h"
#include "platform/scene/SceneStore.h"
#include "platform/scene/Transform.h"

namespace engine {

GameObject::GameObject(Passkey, std::string name) : Object(std::move(name)) {
    // The Transform is linked by hand because AddComponent refuses one. It has to stay at index 0:
    // InstantiateTree copies it field by field and starts its component loop at 1.
    auto t = std::make_unique<Transform>();
    t->gameObject_ = this;
    transform_ = t.get();
    components_.push_back(std::move(t));
}

GameObject::~GameObject() = default;

GameObject* GameObject::Create(std::string name) {
    return detail::CreateObject(std::move(name), detail::CreationSceneHandle());
}

GameObject* GameObject::Create(std::string name, Scene scene) {
    if (!scene.IsValid() || !scene.isLoaded()) {
        Debug::LogError("Cannot create a GameObject in a scene that is not loaded.");
        return nullptr;
    }
    return detail::CreateObject(std::move(name), scene.handle());
}

void GameObject::SetLayer(int layer) {
    // The range is that of the bits in a 32-bit layer mask, as built by LayerMask::GetMask.
    if (layer < 0 || layer > 31) {
        Debug::LogError("A game object can only be in one layer. The layer needs to be in the range [0...31]");
        return;
    }
    layer_ = layer;
}

void GameObject::SetActive(bool active) {
    if (activeSelf_ == active || destroying_) return;
    activeSelf_ = active;
    Transform* p = transform_->parent();
    // Under an inactive parent the effective state stays false and SetTreeActive returns at once.
    // The stored activeSelf_ takes effect later, when the parent is activated and passes its state
    // down.
    Lifecycle::SetTreeActive(this, p ? p->gameObject()->activeInHierarchy_ : true);
}

Component* GameObject::AddComponent(std::unique_ptr<Component> component) {
    if (!component) return nullptr;
    if (destroying_) {
        Debug::LogError("Cannot add a component to a GameObject that is being destroyed.");
        return nullptr;
    }
    if (dynamic_cast<Transform*>(component.get())) {
        Debug::LogError("A GameObject has exactly one Transform.");
        return nullptr;
    }
    if (component->gameObject_) return nullptr;
    Component* c = component.get();
    // Linked and owned before Lifecycle hears of it, so that Awake and OnEnable can already reach
    // the object and its other components. The result is null if they destroyed the component.
    c->gameObject_ = this;
    components_.push_back(std::move(component));
    Ref<Component> ref(c);  // Awake may destroy it
    Lifecycle::OnComponentAdded(c);
    return ref.get();
}

Component* GameObject::AddComponent(std::string_view typeName) {
    std::unique_ptr<Component> c = ComponentRegistry::Create(typeName);
    if (!c) {
        Debug::LogError("AddComponent: unknown component type '" + std::string(typeName) + "'");
        return nullptr;
    }
    return AddComponent(std::move(c));
}

Component* GameObject::GetComponent(std::string_view typeName) const {
    for (const auto& c : components_)
        if (!c->destroying_ && c->GetTypeName() == typeName) return c.get();
    return nullptr;
}

Component* GameObject::GetComponentAt(int index) const {
    if (index < 0 || index >= componentCount()) return nullptr;
    return components_[static_cast<size_t>(index)].get();
}

namespace {

// Works from a snapshot, since a handler may add or destroy components: one added meanwhile misses
// this message, one destroyed is skipped. A handler that throws a std::exception is logged, still
// counts as a receiver, and does not keep the message from the components after it.
bool deliver(GameObject* go, std::string_view name, const std::any& arg) {
    std::vector<Ref<Component>> list;
    for (int i = 0; i < go->componentCount(); ++i) list.emplace_back(go->GetComponentAt(i));
    bool handled = false;
    for (auto& r : list) {
        Component* c = r.get();
        if (!c || !c->HasMessageHandler(name)) continue;
        handled = true;
        try {
            c->ReceiveMessage(name, arg);
        } catch (const std::exception& e) {
            Debug::LogException(std::string("Exception: ") + e.what());
        }
    }
    return handled;
}

void noReceiver(std::string_view name, SendMessageOptions options) {
    if (options == SendMessageOptions::RequireReceiver)
        Debug::LogError("SendMessage " + std::string(name) + " has no receiver!");
}

// An inactive object cuts off its whole subtree. Children are listed only after the object's own
// handlers have run, so a child attached by one of them is included. handled gathers the result of
// the whole tree, which keeps the missing-receiver error to one per broadcast.
void broadcast(GameObject* go, std::string_view name, const std::any& arg, bool& handled) {
    if (!go->activeInHierarchy()) return;
    Ref<GameObject> self(go);
    handled |= deliver(go, name, arg);
    if (!self) return;
    std::vector<Ref<GameObject>> children;
    for (Transform* t : go->transform()->children()) children.emplace_back(t->gameObject());
    for (auto& c : children)
        if (c) broadcast(c.get(), name, arg, handled);
}

}  // namespace

void GameObject::SendMessage(std::string_view name, const std::any& arg, SendMessageOptions options) {
    if (!activeInHierarchy_) return;
    if (!deliver(this, name, arg)) noReceiver(name, options);
}

void GameObject::BroadcastMessage(std::string_view name, const std::any& arg, SendMessageOptions options) {
    bool handled = false;
    broadcast(this, name, arg, handled);
    // handled has to be tested first: once a handler has run, this object may be gone, and then
    // activeInHierarchy_ must not be read.
    if (!handled && activeInHierarchy_) noReceiver(name, options);
}

void GameObject::SendMessageUpwards(std::string_view name, const std::any& arg, SendMessageOptions options) {
    if (!activeInHierarchy_) return;
    // The chain is fixed before the first delivery, so a handler that moves the object under
    // another parent does not change who is told. Ancestors destroyed on the way are skipped.
    std::vector<Ref<GameObject>> chain;
    for (Transform* t = transform_; t; t = t->parent()) chain.emplace_back(t->gameObject());
    bool handled = false;
    for (auto& g : chain)
        if (g) handled |= deliver(g.get(), name, arg);
    if (!handled) noReceiver(name, options);
}

namespace {

// Pre-order walk of every loaded scene (objects marked DontDestroyOnLoad last).
GameObject* findFirst(const std::function<bool(GameObject*)>& match) {
    // Stops at the first object for which match returns true. A match that returns false for every
    // object turns this into a full visit, which is how the collecting functions use it. Child
    // lists are walked live, so match must not change the hierarchy.
    std::function<GameObject*(GameObject*)> walk = [&](GameObject* g) -> GameObject* {
        if (match(g)) return g;
        for (Transform* c : g->transform()->children())
            if (GameObject* hit = walk(c->gameObject())) return hit;
        return nullptr;
    };
    for (int handle : detail::SearchOrder()) {
        auto* roots = detail::RootsOf(handle);
        if (!roots) continue;
        for (GameObject* r : *roots)
            if (GameObject* hit = walk(r)) return hit;
    }
    return nullptr;
}

}  // namespace

GameObject* GameObject::Find(std::string_view path) {
    if (path.empty()) return nullptr;
    if (path.find('/') == std::string_view::npos) {
        return findFirst([&](GameObject* g) { return g->activeInHierarchy_ && !g->destroying_ && g->name() == path; });
    }
    // "/a/b/c" gives anchored, first "a" and rest "b/c". "/a" leaves rest empty, so the object
    // that matches the first name is itself the target.
    bool anchored = path.front() == '/';
    if (anchored) path.remove_prefix(1);
    size_t slash = path.find('/');
    std::string_view first = path.substr(0, slash);
    std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    GameObject* result = nullptr;
    findFirst([&](GameObject* g) {
        if (anchored && g->transform()->parent()) return false;
        if (g->name() != first) return false;
        GameObject* target = g;
        if (!rest.empty()) {
            Transform* t = g->transform()->Find(rest);
            // False rejects only this candidate and the walk goes on: with two objects named "a",
            // the path "a/b" still finds the one that has a "b" below it.
            if (!t) return false;
            target = t->gameObject();
        }
        if (!target->activeInHierarchy_ || target->destroying_) return false;
        result = target;
        return true;
    });
    return result;
}

GameObject* GameObject::FindWithTag(std::string_view tag) {
    return findFirst([&](GameObject* g) { return g->activeInHierarchy_ && !g->destroying_ && g->tag_ == tag; });
}

std::vector<GameObject*> GameObject::FindGameObjectsWithTag(std::string_view tag) {
    std::vector<GameObject*> out;
    findFirst([&](GameObject* g) {
        if (g->activeInHierarchy_ && !g->destroying_ && g->tag_ == tag) out.push_back(g);
        return false;
    });
    return out;
}

std::vector<GameObject*> GameObject::AllInLoadedScenes() {
    std::vector<GameObject*> out;
    findFirst([&](GameObject* g) {
        if (!g->destroying_) out.push_back(g);
        return false;
    });
    return out;
}

void GameObject::DestroyNow() { Lifecycle::DestroyGameObjectNow(this); }

GameObject* Instantiate(const GameObject& original, Transform* parent, bool instantiateInWorldSpace) {
    return GameObject::InstantiateTree(original, parent, instantiateInWorldSpace, nullptr, nullptr);
}

GameObject* Instantiate(const GameObject& original, Vector3 position, Quaternion rotation, Transform* parent) {
    return GameObject::InstantiateTree(original, parent, false, &position, &rotation);
}

GameObject* GameObject::InstantiateTree(const GameObject& original, Transform* parent, bool instantiateInWorldSpace,
                                        const Vector3* position, const Quaternion* rotation) {
    // The copy is built inactive, then placed, and activated last, so that Awake finds all of it
    // there. The parent is attached only after the copying, so it may even lie inside the
    // original's own tree without the copy meeting itself.
    if (original.destroying_ || !original.life()->object) return nullptr;
    int scene = parent ? parent->gameObject()->sceneHandle_ : detail::CreationSceneHandle();

    std::function<GameObject*(const GameObject&, GameObject*)> copy = [&](const GameObject& src,
                                                                          GameObject* dstParent) -> GameObject* {
        GameObject* dst = detail::CreateObject(src.name(), scene);
        // Kept inactive until the whole copy exists; activated below.
        dst->activeInHierarchy_ = false;
        dst->activeSelf_ = src.activeSelf_;
        dst->tag_ = src.tag_;
        dst->layer_ = src.layer_;
        Transform* st = src.transform_;
        Transform* dt = dst->transform_;
        dt->localPosition_ = st->localPosition_;
        dt->localRotation_ = st->localRotation_;
        dt->localScale_ = st->localScale_;
        if (dstParent) {
            // An object with a parent must leave the scene's root list, or a walk of the scene
            // would reach it twice.
            detail::RemoveRoot(scene, dst);
            dt->parent_ = dstParent->transform_;
            dstParent->transform_->children_.push_back(dt);
            dt->MarkWorldChanged();
        }
        for (size_t i = 1; i < src.components_.size(); ++i) {
            const Component& c = *src.components_[i];
            if (c.destroying_) continue;
            std::unique_ptr<Component> clone = c.Clone();
            // A component whose Clone returns null is built anew through the registry, so it has
            // the values its creator gives it and not the field values of the source.
            if (!clone) clone = ComponentRegistry::Create(c.GetTypeName());
            if (!clone) {
                Debug::LogWarning("Instantiate: component " + std::string(c.GetTypeName()) + " cannot be copied");
                continue;
            }
            clone->gameObject_ = dst;
            dst->components_.push_back(std::move(clone));
        }
        for (Transform* child : st->children_) copy(*child->gameObject(), dst);
        return dst;
    };

    GameObject* root = copy(original, nullptr);
    root->SetName(original.name() + "(Clone)");
    Transform* rt = root->transform_;
    if (parent) {
        // These are the original's local values, taken before the parent is set. Say they hold
        // position (1,0,0) and the parent stands unrotated and unscaled at (10,0,0): normally the
        // copy ends up at (11,0,0) in the world, with instantiateInWorldSpace at (1,0,0).
        Vector3 p = rt->localPosition_;
        Quaternion q = rt->localRotation_;
        detail::RemoveRoot(scene, root);
        rt->parent_ = parent;
        parent->children_.push_back(rt);
        rt->MarkWorldChanged();
        if (instantiateInWorldSpace) {
            rt->SetPosition(p);
            rt->SetRotation(q);
        }
    }
    if (position) rt->SetPosition(*position);
    if (rotation) rt->SetRotation(*rotation);
    bool parentActive = parent ? parent->gameObject()->activeInHierarchy_ : true;
    Ref<GameObject> ref(root);
    // SetTreeActive does nothing when activeInHierarchy_ already has the wanted value. Because the
    // flag was cleared on each copied object, an active tree gets its Awake and OnEnable here.
    // These may destroy the copy, and then the result is null.
    Lifecycle::SetTreeActive(root, parentActive);
    return ref.get();
}

}  // namespace engine

#pragma once

#include <any>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math/Quaternion.h"
#include "platform/scene/Component.h"
#include "platform/scene/Scene.h"

namespace engine {

class Transform;
namespace detail {
struct SceneAccess;
}

// A scene object: a name, a tag, a layer, an active switch, its components
// (the first is always its Transform). The scene owns it; it owns its
// components. Create one with GameObject::Create; hold it with Ref<GameObject>.
class GameObject final : public Object {
public:
    struct Passkey {
    private:
        friend class GameObject;
        friend struct detail::SceneAccess;
        Passkey() = default;
    };
    GameObject(Passkey, std::string name);
    ~GameObject() override;
    std::string_view GetTypeName() const override { return "GameObject"; }

    // A new active object at the top of the scene being built, or else of the
    // active scene.
    static GameObject* Create(std::string name = "New Game Object");
    static GameObject* Create(std::string name, Scene scene);

    Transform* transform() const { return transform_; }
    Scene scene() const { return Scene(sceneHandle_); }

    const std::string& tag() const { return tag_; }
    void SetTag(std::string tag) { tag_ = std::move(tag); }
    bool CompareTag(std::string_view tag) const { return tag_ == tag; }
    int layer() const { return layer_; }
    // 0..31; other values are refused with an error.
    void SetLayer(int layer);

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    // Whether its destruction is under way (its behaviours are being disabled
    // and destroyed).
    bool isDestroying() const { return destroying_; }
    void SetActive(bool active);

    // Components. Adding to an active object runs Awake and OnEnable inside
    // the call.
    template <class T, class... Args>
    T* AddComponent(Args&&... args) {
        return static_cast<T*>(AddComponent(std::make_unique<T>(std::forward<Args>(args)...)));
    }
    Component* AddComponent(std::unique_ptr<Component> component);
    // By registered type name (ComponentRegistry); null and an error when the
    // name is unknown.
    Component* AddComponent(std::string_view typeName);

    template <class T>
    T* GetComponent() const {
        for (const auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroying_) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (const auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroying_) out.push_back(t);
        return out;
    }
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
    template <class T>
    T* GetComponentInParent() const;
    // By type name (the exact type's name).
    Component* GetComponent(std::string_view typeName) const;
    int componentCount() const { return static_cast<int>(components_.size()); }
    Component* GetComponentAt(int index) const;

    // Messages: every component of this object (active or not, enabled or
    // not) that handles the name receives it, in component order.
    // RequireReceiver logs an error when no component handles it. Nothing
    // is sent to an inactive object.
    void SendMessage(std::string_view name, const std::any& argument = {},
                     SendMessageOptions options = SendMessageOptions::RequireReceiver);
    // This object and every active descendant.
    void BroadcastMessage(std::string_view name, const std::any& argument = {},
                          SendMessageOptions options = SendMessageOptions::RequireReceiver);
    // This object and each of its ancestors.
    void SendMessageUpwards(std::string_view name, const std::any& argument = {},
                            SendMessageOptions options = SendMessageOptions::RequireReceiver);

    // Finding objects in every loaded scene; only active objects are found.
    // A name with '/' is a path of names ("a/b/c"); a leading '/' anchors the
    // first name at the top of a scene.
    static GameObject* Find(std::string_view nameOrPath);
    static GameObject* FindWithTag(std::string_view tag);
    static GameObject* FindGameObjectWithTag(std::string_view tag) { return FindWithTag(tag); }
    static std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag);
    // Every object of every loaded scene (DontDestroyOnLoad ones last), in
    // hierarchy order, inactive ones included.
    static std::vector<GameObject*> AllInLoadedScenes();

protected:
    void DestroyNow() override;

private:
    friend class Component;
    friend class Transform;
    friend class Lifecycle;
    friend class SceneManager;
    friend struct detail::SceneAccess;
    static GameObject* InstantiateTree(const GameObject& original, Transform* parent, bool worldSpace,
                                       const Vector3* position, const Quaternion* rotation);
    friend GameObject* Instantiate(const GameObject&, Transform*, bool);
    friend GameObject* Instantiate(const GameObject&, Vector3, Quaternion, Transform*);

    Transform* transform_ = nullptr;
    std::vector<std::unique_ptr<Component>> components_;
    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = false;
    bool destroying_ = false;
    int sceneHandle_ = 0;
    int sceneSlot_ = -1;
};

// Deep copy of an object tree with its components, named "<name>(Clone)".
// Placed below parent (null: at the top of the active scene). The copy gets
// Awake/OnEnable once it is complete, when it is active.
GameObject* Instantiate(const GameObject& original, Transform* parent = nullptr, bool instantiateInWorldSpace = false);
GameObject* Instantiate(const GameObject& original, Vector3 position, Quaternion rotation, Transform* parent = nullptr);
// A copy of a component's object; returns the copy's component at the same
// place.
template <class T>
T* Instantiate(const T& component, Transform* parent = nullptr) {
    GameObject* copy = Instantiate(*component.gameObject(), parent, false);
    for (int i = 0; i < component.gameObject()->componentCount(); ++i)
        if (component.gameObject()->GetComponentAt(i) == &component) return dynamic_cast<T*>(copy->GetComponentAt(i));
    return nullptr;
}

// Components of type T on objects of the loaded scenes (active ones only,
// unless includeInactive).
template <class T>
std::vector<T*> FindObjectsOfType(bool includeInactive = false) {
    std::vector<T*> out;
    for (GameObject* g : GameObject::AllInLoadedScenes()) {
        if (!includeInactive && !g->activeInHierarchy()) continue;
        for (T* t : g->GetComponents<T>()) out.push_back(t);
    }
    return out;
}
template <class T>
T* FindObjectOfType(bool includeInactive = false) {
    for (GameObject* g : GameObject::AllInLoadedScenes()) {
        if (!includeInactive && !g->activeInHierarchy()) continue;
        if (T* t = g->GetComponent<T>()) return t;
    }
    return nullptr;
}

template <class T>
T* Component::GetComponent() const {
    return gameObject_ ? gameObject_->GetComponent<T>() : nullptr;
}

}  // namespace engine

#include "platform/scene/Transform.h"

namespace engine {

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy_) return nullptr;
    if (T* t = GetComponent<T>()) return t;
    for (Transform* child : transform_->children())
        if (T* t = child->gameObject()->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponentsInChildren(bool includeInactive) const {
    std::vector<T*> out;
    if (!includeInactive && !activeInHierarchy_) return out;
    for (T* t : GetComponents<T>()) out.push_back(t);
    for (Transform* child : transform_->children())
        for (T* t : child->gameObject()->GetComponentsInChildren<T>(includeInactive)) out.push_back(t);
    return out;
}

template <class T>
T* GameObject::GetComponentInParent() const {
    for (Transform* t = transform_; t; t = t->parent())
        if (T* c = t->gameObject()->GetComponent<T>()) return c;
    return nullptr;
}

}  // namespace engine

#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/assets/Asset.h"
#include "platform/scene/Ref.h"

namespace engine {

class GameObject;
class Scene;
class Transform;

// One component of a template object: its registered type name and the
// serialized fields that override the defaults of its constructor.
struct TemplateComponent {
    std::string type;
    nlohmann::json fields = nlohmann::json::object();
};

struct TemplateNode {
    std::string name;
    std::string tag = "Untagged";
    int layer = 0;
    bool active = true;
    std::array<float, 3> position{0, 0, 0};
    std::array<float, 4> rotation{0, 0, 0, 1};  // quaternion x, y, z, w
    std::array<float, 3> scale{1, 1, 1};
    std::vector<TemplateComponent> components;
    std::vector<TemplateNode> children;
};

// An object template (prefab) stored as data. Fields that name other assets
// ({"$ref": k}) resolve through the template's references.
class ObjectTemplate : public Asset {
public:
    static const ObjectType& StaticType();  // "GameObject"
    const ObjectType& GetType() const override { return StaticType(); }

    TemplateNode root;

    // The first component of the type on the root, or null.
    const TemplateComponent* FindComponent(std::string_view type) const;

    // The template as a live object tree that is never active, so its
    // components exist (fields read, no creation hooks) and can be read like
    // those of the engine's template objects; Instantiate(*Prototype()) copies
    // it. Built on first use below an inactive holder kept across scene loads;
    // rebuilt when a scene reset destroyed it. Null for an unloaded template.
    GameObject* Prototype() const;
    // Whether `object` is the root of a template's prototype: a template
    // object, not placed in a scene.
    static bool IsPrototype(const GameObject& object);

    static AssetPtr FromPayload(AssetLoadContext& ctx);

    // The asset a field {"$ref": k} names, for component field readers while
    // a template is being instantiated; null elsewhere or when unresolved.
    static AssetPtr ResolveReference(const nlohmann::json& field);
    template <class T>
    static std::shared_ptr<T> ResolveReference(const nlohmann::json& field) {
        return AssetCast<T>(ResolveReference(field));
    }
    // For component field readers while a template is being built: a field
    // {"$node": "path/from/the/root"} ("" is the root), optionally with
    // "component": type name, names an object or a component of the same
    // build. `assign` gets it once every object of the tree exists, before any
    // creation hook runs (null when the path or type names nothing). False,
    // and `assign` never runs, when the field is no such reference or no
    // build is in progress.
    static bool ResolveObjectReference(const nlohmann::json& field, std::function<void(Object*)> assign);
    // The same into a handle, which stays null when the reference names
    // something of another class.
    template <class T>
    static bool ResolveObjectReference(const nlohmann::json& field, Ref<T>& out) {
        return ResolveObjectReference(field, [&out](Object* o) { out = Ref<T>(dynamic_cast<T*>(o)); });
    }
    // Parses a node tree; false with `error` set on bad input.
    static bool ParseNode(const nlohmann::json& j, TemplateNode& out, std::string& error, int depth = 0);

protected:
    void OnUnload() override;

private:
    mutable Ref<GameObject> prototype_;
};

// A scene stored in a bundle: its root objects as template trees. While its
// bundle is open, SceneManager::LoadScene finds it by name (the file name
// without extension, or the asset path).
class SceneAsset : public Asset {
public:
    static const ObjectType& StaticType();  // "Scene"
    const ObjectType& GetType() const override { return StaticType(); }

    std::vector<TemplateNode> roots;

    static AssetPtr FromPayload(AssetLoadContext& ctx);
    // Fills `scene` from the scene of that name in an open bundle; false when
    // no open bundle holds one. The asset system installs it as the scene
    // manager's source when a bundle with scenes opens.
    static bool BuildFromOpenBundles(std::string_view name, Scene scene);
};

// Builds a scene object tree from a template, named "<name>(Clone)", below
// parent (null: at the top of the active scene). Each component is made by its
// registered type name with the template's fields read into it; an unknown
// type is skipped with an error. The tree is built inactive and activated
// last, so the creation hooks (Awake, OnEnable) of its active objects run
// inside this call, after every object and component exists. With
// worldSpace the template's root pose is kept as a world pose. Returns null
// for an unloaded template.
GameObject* Instantiate(const ObjectTemplate& original, Transform* parent = nullptr, bool worldSpace = false);

}  // namespace engine

/*
 * Turns JSON node trees into asset data, and that data into live object trees. Parsing fills plain
 * TemplateNode values and makes no engine objects; building later walks those nodes and creates
 * objects and components. A TreeBuild wraps one build and publishes its asset and pending list
 * through thread-local pointers, which the static resolvers read when component field readers call
 * them. References to objects of the same tree wait in that list until Resolve runs on the
 * finished tree. Prototypes, instances and scene roots share this path and differ in where the
 * tree sits and when it turns active.
 */
#include "platform/assets/ObjectTemplate.h"

#include <cmath>

#include "platform/assets/AssetBundle.h"
#include "platform/log/Debug.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Scene.h"

namespace engine {

using nlohmann::json;

namespace {

// The root is depth 0, so 65 nested levels parse and the 66th fails. This bounds the recursion of
// ParseNode and, for parsed trees, of buildNode.
constexpr int kMaxDepth = 64;

// A missing key succeeds and leaves the default in `out`; a present value must be an array of
// exactly N numbers. On failure earlier elements may already be overwritten, so callers drop the
// node.
template <std::size_t N>
bool vec(const json& j, const char* key, std::array<float, N>& out) {
    auto it = j.find(key);
    if (it == j.end()) return true;
    if (!it->is_array() || it->size() != N) return false;
    for (std::size_t i = 0; i < N; ++i) {
        if (!(*it)[i].is_number()) return false;
        const double v = (*it)[i].get<double>();
        // The bound lies well below the float maximum of about 3.4e38, so the narrowing below
        // cannot overflow to infinity.
        if (!std::isfinite(v) || std::abs(v) > 1e30) return false;
        out[i] = float(v);
    }
    return true;
}

}  // namespace

const ObjectType& ObjectTemplate::StaticType() {
    static const ObjectType type("GameObject", &Asset::StaticType());
    return type;
}

const TemplateComponent* ObjectTemplate::FindComponent(std::string_view type) const {
    for (const auto& c : root.components)
        if (c.type == type) return &c;
    return nullptr;
}

// Stops at the first bad value and leaves `out` partly filled. Absent keys keep the defaults of
// TemplateNode, and unknown keys are ignored. The comma in the returns sets `error` and yields
// false.
bool ObjectTemplate::ParseNode(const json& j, TemplateNode& out, std::string& error, int depth) {
    if (depth > kMaxDepth) return error = "template nested too deeply", false;
    if (!j.is_object()) return error = "template node is not an object", false;
    auto str = [&](const char* key, std::string& s) {
        auto it = j.find(key);
        if (it == j.end()) return true;
        if (!it->is_string()) return false;
        s = it->get<std::string>();
        return true;
    };
    if (!str("name", out.name) || !str("tag", out.tag)) return error = "bad template node name or tag", false;
    if (auto it = j.find("layer"); it != j.end()) {
        // A number written as 3.0 is a float in JSON and is refused. An unsigned value too large
        // for int64 turns negative in the conversion and fails the range test.
        if (!it->is_number_integer() || it->get<std::int64_t>() < 0 || it->get<std::int64_t>() > 31)
            return error = "template layer must be 0 to 31", false;
        out.layer = int(it->get<std::int64_t>());
    }
    if (auto it = j.find("active"); it != j.end()) {
        if (!it->is_boolean()) return error = "bad template active flag", false;
        out.active = it->get<bool>();
    }
    if (!vec(j, "position", out.position) || !vec(j, "rotation", out.rotation) || !vec(j, "scale", out.scale))
        return error = "bad template pose", false;
    if (auto it = j.find("components"); it != j.end()) {
        if (!it->is_array()) return error = "bad template components", false;
        for (const auto& c : *it) {
            if (!c.is_object() || !c.contains("type") || !c["type"].is_string())
                return error = "template component without a type", false;
            TemplateComponent comp;
            comp.type = c["type"].get<std::string>();
            if (auto f = c.find("fields"); f != c.end()) {
                if (!f->is_object()) return error = "bad template component fields", false;
                comp.fields = *f;
            }
            out.components.push_back(std::move(comp));
        }
    }
    if (auto it = j.find("children"); it != j.end()) {
        if (!it->is_array()) return error = "bad template children", false;
        for (const auto& c : *it) {
            TemplateNode child;
            if (!ParseNode(c, child, error, depth + 1)) return false;
            out.children.push_back(std::move(child));
        }
    }
    return true;
}

AssetPtr ObjectTemplate::FromPayload(AssetLoadContext& ctx) {
    auto t = std::make_shared<ObjectTemplate>();
    auto it = ctx.fields.find("root");
    if (it == ctx.fields.end()) return ctx.Fail("template has no root"), nullptr;
    if (!ParseNode(*it, t->root, ctx.error)) return nullptr;
    // A nameless root takes the name from the load context, and the asset is then named after its
    // root.
    if (t->root.name.empty()) t->root.name = std::string(ctx.name);
    t->SetName(t->root.name);
    return t;
}

}  // namespace engine

namespace engine {

namespace {

// The template whose components are being made (field readers resolve their
// references through it).
thread_local const Asset* g_building = nullptr;

// References to objects of the tree being built, resolved once it is whole.
struct PendingReference {
    std::string path;
    std::string component;
    std::function<void(Object*)> assign;
};
thread_local std::vector<PendingReference>* g_pending = nullptr;

// One build of a tree: collects the references its readers ask for and
// resolves them against the finished tree.
class TreeBuild {
public:
    // Saving the outer pointers lets builds nest: when a field reader starts another build, that
    // build queues on its own list and the outer one continues afterwards.
    explicit TreeBuild(const Asset* t) : outerTemplate_(g_building), outerPending_(g_pending) {
        g_building = t;
        g_pending = &pending_;
    }
    ~TreeBuild() {
        g_building = outerTemplate_;
        g_pending = outerPending_;
    }
    void Resolve(GameObject* root) {
        // The outer state comes back before the callbacks run. A callback that registers a
        // reference then adds to the outer list, not to pending_, which the loop below is
        // iterating.
        g_building = outerTemplate_;
        g_pending = outerPending_;
        for (auto& p : pending_) {
            Object* target = nullptr;
            // With path "Arm/Hand" and no component, the target is the GameObject of that child of
            // the root. An unmatched path leaves `target` null, and `assign` still runs with it.
            Transform* t = p.path.empty() ? root->transform() : root->transform()->Find(p.path);
            if (t)
                target = p.component.empty() ? static_cast<Object*>(t->gameObject())
                                             : t->gameObject()->GetComponent(p.component);
            p.assign(target);
        }
        pending_.clear();
    }

private:
    const Asset* outerTemplate_;
    std::vector<PendingReference>* outerPending_;
    std::vector<PendingReference> pending_;
};

Vector3 vec3(const std::array<float, 3>& v) { return Vector3(v[0], v[1], v[2]); }

// Fills an object the caller has already created and recurses into new children. The caller keeps
// the root inactive or below an inactive parent and sets the root's own active flag; only the
// children's flags are set here.
void buildNode(const Asset& t, const TemplateNode& node, GameObject* go) {
    go->SetTag(node.tag);
    go->SetLayer(node.layer);
    Transform* tr = go->transform();
    tr->SetLocalPosition(vec3(node.position));
    const auto& r = node.rotation;
    // A zero quaternion (no rotation stored) reads as the identity.
    if (r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3] > 1e-12f)
        tr->SetLocalRotation(Quaternion(r[0], r[1], r[2], r[3]));
    tr->SetLocalScale(vec3(node.scale));
    for (const auto& c : node.components) {
        // Field readers run in here while the TreeBuild is current. A field may name an object
        // that a later step creates, which is why such references are queued and not looked up at
        // once.
        auto component = ComponentRegistry::Create(c.type, &c.fields);
        if (!component) {
            Debug::LogError("The component '" + c.type + "' of '" + t.name() + "' is not registered; it is skipped.");
            continue;
        }
        go->AddComponent(std::move(component));
    }
    for (const auto& childNode : node.children) {
        GameObject* child = GameObject::Create(childNode.name);
        // Parented before its components are added, so it already hangs below an inactive ancestor
        // and no creation hook can run early.
        child->transform()->SetParent(tr, false);
        child->SetActive(childNode.active);
        buildNode(t, childNode, child);
    }
}

}  // namespace

// Kept apart from prototypeHolder() so that IsPrototype can look at the holder without creating
// it.
Ref<GameObject>& prototypeHolderRef() {
    static Ref<GameObject> holder;
    return holder;
}

// The inactive holder of every template prototype.
GameObject* prototypeHolder() {
    Ref<GameObject>& holder = prototypeHolderRef();
    if (!holder) {
        GameObject* h = GameObject::Create("__ObjectTemplates__", SceneManager::GetDontDestroyOnLoadScene());
        if (h == nullptr) return nullptr;
        h->SetActive(false);
        holder = Ref<GameObject>(h);
    }
    return holder.get();
}

GameObject* ObjectTemplate::Prototype() const {
    if (IsUnloaded()) return nullptr;
    // The handle reads as empty once its object is destroyed, so after a scene reset this falls
    // through and builds the tree again.
    if (prototype_) return prototype_.get();
    GameObject* holder = prototypeHolder();
    if (holder == nullptr) return nullptr;
    TreeBuild build(this);
    GameObject* go = GameObject::Create(root.name, SceneManager::GetDontDestroyOnLoadScene());
    go->transform()->SetParent(holder->transform(), false);
    // The prototype keeps the template's own active flag, and the inactive holder above it keeps
    // it from running. Instantiate has no such holder and switches its root off during the build.
    go->SetActive(root.active);
    buildNode(*this, root, go);
    build.Resolve(go);
    prototype_ = Ref<GameObject>(go);
    return go;
}

bool ObjectTemplate::IsPrototype(const GameObject& object) {
    const Transform* parent = object.transform()->parent();
    const GameObject* holder = prototypeHolderRef().get();
    return holder != nullptr && parent != nullptr && parent->gameObject() == holder;
}

void ObjectTemplate::OnUnload() {
    if (GameObject* p = prototype_.get()) Object::DestroyImmediate(p);
    prototype_.reset();
}

AssetPtr ObjectTemplate::ResolveReference(const json& field) {
    return g_building ? g_building->Reference(field) : nullptr;
}

bool ObjectTemplate::ResolveObjectReference(const json& field, std::function<void(Object*)> assign) {
    if (!g_pending || !assign || !field.is_object()) return false;
    auto it = field.find("$node");
    if (it == field.end() || !it->is_string()) return false;
    PendingReference p{it->get<std::string>(), {}, std::move(assign)};
    if (auto c = field.find("component"); c != field.end()) {
        if (!c->is_string()) return false;
        p.component = c->get<std::string>();
    }
    // True means queued, not found: whether the path names anything shows only in Resolve.
    g_pending->push_back(std::move(p));
    return true;
}

GameObject* Instantiate(const ObjectTemplate& original, Transform* parent, bool worldSpace) {
    if (original.IsUnloaded()) return nullptr;
    GameObject* root = nullptr;
    {
        TreeBuild build(&original);
        root = GameObject::Create(original.root.name + "(Clone)");
        root->SetActive(false);
        buildNode(original, original.root, root);
        build.Resolve(root);
    }
    // Parent first, then activation, so that the creation hooks see the final parent and pose.
    if (parent) root->transform()->SetParent(parent, worldSpace);
    root->SetActive(original.root.active);
    return root;
}

}  // namespace engine

namespace engine {

const ObjectType& SceneAsset::StaticType() {
    static const ObjectType type("Scene", &Asset::StaticType());
    return type;
}

AssetPtr SceneAsset::FromPayload(AssetLoadContext& ctx) {
    auto s = std::make_shared<SceneAsset>();
    auto it = ctx.fields.find("roots");
    // Without the key the scene is valid and empty, whereas one bad root fails the whole asset.
    if (it == ctx.fields.end()) return s;
    if (!it->is_array()) return ctx.Fail("scene roots must be an array"), nullptr;
    for (const auto& r : *it) {
        TemplateNode node;
        if (!ObjectTemplate::ParseNode(r, node, ctx.error)) return nullptr;
        s->roots.push_back(std::move(node));
    }
    return s;
}

bool SceneAsset::BuildFromOpenBundles(std::string_view name, Scene scene) {
    (void)scene;  // objects created now go to the scene being built
    std::shared_ptr<SceneAsset> found;
    for (const auto& bundle : AssetBundle::GetAllLoadedAssetBundles()) {
        if ((found = bundle->LoadAsset<SceneAsset>(name))) break;
    }
    if (!found) return false;
    std::vector<GameObject*> roots;
    for (const auto& node : found->roots) {
        // One build per root, so a "$node" path is looked up from its own root, not from the
        // scene.
        TreeBuild build(found.get());
        GameObject* root = GameObject::Create(node.name);
        root->SetActive(false);
        buildNode(*found, node, root);
        build.Resolve(root);
        roots.push_back(root);
    }
    // Activated once every object of the scene exists.
    for (std::size_t i = 0; i < roots.size(); ++i) roots[i]->SetActive(found->roots[i].active);
    return true;
}

}  // namespace engine

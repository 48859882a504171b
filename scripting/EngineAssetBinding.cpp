/*
 * Binds asset types, asset bundles and Object.Instantiate to Lua, and keeps track of which object
 * trees came from loaded templates. A bundle load wraps its results in ScriptAsset, whose push
 * records a template's object tree in a shared Prototypes table before handing the tree to the
 * script. When a script later instantiates that tree, the same table leads back to the template,
 * and the new object is built from it. An object with no entry there is copied as it stands.
 */
#include "scripting/EngineAssetBinding.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/assets/AnimationClip.h"
#include "platform/assets/AssetBundle.h"
#include "platform/assets/AudioClip.h"
#include "platform/assets/Material.h"
#include "platform/assets/Mesh.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/assets/Shader.h"
#include "platform/assets/Sprite.h"
#include "platform/assets/TextAsset.h"
#include "platform/assets/Texture.h"
#include "platform/scene/GameObject.h"
#include "scripting/EngineValues.h"
#include "scripting/EnumTable.h"
#include "scripting/ScriptType.h"

namespace kez {
namespace {

using namespace engine;

// The object trees of the templates the scripts received, so that
// instantiating one builds from the template's data (as the engine
// instantiates a loaded template) instead of copying the tree.
class Prototypes : public lua_detail::BindingBase {
public:
    // Recording the same tree again replaces its entry, so loading one template repeatedly does
    // not grow the table.
    void Record(GameObject* prototype, const std::shared_ptr<ObjectTemplate>& original) {
        // Cleaning up before the insert keeps the entry being added out of the sweep and bounds
        // the number of dead entries.
        if (byObject_.size() >= pruneAt_) Prune();
        byObject_[prototype] = Entry{Ref<GameObject>(prototype), original};
    }
    // Returns null for an object that is not a recorded tree, which tells the caller to copy the
    // object itself.
    std::shared_ptr<ObjectTemplate> Find(const GameObject& object) {
        auto it = byObject_.find(&object);
        if (it == byObject_.end()) return nullptr;
        // Locking first gives the caller a shared hold, so the template cannot go away between
        // this test and its use.
        std::shared_ptr<ObjectTemplate> t = it->second.original.lock();
        // The key is a bare address, which a new object may reuse after the recorded one is
        // destroyed. Comparing the stored reference with the object catches that, and the stale
        // entry is dropped.
        if (it->second.prototype.get() != &object || !t) {
            byObject_.erase(it);
            return nullptr;
        }
        return t;
    }

private:
    struct Entry {
        Ref<GameObject> prototype;
        // Held weakly so that this table does not keep a template loaded. With a shared pointer
        // here, expired() in Prune would not become true and the templates would stay in memory.
        std::weak_ptr<ObjectTemplate> original;
    };
    void Prune() {
        for (auto it = byObject_.begin(); it != byObject_.end();) {
            // erase returns the following iterator, so the loop advances by itself only when the
            // entry is kept.
            if (!it->second.prototype || it->second.original.expired()) it = byObject_.erase(it);
            else ++it;
        }
        // The next sweep waits until the table has about doubled, which spreads its cost over many
        // inserts. If 10 entries survive, the limit becomes 10 * 2 + 16 = 36; if none survive, it
        // returns to 16.
        pruneAt_ = byObject_.size() * 2 + 16;
    }
    std::unordered_map<const GameObject*, Entry> byObject_;
    std::size_t pruneAt_ = 16;
};

// An asset on its way to the scripts: a template arrives as its object tree
// (kept, with the template, while the scripts hold it), every other asset as
// itself, shared with its loaders.
struct ScriptAsset {
    AssetPtr asset;
    // Must be set when the asset is a template with an object tree, because Push uses it without a
    // null test. The two helpers in BindBundle fill it in.
    Prototypes* prototypes = nullptr;
};

}  // namespace
}  // namespace kez

namespace engine {
// This specialization has to be declared before the bundle bindings below, since they return
// ScriptAsset values and would otherwise use the general LuaStack.
template <>
struct LuaStack<kez::ScriptAsset> {
    static constexpr bool kNative = true;
    static int Push(lua_State* L, const kez::ScriptAsset& v) {
        if (auto original = AssetCast<ObjectTemplate>(v.asset)) {
            GameObject* prototype = original->Prototype();
            // A template without an object tree has nothing to look up later, so it is not
            // recorded, though the push below still runs with the null pointer.
            if (prototype != nullptr) v.prototypes->Record(prototype, original);
            // The template travels with the pushed object as its owner, which is what keeps the
            // weak entry in Prototypes alive.
            return LuaPushOwned<GameObject>(L, prototype, original);
        }
        return LuaStack<std::shared_ptr<Object>>::Push(L, v.asset);
    }
};
}  // namespace engine

namespace kez {
namespace {

// The asset type a script named; every asset when none.
const ObjectType& AssetType(const ScriptType& type) {
    const ObjectType* t = AssetTypes::Find(type.name);
    // A mistyped type name raises a script error that quotes it, so it cannot be mistaken for a
    // bundle that holds no such asset.
    if (t == nullptr) throw LuaError("unknown asset type '" + type.name + "'");
    return *t;
}

// The bound lambdas run long after this function returns, so they capture the two helpers by
// value, and the table behind protos has to outlive them.
void BindBundle(LuaState& state, Prototypes* protos) {
    auto one = [protos](AssetPtr a) { return ScriptAsset{std::move(a), protos}; };
    auto many = [protos](const std::vector<AssetPtr>& list) {
        std::vector<ScriptAsset> out;
        out.reserve(list.size());
        for (const AssetPtr& a : list) out.push_back(ScriptAsset{a, protos});
        return out;
    };
    // Each load method comes in two forms: without a type it asks for Asset, the general type, and
    // with one it goes through AssetType first, which may raise an error.
    LuaClass<AssetBundle>(state, "AssetBundle")
        .Inherits<Object>()
        .Property("name", [](const AssetBundle& b) { return b.bundleName(); })
        .Method("GetAllAssetNames", &AssetBundle::GetAllAssetNames)
        .Method("GetAllScenePaths", &AssetBundle::GetAllScenePaths)
        .Method("Contains", [](const AssetBundle& b, std::string_view name) { return b.Contains(name); })
        .Method(
            "LoadAsset",
            [one](AssetBundle& b, std::string_view name) { return one(b.LoadAsset(name, Asset::StaticType())); },
            [one](AssetBundle& b, std::string_view name, ScriptType type) {
                return one(b.LoadAsset(name, AssetType(type)));
            })
        .Method(
            "LoadAllAssets", [many](AssetBundle& b) { return many(b.LoadAllAssets(Asset::StaticType())); },
            [many](AssetBundle& b, ScriptType type) { return many(b.LoadAllAssets(AssetType(type))); })
        .Method(
            "LoadAssetWithSubAssets",
            [many](AssetBundle& b, std::string_view name) {
                return many(b.LoadAssetWithSubAssets(name, Asset::StaticType()));
            },
            [many](AssetBundle& b, std::string_view name, ScriptType type) {
                return many(b.LoadAssetWithSubAssets(name, AssetType(type)));
            })
        .Method("Unload", &AssetBundle::Unload);
}

// Object.Instantiate: a template's object tree builds from the template's data.
void BindInstantiate(LuaState& state, Prototypes* protos) {
    // The template in t is held for the whole call, so it stays loaded while the new tree is
    // built.
    auto copy = [protos](const GameObject& original, Transform* parent, bool worldSpace) {
        if (auto t = protos->Find(original)) return Instantiate(*t, parent, worldSpace);
        return Instantiate(original, parent, worldSpace);
    };
    // Without a name this reopens the Object class bound earlier and adds to it. The GameObject
    // forms go through copy, with no parent and worldSpace false unless given. The Component forms
    // call the engine directly and do not consult the template table.
    LuaClass<Object>(state).Static(
        "Instantiate", [copy](const GameObject& g) { return copy(g, nullptr, false); },
        [copy](const GameObject& g, Transform* parent) { return copy(g, parent, false); },
        [copy](const GameObject& g, Transform* parent, bool worldSpace) { return copy(g, parent, worldSpace); },
        [copy](const GameObject& g, Vector3 position, Quaternion rotation) {
            GameObject* out = copy(g, nullptr, false);
            if (out != nullptr) out->transform()->SetPositionAndRotation(position, rotation);
            return out;
        },
        [copy](const GameObject& g, Vector3 position, Quaternion rotation, Transform* parent) {
            // The pose is applied after the object has been attached to its parent, and skipped if
            // no object was made.
            GameObject* out = copy(g, parent, false);
            if (out != nullptr) out->transform()->SetPositionAndRotation(position, rotation);
            return out;
        },
        [](const Component& c) { return Instantiate(c); },
        [](const Component& c, Transform* parent) { return Instantiate(c, parent); });
}

// Base classes are bound before the classes that inherit them. Sprite pivots are converted from
// fractions to pixels: a pivot of 0.5, 0.25 on a 64 by 32 rectangle is reported as 32, 8.
void BindAssets(LuaState& state) {
    LuaClass<TextAsset>(state, "TextAsset")
        .Inherits<Object>()
        .Property("text", &TextAsset::text)
        // The bytes as a Lua string (binary-safe), as every byte array the scripts get.
        .Property("bytes", [](const TextAsset& t) {
            // The explicit size carries zero bytes through: the four bytes 1, 0, 2, 0 arrive as a
            // string of length 4 instead of ending after the first.
            return std::string_view(reinterpret_cast<const char*>(t.bytes().data()), t.bytes().size());
        });

    SetEnumTable(state, "TextureWrapMode",
                 {{"Repeat", static_cast<int>(TextureWrapMode::Repeat)},
                  {"Clamp", static_cast<int>(TextureWrapMode::Clamp)},
                  {"Mirror", static_cast<int>(TextureWrapMode::Mirror)}});
    SetEnumTable(state, "FilterMode",
                 {{"Point", static_cast<int>(FilterMode::Point)},
                  {"Bilinear", static_cast<int>(FilterMode::Bilinear)},
                  {"Trilinear", static_cast<int>(FilterMode::Trilinear)}});
    // Size is read-only, but wrapMode and filterMode write to the texture itself, so the change
    // reaches everything that shares it.
    LuaClass<Texture>(state, "Texture")
        .Inherits<Object>()
        .Property("width", &Texture::width)
        .Property("height", &Texture::height)
        .Field("wrapMode", &Texture::wrapMode)
        .Field("filterMode", &Texture::filterMode);
    LuaClass<Texture2D>(state, "Texture2D").Inherits<Texture>();
    LuaClass<Cubemap>(state, "Cubemap").Inherits<Texture>();
    LuaClass<RenderTexture>(state, "RenderTexture").Inherits<Texture>().Property("depth", &RenderTexture::depth);

    // The engine's sprite pivot is in pixels of the sprite's rectangle.
    LuaClass<Sprite>(state, "Sprite")
        .Inherits<Object>()
        .Property("texture", [](const Sprite& s) { return s.texture; })
        .Property("rect", [](const Sprite& s) { return Rect(s.rect[0], s.rect[1], s.rect[2], s.rect[3]); })
        .Property("pivot", [](const Sprite& s) { return Vector2(s.pivot[0] * s.rect[2], s.pivot[1] * s.rect[3]); })
        .Property("border", [](const Sprite& s) { return Vector4(s.border[0], s.border[1], s.border[2], s.border[3]); })
        .ReadOnlyField("pixelsPerUnit", &Sprite::pixelsPerUnit);

    LuaClass<Shader>(state, "Shader")
        .Inherits<Object>()
        .Property("name", [](const Shader& s) { return s.ShaderName(); })
        .ReadOnlyField("renderQueue", &Shader::renderQueue);

    using Tex = std::shared_ptr<Texture>;
    // The setters act on the material the script holds, without making a copy, so other users of
    // that material see the new values too.
    LuaClass<Material>(state, "Material")
        .Inherits<Object>()
        .Field("shader", &Material::shader)
        // The explicit queue, else the shader's, as the engine reports it.
        .Property(
            "renderQueue", [](const Material& m) { return m.renderQueue(); },
            [](Material& m, int queue) { m.SetRenderQueue(queue); })
        .Method("GetFloat", [](const Material& m, const std::string& name) { return m.GetFloat(name); })
        .Method("SetFloat", [](Material& m, const std::string& name, float v) { m.SetFloat(name, v); })
        .Method("GetColor", [](const Material& m, const std::string& name) { return m.GetColor(name); })
        .Method("SetColor", [](Material& m, const std::string& name, Color c) { m.SetColor(name, c); })
        .Method("GetVector", [](const Material& m, const std::string& name) { return m.GetVector(name); })
        .Method("SetVector", [](Material& m, const std::string& name, Vector4 v) { m.SetVector(name, v); })
        .Method("GetTexture", [](const Material& m, const std::string& name) { return m.GetTexture(name); })
        .Method("SetTexture", [](Material& m, const std::string& name, Tex t) { m.SetTexture(name, std::move(t)); })
        .Method("IsKeywordEnabled", &Material::IsKeywordEnabled)
        .Method("EnableKeyword", &Material::EnableKeyword)
        .Method("DisableKeyword", &Material::DisableKeyword);

    // Both list getters return by value, so every read copies the whole list. Scripts should keep
    // the result in a local instead of reading it inside a loop.
    LuaClass<Mesh>(state, "Mesh")
        .Inherits<Object>()
        .Property("vertexCount", &Mesh::vertexCount)
        .Property("vertices", [](const Mesh& m) { return std::vector<Vector3>(m.vertices()); })
        .Property("triangles", [](const Mesh& m) { return m.triangles(); });

    LuaClass<AudioClip>(state, "AudioClip")
        .Inherits<Object>()
        .Property("length", &AudioClip::length)
        .ReadOnlyField("frequency", &AudioClip::frequency)
        .ReadOnlyField("channels", &AudioClip::channels)
        .ReadOnlyField("samples", &AudioClip::samples);

    LuaClass<AnimationClip>(state, "AnimationClip")
        .Inherits<Object>()
        .ReadOnlyField("length", &AnimationClip::length)
        .ReadOnlyField("frameRate", &AnimationClip::frameRate)
        .ReadOnlyField("legacy", &AnimationClip::legacy);
}

}  // namespace

void RegisterEngineAssets(LuaState& state) {
    // The state takes ownership and the raw pointer is shared by the two binders. They need the
    // same table: one records the trees that the other looks up.
    Prototypes* protos = state.Keep(std::make_unique<Prototypes>());
    BindAssets(state);
    BindBundle(state, protos);
    BindInstantiate(state, protos);
}

}  // namespace kez

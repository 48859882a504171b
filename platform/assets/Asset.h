#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/assets/ObjectType.h"
#include "platform/scene/Object.h"

namespace engine {

class Asset;
class AssetBundle;

// How the editor and the unused-asset pass treat an object, as the engine's flags.
enum class HideFlags : int {
    None = 0,
    HideInHierarchy = 1,
    HideInInspector = 2,
    DontSaveInEditor = 4,
    NotEditable = 8,
    DontSaveInBuild = 16,
    DontUnloadUnusedAsset = 32,
    DontSave = 52,
    HideAndDontSave = 61,
};
constexpr HideFlags operator|(HideFlags a, HideFlags b) { return HideFlags(int(a) | int(b)); }
constexpr bool HasHideFlag(HideFlags flags, HideFlags flag) { return (int(flags) & int(flag)) == int(flag); }
using AssetPtr = std::shared_ptr<Asset>;

// Base of every asset: what bundles and built-in resources hold. Holding an
// AssetPtr keeps the asset referenced (UnloadUnusedAssets spares it); an
// unloaded asset reads as destroyed and has given back its payload.
class Asset : public Object {
public:
    ~Asset() override;
    Asset(const Asset&) = delete;
    Asset& operator=(const Asset&) = delete;

    static const ObjectType& StaticType();
    virtual const ObjectType& GetType() const { return StaticType(); }
    std::string_view GetTypeName() const override { return GetType().Name(); }
    bool IsA(const ObjectType& type) const { return GetType().IsA(&type); }

    bool IsUnloaded() const { return unloaded_; }
    // DontUnloadUnusedAsset keeps a loaded asset through UnloadUnusedAssets.
    HideFlags hideFlags = HideFlags::None;
    // The authored asset path ("" for assets made at run time).
    std::string AssetPath() const;

    // The assets this one refers to, by reference index of its table entry.
    const std::vector<AssetPtr>& References() const { return references_; }
    // The referenced asset that a field {"$ref": k} names, or null.
    AssetPtr Reference(const nlohmann::json& field) const;
    template <class T>
    std::shared_ptr<T> ReferenceAs(const nlohmann::json& field) const {
        return std::dynamic_pointer_cast<T>(Reference(field));
    }

    // Frees the payload and marks the asset destroyed (the engine's unload);
    // handles to it read null from then on.
    void Unload();

protected:
    Asset() = default;
    // Releases what the concrete asset holds; called once by Unload.
    virtual void OnUnload() {}
    // Destroying an asset unloads it.
    void DestroyNow() override;

private:
    friend class AssetBundle;
    friend class AssetDatabase;
    friend struct AssetLoadContext;
    friend class AssetTypes;
    std::size_t dbSlot_ = std::size_t(-1);  // place in the engine's list of loaded assets
    // The path is read from the bundle while it is open, and copied here when
    // the bundle closes without unloading the asset.
    std::string assetPath_;
    std::weak_ptr<const AssetBundle> origin_;
    std::uint32_t originIndex_ = 0;
    std::vector<AssetPtr> references_;
    // Last: read every frame by the users of a material, beside the
    // material's first fields.
    bool unloaded_ = false;
};

template <class T>
std::shared_ptr<T> AssetCast(const AssetPtr& asset) {
    if (!asset || !asset->IsA(T::StaticType())) return nullptr;
    return std::static_pointer_cast<T>(asset);
}

// What a factory gets to build one asset from its payload.
struct AssetLoadContext {
    std::string_view path;
    std::string_view name;
    const ObjectType* type = nullptr;
    nlohmann::json fields;               // the payload's fields: an object, or null when empty
    std::span<const std::uint8_t> blob;  // the payload's binary part
    // Keeps the memory under `blob` alive for assets that view it in place
    // (copy it to hold it); null when the blob is only valid during the build.
    const std::shared_ptr<const void>* storage = nullptr;
    std::vector<AssetPtr> references;  // resolved references; null when unresolved
    std::string error;                 // set by a factory that fails
    bool pathFromOrigin = false;       // the bundle supplies the asset path

    // The referenced asset of a field {"$ref": k}, or null.
    AssetPtr Ref(const nlohmann::json& field) const;
    template <class T>
    std::shared_ptr<T> RefAs(const nlohmann::json& field) const {
        return AssetCast<T>(Ref(field));
    }
    bool Fail(std::string text) {
        error = std::move(text);
        return false;
    }
};

using AssetFactory = std::function<AssetPtr(AssetLoadContext&)>;

// Asset types by name, with the factory that builds each from a payload.
class AssetTypes {
public:
    static void Register(const ObjectType& type, AssetFactory factory);
    // The factory of a type name, or null for an unknown or abstract type.
    static const AssetFactory* Factory(std::string_view typeName);
    // Looks up a type by name, registering the built-in types first.
    static const ObjectType* Find(std::string_view typeName);
    // Builds an asset; returns null and sets ctx.error on failure.
    static AssetPtr Build(AssetLoadContext& ctx);
    static AssetPtr Build(AssetLoadContext& ctx, const AssetFactory* factory);
};

}  // namespace engine

// The sprite sets and asynchronous binders as object templates store them.

#include "resources/SpriteSetComponents.h"

#include <nlohmann/json.hpp>

#include "platform/assets/ObjectTemplate.h"
#include "platform/scene/ComponentRegistry.h"
#include "resources/AsyncSpriteBinders.h"
#include "resources/MulSprite.h"
#include "resources/MulSpriteAtlas.h"
#include "resources/SingleAtlas.h"
#include "ui/toolkit/UISprite.h"
#include "ui/toolkit/UITexture.h"

namespace kez {
namespace {

using engine::ObjectTemplate;
using nlohmann::json;

// A missing key leaves the field as it was; a present one overwrites it with whatever the
// reference resolves to.
template <class T>
void ReadRef(const json& f, const char* key, std::shared_ptr<T>& out) {
    if (auto it = f.find(key); it != f.end()) out = ObjectTemplate::ResolveReference<T>(*it);
}

template <class T>
void ReadRefs(const json& f, const char* key, std::vector<std::shared_ptr<T>>& out) {
    // Anything but an array leaves the list untouched, while an empty array empties it. Each
    // element adds one entry, whatever it resolves to, so positions match the stored array: three
    // references give three entries.
    auto it = f.find(key);
    if (it == f.end() || !it->is_array()) return;
    out.clear();
    for (const json& r : *it) out.push_back(ObjectTemplate::ResolveReference<T>(r));
}

void ReadString(const json& f, const char* key, std::string& out) {
    // The type test comes before get, which throws on a mismatch; a value of another type is
    // ignored. An empty string is still a string and overwrites the field.
    if (auto it = f.find(key); it != f.end() && it->is_string()) out = it->get<std::string>();
}

void ReadBool(const json& f, const char* key, bool& out) {
    // Only a JSON true or false counts: a stored 1 is a number and leaves the default.
    if (auto it = f.find(key); it != f.end() && it->is_boolean()) out = it->get<bool>();
}

// A {"$node": path, "component": type} field into a handle of the same build.
template <class T>
void ReadNode(const json& f, const char* key, engine::Ref<T>& out) {
    auto it = f.find(key);
    if (it == f.end()) return;
    // The callback keeps a reference to the component's field, so the component must stay at its
    // address until the reference is resolved. An object of another type becomes null in the cast,
    // and the handle is made from that.
    ObjectTemplate::ResolveObjectReference(*it,
                                           [&out](engine::Object* o) { out = engine::Ref<T>(dynamic_cast<T*>(o)); });
}

// Wraps a typed reader for the registry, which knows only the base component. The reader is a
// plain function pointer, so the lambdas passed in must not capture. Fields that are not a JSON
// object are skipped and the component keeps its defaults; a component of another type would make
// the reference cast throw.
template <class T>
void Register(void (*read)(T&, const json&)) {
    engine::ComponentRegistry::Register<T>([read](engine::Component& c, const json& f) {
        if (f.is_object()) read(dynamic_cast<T&>(c), f);
    });
}

}  // namespace

// The function-local static runs the registrations once, on the first call; later calls just
// return true. The key strings are the stored format, so renaming a C++ member must not change its
// key.
bool RegisterSpriteSetComponents() {
    static const bool registered = [] {
        Register<MulSpriteAtlas>([](MulSpriteAtlas& s, const json& f) {
            auto it = f.find("mAtlases");
            if (it == f.end() || !it->is_array()) return;
            s.mAtlases.clear();
            for (const json& a : *it) {
                // Entries that are not objects are dropped and later ones move up: an object, a
                // number and an object give two atlases. Indices then differ from the stored
                // array, unlike in ReadRefs.
                if (!a.is_object()) continue;
                SpriteAtlas atlas;
                ReadBool(a, "createMesh", atlas.createMesh);
                ReadRef(a, "material", atlas.material);
                ReadRef(a, "clipMaterial", atlas.clipMaterial);
                ReadRef(a, "zOffMaterial", atlas.zOffMaterial);
                ReadRefs(a, "mSprites", atlas.mSprites);
                s.mAtlases.push_back(std::move(atlas));
            }
        });
        Register<MulSprite>([](MulSprite& s, const json& f) {
            ReadRefs(f, "materials", s.materials);
            ReadRefs(f, "zOffMaterials", s.zOffMaterials);
            ReadRefs(f, "mSprites", s.mSprites);
        });
        Register<SingleAtlas>([](SingleAtlas& s, const json& f) {
            if (auto it = f.find("spriteNames"); it != f.end() && it->is_object())
                for (const auto& [name, value] : it->items())
                    s.spriteNames[name] = value.is_boolean() && value.get<bool>();
            ReadRef(f, "defaultMat", s.defaultMat);
            ReadRef(f, "clipDefaultMat", s.clipDefaultMat);
            ReadRef(f, "zoffDefaultMat", s.zoffDefaultMat);
            ReadString(f, "spritesPath", s.spritesPath);
        });
        // If either string is absent it stays empty, and Start then leaves the sprite renderer
        // alone.
        Register<AutoSPRToMR>([](AutoSPRToMR& s, const json& f) {
            ReadString(f, "m_prefab_path", s.m_prefab_path);
            ReadString(f, "m_sprite_name", s.m_sprite_name);
            ReadBool(f, "m_is_zoff", s.m_is_zoff);
        });
        Register<AsyncMeshSprite>([](AsyncMeshSprite& s, const json& f) {
            ReadString(f, "atlas", s.atlas);
            ReadString(f, "name", s.name);
        });
        Register<AsyncSpriteMesh>([](AsyncSpriteMesh& s, const json& f) {
            ReadString(f, "Url", s.Url);
            ReadString(f, "SpriteName", s.SpriteName);
            // Both handles go through ReadNode, since they name components on objects of the same
            // build and not assets as ReadRef does.
            ReadNode(f, "mr", s.mr);
            ReadNode(f, "mf", s.mf);
        });
        Register<AsyncUISprite>([](AsyncUISprite& s, const json& f) {
            ReadString(f, "Url", s.Url);
            ReadString(f, "SpriteName", s.SpriteName);
            ReadNode(f, "UiSprite", s.UiSprite);
            ReadBool(f, "ShowLoading", s.ShowLoading);
        });
        Register<AsyncUITexture>([](AsyncUITexture& s, const json& f) {
            ReadString(f, "Url", s.Url);
            ReadNode(f, "UiTexture", s.UiTexture);
            ReadBool(f, "ShowLoading", s.ShowLoading);
        });
        Register<AsyncWorldSprite>([](AsyncWorldSprite& s, const json& f) {
            ReadString(f, "Url", s.Url);
            ReadString(f, "SpriteName", s.SpriteName);
            ReadNode(f, "Sprite", s.Sprite);
        });
        return true;
    }();
    return registered;
}

}  // namespace kez

/*
 * Adds texture painters and blurs to the scripts' KEZUtils class and binds the RapidBlurEffect
 * component. SetTextureColor, SetFogColor and FourToOne read the Lua stack by hand, because they
 * take lists or come in two forms; they turn the arguments into C++ values, throw a LuaError on a
 * wrong type and then call FogPainter. The other functions are typed calls into DualFiltering, and
 * those that filter or set up a fog or cloud material call EnsureMaterial first.
 * RegisterMapPainters ties this together and tells DualFiltering how to find the world camera's
 * object.
 */
#include "scripting/MapPaintersBinding.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/KEZUtils.h"
#include "platform/lua/Lua.h"
#include "platform/render/Camera.h"
#include "platform/scene/GameObject.h"
#include "rendering/blur/DualFiltering.h"
#include "rendering/blur/FogPainter.h"
#include "rendering/blur/RapidBlurEffect.h"
#include "scripting/EngineValues.h"
#include "worldmap/CSWorldCamera.h"

namespace kez {

namespace {

using engine::Color;
using engine::Texture2D;

// Throws a C++ exception, so vectors and shared pointers held by the callers are released on the
// way out. The message names the script function, as in "KEZUtils.FourToOne: len is not a number".
[[noreturn]] void Fail(const char* operation, const std::string& what) {
    throw engine::LuaError(std::string("KEZUtils.") + operation + ": " + what);
}

// A texture argument: nil gives null.
std::shared_ptr<Texture2D> TextureArg(lua_State* L, int i, const char* operation) {
    if (lua_isnoneornil(L, i)) return nullptr;
    // The type is checked before Get, so a wrong value gives an error that names the argument's
    // position.
    if (!engine::LuaStack<std::shared_ptr<Texture2D>>::Check(L, i))
        Fail(operation, "argument " + std::to_string(i) + " is not a Texture2D");
    return engine::LuaStack<std::shared_ptr<Texture2D>>::Get(L, i);
}

// Tests the exact type, since lua_tonumber alone would accept the string "12" and turn a missing
// argument into 0. Both are errors here.
double NumberArg(lua_State* L, int i, const char* operation, const char* name) {
    if (lua_type(L, i) != LUA_TNUMBER) Fail(operation, std::string(name) + " is not a number");
    return lua_tonumber(L, i);
}

// Casting a double outside the range of int is undefined in C++, so the narrowing is left to
// ClampToInteger.
int IntArg(lua_State* L, int i, const char* operation, const char* name) {
    return engine::lua_detail::ClampToInteger<int>(NumberArg(L, i, operation, name));
}

// Has no null result as TextureArg does: a value that fails the check raises an error.
Color ColorArg(lua_State* L, int i, const char* operation, const char* name) {
    if (!engine::LuaStack<Color>::Check(L, i)) Fail(operation, std::string(name) + " is not a colour");
    return engine::LuaStack<Color>::Get(L, i);
}

// KEZUtils.SetTextureColor(texture, { {r, g, b, a}, ... })
int SetTextureColor(lua_State* L) {
    std::shared_ptr<Texture2D> texture = TextureArg(L, 1, "SetTextureColor");
    // A missing texture or colour list ends the call quietly, while a second argument of another
    // type is an error.
    if (!texture || lua_isnoneornil(L, 2)) return 0;
    if (!lua_istable(L, 2)) Fail("SetTextureColor", "the colours are not a list");
    const int n = static_cast<int>(lua_objlen(L, 2));
    std::vector<Color> colors(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        lua_rawgeti(L, 2, k + 1);
        float v[4] = {};
        // An entry needs exactly four numbers. The flag ends the inner loop at the first bad one:
        // for {1, 0, "x", 1} it turns false at the third value, the fourth is not read, and the
        // error is raised after the pops.
        bool ok = lua_istable(L, -1) && lua_objlen(L, -1) == 4;
        for (int c = 0; ok && c < 4; ++c) {
            // Index -1 is the entry again on each pass, because the number read before it has been
            // popped.
            lua_rawgeti(L, -1, c + 1);
            ok = lua_type(L, -1) == LUA_TNUMBER;
            v[c] = static_cast<float>(lua_tonumber(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        if (!ok)
            Fail("SetTextureColor", "entry " + std::to_string(k + 1) + " is not a list of four numbers (invalid cast)");
        colors[static_cast<std::size_t>(k)] = Color(v[0], v[1], v[2], v[3]);
    }
    // Reached only when the whole list has been read, so a bad entry raises its error before
    // anything is painted.
    FogPainter::SetTextureColor(texture.get(), colors);
    return 0;
}

// The keys of a table's entries (numbers only).
std::unordered_set<long long> Keys(lua_State* L, int t) {
    // The index t must be absolute. A negative one would point at another slot as soon as the nil
    // below is pushed.
    std::unordered_set<long long> keys;
    lua_pushnil(L);
    while (lua_next(L, t) != 0) {
        // Only the key matters, so an entry such as [7] = false still adds 7. A fractional key is
        // cut to its whole part: 2.7 goes in as 2.
        if (lua_type(L, -2) == LUA_TNUMBER && !lua_isnil(L, -1))
            keys.insert(static_cast<long long>(lua_tonumber(L, -2)));
        // Pops the value but leaves the key, which lua_next needs to find the following entry.
        lua_pop(L, 1);
    }
    return keys;
}

// KEZUtils.SetFogColor(texture, states, closed, temporary, open) or
// KEZUtils.SetFogColor(texture, datas, tmpData, fogWidth, ratio,
//     perNumberSaveValue, numberPerLine, finalNumber, closed, temporary, open)
int SetFogColor(lua_State* L) {
    const char* op = "SetFogColor";
    std::shared_ptr<Texture2D> texture = TextureArg(L, 1, op);
    // The second argument picks the form. The exact type is tested because lua_isstring is also
    // true for numbers.
    if (lua_type(L, 2) == LUA_TSTRING) {
        std::size_t n = 0;
        const char* text = lua_tolstring(L, 2, &n);
        const Color closed = ColorArg(L, 3, op, "the closed colour");
        const Color temporary = ColorArg(L, 4, op, "the temporary colour");
        const Color open = ColorArg(L, 5, op, "the open colour");
        // The view points into the string Lua owns, without a copy. It stays valid during the call
        // because the argument is still on the stack, and the explicit length keeps any zero bytes
        // inside the text.
        FogPainter::SetFogColor(texture.get(), std::string_view(text, n), closed, temporary, open);
        return 0;
    }
    if (!lua_istable(L, 2)) Fail(op, "the fog is neither a state text nor a list of words");
    const int n = static_cast<int>(lua_objlen(L, 2));
    std::vector<int> datas(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        lua_rawgeti(L, 2, k + 1);
        // A hole in the list reads as nil and fails here. A word with the top bit set turns
        // negative but keeps its bits: 4294967295 passes through long long and unsigned and ends
        // as -1.
        if (lua_type(L, -1) != LUA_TNUMBER) Fail(op, "word " + std::to_string(k + 1) + " is not a number");
        // The word's low 32 bits, as the host's int holds them.
        datas[static_cast<std::size_t>(k)] =
            static_cast<int>(static_cast<unsigned>(static_cast<long long>(lua_tonumber(L, -1))));
        lua_pop(L, 1);
    }
    std::unordered_set<long long> tmp;
    // No table and an empty table stay distinct: the first passes a null pointer to the painter,
    // the second a pointer to an empty set.
    const bool hasTmp = lua_istable(L, 3);
    if (hasTmp) tmp = Keys(L, 3);
    else if (!lua_isnoneornil(L, 3)) Fail(op, "tmpData is not a table");
    const int fogWidth = IntArg(L, 4, op, "fogWidth");
    const int ratio = IntArg(L, 5, op, "ratio");
    const int per = IntArg(L, 6, op, "perNumberSaveValue");
    const int perLine = IntArg(L, 7, op, "numberPerLine");
    const int finalNumber = IntArg(L, 8, op, "finalNumber");
    const Color closed = ColorArg(L, 9, op, "the closed colour");
    const Color temporary = ColorArg(L, 10, op, "the temporary colour");
    const Color open = ColorArg(L, 11, op, "the open colour");
    FogPainter::SetFogColor(texture.get(), datas, hasTmp ? &tmp : nullptr, fogWidth, ratio, per, perLine, finalNumber,
                            closed, temporary, open);
    return 0;
}

// KEZUtils.FourToOne(len, { texture, ... })
int FourToOne(lua_State* L) {
    const int len = IntArg(L, 1, "FourToOne", "len");
    // Keeps a share in each texture while the painter works with the raw pointers collected below.
    std::vector<std::shared_ptr<Texture2D>> held;
    if (lua_istable(L, 2)) {
        const int n = static_cast<int>(lua_objlen(L, 2));
        // Reads four textures at most: from a list of five, the last is ignored. A shorter list is
        // passed on at its own length.
        for (int k = 0; k < n && k < 4; ++k) {
            lua_rawgeti(L, 2, k + 1);
            // The value just pushed is on top, so lua_gettop gives its absolute index. A nil
            // inside the list becomes a null entry, which keeps the later textures in their
            // places.
            held.push_back(TextureArg(L, lua_gettop(L), "FourToOne"));
            lua_pop(L, 1);
        }
    } else if (!lua_isnoneornil(L, 2)) {
        Fail("FourToOne", "the textures are not a list");
    }
    std::vector<Texture2D*> textures;
    for (const auto& t : held) textures.push_back(t.get());
    return engine::LuaStack<std::shared_ptr<Texture2D>>::Push(L, FogPainter::FourToOne(len, textures));
}

void BindRapidBlur(engine::LuaState& state) {
    using R = RapidBlurEffect;
    engine::LuaClass<R>(state, "RapidBlurEffect")
        .Inherits<engine::Behaviour>()
        .Method("SetCamerasEnabled", &R::SetCamerasEnabled)
        .Method("AddCamera", &R::AddCamera)
        .Method("RemoveCamera", &R::RemoveCamera)
        .Method("SetCameraTargetTexture", &R::SetCameraTargetTexture)
        .Field("CurShader", &R::CurShader)
        .Property(
            "Cameras",
            [](const R& r) {
                // Scripts get a fresh list of pointers. Changing that table does not touch the
                // component; it has to be assigned back.
                std::vector<engine::Camera*> out;
                for (const auto& c : r.Cameras) out.push_back(c.get());
                return out;
            },
            [](R& r, std::optional<std::vector<engine::Camera*>> cameras) {
                // The new cameras arrive in a separate vector, so clearing first is fine even when
                // a script assigns the list it has just read. Assigning nil leaves the list empty.
                r.Cameras.clear();
                if (cameras)
                    for (engine::Camera* c : *cameras) r.Cameras.emplace_back(c);
            })
        .Field("DownSampleNum", &R::DownSampleNum)
        .Field("BlurSpreadSize", &R::BlurSpreadSize)
        .Field("BlurIterations", &R::BlurIterations)
        .Field("needMask", &R::needMask)
        .Field("BlurMask", &R::BlurMask);
}

}  // namespace

void RegisterMapPainters(engine::LuaState& state) {
    BindRapidBlur(state);
    // The material's loader lives on the world camera's object.
    static const int owner = 0;
    // The static's address serves as the key, so it is the same each time this binder runs. The
    // camera is looked up when the function is called, not now, and the result is null while there
    // is none.
    DualFiltering::WorldCameraObject.Install(&owner, []() -> engine::GameObject* {
        engine::Camera* camera = CSWorldCamera::camera();
        return camera != nullptr ? camera->gameObject() : nullptr;
    });
    using D = DualFiltering;
    using T = std::shared_ptr<Texture2D>;
    engine::LuaClass<KEZUtils>(state, "KEZUtils")
        .Raw("SetTextureColor", &SetTextureColor)
        .Raw("SetFogColor", &SetFogColor)
        .Raw("FourToOne", &FourToOne)
        .Static("SetupDualFilteringMaterial", [](std::string path) { D::SetupDualFilteringMaterial(path); })
        .Static("DoDualFiltering",
                [](T tex, int n, int padding) {
                    // Makes sure of the material before the filter uses it; keep this order here
                    // and in the functions below.
                    D::EnsureMaterial();
                    D::DoDualFiltering(tex.get(), n, padding);
                })
        .Static("FilterTexture",
                [](T tex, T dstTex, int down, int up, int padding) {
                    D::EnsureMaterial();
                    return D::FilterTexture(tex, dstTex, down, up, padding);
                })
        .Static("MapFogFilter",
                [](std::shared_ptr<engine::Texture> tex) {
                    D::EnsureMaterial();
                    return D::MapFogFilter(tex.get());
                })
        .Static("SetupNewbieFogMat",
                [] {
                    D::EnsureMaterial();
                    D::SetupNewbieFogMat();
                })
        .Static("SetupCloudMat", [] {
            D::EnsureMaterial();
            D::SetupCloudMat();
        });
}

}  // namespace kez

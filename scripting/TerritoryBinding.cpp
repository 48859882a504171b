/*
 * Lets scripts hand their territory tables to TerritoryManager and work with its line components.
 * An update call enters UpdateEntry, which checks the receiver and the argument and wraps the
 * table in a ScriptEntries; the manager then reads it through Count and Read while the update
 * runs. Nothing is converted up front, so a malformed entry is found only when it is read, and it
 * ends the call with a LuaError that names the operation, entry and tile.
 */
#include "scripting/TerritoryBinding.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/lua/Lua.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"
#include "scripting/EngineValues.h"
#include "worldmap/LodTerritoryLine.h"
#include "worldmap/TerritoryManager.h"

namespace kez {

namespace {

using engine::LuaClass;
using TM = TerritoryManager;

// The scripts' territory tables, read with raw lookups (no metamethods run
// while the manager builds) from the argument at `arg`: an array of entries,
// or for the single-entry updates the entry itself.
class ScriptEntries : public TM::EntrySource {
public:
    // Keeps only the stack position of the table, so the object is valid just for the duration of
    // the script's call. `arg` must be a positive index, as a negative one would shift with each
    // push.
    ScriptEntries(lua_State* L, int arg, const char* operation, bool oneEntry)
        : L_(L), arg_(arg), operation_(operation), oneEntry_(oneEntry) {}

    // The length is the raw one, so an array with nil holes has no dependable count.
    int Count() override { return oneEntry_ ? 1 : static_cast<int>(lua_objlen(L_, arg_)); }

    // `pooled` decides where the alliance and the colour come from: once from the entry itself, or
    // from every tile when it is false. The fields of the other place are not written and keep
    // what `entry` held before.
    void Read(int index, bool pooled, TM::EntryInfo& entry) override {
        const int top = lua_gettop(L_);
        // `index` counts from 0 and Lua from 1, so index 0 reads slot 1 and is reported as "entry
        // 1: ".
        where_ = oneEntry_ ? std::string() : "entry " + std::to_string(index + 1) + ": ";
        if (oneEntry_) {
            // UpdateEntry has already made sure that this argument is a table, so only array items
            // need the check below.
            lua_pushvalue(L_, arg_);
        } else {
            lua_rawgeti(L_, arg_, index + 1);
            if (!lua_istable(L_, -1)) Fail("the entry is not a table (null reference)");
        }
        const int e = lua_gettop(L_);
        // The list stays on the stack while the entry's other fields are pushed and popped above
        // it, which keeps the index `list` valid for the tile loop.
        Field(e, "list");
        if (!lua_istable(L_, -1)) Fail("\"list\" is missing or not a table (null reference)");
        const int list = lua_gettop(L_);
        entry.uvStep = static_cast<float>(Number(e, "uvStep"));
        entry.width = static_cast<float>(Number(e, "width"));
        if (pooled) {
            entry.allianceId = Text(e, "allianceId");
            entry.lineColor = Colour(e, "lineColor");
        }
        const int tiles = static_cast<int>(lua_objlen(L_, list));
        // Resizing also drops tiles left from an earlier use of `entry`; an empty list gives no
        // tiles and is no error.
        entry.list.resize(static_cast<std::size_t>(tiles));
        // Each tile builds its place from this saved prefix, giving for example "entry 2: tile 3:
        // ". Appending to where_ itself would pile up the tiles.
        const std::string entryWhere = where_;
        for (int t = 0; t < tiles; ++t) {
            where_ = entryWhere + "tile " + std::to_string(t + 1) + ": ";
            lua_rawgeti(L_, list, t + 1);
            const int tile = lua_gettop(L_);
            if (!lua_istable(L_, tile)) Fail("the tile is not a table (invalid cast)");
            TM::TileInfo& info = entry.list[static_cast<std::size_t>(t)];
            info.gridPosX = Number(tile, "gridPosX");
            info.gridPosY = Number(tile, "gridPosY");
            if (!pooled) {
                info.allianceId = Text(tile, "allianceId");
                info.lineColor = Colour(tile, "lineColor");
            }
            // Removes the tile before the next one is pushed, so the stack stays level however
            // long the list is.
            lua_settop(L_, tile - 1);
        }
        // Drops the list and the entry, leaving the stack as Read found it for the next call.
        lua_settop(L_, top);
    }

private:
    [[noreturn]] void Fail(const std::string& what) const {
        throw engine::LuaError(std::string("TerritoryManager.") + operation_ + ": " + where_ + what);
    }
    // Leaves the value, or nil for a missing key, on top of the stack for the caller to remove.
    // The key is pushed before the lookup, so `table` must be an absolute index.
    void Field(int table, const char* key) {
        lua_pushstring(L_, key);
        lua_rawget(L_, table);
    }
    double Number(int table, const char* key) {
        Field(table, key);
        // The type tag is compared, so a text such as "3" is refused, although lua_tonumber would
        // convert it.
        if (lua_type(L_, -1) != LUA_TNUMBER) Fail(std::string("\"") + key + "\" is not a number (invalid cast)");
        const double v = lua_tonumber(L_, -1);
        lua_pop(L_, 1);
        return v;
    }
    // Numbers and texts as their text, booleans as "true" or "false",
    // nothing as the empty text.
    std::string Text(int table, const char* key) {
        Field(table, key);
        std::string text;
        switch (lua_type(L_, -1)) {
            case LUA_TNIL: break;
            case LUA_TBOOLEAN: text = lua_toboolean(L_, -1) ? "true" : "false"; break;
            case LUA_TNUMBER:
            case LUA_TSTRING: {
                lua_pushvalue(L_, -1);  // lua_tolstring turns a number into a text in place
                std::size_t n = 0;
                const char* s = lua_tolstring(L_, -1, &n);
                // Copies by length, so a text with zero bytes inside is kept whole.
                text.assign(s, n);
                lua_pop(L_, 1);
                break;
            }
            // Other types give their type name, for example "table", and not an error.
            default: text = lua_typename(L_, lua_type(L_, -1));
        }
        lua_pop(L_, 1);
        return text;
    }
    engine::Color Colour(int table, const char* key) {
        Field(table, key);
        // Checked before Get, so that a wrong value is reported with its entry and tile.
        if (!engine::LuaStack<engine::Color>::Check(L_, -1))
            Fail(std::string("\"") + key + "\" is not a colour (invalid cast)");
        const engine::Color c = engine::LuaStack<engine::Color>::Get(L_, -1);
        lua_pop(L_, 1);
        return c;
    }

    lua_State* L_;
    int arg_;
    const char* operation_;
    bool oneEntry_;
    // Prefix for Fail's messages, set as Read moves along; it has no entry part for the
    // single-entry updates.
    std::string where_;
};

// manager:Update...(table): an absent table is nil; anything else but a table is refused.
template <void (TM::*Update)(TM::EntrySource*), bool kOneEntry>
int UpdateEntry(lua_State* L, const char* operation) {
    // The method and the entry mode are template parameters, so the lambdas given to Raw need no
    // captures. Testing with Check first turns a call with the wrong receiver, such as
    // manager.Update...(table), into a readable error.
    TM* manager = engine::LuaStack<TM*>::Check(L, 1) ? engine::LuaStack<TM*>::Get(L, 1) : nullptr;
    if (manager == nullptr)
        throw engine::LuaError(std::string("TerritoryManager.") + operation +
                               ": call it on a TerritoryManager (manager:" + operation + "(...))");
    // The manager's update still runs for nil, with a null source; it is not skipped.
    if (lua_isnoneornil(L, 2)) {
        (manager->*Update)(nullptr);
        return 0;
    }
    if (!lua_istable(L, 2))
        throw engine::LuaError(std::string("TerritoryManager.") + operation + ": the argument is not a table");
    // Index 2 stays right throughout the update because Read restores the stack after each entry.
    ScriptEntries entries(L, 2, operation, kOneEntry);
    (manager->*Update)(&entries);
    return 0;
}

void BindTerritoryManager(engine::LuaState& state) {
    // The updates are bound raw because they read the table from the Lua stack themselves. The two
    // Fake variants pass true and take a single entry, the other two an array. GridSizeX,
    // GridSizeY and CheckDistatnce have no setter here; the sizes change through SetGridSize and
    // SetMapSize.
    LuaClass<TM>(state, "TerritoryManager")
        .Constructors<TM()>()
        .Static("GetInstance", [] { return TM::GetInstance(); })
        .Static("SetGridSize", &TM::SetGridSize)
        .Static("SetMapSize", &TM::SetMapSize)
        .StaticProperty("GridSizeX", &TM::GridSizeX)
        .StaticProperty("GridSizeY", &TM::GridSizeY)
        .StaticProperty("CheckDistatnce", &TM::CheckDistatnce)
        .StaticProperty("territoryLineRoot", &TM::lineRoot, &TM::SetLineRoot)
        .Raw("UpdateTerritory",
             [](lua_State* L) { return UpdateEntry<&TM::UpdateTerritory, false>(L, "UpdateTerritory"); })
        .Raw("UpdateTerritoryFake",
             [](lua_State* L) { return UpdateEntry<&TM::UpdateTerritoryFake, true>(L, "UpdateTerritoryFake"); })
        .Raw("UpdateTerritoryPromote",
             [](lua_State* L) { return UpdateEntry<&TM::UpdateTerritoryPromote, false>(L, "UpdateTerritoryPromote"); })
        .Raw("UpdateTerritoryFakePromote",
             [](lua_State* L) {
                 return UpdateEntry<&TM::UpdateTerritoryFakePromote, true>(L, "UpdateTerritoryFakePromote");
             })
        .Static("SetLineShow", &TM::SetLineShow)
        .Method("RemoveLine", &TM::RemoveLine)
        .Method("ClealAllLine", &TM::ClealAllLine)
        .Field("drawLineDelegate", &TM::drawLineDelegate);
}

void BindTerritoryLine(engine::LuaState& state) {
    using L = LodTerritoryLine;
    // Init accepts nil for the points and then still runs, with an empty list. The mesh filter and
    // renderer go through setters, the materials and the curve are written directly.
    LuaClass<L>(state, "LodTerritoryLine")
        .Inherits<LodBase>()
        .Method("Init",
                [](L& line, std::optional<std::vector<engine::Vector2>> points, engine::Color color, float uvStep,
                   float width) { line.Init(points ? *points : std::vector<engine::Vector2>{}, color, uvStep, width); })
        .Method("UpdateWidth", &L::UpdateWidth)
        .Method("SetCanUpdate", &L::SetCanUpdate)
        .Method("UpdateLod", &L::UpdateLod)
        .Field("scaleCurve", &L::scaleCurve)
        .Field("factor", &L::factor)
        .Field("actMat", &L::actMat)
        .Field("inactMat", &L::inactMat)
        .Field("selectMat", &L::selectMat)
        .Field("usingMat", &L::usingMat)
        .Property("meshFilter", &L::meshFilter, &L::SetMeshFilter)
        .Property("meshRenderer", &L::meshRenderer, &L::SetMeshRenderer)
        .Field("testWidth", &L::testWidth)
        .Field("testUvStep", &L::testUvStep)
        .Field("smoothDistance", &L::smoothDistance);
}

}  // namespace

void RegisterTerritory(engine::LuaState& state) {
    BindTerritoryManager(state);
    BindTerritoryLine(state);
}

}  // namespace kez

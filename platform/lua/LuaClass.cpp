/*
 * Builds the Lua tables through which scripts reach bound host classes, and answers lookups on
 * them. CreateClass must run first: it stores the registry refs that the other functions fill or
 * relink. Methods sit in these tables as functions and properties as light userdata pointing at a
 * PropBinding, which is how a lookup knows whether to return a value or run an accessor.
 * UpdateClassLinks then picks the cheapest __index that still handles a class's properties.
 * Accessors report failure as kRaise with the message on top, and the function that Lua called
 * raises it.
 */
#include "platform/lua/LuaClass.h"

#include <vector>

namespace engine::lua_detail {

namespace {

// The four index closures all keep their class in upvalue 3; where an earlier slot has no use it
// is filled with nil to hold this position.
const LuaClassInfo* UpClass(lua_State* L) {
    return static_cast<const LuaClassInfo*>(lua_touserdata(L, lua_upvalueindex(3)));
}

// Runs a property accessor found in a getter/setter table (light userdata).
int RunGetter(lua_State* L, int obj) {
    auto* pb = static_cast<const PropBinding*>(lua_touserdata(L, -1));
    // Only a pointer leaves the stack, so pb stays usable. It goes before the call so that the
    // getter finds the arguments where they were.
    lua_pop(L, 1);
    return pb->get(L, pb, obj);
}

// Looks `key` (index 2) up in a registry table; leaves the value on top.
void RawGetRef(lua_State* L, int ref) {
    // The lookup is raw, so metatables linked between member tables play no part and the callers
    // walk the bases themselves. The net effect on the stack is one value.
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

// obj[key]: one lookup in the class's member table, which holds the methods
// (functions) and the property getters (light userdata); then the bases.
int InstanceIndex(lua_State* L) {
    const LuaClassInfo* cls = UpClass(L);
    if (cls->base == nullptr) {
        // The key is on top (the runtime calls with exactly obj, key): look
        // it up in place.
        lua_rawget(L, lua_upvalueindex(1));
        // A method goes back as it is, and so does nil for an unknown name: reading a missing
        // member is no error.
        if (lua_type(L, -1) != LUA_TLIGHTUSERDATA) return 1;
        int r = RunGetter(L, 1);
        if (r == kRaise) return lua_error(L);
        return r;
    }
    // Here the key is copied, because the walk through the bases needs it again at index 2.
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    int t = lua_type(L, -1);
    if (t == LUA_TNIL) {
        // The nearest class wins, so a derived member hides one of the same name in a base. When
        // no class has the key, the last nil stays on top and is returned.
        for (const LuaClassInfo* c = UpClass(L)->base; c != nullptr; c = c->base) {
            lua_pop(L, 1);
            RawGetRef(L, c->gettersRef);
            t = lua_type(L, -1);
            if (t != LUA_TNIL) break;
        }
    }
    if (t != LUA_TLIGHTUSERDATA) return 1;
    int r = RunGetter(L, 1);
    if (r == kRaise) return lua_error(L);
    return r;
}

// obj[key] = value, with the three at indices 1 to 3. The setter tables are searched from the
// class up through its bases, and the first setter found is used.
int InstanceNewIndex(lua_State* L) {
    // 1 means that no setter was found; a setter itself returns 0 or kRaise.
    int r = 1;
    const LuaClassInfo* cls = UpClass(L);
    for (const LuaClassInfo* c = cls; c != nullptr; c = c->base) {
        RawGetRef(L, c->settersRef);
        if (lua_islightuserdata(L, -1)) {
            auto* pb = static_cast<const PropBinding*>(lua_touserdata(L, -1));
            lua_pop(L, 1);
            r = pb->set(L, pb, 1, 3);
            break;
        }
        lua_pop(L, 1);
    }
    if (r == kRaise) return lua_error(L);
    if (r == 1) {
        // lua_tostring gives null for a key that is neither a string nor a number, such as a
        // table, hence the "?".
        lua_pushfstring(L, "field or property '%s' of %s does not exist or cannot be set",
                        lua_tostring(L, 2) ? lua_tostring(L, 2) : "?", cls->name.c_str());
        return lua_error(L);
    }
    return 0;
}

// Class.key for static properties, then the base classes' tables.
int StaticIndex(lua_State* L) {
    // Lua calls this only for keys absent from the class table itself, so methods and plain static
    // fields don't pass through here.
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(2));
    int r = 1;
    if (lua_islightuserdata(L, -1)) {
        r = RunGetter(L, 0);
    } else {
        lua_pop(L, 1);
        // The loop starts each round by popping one value, and this nil is the first. Whatever the
        // last round leaves on top is the result, so a name found nowhere reads as nil.
        lua_pushnil(L);
        for (const LuaClassInfo* c = UpClass(L)->base; c != nullptr; c = c->base) {
            lua_pop(L, 1);
            // A base's class table is read raw, which skips its own metatable; its static getters
            // are therefore tried separately below.
            RawGetRef(L, c->classRef);
            if (!lua_isnil(L, -1)) break;
            lua_pop(L, 1);
            RawGetRef(L, c->staticGettersRef);
            if (lua_islightuserdata(L, -1)) {
                r = RunGetter(L, 0);
                break;
            }
        }
    }
    if (r == kRaise) return lua_error(L);
    return r;
}

// Class.key = v: a static setter, else a plain field of the class table (scripts
// may add their own functions to a class).
int StaticNewIndex(lua_State* L) {
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_islightuserdata(L, -1)) {
        auto* pb = static_cast<const PropBinding*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        // A read-only static property has a binding without a set function; the 1 leads to the
        // error below.
        int r = pb->set ? pb->set(L, pb, 0, 3) : 1;
        if (r == kRaise) return lua_error(L);
        if (r == 1) {
            return luaL_error(L, "static property '%s' of %s is read-only", lua_tostring(L, 2),
                              UpClass(L)->name.c_str());
        }
        return 0;
    }
    lua_pop(L, 1);
    // Leaves table, key and value for the store. It has to be raw: an ordinary assignment would
    // call this function again without end.
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 0;
}

// Its closure has a single upvalue, so the class is in slot 1 here and UpClass does not apply.
int DefaultToString(lua_State* L) {
    auto* cls = static_cast<const LuaClassInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
    lua_pushstring(L, cls->name.c_str());
    return 1;
}

// Class(...) == Class.New(...).
int CallConstructor(lua_State* L) {
    // Lua passes the called class table as the first argument. Overloads are chosen by exact
    // argument count, so it must go: Foo(5) arrives as Foo, 5 and becomes New(5) with n = 1.
    lua_remove(L, 1);
    int n = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, n, LUA_MULTRET);
    return lua_gettop(L);
}

// Pops the value it stores; a caller that still needs the value pushes a copy first.
int NewRef(lua_State* L) { return luaL_ref(L, LUA_REGISTRYINDEX); }

// Makes the __index and __newindex of a class with script-side properties:
// those first, then the class's members: methods are returned without a call
// into the host, and the host's own properties (light userdata) run through
// `run` at once.
constexpr const char* kScriptPropertyLookup = R"(
local type = type
return function(get, set, members, run, newindex)
    return function(o, k)
        local g = get[k]
        if g ~= nil then return g(o) end
        local v = members[k]
        if type(v) ~= "userdata" then return v end
        return run(o, v)
    end, function(o, k, v)
        local s = set[k]
        if s ~= nil then return s(o, v) end
        return newindex(o, k, v)
    end
end)";

// run(obj, getter) for the script-side lookup.
int RunScriptLookupGetter(lua_State* L) {
    // Lua's type() says "userdata" for light userdata too, so the script sends property bindings
    // here, while methods and nil are returned without this call.
    auto* pb = static_cast<const PropBinding*>(lua_touserdata(L, 2));
    int r = pb->get(L, pb, 1);
    if (r == kRaise) return lua_error(L);
    return r;
}
// Only the address matters: it is a registry key that no other code can hit by accident.
const char kScriptLookupKey = 0;

// Pushes the function made by the script above. The script is compiled on the first call for a Lua
// state and kept in the registry, so later classes only pay for a table read.
void PushScriptLookupFactory(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&kScriptLookupKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_isfunction(L, -1)) return;
    lua_pop(L, 1);
    if (luaL_loadstring(L, kScriptPropertyLookup) != 0) lua_error(L);
    lua_call(L, 0, 1);
    lua_pushlightuserdata(L, const_cast<char*>(&kScriptLookupKey));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// Pushes the script-side properties of a class and its bases, one table of
// `which` ("get" or "set"); the class's own win over its bases'.
void PushScriptProperties(lua_State* L, const LuaClassInfo* cls, const char* which) {
    std::vector<const LuaClassInfo*> chain;
    for (const LuaClassInfo* c = cls; c != nullptr; c = c->base) chain.push_back(c);
    // The result is a flattened copy. Entries put into a get or set table afterwards are not seen
    // until UpdateClassLinks builds it again.
    lua_newtable(L);
    // Bases are written first and the class last, so that its entries overwrite theirs.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if ((*it)->scriptPropertiesRef == LUA_NOREF) continue;
        lua_rawgeti(L, LUA_REGISTRYINDEX, (*it)->scriptPropertiesRef);
        lua_getfield(L, -1, which);
        if (lua_istable(L, -1)) {
            lua_pushnil(L);
            while (lua_next(L, -2) != 0) {
                // The stack is result, properties, source, key, value. The key is doubled because
                // the store consumes one and lua_next needs the other to continue; with the copy
                // in place, result is at -6.
                lua_pushvalue(L, -2);
                lua_insert(L, -2);
                lua_rawset(L, -6);
            }
        }
        lua_pop(L, 2);
    }
}

}  // namespace

void CreateClass(LuaState& state, LuaClassInfo& cls, std::string_view name) {
    lua_State* L = state.L();
    std::string module = state.CurrentModulePath();
    // In module "UI", "Foo" becomes "UI.Foo"; this full name appears in error messages and as the
    // default tostring text.
    cls.name = module.empty() ? std::string(name) : module + "." + std::string(name);

    lua_newtable(L);
    cls.gettersRef = NewRef(L);
    lua_newtable(L);
    cls.settersRef = NewRef(L);
    lua_newtable(L);
    cls.staticGettersRef = NewRef(L);
    lua_newtable(L);
    cls.staticSettersRef = NewRef(L);

    // The class table holds methods and statics; its metatable serves the
    // static properties and the constructor call.
    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "__index");
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls.staticSettersRef);  // unused upvalue slot 1 kept uniform
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls.staticGettersRef);
    // Lua keeps the bare address, so cls must stay at this place for as long as scripts can reach
    // the class.
    lua_pushlightuserdata(L, &cls);
    lua_pushcclosure(L, &StaticIndex, 3);
    lua_rawset(L, -3);
    lua_pushliteral(L, "__newindex");
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls.staticSettersRef);
    lua_pushnil(L);
    lua_pushlightuserdata(L, &cls);
    lua_pushcclosure(L, &StaticNewIndex, 3);
    lua_rawset(L, -3);
    lua_setmetatable(L, -2);
    // NewRef takes the copy; the table itself stays on the stack until it is registered by name at
    // the end.
    lua_pushvalue(L, -1);
    cls.classRef = NewRef(L);

    // The instances' metatable.
    lua_newtable(L);
    lua_pushliteral(L, "__index");
    // To begin with, the member table itself is __index, so methods are found without a host call.
    // UpdateClassLinks replaces this once properties or bases need more.
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls.gettersRef);
    lua_rawset(L, -3);
    lua_pushliteral(L, "__newindex");
    lua_pushnil(L);
    lua_pushnil(L);
    lua_pushlightuserdata(L, &cls);
    lua_pushcclosure(L, &InstanceNewIndex, 3);
    lua_rawset(L, -3);
    lua_pushliteral(L, "__gc");
    lua_rawgeti(L, LUA_REGISTRYINDEX, state.GcRef());
    lua_rawset(L, -3);
    lua_pushliteral(L, "__eq");
    lua_rawgeti(L, LUA_REGISTRYINDEX, state.EqRef());
    lua_rawset(L, -3);
    lua_pushliteral(L, "__tostring");
    lua_pushlightuserdata(L, &cls);
    lua_pushcclosure(L, &DefaultToString, 1);
    lua_rawset(L, -3);
    cls.metaRef = NewRef(L);

    // Register the class table under its (possibly dotted) name.
    state.PushCurrentModule();
    lua_insert(L, -2);  // module, class
    size_t pos = 0;
    while (true) {
        // For "A.B.Foo" the loop steps into A, then B, and leaves "Foo" as the last part. The
        // stack is module, class at the start of each round.
        size_t dot = name.find('.', pos);
        if (dot == std::string_view::npos) break;
        std::string part(name.substr(pos, dot - pos));
        lua_pushlstring(L, part.data(), part.size());
        lua_rawget(L, -3);
        // An existing table is shared with whatever is already in it; any other value under that
        // name is replaced by a new table.
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushlstring(L, part.data(), part.size());
            lua_pushvalue(L, -2);
            lua_rawset(L, -5);
        }
        lua_replace(L, -3);  // the sub-table becomes the module
        pos = dot + 1;
    }
    std::string last(name.substr(pos));
    lua_pushlstring(L, last.data(), last.size());
    lua_insert(L, -2);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void AddFunction(LuaState& state, const LuaClassInfo& cls, std::string_view name, lua_CFunction entry, void* binding) {
    lua_State* L = state.L();
    // The entry functions read their binding from upvalue 1 as a bare pointer, so it must outlive
    // the closure; LuaClass hands it to the state's Keep first.
    if (binding != nullptr) {
        lua_pushlightuserdata(L, binding);
        lua_pushcclosure(L, entry, 1);
    } else {
        lua_pushcfunction(L, entry);
    }
    // In the public class table and in the instances' member table.
    for (int ref : {cls.classRef, cls.gettersRef}) {
        // Both tables get the same closure, which stays at the bottom until the final pop. Adding
        // a name again replaces the earlier member.
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushlstring(L, name.data(), name.size());
        lua_pushvalue(L, -3);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

void AddProperty(LuaState& state, LuaClassInfo& cls, std::string_view name, PropBinding* binding, bool isStatic) {
    lua_State* L = state.L();
    // Only the first instance property changes how lookups must work. Later ones just land in the
    // member table, which the existing closures already share.
    bool relink = !isStatic && !cls.hasGetters;
    if (!isStatic) cls.hasGetters = true;
    int refs[2] = {isStatic ? cls.staticGettersRef : cls.gettersRef, isStatic ? cls.staticSettersRef : cls.settersRef};
    for (int i = 0; i < 2; ++i) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, refs[i]);
        lua_pushlstring(L, name.data(), name.size());
        // A read-only static property still sits in the setter table, so an
        // assignment fails instead of shadowing it.
        if (i == 0 || binding->set != nullptr || isStatic) lua_pushlightuserdata(L, binding);
        else lua_pushnil(L);
        // For a read-only instance property the stored value is nil, which also clears a setter
        // left by an earlier binding of the same name.
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    // Comes last because UpdateClassLinks reads hasGetters, set above.
    if (relink) UpdateClassLinks(state);
}

void UpdateClassLinks(LuaState& state) {
    lua_State* L = state.L();
    // All classes are redone, not just the changed one, since a property added to a base also
    // changes the lookup its derived classes need.
    for (LuaClassInfo* cls : state.Classes()) {
        if (cls->metaRef == LUA_NOREF) continue;
        bool needFunction = false;
        // One property anywhere up the chain is enough: a plain table lookup would hand the script
        // the binding pointer instead of the property's value.
        for (const LuaClassInfo* c = cls; c != nullptr; c = c->base) needFunction = needFunction || c->hasGetters;
        // Member table -> base member table, for the plain-table lookup.
        lua_rawgeti(L, LUA_REGISTRYINDEX, cls->gettersRef);
        if (cls->base != nullptr) {
            lua_newtable(L);
            lua_rawgeti(L, LUA_REGISTRYINDEX, cls->base->gettersRef);
            lua_setfield(L, -2, "__index");
            lua_setmetatable(L, -2);
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metaRef);
        lua_pushliteral(L, "__index");
        if (needFunction) {
            lua_pushvalue(L, -3);
            lua_pushnil(L);
            lua_pushlightuserdata(L, cls);
            lua_pushcclosure(L, &InstanceIndex, 3);
        } else {
            lua_pushvalue(L, -3);
        }
        bool scripted = false;
        for (const LuaClassInfo* c = cls; c != nullptr; c = c->base) {
            scripted = scripted || c->scriptPropertiesRef != LUA_NOREF;
        }
        if (scripted) {
            // members, meta, "__index", lookup -> members, meta, "__index", script lookup
            const int lookup = lua_gettop(L);
            // The script lookup takes the place of the one chosen above. It indexes the member
            // table in the ordinary way, so it reaches base members through the links just set.
            PushScriptLookupFactory(L);
            PushScriptProperties(L, cls, "get");
            PushScriptProperties(L, cls, "set");
            // Counting down from lookup are "__index", the metatable and the member table, hence
            // the 3 here and the 2 in the store below.
            lua_pushvalue(L, lookup - 3);
            lua_pushcfunction(L, &RunScriptLookupGetter);
            lua_pushnil(L);
            lua_pushnil(L);
            lua_pushlightuserdata(L, cls);
            lua_pushcclosure(L, &InstanceNewIndex, 3);
            // Takes get, set, members, run and newindex; returns the __index function and, on top,
            // the __newindex function.
            lua_call(L, 5, 2);
            lua_pushliteral(L, "__newindex");
            lua_insert(L, -2);
            lua_rawset(L, lookup - 2);
            lua_replace(L, lookup);
        }
        lua_rawset(L, -3);
        lua_pop(L, 2);
    }
}

void SetScriptProperties(LuaState& state, LuaClassInfo& cls, const LuaTable& get, const LuaTable& set) {
    lua_State* L = state.L();
    lua_createtable(L, 0, 2);
    get.Push(L);
    lua_setfield(L, -2, "get");
    set.Push(L);
    lua_setfield(L, -2, "set");
    // A second call replaces the earlier get and set tables rather than merging with them; the old
    // pair is released so that it can be collected.
    if (cls.scriptPropertiesRef != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, cls.scriptPropertiesRef);
    cls.scriptPropertiesRef = NewRef(L);
    UpdateClassLinks(state);
}

// Affects this class alone: instance metatables are not linked to each other, so a derived class
// keeps its own __tostring.
void SetToString(LuaState& state, const LuaClassInfo& cls, lua_CFunction fn, void* binding) {
    lua_State* L = state.L();
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls.metaRef);
    lua_pushliteral(L, "__tostring");
    lua_pushlightuserdata(L, binding);
    lua_pushcclosure(L, fn, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// The constructor must already be in the class table. The function found now is captured, so
// binding another under that name takes effect for Class(...) only after a further call.
void SetCall(LuaState& state, const LuaClassInfo& cls, std::string_view ctorName) {
    lua_State* L = state.L();
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls.classRef);
    lua_getmetatable(L, -1);
    lua_pushliteral(L, "__call");
    lua_pushlstring(L, ctorName.data(), ctorName.size());
    lua_rawget(L, -4);
    lua_pushcclosure(L, &CallConstructor, 1);
    lua_rawset(L, -3);
    lua_pop(L, 2);
}

// Leaves the raise to the caller: lua_error may jump past destructors, and the strings here have
// to be freed first. An obj of 0, or one beyond the arguments given, gets no note about a
// destroyed object.
int RaiseBadArgs(lua_State* L, const std::string& name, int obj) {
    std::string text = "invalid arguments to method: " + name;
    const LuaBox* box = obj > 0 && obj <= lua_gettop(L) ? ToBox(L, obj) : nullptr;
    if (box != nullptr && !BoxAlive(L, box)) text += " (the object has been destroyed)";
    return RaiseText(L, text);
}

// Reports without raising, so the script continues and the call yields nothing. The count includes
// the object: obj:Add(1) is reported as 2 arguments.
void ReportArgCount(lua_State* L, const std::string& name, int n) {
    LuaState* state = LuaState::From(L);
    luaL_traceback(L, L, nullptr, 1);
    // Copied before the pop, after which Lua is free to collect the text.
    std::string tb = lua_tostring(L, -1);
    lua_pop(L, 1);
    state->Report("no overload for method '" + name + "' takes '" + std::to_string(n) + "' arguments", tb);
}

}  // namespace engine::lua_detail

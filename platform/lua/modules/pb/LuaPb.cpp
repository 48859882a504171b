// "pb": protobuf messages for scripts, with the script interface of
// lua-protobuf on a Lua 5.1 runtime. The types come from FileDescriptorSets
// (as protoc --descriptor_set_out or protoc.lua write them) into a forgiving
// type database (PbTypes.h); encoding and decoding run directly between Lua
// tables and the wire format.
//
// Malformed wire data raises an error with the byte offset, for known and
// unknown fields alike; nesting is limited to 100 levels.

#include "platform/lua/modules/ModuleSupport.h"
#include "platform/lua/modules/Modules.h"
#include "platform/lua/modules/pb/PbState.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>

namespace engine::luamod::pb {

using proto::WireReader;
namespace wire = proto;

namespace {

// Compared with a depth that is 0 for the outermost message, so depth 100 is still handled and
// depth 101 raises an error. It bounds the recursion of the encoder, the decoder and the building
// of default messages.
constexpr int kMaxDepth = 100;
constexpr const char* kHolderKey = "pb.holder";  // [1] current state, [2] use the global state

// The database slot is shared by the whole process, while each Lua state has its own registry, so
// states running on different threads meet here. The function-local static is built on first use.
std::mutex& GlobalLock() {
    static std::mutex m;
    return m;
}
// Callers hold GlobalLock while they touch the returned reference, as GlobalDb and SetGlobalDb do.
std::shared_ptr<TypeDb>& GlobalSlot() {
    static std::shared_ptr<TypeDb> db;
    return db;
}

// Leaves exactly one value on the stack, the holder table. It lives in the registry, so each Lua
// state has its own current pb state.
void PushHolder(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, kHolderKey);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_createtable(L, 2, 0);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kHolderKey);
}

// luaL_checkudata raises a Lua error for a value without the kStateMeta metatable, so the result
// needs no null check.
State* ToState(lua_State* L, int idx) { return static_cast<State*>(luaL_checkudata(L, idx, kStateMeta)); }

void PushNewState(lua_State* L) {
    auto* s = static_cast<State*>(lua_newuserdata(L, sizeof(State)));
    // The object is constructed inside the userdata memory before the metatable goes on. With the
    // metatable first, a collection could run state_gc on memory that holds no State yet.
    new (s) State();
    s->db = std::make_shared<TypeDb>();
    luaL_getmetatable(L, kStateMeta);
    lua_setmetatable(L, -2);
    lua_createtable(L, 6, 0);
    // The slots of this range start as empty tables, so later code can index them with raw gets
    // without testing for nil first.
    for (int slot = kEnvNames; slot <= kEnvEncodeHooks; ++slot) {
        lua_newtable(L);
        lua_rawseti(L, -2, slot);
    }
    // The environment table ties the cached names, default tables and hooks to the state object:
    // they stay reachable as long as it does and are collected with it.
    lua_setfenv(L, -2);
}

// Pushes the current state object (made on first use).
State* PushCurrent(lua_State* L) {
    // Net effect is one pushed value, the state userdata. The returned pointer is valid while
    // something still references that userdata.
    PushHolder(L);
    lua_rawgeti(L, -1, 1);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        PushNewState(L);
        // Slot 1 of the holder gets a second reference, which keeps the new state from being
        // collected between calls. A later call finds it there and makes no other.
        lua_pushvalue(L, -1);
        lua_rawseti(L, -3, 1);
    }
    lua_remove(L, -2);
    return static_cast<State*>(lua_touserdata(L, -1));
}

// An entry that was never set reads as nil and so counts as off. The stack is left as it was.
bool UsingGlobal(lua_State* L) {
    PushHolder(L);
    lua_rawgeti(L, -1, 2);
    bool on = lua_toboolean(L, -1);
    lua_pop(L, 2);
    return on;
}

// Everything one module call works with: the state and its environment on
// the stack, and the type database its lookups go to.
struct Call {
    lua_State* L;
    State* S;
    int state;  // stack index of the state object
    int env;    // stack index of its environment table
    int names;  // stack index of the name cache
    TypeDb* db;
    std::shared_ptr<TypeDb> hold;  // keeps a global database alive during the call
    // When true, three shortcuts are off: cached name slots, type lookup by Lua string pointer,
    // and hooks. Names are then pushed and compared as text.
    bool foreign;                  // the database's names are not this state's
    const char* fn;                // the function name for argument errors

    // The arguments up to `reserve` keep their places (absent ones read as nil).
    Call(lua_State* l, const char* name, int reserve = 4) : L(l), fn(name) {
        // Padding with nil fixes where everything else lands: for encode called with two arguments
        // the top becomes 4, and state, environment and name cache sit at 5, 6 and 7. It also
        // hides how many arguments were given, so a function that needs the count must read
        // lua_gettop before it makes a Call, as l_pack, l_defaults and HookAccess do.
        if (lua_gettop(L) < reserve) lua_settop(L, reserve);
        S = PushCurrent(L);
        state = lua_gettop(L);
        lua_getfenv(L, state);
        env = lua_gettop(L);
        lua_rawgeti(L, env, kEnvNames);
        names = lua_gettop(L);
        hold = S->db;
        foreign = false;
        if (UsingGlobal(L)) {
            std::shared_ptr<TypeDb> g = GlobalDb();
            // If the global database is this state's own, foreign stays false, because its slots
            // and pointers are valid here. With no global database set, the call falls back to the
            // state's own.
            if (g && g != S->db) {
                hold = g;
                foreign = true;
            }
        }
        db = hold.get();
    }

    // Thrown as a C++ exception so that buffers and busy marks of the call are unwound before
    // Guarded raises the Lua error. The text reads like "bad argument #2 to 'encode' (...)".
    [[noreturn]] void ArgError(int arg, const std::string& msg) const {
        throw ScriptError("bad argument #" + std::to_string(arg) + " to '" + fn + "' (" + msg + ")");
    }

    // A slot is an index into the name cache of the state that loaded the type, so it would give a
    // wrong string for a foreign database. Slot 0 means that no cached string exists. The cached
    // path pushes an existing Lua string without creating it again.
    void PushName(const std::string& name, int slot) const {
        if (foreign || slot == 0) lua_pushlstring(L, name.data(), name.size());
        else lua_rawgeti(L, names, slot);
    }
    void PushFieldName(const Field* f) const { PushName(f->name, f->nameSlot); }

    // A type argument; null if unknown or cleared.
    Type* FindType(int idx) const {
        // A Lua string is first tried by its char pointer, which can match the pointers Interner
        // handed out for cached names. A miss falls through to the lookup by text below.
        size_t len = 0;
        const char* p = nullptr;
        if (lua_type(L, idx) == LUA_TSTRING) {
            p = lua_tolstring(L, idx, &len);
            if (!foreign)
                if (Type* t = db->FindLua(p)) return t;
        } else {
            CheckData(L, idx, p, len);
        }
        std::string_view name(p, len);
        // Names are looked up with a leading dot: "game.Login" becomes ".game.Login". A name that
        // already starts with a dot, or an empty one, is looked up unchanged.
        if (len > 0 && p[0] != '.') {
            std::string dotted = "." + std::string(name);
            return db->Find(dotted);
        }
        return db->Find(name);
    }

    // The throwing form of FindType, for functions that cannot go on without a type; its result is
    // not null.
    Type* CheckType(int idx) const {
        Type* t = FindType(idx);
        if (!t) {
            size_t len = 0;
            const char* p = lua_tolstring(L, idx, &len);
            // An argument without text form makes lua_tolstring return null and is shown as '?'.
            ArgError(idx, "type '" + std::string(p ? p : "?", p ? len : 1) + "' does not exists");
        }
        return t;
    }
};

// Marks the database busy while an encode or decode may call scripts.
struct BusyGuard {
    TypeDb* db;
    // A counter and not a flag, because a hook may start another encode or decode. Load and clear
    // then stay refused until the outermost call ends, also when it ends by an exception.
    explicit BusyGuard(TypeDb* d) : db(d) { ++db->busy; }
    ~BusyGuard() { --db->busy; }
};

// Gives equal names one slot number and stores the Lua string once in the name cache.
// TypeDb::Install receives it, so the types it builds can carry slots for PushName. A slot is
// valid just for the state whose cache it was made in.
class Interner : public NameInterner {
public:
    Interner(lua_State* L, State* S, int names) : L_(L), S_(S), names_(names) {}
    int Intern(const std::string& name, const char** luaName) override {
        // For example, "id" used by ten message types takes a slot the first time, and the nine
        // later calls return the same number.
        auto it = S_->nameSlots.find(name);
        int slot = 0;
        if (it == S_->nameSlots.end()) {
            slot = S_->nextSlot++;
            lua_pushlstring(L_, name.data(), name.size());
            lua_rawseti(L_, names_, slot);
            S_->nameSlots.emplace(name, slot);
        } else {
            slot = it->second;
        }
        if (luaName) {
            lua_rawgeti(L_, names_, slot);
            *luaName = lua_tostring(L_, -1);  // kept alive by the name cache
            lua_pop(L_, 1);
        }
        return slot;
    }

private:
    lua_State* L_;
    State* S_;
    int names_;
};

// Texts for wire types in mismatch errors. The six known names are also the ones l_typefmt accepts
// as wire type names.
const char* WireName(int w) {
    switch (w) {
        case wire::kVarint: return "varint";
        case wire::kFixed64: return "64bit";
        case wire::kBytes: return "bytes";
        case wire::kGroupStart: return "gstart";
        case wire::kGroupEnd: return "gend";
        case wire::kFixed32: return "32bit";
        default: return "unknown";
    }
}

// The position in the array is the descriptor type number, for example 9 for "string" and 14 for
// "enum". l_typefmt searches the same positions, so the order must not change.
const char* TypeName(int ftype) {
    static const char* const names[] = {"<unknown>", "double",   "float",    "int64",  "uint64",  "int32", "fixed64",
                                        "fixed32",   "bool",     "string",   "group",  "message", "bytes", "uint32",
                                        "enum",      "sfixed32", "sfixed64", "sint32", "sint64"};
    return ftype >= 0 && ftype <= 18 ? names[ftype] : "<unknown>";
}

// Decides how the 64 stored bits of a declared default are read: as an unsigned or as a signed
// number.
bool IsUnsignedType(int ftype) {
    return ftype == wire::kUint64 || ftype == wire::kFixed64Type || ftype == wire::kUint32 ||
           ftype == wire::kFixed32Type;
}

// ---- defaults

DefaultMode EffectiveMode(const Options& o, const Type* t) {
    // An explicit setting wins for every type. Auto decides per type: proto3 messages get their
    // defaults filled in, others get none.
    if (o.defaults != DefaultMode::Auto) return o.defaults;
    return t->isProto3 ? DefaultMode::Use : DefaultMode::None;
}

// Pushes the default value of a scalar field; false (nothing pushed) if it has none.
bool PushScalarDefault(const Call& c, const Field* f, bool proto3) {
    // Callers have already pushed the field name and pop just that one when this returns false, so
    // a false return must leave the stack as it was. Depending on the type and option, the value
    // is pushed as a string, boolean, number or enum name.
    lua_State* L = c.L;
    const Options& o = c.S->opts;
    int ft = f->ftype;
    if (ft == wire::kEnum) {
        const Type* et = f->type;
        if (!proto3 && f->hasDefault) {
            // A declared enum default is kept as the name of a value and must be resolved in the
            // enum type. If the type or the name is not there, the field has no default.
            const Field* v = et ? et->FindName(f->defaultValue) : nullptr;
            if (!v) return false;
            if (o.enumAsName) c.PushFieldName(v);
            else lua_pushnumber(L, static_cast<lua_Number>(v->number));
            return true;
        }
        // Outside proto3, an enum field without a declared default yields none; the first value of
        // the enum is not used in its place.
        if (!proto3) return false;
        // The proto3 default is number 0. It is given by name when names are wanted and the enum
        // has a value for 0, else as the plain number.
        const Field* zero = et ? et->FindNumber(0) : nullptr;
        if (zero && o.enumAsName) c.PushFieldName(zero);
        else lua_pushnumber(L, 0);
        return true;
    }
    // From here on proto3 uses the zero value of the type and ignores declared text, while other
    // types need a declared default.
    if (!proto3 && !f->hasDefault) return false;
    const std::string& text = f->defaultValue;
    switch (ft) {
        case wire::kString:
        case wire::kBytesType:
            if (proto3) lua_pushliteral(L, "");
            else lua_pushlstring(L, text.data(), text.size());
            return true;
        case wire::kBool:
            if (proto3) {
                lua_pushboolean(L, 0);
                return true;
            }
            if (text == "true" || text == "false") {
                lua_pushboolean(L, text == "true");
                return true;
            }
            return false;
        case wire::kDouble:
        case wire::kFloat:
            if (proto3) {
                lua_pushnumber(L, 0);
                return true;
            }
            // Lua itself converts the text to a number, so the temporary string goes on the stack
            // first. It is removed afterwards, leaving the number alone on top.
            lua_pushlstring(L, text.data(), text.size());
            if (!lua_isnumber(L, -1)) {
                lua_pop(L, 1);
                return false;
            }
            lua_pushnumber(L, lua_tonumber(L, -1));
            lua_remove(L, -2);
            return true;
        case wire::kMessage:
        case wire::kGroup:
        case wire::kTypeUnset: return false;
        default: {
            if (proto3) {
                lua_pushnumber(L, 0);
                return true;
            }
            // The parser returns 64 bits in two's complement and the branches below narrow them.
            // The text "-1" gives all bits set, which an int32 field turns back into -1.
            uint64_t v = 0;
            if (!ParseIntegerText(text.data(), text.size(), v)) return false;
            // 64-bit types go through PushInt64 so that the int64 option applies to them. Every
            // 32-bit value fits a Lua number exactly and needs no such choice.
            bool wide = ft == wire::kInt64 || ft == wire::kUint64 || ft == wire::kSint64 || ft == wire::kFixed64Type ||
                        ft == wire::kSfixed64;
            if (wide) PushInt64(L, v, IsUnsignedType(ft), o.int64);
            else if (IsUnsignedType(ft)) lua_pushnumber(L, static_cast<lua_Number>(static_cast<uint32_t>(v)));
            else lua_pushnumber(L, static_cast<lua_Number>(static_cast<int32_t>(v)));
            return true;
        }
    }
}

// A map is stored as a repeated message whose type is marked as a map entry, so all four
// conditions are needed to tell it from a plain repeated message.
bool IsMapField(const Field* f) { return f->repeated && f->type && f->type->isMap && f->ftype == wire::kMessage; }

// Pushes the cached default table of the type (building it on first use).
void PushDefaultsTable(const Call& c, const Type* t) {
    // The cache key is the address of the Type. Whatever changes or clears a type must therefore
    // drop its entry, as l_clear does through DropDefaults.
    lua_State* L = c.L;
    lua_rawgeti(L, c.env, kEnvDefaults);
    lua_pushlightuserdata(L, const_cast<Type*>(t));
    lua_rawget(L, -2);
    if (!lua_isnil(L, -1)) {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    lua_newtable(L);
    for (const Field* f : t->order) {
        // Repeated fields and oneof members get no entry. Reading an absent oneof member through
        // the metatable thus gives nil, and a script does not mistake it for a member that was
        // set.
        if (f->repeated || !f->oneofName.empty()) continue;
        c.PushFieldName(f);
        if (PushScalarDefault(c, f, t->isProto3)) lua_rawset(L, -3);
        else lua_pop(L, 1);
    }
    lua_pushvalue(L, -1);
    // The table is its own __index, so the same table serves as list of defaults and as metatable:
    // a missing field of a decoded message is looked up here.
    lua_setfield(L, -2, "__index");
    lua_pushlightuserdata(L, const_cast<Type*>(t));
    lua_pushvalue(L, -2);
    // The stack holds cache, table, key, table at this point, so index -4 is the cache. Removing
    // the cache afterwards leaves just the default table.
    lua_rawset(L, -4);
    lua_remove(L, -2);
}

// Gives a decoded array or map table the configured metatable, if any.
void ApplyContainerMeta(const Call& c, bool map, int idx) {
    // The index must be absolute, because values are pushed before it is used.
    if (!(map ? c.S->mapMetaOn : c.S->arrayMetaOn)) return;
    lua_State* L = c.L;
    // A table that already has a metatable keeps it. This covers a caller's own table and an array
    // that got its metatable when an earlier element was decoded.
    if (lua_getmetatable(L, idx)) {
        lua_pop(L, 1);
        return;
    }
    lua_rawgeti(L, c.env, map ? kEnvMapMeta : kEnvArrayMeta);
    if (lua_istable(L, -1)) lua_setmetatable(L, idx);
    else lua_pop(L, 1);
}

// Pushes the hook of the type from env slot `which`, or nothing (returns false).
bool PushHook(const Call& c, int which, const Type* t) {
    // No hook runs for a type from a foreign database. Otherwise the hook is found by the address
    // of the Type, like the cached defaults.
    if (c.foreign) return false;
    lua_rawgeti(c.L, c.env, which);
    lua_pushlightuserdata(c.L, const_cast<Type*>(t));
    lua_rawget(c.L, -2);
    lua_remove(c.L, -2);
    // An unset hook reads as nil and is popped, so a false return leaves the stack unchanged.
    if (lua_isfunction(c.L, -1)) return true;
    lua_pop(c.L, 1);
    return false;
}

// ---- encoding

class Encoder {
public:
    // The two options are copied once, so a hook that calls pb.option during the run does not
    // change how the rest of this message is written.
    Encoder(Call& c, ByteBuffer& out)
        : c_(c), L(c.L), out_(out), encodeDefaults_(c.S->opts.encodeDefaultValues), hooks_(c.S->opts.encodeHooks) {}

    // The values fetched in a row before the stack is cleared again.
    static constexpr int kBatch = 32;

    // Writes the body of a message without tag or length; the caller adds those when the message
    // is nested. The index must be absolute and the type must be the Lua type of the value there.
    void Message(const Type* t, int idx, int depth, int type = LUA_TTABLE) {
        if (depth > kMaxDepth) throw ScriptError("message nesting too deep at type '" + t->name + "'");
        // Room for one full batch of field values plus some working values such as a hook and its
        // argument. It is requested again at each nesting level, because outer levels keep their
        // values on the stack.
        luaL_checkstack(L, kBatch + 8, "pb encode");
        // Two stack marks are needed: a hook result sits just above entryTop and must survive the
        // batch clearing, which goes back to top. entryTop is restored at the end and drops the
        // result too.
        const int entryTop = lua_gettop(L);
        int top = entryTop;
        if (hooks_ && PushHook(c_, kEnvEncodeHooks, t)) {
            lua_pushvalue(L, idx);
            lua_call(L, 1, 1);
            // A hook that answers nil leaves the original value in use; any other answer is
            // encoded in its place. The type is read again below because a hook may return
            // something that is not a table.
            if (!lua_isnil(L, -1)) idx = lua_gettop(L);
            else lua_pop(L, 1);
            type = lua_type(L, idx);
            top = lua_gettop(L);
        }
        if (type != LUA_TTABLE) {
            c_.ArgError(2, std::string("table expected for type '") + t->name + "', got " + luaL_typename(L, idx));
        }
        // the type's fields in number order: deterministic output, as protoc writes it
        int slot = top;
        for (const Field* f : t->byNumberOrder) {
            c_.PushFieldName(f);
            // The raw get ignores metatables, so defaults reachable through a default metatable
            // count as absent and are not written.
            lua_rawget(L, idx);
            // Values stay on the stack and are cleared 32 at a time instead of one by one. With
            // top at 7, the first value is at 8 and the 32nd at 39, then the stack drops back to
            // 7. FieldValue must leave the stack height unchanged, or slot would no longer name
            // the value just fetched.
            int vt = lua_type(L, ++slot);
            if (vt != LUA_TNIL) FieldValue(f, slot, depth, vt);
            if (slot - top == kBatch) {
                lua_settop(L, top);
                slot = top;
            }
        }
        lua_settop(L, entryTop);
    }

    // One field with its tag(s); the value at idx (of Lua type `type`) is not nil.
    void FieldValue(const Field* f, int idx, int depth, int type) {
        if (!f->repeated) {
            // A field whose message or enum type was cleared is left out without an error.
            if (f->type && f->type->dead && (f->ftype == wire::kMessage || f->ftype == wire::kEnum)) return;
            // The field says whether its zero value may be omitted, and the encode_default_values
            // option overrides that.
            bool skipZero = f->skipsZero && !encodeDefaults_;
            Value(f, f->ftype, idx, depth, skipZero, true, type);
            return;
        }
        if (type != LUA_TTABLE) {
            c_.ArgError(2, "table expected at field '" + f->name + "', got " + luaL_typename(L, idx));
        }
        luaL_checkstack(L, kBatch + 8, "pb encode");
        if (IsMapField(f)) {
            if (f->type->dead) return;
            const Field* k = f->type->FindNumber(1);
            const Field* v = f->type->FindNumber(2);
            lua_pushnil(L);
            // Each pair becomes a nested message with the key as field 1 and the value as field 2.
            // The pairs come in the order of lua_next, so the bytes of a map can differ between
            // equal tables.
            while (lua_next(L, idx)) {
                Tag(f->number, wire::kBytes);
                size_t pos = OpenLength();
                // A zero key or value is left out of the entry. The decoder puts it back, because
                // MapEntry fills a missing part with its zero default.
                if (k) Value(k, k->ftype, lua_gettop(L) - 1, depth + 1, true, true, lua_type(L, -2));
                if (v) Value(v, v->ftype, lua_gettop(L), depth + 1, true, true, lua_type(L, -1));
                CloseLength(pos);
                lua_pop(L, 1);
            }
            return;
        }
        if (f->packed) {
            // Element 1 decides whether the list is empty, since the list ends at the first nil.
            // Outside proto3 an empty list is still written as a tag with length 0; in proto3
            // nothing is written.
            lua_rawgeti(L, idx, 1);
            bool empty = lua_isnil(L, -1);
            lua_pop(L, 1);
            if (empty) {
                if (!f->owner->isProto3) {
                    Tag(f->number, wire::kBytes);
                    out_.Put(0);
                }
                return;
            }
            Tag(f->number, wire::kBytes);
            size_t pos = OpenLength();
            int base = lua_gettop(L);
            int at = base;
            // Stops at the first hole: from {1, nil, 3} just the 1 is written. The stack is
            // cleared in batches of 32 as in Message.
            for (int i = 1;; ++i) {
                lua_rawgeti(L, idx, i);
                int etype = lua_type(L, ++at);
                if (etype == LUA_TNIL) break;
                // Elements carry no tag, because one tag stands before the whole block. Zeros are
                // kept, as dropping one would shorten the list and move the elements after it.
                Value(f, f->ftype, at, depth, false, false, etype);
                if (at - base == kBatch) {
                    lua_settop(L, base);
                    at = base;
                }
            }
            lua_settop(L, base);
            CloseLength(pos);
            return;
        }
        bool deadMessage = f->ftype == wire::kMessage && f->type && f->type->dead;
        int base = lua_gettop(L);
        int at = base;
        for (int i = 1;; ++i) {
            lua_rawgeti(L, idx, i);
            int etype = lua_type(L, ++at);
            if (etype == LUA_TNIL) break;
            // An element of a cleared message type is written as an empty message, so the number
            // of elements on the wire stays the same.
            if (deadMessage) {
                Tag(f->number, wire::kBytes);
                out_.Put(0);
            } else {
                Value(f, f->ftype, at, depth, false, true, etype);
            }
            if (at - base == kBatch) {
                lua_settop(L, base);
                at = base;
            }
        }
        lua_settop(L, base);
    }

private:
    // Copies tag bytes held ready in the field, which saves computing them for each value. Tag
    // below is for the cases that need the length-delimited form: maps, packed lists and elements
    // of cleared types.
    void PutTag(const Field* f) {
        char* p = out_.Reserve(10);
        for (uint8_t i = 0; i < f->tagLen; ++i) p[i] = static_cast<char>(f->tag[i]);
        out_.Commit(f->tagLen);
    }
    // The field number sits above the three bits of the wire type. Field 1 with wire type 2 gives
    // 1 * 8 + 2 = 10, a single byte.
    void Tag(int64_t number, int w) { out_.PutVarint((static_cast<uint64_t>(number) << 3) | static_cast<uint64_t>(w)); }

    // Puts one placeholder byte where the length will go and returns its position. A position
    // stays right when the buffer grows and moves, which a pointer would not.
    size_t OpenLength() {
        size_t pos = out_.Size();
        out_.Put(0);
        return pos;
    }
    // Fills in the length once the body is complete. Up to 127 it fits the placeholder. A body of
    // 300 bytes needs two, so the body moves on by one byte and the length is written as 0xAC
    // 0x02. Nested lengths must be closed from the inside out, since closing an inner one can make
    // the outer body longer.
    void CloseLength(size_t pos) {
        size_t len = out_.Size() - pos - 1;
        if (len < 0x80) {
            out_.At(pos)[0] = static_cast<char>(len);
            return;
        }
        size_t bytes = 1;
        for (size_t v = len; v >= 0x80; v >>= 7) ++bytes;
        out_.OpenGap(pos + 1, bytes - 1);
        // The address is taken after OpenGap, which may move the buffer to new memory.
        char* p = out_.At(pos);
        size_t v = len;
        for (size_t i = 0; i < bytes; ++i) {
            p[i] = static_cast<char>((v & 0x7f) | (i + 1 < bytes ? 0x80 : 0));
            v >>= 7;
        }
    }

    // Returns the value as 64 bits in two's complement; Value narrows them to the type of the
    // field. A fraction is cut toward zero, so 2.9 is written as 2.
    uint64_t Integer(const Field* f, int idx, int type) {
        if (type == LUA_TNUMBER) {
            lua_Number d = lua_tonumber(L, idx);
            // The upper limit is exclusive because 2^63 does not fit int64_t. NaN fails both
            // comparisons and goes on to ToInteger, which refuses it.
            if (d >= -9223372036854775808.0 && d < 9223372036854775808.0)
                return static_cast<uint64_t>(static_cast<int64_t>(d));
        }
        uint64_t v = 0;
        // Strings such as "#123" or "0x10" are accepted here. The default branch covers both text
        // that is no number and values of other Lua types.
        switch (ToInteger(L, idx, v)) {
            case IntResult::Ok: return v;
            case IntResult::NoRepresentation: c_.ArgError(2, "number has no integer representation");
            default:
                c_.ArgError(2, "number/'#number' expected for field '" + f->name + "', got " + luaL_typename(L, idx));
        }
    }

    lua_Number Real(const Field* f, int idx, int type) {
        if (type == LUA_TNUMBER) return lua_tonumber(L, idx);
        // lua_isnumber also accepts strings that Lua can convert, so "1.5" is a valid value for a
        // float field.
        if (!lua_isnumber(L, idx))
            c_.ArgError(2, "number expected for field '" + f->name + "', got " + luaL_typename(L, idx));
        return lua_tonumber(L, idx);
    }

    // Writes the field's value at idx (with its tag when withTag); returns
    // without writing when skipZero and the value is the zero value.
    void Value(const Field* f, int ftype, int idx, int depth, bool skipZero, bool withTag, int type) {
        int w = wire::WireTypeOf(ftype);
        switch (ftype) {
            case wire::kDouble: {
                lua_Number d = Real(f, idx, type);
                // Negative zero compares equal to 0 but has its sign bit set, so it is written;
                // omitting it would bring back a positive zero.
                if (skipZero && d == 0 && !std::signbit(d)) return;
                if (withTag) PutTag(f);
                uint64_t bits = 0;
                std::memcpy(&bits, &d, 8);
                out_.PutLe(bits, 8);
                return;
            }
            case wire::kFloat: {
                // The zero test looks at the narrowed value, so a double too small for a float
                // becomes 0 and is omitted like any other zero.
                float x = static_cast<float>(Real(f, idx, type));
                if (skipZero && x == 0 && !std::signbit(x)) return;
                if (withTag) PutTag(f);
                uint32_t bits = 0;
                std::memcpy(&bits, &x, 4);
                out_.PutLe(bits, 4);
                return;
            }
            case wire::kBool: {
                // Lua truth applies: anything but false and nil counts as true, including the
                // number 0 and an empty string.
                bool b = type == LUA_TBOOLEAN ? lua_toboolean(L, idx) != 0 : type != LUA_TNIL;
                if (skipZero && !b) return;
                if (withTag) PutTag(f);
                out_.Put(b ? 1 : 0);
                return;
            }
            case wire::kString:
            case wire::kBytesType: {
                const char* p = nullptr;
                size_t n = 0;
                // Numbers are refused, not converted. lua_tolstring would change a number in its
                // stack slot, and for a map key that would confuse the running lua_next.
                if (type == LUA_TSTRING) p = lua_tolstring(L, idx, &n);
                else if (type != LUA_TUSERDATA || !ToData(L, idx, p, n))
                    c_.ArgError(2, "string expected for field '" + f->name + "', got " + luaL_typename(L, idx));
                if (skipZero && n == 0) return;
                if (withTag) PutTag(f);
                out_.PutVarint(n);
                out_.Append(p, n);
                return;
            }
            case wire::kEnum: {
                int64_t v = EnumValue(f, idx, type);
                if (skipZero && v == 0) return;
                if (withTag) PutTag(f);
                // A negative enum value is sign-extended to 64 bits and therefore takes ten bytes
                // as a varint.
                out_.PutVarint(static_cast<uint64_t>(v));
                return;
            }
            case wire::kMessage: {
                if (!f->type) c_.ArgError(2, "unknown type <unknown>");
                if (withTag) PutTag(f);
                size_t pos = OpenLength();
                // Without hooks a value that is no table is refused here, where the error can name
                // the field. With hooks on it goes to Message, since a hook may turn it into a
                // table.
                if (type != LUA_TTABLE && !hooks_)
                    c_.ArgError(2, "table expected for field '" + f->name + "', got " + luaL_typename(L, idx));
                Message(f->type, idx, depth + 1, type);
                CloseLength(pos);
                return;
            }
            case wire::kGroup: c_.ArgError(2, "unknown type group");
            case wire::kTypeUnset: c_.ArgError(2, "unknown type <unknown>");
            default: break;
        }
        uint64_t v = Integer(f, idx, type);
        uint64_t enc = 0;
        switch (ftype) {
            // The value is cut to 32 bits and then sign-extended to 64, so -1 takes ten bytes as a
            // varint, as the wire format expects for int32.
            case wire::kInt32: enc = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); break;
            case wire::kUint32:
            case wire::kFixed32Type:
            case wire::kSfixed32: enc = static_cast<uint32_t>(v); break;
            case wire::kSint32: {
                int32_t n = static_cast<int32_t>(v);
                // ZigZag maps small negative numbers to small codes: 0, -1, 1, -2 become 0, 1, 2,
                // 3. Without it, -1 would need a long varint.
                enc = (static_cast<uint32_t>(n) << 1) ^ static_cast<uint32_t>(n >> 31);
                break;
            }
            case wire::kSint64: enc = wire::ZigZag(static_cast<int64_t>(v)); break;
            default: enc = v; break;
        }
        // The zero test comes before the tag is written, so an omitted field leaves no bytes at
        // all.
        bool zero = enc == 0;  // each form is zero exactly when the value is
        if (skipZero && zero) return;
        if (withTag) PutTag(f);
        if (w == wire::kFixed32) out_.PutLe(enc, 4);
        else if (w == wire::kFixed64) out_.PutLe(enc, 8);
        else out_.PutVarint(enc);
    }

    int64_t EnumValue(const Field* f, int idx, int type) {
        const Type* et = f->type;
        if (hooks_ && et && PushHook(c_, kEnvEncodeHooks, et)) {
            lua_pushvalue(L, idx);
            lua_call(L, 1, 1);
            // Replaces just the stack slot, not the entry in the script's table. A nil answer
            // keeps the original value.
            if (!lua_isnil(L, -1)) lua_replace(L, idx);
            else lua_pop(L, 1);
            type = lua_type(L, idx);
        }
        if (type == LUA_TSTRING) {
            size_t len = 0;
            const char* s = lua_tolstring(L, idx, &len);
            const Field* v = nullptr;
            // With the state's own database the name is looked up by its Lua string pointer. A
            // foreign database does not know these pointers and is searched by text.
            if (et) v = c_.foreign ? et->FindName(std::string_view(s, len)) : et->ByLuaName(s);
            if (v) return v->number;
            uint64_t n = 0;
            // Text that names no value may still be an integer: "#5" is written as 5.
            if (ParseIntegerText(s, len, n)) return static_cast<int64_t>(n);
            c_.ArgError(2, "can not encode unknown enum '" + std::string(s, len) + "' at field '" + f->name + "'");
        }
        // A number is written even if the enum has no value for it.
        if (type == LUA_TNUMBER) return static_cast<int64_t>(Integer(f, idx, type));
        c_.ArgError(2, "number/string expected at enum field '" + f->name + "', got " + luaL_typename(L, idx));
    }

    Call& c_;
    lua_State* L;
    ByteBuffer& out_;
    bool encodeDefaults_;
    bool hooks_;
};

// ---- decoding

class Decoder {
public:
    // The base pointer serves error offsets. Nested messages use the same one, so an offset counts
    // from the start of the whole input and not of the inner message.
    Decoder(Call& c, const uint8_t* base) : c_(c), L(c.L), base_(base) {}

    // Decodes into the table at tableIdx; then applies defaults and the hook
    // (a hook's result replaces the table in its stack slot).
    void Message(const Type* t, const uint8_t* p, const uint8_t* end, int tableIdx, int depth, bool fresh, bool hook) {
        if (depth > kMaxDepth) throw ScriptError("message nesting too deep at type '" + t->name + "'");
        luaL_checkstack(L, 12, "pb decode");
        const size_t nfields = t->order.size();
        // One bit per field records what the wire carried, for ApplyDefaults. Four words cover 256
        // fields without an allocation; larger types use the vector.
        uint64_t seenSmall[4] = {0, 0, 0, 0};
        std::vector<uint64_t> seenLarge;
        uint64_t* seen = seenSmall;
        if (nfields > 256) {
            seenLarge.assign((nfields + 63) / 64, 0);
            seen = seenLarge.data();
        }
        // how many elements each repeated field will get, to size its table once
        uint32_t countSmall[64];
        std::vector<uint32_t> countLarge;
        uint32_t* counts = nullptr;
        // The extra pass over the input is made just for types that have repeated fields.
        // CountElements clears the counters, so countSmall may start uninitialized.
        if (t->hasRepeated) {
            if (nfields <= 64) {
                counts = countSmall;
            } else {
                countLarge.assign(nfields, 0);
                counts = countLarge.data();
            }
            CountElements(t, p, end, counts);
        }
        // Keeps the array of the current repeated field on the stack, so a run of elements of one
        // field is appended without a new table lookup for each. It starts as nil and is filled at
        // the first repeated field.
        lua_pushnil(L);  // the array of the repeated field being filled
        int arraySlot = lua_gettop(L);
        const Field* arrayField = nullptr;
        int arrayCount = 0;
        WireReader r(p, end);
        while (!r.AtEnd()) {
            uint64_t tag = 0;
            const uint8_t* at = r.Pos();
            // Each read keeps the position before it, so the reported offset is where the bad
            // value starts.
            if (!r.Varint(tag)) Fail("invalid varint value at offset ", at);
            uint32_t number = static_cast<uint32_t>(tag >> 3);
            int w = static_cast<int>(tag & 7);
            // The limit is tested on the full 64-bit value. The 32-bit number alone could look
            // valid after a huge tag lost its upper bits.
            if (number == 0 || (tag >> 3) > 0x1fffffff) Fail("invalid tag at offset ", at);
            const Field* f = t->FindNumber(number);
            // A field the type does not have is stepped over and not kept, but damage inside it is
            // still an error.
            if (!f) {
                if (!r.Skip(w, number))
                    Fail("invalid value of unknown field " + std::to_string(number) + " at offset ", r.Pos());
                continue;
            }
            // Word and bit of the field index: index 70 is bit 6 of word 1.
            seen[f->index >> 6] |= uint64_t{1} << (f->index & 63);
            if (IsMapField(f)) {
                if (w != wire::kBytes) Mismatch("", f, w, r.Pos());
                const uint8_t* d = nullptr;
                size_t n = 0;
                ReadBytes(r, d, n);
                // Checked after ReadBytes so that the entry is already consumed and the loop goes
                // on at the next tag.
                if (f->type->dead) continue;
                PushContainer(f, tableIdx, true, counts ? counts[f->index] : 0);
                MapEntry(f, d, d + n, lua_gettop(L), depth);
                lua_pop(L, 1);
                continue;
            }
            if (f->repeated) {
                // When fields interleave, the array is fetched again at each change. The count
                // then continues from the current length, which also appends to elements a
                // caller's table already had.
                if (arrayField != f) {
                    PushContainer(f, tableIdx, false, counts ? counts[f->index] : 0);
                    lua_replace(L, arraySlot);
                    arrayField = f;
                    arrayCount = static_cast<int>(lua_objlen(L, arraySlot));
                }
                // A packed block is accepted for any packable type, whether or not the field was
                // declared packed. Single elements are accepted below as well.
                if (w == wire::kBytes && wire::IsPackable(f->ftype)) {
                    const uint8_t* d = nullptr;
                    size_t n = 0;
                    ReadBytes(r, d, n);
                    WireReader pr(d, d + n);
                    while (!pr.AtEnd()) {
                        // The index moves on just when a value was pushed, so a skipped element
                        // leaves no hole in the array.
                        if (PushValue(f, f->ftype, pr, depth, nullptr)) lua_rawseti(L, arraySlot, ++arrayCount);
                    }
                    continue;
                }
                if (w != wire::WireTypeOf(f->ftype) || f->ftype == wire::kTypeUnset)
                    Mismatch(f->packed ? "packed repeated " : "repeated ", f, w, r.Pos());
                // Elements of a cleared message type are consumed and dropped.
                if (f->ftype == wire::kMessage && f->type && f->type->dead) {
                    const uint8_t* d = nullptr;
                    size_t n = 0;
                    ReadBytes(r, d, n);
                    continue;
                }
                if (PushValue(f, f->ftype, r, depth, nullptr)) lua_rawseti(L, arraySlot, ++arrayCount);
                continue;
            }
            if (w != wire::WireTypeOf(f->ftype) || f->ftype == wire::kTypeUnset) Mismatch("", f, w, r.Pos());
            if (f->ftype == wire::kMessage) {
                const uint8_t* d = nullptr;
                size_t n = 0;
                ReadBytes(r, d, n);
                if (!f->type || f->type->dead) continue;
                c_.PushFieldName(f);
                // The name is duplicated because the lookup consumes one copy; the other stays
                // below the table for the rawset after decoding.
                lua_pushvalue(L, -1);
                lua_rawget(L, tableIdx);
                // An existing table is filled further, so a message field that occurs twice is
                // merged, and a nested table supplied by the caller is reused.
                bool into = lua_istable(L, -1);
                if (!into) {
                    lua_pop(L, 1);
                    lua_createtable(L, 0, static_cast<int>(f->type->order.size()));
                }
                // The hook inside Message may replace the table in its stack slot, so the rawset
                // that follows stores the hook's result.
                Message(f->type, d, d + n, lua_gettop(L), depth + 1, !into, true);
                lua_rawset(L, tableIdx);
            } else {
                c_.PushFieldName(f);
                if (!PushValue(f, f->ftype, r, depth, nullptr)) {
                    lua_pop(L, 1);
                    continue;
                }
                lua_rawset(L, tableIdx);
            }
            // The table also gets the name of the member that was set: for a oneof "choice" with
            // member "text", choice becomes "text". If several members arrive, the last one is
            // named.
            if (!f->oneofName.empty()) {
                c_.PushName(f->oneofName, f->oneofSlot);
                c_.PushFieldName(f);
                lua_rawset(L, tableIdx);
            }
        }
        lua_settop(L, arraySlot - 1);
        // Defaults come before the hook, so the hook sees the complete message.
        ApplyDefaults(t, tableIdx, seen, depth, fresh);
        if (hook && c_.S->opts.hooks && PushHook(c_, kEnvHooks, t)) {
            lua_pushvalue(L, tableIdx);
            lua_call(L, 1, 1);
            if (!lua_isnil(L, -1)) lua_replace(L, tableIdx);
            else lua_pop(L, 1);
        }
    }

    // Defaults for the fields of t that the wire did not carry.
    void ApplyDefaults(const Type* t, int tableIdx, const uint64_t* seen, int depth, bool fresh) {
        // Also called without decoding, with seen null, to build a default message; every field
        // then counts as absent. Pass fresh as true just for a table that holds no fields yet.
        const Options& o = c_.S->opts;
        DefaultMode mode = EffectiveMode(o, t);
        // Empty tables for absent repeated fields come with the option for all types, and with the
        // two default modes for proto3 types.
        bool arrays =
            o.decodeDefaultArray || ((mode == DefaultMode::Use || mode == DefaultMode::Metatable) && t->isProto3);
        // In Metatable mode scalars are not stored in the table; they are found through the
        // metatable set at the end.
        bool scalars = mode == DefaultMode::Use;
        // The depth test ends the recursion for a type that contains itself; without it the
        // default messages would nest without end.
        bool messages = o.decodeDefaultMessage && depth < kMaxDepth;
        if (arrays || scalars || messages) {
            for (const Field* f : t->order) {
                if (seen && (seen[f->index >> 6] >> (f->index & 63) & 1)) continue;
                // An absent oneof member stays absent, since a default value would look like a
                // member that was set.
                if (!f->oneofName.empty()) continue;
                bool container = f->repeated;
                bool message = !container && f->ftype == wire::kMessage;
                if (container ? !arrays : (message ? !messages : !scalars)) continue;
                // In a reused table a value from before the call is kept and not overwritten by a
                // default.
                if (!fresh) {
                    c_.PushFieldName(f);
                    lua_rawget(L, tableIdx);
                    bool present = !lua_isnil(L, -1);
                    lua_pop(L, 1);
                    if (present) continue;
                }
                c_.PushFieldName(f);
                if (container) {
                    lua_newtable(L);
                    ApplyContainerMeta(c_, IsMapField(f), lua_gettop(L));
                } else if (message) {
                    if (!f->type || f->type->dead) {
                        lua_pop(L, 1);
                        continue;
                    }
                    lua_newtable(L);
                    ApplyDefaults(f->type, lua_gettop(L), nullptr, depth + 1, true);
                } else if (!PushScalarDefault(c_, f, t->isProto3)) {
                    lua_pop(L, 1);
                    continue;
                }
                lua_rawset(L, tableIdx);
            }
        }
        if (mode == DefaultMode::Metatable) {
            if (lua_getmetatable(L, tableIdx)) {
                lua_pop(L, 1);  // a caller's table keeps its own
                return;
            }
            PushDefaultsTable(c_, t);
            lua_setmetatable(L, tableIdx);
        }
    }

private:
    [[noreturn]] void Fail(const std::string& what, const uint8_t* at) {
        // Offsets are reported from 1, as Lua counts string positions: the first byte is offset 1.
        throw ScriptError(what + std::to_string(static_cast<size_t>(at - base_) + 1));
    }

    [[noreturn]] void Mismatch(const char* kind, const Field* f, int w, const uint8_t* at) {
        // The kind text doubles as a switch: if it starts with 'p', for a packed repeated field,
        // the expected wire type is bytes and not that of one element.
        int expected = f->packed && *kind == 'p' ? wire::kBytes : wire::WireTypeOf(f->ftype);
        throw ScriptError(std::string("type mismatch for ") + kind + "field '" + f->name + "' at offset " +
                          std::to_string(static_cast<size_t>(at - base_) + 1) + ", " + WireName(expected) +
                          " expected for type " + TypeName(f->ftype) + ", got " + WireName(w));
    }

    // Returns a pointer into the input without copying, so the input must stay alive while the
    // bytes are used. The length is compared with the remaining bytes as a 64-bit value, before it
    // is narrowed.
    void ReadBytes(WireReader& r, const uint8_t*& d, size_t& n) {
        const uint8_t* at = r.Pos();
        uint64_t len = 0;
        if (!r.Varint(len)) {
            throw ScriptError("invalid bytes length: 0 (at offset " +
                              std::to_string(static_cast<size_t>(at - base_) + 1) + ")");
        }
        if (len > r.Left()) {
            throw ScriptError("unfinished bytes (len " + std::to_string(len) + " at offset " +
                              std::to_string(static_cast<size_t>(at - base_) + 1) + ")");
        }
        d = r.Pos();
        n = static_cast<size_t>(len);
        r.Advance(n);
    }

    // Counts the elements of the repeated fields of t in [p, end), into
    // counts[field index]. Stops quietly at damage: the decode reports it.
    void CountElements(const Type* t, const uint8_t* p, const uint8_t* end, uint32_t* counts) {
        std::fill(counts, counts + t->order.size(), 0u);
        WireReader r(p, end);
        while (!r.AtEnd()) {
            uint64_t tag = 0;
            if (!r.Varint(tag)) return;
            uint32_t number = static_cast<uint32_t>(tag >> 3);
            int w = static_cast<int>(tag & 7);
            const Field* f = t->FindNumber(number);
            if (f && f->repeated && w == wire::kBytes && wire::IsPackable(f->ftype)) {
                const uint8_t* d = nullptr;
                size_t n = 0;
                if (!r.Bytes(d, n)) return;
                // Fixed-size elements are counted by division. For varints, each value ends with a
                // byte below 0x80, so counting those gives the number of values: the bytes AC 02
                // 05 hold two.
                int ew = wire::WireTypeOf(f->ftype);
                if (ew == wire::kFixed32) counts[f->index] += static_cast<uint32_t>(n / 4);
                else if (ew == wire::kFixed64) counts[f->index] += static_cast<uint32_t>(n / 8);
                else
                    for (size_t i = 0; i < n; ++i) counts[f->index] += d[i] < 0x80;
                continue;
            }
            // A map entry counts here too, one per pair, and sizes the hash part of the map table.
            if (f && f->repeated) ++counts[f->index];
            if (!r.Skip(w, number)) return;
        }
    }

    // Pushes the array or map table of field f in the table (made if absent,
    // sized for `expected` elements).
    void PushContainer(const Field* f, int tableIdx, bool map, uint32_t expected) {
        c_.PushFieldName(f);
        lua_rawget(L, tableIdx);
        if (lua_istable(L, -1)) {
            ApplyContainerMeta(c_, map, lua_gettop(L));
            return;
        }
        lua_pop(L, 1);
        // The count is just a size hint, and the cap of 2^20 limits what is allocated in advance.
        // A longer list still decodes, as the table grows.
        int size = static_cast<int>(std::min<uint32_t>(expected, 1u << 20));
        if (map) lua_createtable(L, 0, size);
        else lua_createtable(L, size, 0);
        ApplyContainerMeta(c_, map, lua_gettop(L));
        // The new table is stored in the message at once and a copy of the reference stays on the
        // stack, so the caller fills the stored table directly.
        c_.PushFieldName(f);
        lua_pushvalue(L, -2);
        lua_rawset(L, tableIdx);
    }

    void MapEntry(const Field* f, const uint8_t* p, const uint8_t* end, int mapIdx, int depth) {
        const Field* kf = f->type->FindNumber(1);
        const Field* vf = f->type->FindNumber(2);
        int base = lua_gettop(L);
        // The slots base + 1 and base + 2 match the field numbers of key and value, which lets the
        // loop store a part at base + number. If a part occurs twice, the last one wins.
        lua_pushnil(L);  // key
        lua_pushnil(L);  // value
        WireReader r(p, end);
        while (!r.AtEnd()) {
            uint64_t tag = 0;
            const uint8_t* at = r.Pos();
            if (!r.Varint(tag)) Fail("invalid varint value at offset ", at);
            uint32_t number = static_cast<uint32_t>(tag >> 3);
            int w = static_cast<int>(tag & 7);
            const Field* ef = number == 1 ? kf : (number == 2 ? vf : nullptr);
            // Other field numbers inside an entry are skipped like unknown fields; number 0 is an
            // error.
            if (!ef || number == 0) {
                if (number == 0 || !r.Skip(w, number)) Fail("invalid map entry at offset ", at);
                continue;
            }
            if (w != wire::WireTypeOf(ef->ftype)) Mismatch("", ef, w, r.Pos());
            if (PushValue(ef, ef->ftype, r, depth + 1, nullptr)) lua_replace(L, base + static_cast<int>(number));
        }
        // A part missing on the wire gets its zero value. This is the counterpart of the encoder,
        // which leaves out zero keys and values.
        for (int i = 1; i <= 2; ++i) {
            if (!lua_isnil(L, base + i)) continue;
            const Field* ef = i == 1 ? kf : vf;
            if (!ef) {
                lua_settop(L, base);
                return;
            }
            if (ef->ftype == wire::kMessage) {
                lua_newtable(L);
                if (ef->type && !ef->type->dead) ApplyDefaults(ef->type, lua_gettop(L), nullptr, depth + 1, true);
            } else if (!PushScalarDefault(c_, ef, true)) {
                lua_pushnil(L);
            }
            lua_replace(L, base + i);
        }
        // Lua does not allow nil as a table key, so an entry that still has no key is dropped.
        if (!lua_isnil(L, base + 1)) lua_rawset(L, mapIdx);
        lua_settop(L, base);
    }

    // Reads one value of the field's type and pushes it; false when nothing
    // is pushed (an enum number whose hook answered nil is still pushed).
    bool PushValue(const Field* f, int ftype, WireReader& r, int depth, const void*) {
        const Options& o = c_.S->opts;
        const uint8_t* at = r.Pos();
        switch (ftype) {
            case wire::kString:
            case wire::kBytesType: {
                const uint8_t* d = nullptr;
                size_t n = 0;
                ReadBytes(r, d, n);
                lua_pushlstring(L, reinterpret_cast<const char*>(d), n);
                return true;
            }
            case wire::kMessage: {
                const uint8_t* d = nullptr;
                size_t n = 0;
                ReadBytes(r, d, n);
                // The bytes are consumed before returning false, so the reader already stands at
                // the next field.
                if (!f->type) return false;
                lua_createtable(L, 0, static_cast<int>(f->type->order.size()));
                // A cleared type gives an empty table. Map values reach this; repeated and
                // singular fields of such a type are dropped in Message.
                if (f->type->dead) return true;
                Message(f->type, d, d + n, lua_gettop(L), depth + 1, true, true);
                return true;
            }
            case wire::kDouble:
            case wire::kFixed64Type:
            case wire::kSfixed64: {
                uint64_t v = 0;
                if (!r.Fixed64(v)) Fail("invalid fixed64 value at offset ", at);
                if (ftype == wire::kDouble) {
                    double d = 0;
                    std::memcpy(&d, &v, 8);
                    lua_pushnumber(L, d);
                } else {
                    PushInt64(L, v, ftype == wire::kFixed64Type, o.int64);
                }
                return true;
            }
            case wire::kFloat:
            case wire::kFixed32Type:
            case wire::kSfixed32: {
                uint32_t v = 0;
                if (!r.Fixed32(v)) Fail("invalid fixed32 value at offset ", at);
                if (ftype == wire::kFloat) {
                    float x = 0;
                    std::memcpy(&x, &v, 4);
                    lua_pushnumber(L, x);
                } else if (ftype == wire::kFixed32Type) {
                    lua_pushnumber(L, static_cast<lua_Number>(v));
                } else {
                    lua_pushnumber(L, static_cast<lua_Number>(static_cast<int32_t>(v)));
                }
                return true;
            }
            default: break;
        }
        uint64_t v = 0;
        if (!r.Varint(v)) Fail("invalid varint value at offset ", at);
        switch (ftype) {
            // Takes the low 32 bits, which brings the ten-byte form of -1 back to -1.
            case wire::kInt32: lua_pushnumber(L, static_cast<lua_Number>(static_cast<int32_t>(v))); break;
            case wire::kUint32: lua_pushnumber(L, static_cast<lua_Number>(static_cast<uint32_t>(v))); break;
            case wire::kSint32: {
                uint32_t u = static_cast<uint32_t>(v);
                // Undoes ZigZag in unsigned arithmetic: the code 3 gives 1 xor 0xffffffff, which
                // is -2 as int32.
                lua_pushnumber(L, static_cast<lua_Number>(static_cast<int32_t>((u >> 1) ^ (~(u & 1) + 1))));
                break;
            }
            case wire::kInt64: PushInt64(L, v, false, o.int64); break;
            case wire::kUint64: PushInt64(L, v, true, o.int64); break;
            case wire::kSint64: PushInt64(L, static_cast<uint64_t>(wire::UnZigZag(v)), false, o.int64); break;
            case wire::kBool: lua_pushboolean(L, v != 0); break;
            case wire::kEnum: {
                const Type* et = f->type;
                const Field* ev = et && o.enumAsName ? et->FindNumber(static_cast<int64_t>(v)) : nullptr;
                // A number without a name in the enum is passed on as a number, so values added by
                // a newer schema still reach the script.
                if (ev && ev->owner == et) c_.PushFieldName(ev);
                else PushInt64(L, v, true, o.int64);
                if (et && o.hooks && PushHook(c_, kEnvHooks, et)) {
                    lua_pushvalue(L, -2);
                    lua_call(L, 1, 1);
                    // The hook's answer takes the place of the value below it. After nil the
                    // original value stays, so exactly one value remains in both cases.
                    if (!lua_isnil(L, -1)) lua_replace(L, -2);
                    else lua_pop(L, 1);
                }
                break;
            }
            default: lua_pushnumber(L, static_cast<lua_Number>(static_cast<int64_t>(v))); break;
        }
        return true;
    }

    Call& c_;
    lua_State* L;
    const uint8_t* base_;
};

// ---- module functions

int l_state(lua_State* L) {
    int n = lua_gettop(L);
    // Without an argument the current state is returned and made if needed. With one, the argument
    // becomes current and the previous state, or nil, is returned.
    if (n == 0) {
        PushCurrent(L);
        return 1;
    }
    // The type is checked before anything changes. Passing nil empties the slot, and PushCurrent
    // makes a fresh state at the next use.
    if (!lua_isnil(L, 1)) ToState(L, 1);
    PushHolder(L);
    lua_rawgeti(L, -1, 1);  // the previous one (or nil)
    lua_pushvalue(L, 1);
    lua_rawseti(L, -3, 1);
    return 1;
}

int l_option(lua_State* L) {
    std::string_view name = CheckText(L, 1);
    Call c(L, "option");
    Options& o = c.S->opts;
    // Options belong to the current state object, so they last beyond this call and change when
    // another state is made current.
    if (name == "enum_as_name") o.enumAsName = true;
    else if (name == "enum_as_value") o.enumAsName = false;
    else if (name == "int64_as_number") o.int64 = Int64Mode::Number;
    else if (name == "int64_as_string") o.int64 = Int64Mode::String;
    else if (name == "int64_as_hexstring") o.int64 = Int64Mode::HexString;
    else if (name == "auto_default_values") o.defaults = DefaultMode::Auto;
    else if (name == "no_default_values") o.defaults = DefaultMode::None;
    else if (name == "use_default_values") o.defaults = DefaultMode::Use;
    else if (name == "use_default_metatable") o.defaults = DefaultMode::Metatable;
    else if (name == "decode_default_array") o.decodeDefaultArray = true;
    else if (name == "no_decode_default_array") o.decodeDefaultArray = false;
    else if (name == "decode_default_message") o.decodeDefaultMessage = true;
    else if (name == "no_decode_default_message") o.decodeDefaultMessage = false;
    else if (name == "encode_default_values") o.encodeDefaultValues = true;
    else if (name == "no_encode_default_values") o.encodeDefaultValues = false;
    else if (name == "encode_order") o.encodeOrder = true;
    else if (name == "no_encode_order") o.encodeOrder = false;
    else if (name == "enable_hooks") o.hooks = true;
    else if (name == "disable_hooks") o.hooks = false;
    else if (name == "enable_enchooks") o.encodeHooks = true;
    else if (name == "disable_enchooks") o.encodeHooks = false;
    else c.ArgError(1, "invalid option '" + std::string(name) + "'");
    return 0;
}

void RefuseWhileBusy(const Call& c, const char* what) {
    // A running encode or decode holds plain pointers to types and fields, and its hooks may call
    // back into this module. The check looks at the state's own database because that is the one
    // load and clear change, even when lookups use the global one.
    if (c.S->db->busy > 0) throw ScriptError(std::string("can not ") + what + " types while encoding or decoding");
}

}  // namespace

int LoadMemory(lua_State* L, const char* data, size_t n) {
    Call c(L, "load");
    RefuseWhileBusy(c, "load");
    std::vector<proto::FileDesc> files;
    size_t errorAt = 0;
    // The input is parsed completely before anything is installed, so malformed data leaves the
    // database as it was. The script then gets false and the position of the damage, counted from
    // 1.
    if (!proto::ParseDescriptorSet(data, n, files, errorAt)) {
        lua_pushboolean(L, 0);
        lua_pushinteger(L, static_cast<lua_Integer>(errorAt + 1));
        return 2;
    }
    Interner names(L, c.S, c.names);
    bool ok = c.S->db->Install(files, names);
    // A successful load publishes this state's database as the global one for states that use it.
    // It is shared, not copied, so later loads here are seen there too.
    if (ok) SetGlobalDb(c.S->db);
    lua_pushboolean(L, ok);
    // The position just past the input, n + 1, also counted from 1.
    lua_pushinteger(L, static_cast<lua_Integer>(n + 1));
    return 2;
}

namespace {

int l_load(lua_State* L) {
    const char* p = nullptr;
    size_t n = 0;
    CheckData(L, 1, p, n);
    return LoadMemory(L, p, n);
}

int l_loadfile(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // errno is saved first, since the Lua calls that follow may change it.
        int err = errno;
        lua_pushnil(L);
        lua_pushfstring(L, "%s: %s", path, std::strerror(err));
        lua_pushinteger(L, err);
        return 3;
    }
    // The whole file is read in binary mode, so no byte is translated, and then takes the same
    // path as pb.load with the same results.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return LoadMemory(L, bytes.data(), bytes.size());
}

// Replaces env slot `slot` with a fresh table.
void ResetEnv(const Call& c, int slot) {
    lua_newtable(c.L);
    lua_rawseti(c.L, c.env, slot);
}

// Removes the cached default table, which was built from the fields the type had before.
// PushDefaultsTable builds a new one at the next use.
void DropDefaults(const Call& c, const Type* t) {
    lua_rawgeti(c.L, c.env, kEnvDefaults);
    lua_pushlightuserdata(c.L, const_cast<Type*>(t));
    lua_pushnil(c.L);
    lua_rawset(c.L, -3);
    lua_pop(c.L, 1);
}

int l_clear(lua_State* L) {
    Call c(L, "clear");
    RefuseWhileBusy(c, "clear");
    TypeDb& db = *c.S->db;
    if (lua_isnoneornil(L, 1)) {
        // The default and hook tables are keyed by Type addresses, so they are emptied together
        // with the types.
        db.ClearAll();
        ResetEnv(c, kEnvDefaults);
        ResetEnv(c, kEnvHooks);
        ResetEnv(c, kEnvEncodeHooks);
        return 0;
    }
    Type* t = c.FindType(1);
    // An unknown type is ignored without an error. A type found in a foreign database is left
    // alone, since this state does not own it.
    if (!t || c.foreign) return 0;
    if (lua_isnoneornil(L, 2)) {
        db.ClearType(t);
        DropDefaults(c, t);
        return 0;
    }
    const Field* f = nullptr;
    // The second argument picks one field, by number or by name.
    if (lua_type(L, 2) == LUA_TNUMBER) f = t->FindNumber(static_cast<int64_t>(lua_tonumber(L, 2)));
    else f = t->FindName(CheckText(L, 2));
    if (f) db.ClearField(t, f);
    DropDefaults(c, t);
    return 0;
}

int l_encode(lua_State* L) {
    Call c(L, "encode");
    const Type* t = c.CheckType(1);
    luaL_checktype(L, 2, LUA_TTABLE);
    Buffer* target = lua_isnoneornil(L, 3) ? nullptr : TestBuffer(L, 3);
    BusyGuard busy(c.db);
    ByteBuffer out;
    Encoder(c, out).Message(t, 2, 0);
    // The bytes go to the caller's buffer after encoding has succeeded, so an exception leaves
    // that buffer unchanged. In that case the buffer itself is returned, else a string.
    if (target) {
        target->bytes.Append(out.Data(), out.Size());
        lua_pushvalue(L, 3);
    } else {
        lua_pushlstring(L, out.Data(), out.Size());
    }
    return 1;
}

int l_decode(lua_State* L) {
    // Missing data is decoded as an empty message, which gives a table holding just the defaults.
    const char* p = "";
    size_t n = 0;
    if (!lua_isnoneornil(L, 2)) CheckData(L, 2, p, n);
    return DecodeMemory(L, 1, p, n, 3);
}

}  // namespace

int DecodeMemory(lua_State* L, int typeIdx, const char* p, size_t n, int tableIdx) {
    Call c(L, "decode");
    const Type* t = c.CheckType(typeIdx);
    // A table at tableIdx is filled and returned; otherwise a new one is made, sized for the
    // number of fields. Fresh tells the decoder that no existing values need checking before
    // defaults are set.
    bool fresh = !lua_istable(L, tableIdx);
    if (fresh) lua_createtable(L, 0, static_cast<int>(t->order.size()));
    else lua_pushvalue(L, tableIdx);
    int result = lua_gettop(L);
    BusyGuard busy(c.db);
    const auto* bytes = reinterpret_cast<const uint8_t*>(p);
    Decoder(c, bytes).Message(t, bytes, bytes + n, result, 0, fresh, true);
    // Read back from the result slot, because a hook may have put another value there.
    lua_pushvalue(L, result);
    return 1;
}

namespace {

int l_pack(lua_State* L) {
    // Taken before Call pads the stack, as the loop needs the number of arguments really given.
    int top = lua_gettop(L);
    Call c(L, "pack");
    const Type* t = c.CheckType(1);
    int first = 2;
    Buffer* target = nullptr;
    // With a buffer as second argument the values start at 3, and the bytes are appended to that
    // buffer.
    if (top >= 2 && lua_type(L, 2) == LUA_TUSERDATA && (target = TestBuffer(L, 2)) != nullptr) first = 3;
    BusyGuard busy(c.db);
    ByteBuffer out;
    Encoder enc(c, out);
    int arg = first;
    // Arguments match the fields in order of field number. A nil argument skips its field but uses
    // up its place, and fields beyond the last argument are not written.
    for (const Field* f : t->byNumberOrder) {
        if (arg > top) break;
        int type = lua_type(L, arg);
        if (type != LUA_TNIL) enc.FieldValue(f, arg, 0, type);
        ++arg;
    }
    if (target) {
        target->bytes.Append(out.Data(), out.Size());
        lua_pushvalue(L, 2);
    } else {
        lua_pushlstring(L, out.Data(), out.Size());
    }
    return 1;
}

int l_unpack(lua_State* L) {
    Call c(L, "unpack");
    const Type* t = c.CheckType(1);
    const char* p = nullptr;
    size_t n = 0;
    CheckData(L, 2, p, n);
    // decoded with no defaults, then read out in field-number order
    Options saved = c.S->opts;
    // The mode is worked out before the options are switched off, because it decides how absent
    // fields are filled at the end.
    DefaultMode mode = EffectiveMode(saved, t);
    c.S->opts.defaults = DefaultMode::None;
    c.S->opts.decodeDefaultArray = false;
    c.S->opts.decodeDefaultMessage = false;
    lua_newtable(L);
    int tmp = lua_gettop(L);
    {
        BusyGuard busy(c.db);
        const auto* bytes = reinterpret_cast<const uint8_t*>(p);
        // The destructor puts the options back even if the decode throws; otherwise the state
        // would keep defaults switched off.
        struct Restore {
            State* s;
            Options o;
            ~Restore() { s->opts = o; }
        } restore{c.S, saved};
        // The last argument turns off the hook of the outer message, whose temporary table the
        // script does not get. Hooks of nested messages still run.
        Decoder(c, bytes).Message(t, bytes, bytes + n, tmp, 0, true, false);
    }
    bool defaults = mode == DefaultMode::Use || mode == DefaultMode::Metatable;
    int count = static_cast<int>(t->byNumberOrder.size());
    // One result per field is left on the stack, so the space is requested for all of them at
    // once.
    luaL_checkstack(L, count + 4, "too many fields");
    for (const Field* f : t->byNumberOrder) {
        c.PushFieldName(f);
        lua_rawget(L, tmp);
        // A decoded value stays on the stack as a result. Without defaults, the nil of an absent
        // field stays too and keeps the later results in place.
        if (!lua_isnil(L, -1) || !defaults) continue;
        lua_pop(L, 1);
        if (f->ftype == wire::kMessage && f->type) {
            // an absent repeated or map field takes its element's default
            lua_newtable(L);
            if (!f->type->dead) {
                Decoder d(c, nullptr);
                d.ApplyDefaults(f->type, lua_gettop(L), nullptr, 1, true);
            }
        } else if (!PushScalarDefault(c, f, t->isProto3 || f->repeated)) {
            lua_pushnil(L);
        }
    }
    return count;
}

// Pushes three values: the full name, the short name and the kind.
void PushTypeInfo(lua_State* L, const Type* t) {
    lua_pushlstring(L, t->name.data(), t->name.size());
    lua_pushlstring(L, t->basename.data(), t->basename.size());
    lua_pushstring(L, t->isEnum ? "enum" : (t->isMap ? "map" : "message"));
}

int l_type(lua_State* L) {
    Call c(L, "type");
    const Type* t = c.FindType(1);
    if (!t) return 0;
    PushTypeInfo(L, t);
    return 3;
}

// Iterator step for a generic for loop. The previous type name is the only position it gets, so it
// finds that type again and goes on at the next index, passing over cleared types.
int TypesStep(lua_State* L) {
    Call c(L, "types");
    const auto& all = c.db->Ordered();
    size_t i = 0;
    if (!lua_isnoneornil(L, 2)) {
        const Type* prev = c.db->FindAny(CheckText(L, 2));
        if (!prev) return 0;
        i = prev->index + 1;
    }
    for (; i < all.size(); ++i) {
        if (all[i]->dead) continue;
        PushTypeInfo(L, all[i]);
        return 3;
    }
    return 0;
}

int l_types(lua_State* L) {
    lua_pushcfunction(L, Guarded<TypesStep>);
    lua_pushnil(L);
    lua_pushnil(L);
    return 3;
}

// Returns name, number, type name, default and label, and for a oneof member also the oneof name
// and index. The caller must return this count, which is 5 or 7.
int PushFieldInfo(const Call& c, const Type* t, const Field* f) {
    lua_State* L = c.L;
    lua_pushlstring(L, f->name.data(), f->name.size());
    lua_pushnumber(L, static_cast<lua_Number>(f->number));
    if (t->isEnum) lua_pushlstring(L, t->name.data(), t->name.size());
    else if (f->type && (f->ftype == wire::kMessage || f->ftype == wire::kEnum || f->ftype == wire::kGroup))
        lua_pushlstring(L, f->type->name.data(), f->type->name.size());
    else lua_pushstring(L, TypeName(f->ftype));
    if (f->hasDefault) lua_pushlstring(L, f->defaultValue.data(), f->defaultValue.size());
    else lua_pushnil(L);
    lua_pushstring(L, f->packed ? "packed" : (f->repeated ? "repeated" : "optional"));
    if (f->oneofName.empty()) return 5;
    lua_pushlstring(L, f->oneofName.data(), f->oneofName.size());
    lua_pushinteger(L, f->oneofIndex);
    return 7;
}

// A number is taken as field number, anything else as a name; CheckText raises an error for a
// value that is no text.
const Field* FieldArg(lua_State* L, const Type* t, int idx) {
    if (lua_type(L, idx) == LUA_TNUMBER) return t->FindNumber(static_cast<int64_t>(lua_tonumber(L, idx)));
    return t->FindName(CheckText(L, idx));
}

int l_field(lua_State* L) {
    Call c(L, "field");
    const Type* t = c.FindType(1);
    if (!t) return 0;
    const Field* f = FieldArg(L, t, 2);
    if (!f) return 0;
    return PushFieldInfo(c, t, f);
}

int FieldsStep(lua_State* L) {
    Call c(L, "fields");
    // FindType works on stack indices, so the type name kept in the closure is pushed first.
    lua_pushvalue(L, lua_upvalueindex(1));
    const Type* t = c.FindType(lua_gettop(L));
    size_t i = static_cast<size_t>(lua_tointeger(L, lua_upvalueindex(2)));
    if (!t || i >= t->order.size()) return 0;
    lua_pushinteger(L, static_cast<lua_Integer>(i + 1));
    // The next index is kept in the closure, so each step resumes where the last one stopped.
    lua_replace(L, lua_upvalueindex(2));
    return PushFieldInfo(c, t, t->order[i]);
}

int l_fields(lua_State* L) {
    // A wrong argument is refused here, before the loop starts. Each call makes a closure with its
    // own counter, so loops over the same type can be nested.
    CheckText(L, 1);
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, Guarded<FieldsStep>, 2);
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return 3;
}

int l_enum(lua_State* L) {
    Call c(L, "enum");
    const Type* t = c.FindType(1);
    if (!t) return 0;
    // Works both ways: a number gives the name, a name gives the number. Nothing is returned when
    // there is no match.
    if (lua_type(L, 2) == LUA_TNUMBER) {
        uint64_t v = 0;
        if (ToInteger(L, 2, v) != IntResult::Ok) return 0;
        const Field* f = t->FindNumber(static_cast<int64_t>(v));
        if (!f) return 0;
        lua_pushlstring(L, f->name.data(), f->name.size());
        return 1;
    }
    const Field* f = t->FindName(CheckText(L, 2));
    if (!f) return 0;
    PushInt64(L, static_cast<uint64_t>(f->number), false, c.S->opts.int64);
    return 1;
}

int l_typefmt(lua_State* L) {
    std::string_view s = CheckText(L, 1);
    // The leading zero byte is a placeholder that makes the position equal the type number, which
    // is why both loops start at 1.
    static const char kFormats[] = "\0FfIUiXxbtgSsuvyYjJ";  // by descriptor type number
    // A single letter gives the type name and its number: "b" answers "bool" and 8.
    if (s.size() == 1) {
        for (int t = 1; t <= 18; ++t) {
            if (kFormats[t] == s[0]) {
                lua_pushstring(L, TypeName(t));
                lua_pushinteger(L, t);
                return 2;
            }
        }
    }
    // A type name gives its letter and its wire type, not its type number: "string" answers "t"
    // and 2.
    for (int t = 1; t <= 18; ++t) {
        if (s == TypeName(t)) {
            char fmt[2] = {kFormats[t], 0};
            lua_pushstring(L, fmt);
            lua_pushinteger(L, wire::WireTypeOf(t));
            return 2;
        }
    }
    static const struct {
        const char* name;
        const char* fmt;
        int wire;
    } kWires[] = {{"varint", "v", 0}, {"64bit", "q", 1}, {"bytes", "s", 2},
                  {"gstart", "!", 3}, {"gend", "!", 4},  {"32bit", "d", 5}};
    for (const auto& w : kWires) {
        if (s == w.name) {
            lua_pushstring(L, w.fmt);
            lua_pushinteger(L, w.wire);
            return 2;
        }
    }
    {
        // Message types are tried after the built-in names, so those win. A name that matches
        // nothing answers "!" and -1.
        Call c(L, "typefmt");
        if (c.FindType(1)) {
            lua_pushliteral(L, "message");
            lua_pushinteger(L, 2);
            return 2;
        }
    }
    lua_pushliteral(L, "!");
    lua_pushinteger(L, -1);
    return 2;
}

int l_defaults(lua_State* L) {
    // Counted before Call pads the arguments, to tell a call that reads from one that sets nil.
    int n = lua_gettop(L);
    size_t len = 0;
    const char* name = lua_tolstring(L, 1, &len);
    Call c(L, "defaults");
    if (name && len >= 2 && name[0] == '*') {
        // Just the letter after the star matters, and setting bit 0x20 folds capitals: "*Map" and
        // "*map" both give 'm'.
        char k = static_cast<char>(name[1] | 0x20);
        if (k == 'a' || k == 'm') {
            bool map = k == 'm';
            int slot = map ? kEnvMapMeta : kEnvArrayMeta;
            bool& on = map ? c.S->mapMetaOn : c.S->arrayMetaOn;
            lua_rawgeti(L, c.env, slot);  // the previous one
            if (n < 2) {
                // Reading without a stored table makes one that is its own __index, so the script
                // can fill in the returned table and have it act as metatable.
                if (lua_isnil(L, -1)) {
                    lua_pop(L, 1);
                    lua_newtable(L);
                    lua_pushvalue(L, -1);
                    lua_setfield(L, -2, "__index");
                    lua_pushvalue(L, -1);
                    lua_rawseti(L, c.env, slot);
                }
                on = true;
                return 1;
            }
            // A table becomes the metatable for later decoded containers; any other value turns
            // the feature off. The previous entry stays on the stack as the result.
            if (lua_istable(L, 2)) {
                lua_pushvalue(L, 2);
                lua_rawseti(L, c.env, slot);
                on = true;
            } else {
                lua_pushnil(L);
                lua_rawseti(L, c.env, slot);
                on = false;
            }
            return 1;
        }
    }
    const Type* t = c.FindType(1);
    if (!t) c.ArgError(1, "type not found");
    if (n < 2) {
        PushDefaultsTable(c, t);
        return 1;
    }
    lua_rawgeti(L, c.env, kEnvDefaults);
    lua_pushlightuserdata(L, const_cast<Type*>(t));
    lua_rawget(L, -2);  // previous
    lua_pushlightuserdata(L, const_cast<Type*>(t));
    // A false or nil second argument removes the cached table, and it is built again from the type
    // when next needed.
    if (lua_toboolean(L, 2)) lua_pushvalue(L, 2);
    else lua_pushnil(L);
    lua_rawset(L, -4);
    return 1;
}

// With one argument it reads the hook, with two it sets it, and nil removes it. The previous hook
// is returned in each case. A stored hook runs just while the matching option, enable_hooks or
// enable_enchooks, is on.
int HookAccess(lua_State* L, int slot, const char* fn) {
    int n = lua_gettop(L);
    Call c(L, fn);
    const Type* t = c.FindType(1);
    if (!t) c.ArgError(1, "type not found");
    lua_rawgeti(L, c.env, slot);
    int hooks = lua_gettop(L);
    lua_pushlightuserdata(L, const_cast<Type*>(t));
    lua_rawget(L, hooks);  // previous
    if (n >= 2) {
        if (!lua_isnil(L, 2) && !lua_isfunction(L, 2))
            c.ArgError(2, std::string("function expected, got ") + luaL_typename(L, 2));
        lua_pushlightuserdata(L, const_cast<Type*>(t));
        lua_pushvalue(L, 2);
        lua_rawset(L, hooks);
    }
    return 1;
}

int l_hook(lua_State* L) { return HookAccess(L, kEnvHooks, "hook"); }
int l_encode_hook(lua_State* L) { return HookAccess(L, kEnvEncodeHooks, "encode_hook"); }

int state_gc(lua_State* L) {
    State* s = ToState(L, 1);
    // Runs the destructor alone, since Lua frees the userdata memory itself. The database is
    // shared and lives on if it is also the global one.
    s->~State();
    return 0;
}

int state_setdefault(lua_State* L) {
    ToState(L, 1);
    // l_state counts its arguments, so extra ones are cut off first.
    lua_settop(L, 1);
    return l_state(L);
}

int state_tostring(lua_State* L) {
    lua_pushfstring(L, "pb.State: %p", lua_touserdata(L, 1));
    return 1;
}

// Every entry goes through Guarded, which turns C++ exceptions into Lua errors. A new function
// that can throw needs the same wrapper.
const luaL_Reg kFunctions[] = {
    {"clear", Guarded<l_clear>},       {"load", Guarded<l_load>},
    {"loadfile", Guarded<l_loadfile>}, {"encode", Guarded<l_encode>},
    {"decode", Guarded<l_decode>},     {"pack", Guarded<l_pack>},
    {"unpack", Guarded<l_unpack>},     {"types", Guarded<l_types>},
    {"type", Guarded<l_type>},         {"fields", Guarded<l_fields>},
    {"field", Guarded<l_field>},       {"typefmt", Guarded<l_typefmt>},
    {"enum", Guarded<l_enum>},         {"defaults", Guarded<l_defaults>},
    {"hook", Guarded<l_hook>},         {"encode_hook", Guarded<l_encode_hook>},
    {"tohex", Guarded<DataToHex>},     {"fromhex", Guarded<DataFromHex>},
    {"result", Guarded<DataResult>},   {"option", Guarded<l_option>},
    {"state", Guarded<l_state>},       {nullptr, nullptr},
};

}  // namespace

std::shared_ptr<TypeDb> GlobalDb() {
    // The shared_ptr is copied under the lock, so the caller keeps its database even if another
    // thread replaces the global one right after.
    std::lock_guard<std::mutex> guard(GlobalLock());
    return GlobalSlot();
}

void SetGlobalDb(const std::shared_ptr<TypeDb>& db) {
    std::lock_guard<std::mutex> guard(GlobalLock());
    GlobalSlot() = db;
}

State* CurrentState(lua_State* L) {
    State* s = PushCurrent(L);
    // The pointer outlives the pop because the holder still references the state, until another
    // state is made current.
    lua_pop(L, 1);
    return s;
}

// ---- integer forms and 64-bit values

bool ParseIntegerText(const char* s, size_t n, uint64_t& out) {
    size_t i = 0;
    bool negative = false;
    // Signs and '#' may come in any mix, and each '-' flips the sign: "#-12" gives -12. Text with
    // no digits after them is refused.
    while (i < n && (s[i] == '#' || s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-') negative = !negative;
        ++i;
    }
    if (i == n) return false;
    uint64_t v = 0;
    // At least one digit must follow the prefix; "0x" alone falls to the decimal loop and fails
    // there at the 'x'.
    if (n - i > 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        i += 2;
        for (; i < n; ++i) {
            char c = s[i];
            int d = c >= '0' && c <= '9'
                        ? c - '0'
                        : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : (c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1));
            if (d < 0) return false;
            v = (v << 4) | static_cast<uint64_t>(d);
        }
    } else {
        for (; i < n; ++i) {
            if (s[i] < '0' || s[i] > '9') return false;
            v = v * 10 + static_cast<uint64_t>(s[i] - '0');
        }
    }
    // Negation in two's complement, so -1 comes back as all 64 bits set. The output is written on
    // success alone.
    out = negative ? ~v + 1 : v;
    return true;
}

IntResult ToInteger(lua_State* L, int idx, uint64_t& out) {
    lua_Number n = 0;
    int type = lua_type(L, idx);
    if (type == LUA_TSTRING) {
        size_t len = 0;
        const char* s = lua_tolstring(L, idx, &len);
        // The digits are parsed directly first, which keeps values beyond 2^53 exact:
        // "9007199254740993" would be rounded as a Lua number. Other numeric text, such as "1e3",
        // goes through Lua's conversion.
        if (ParseIntegerText(s, len, out)) return IntResult::Ok;
        if (!lua_isnumber(L, idx)) return IntResult::NotInteger;
        n = lua_tonumber(L, idx);
    } else if (type == LUA_TNUMBER) {
        n = lua_tonumber(L, idx);
    } else {
        return IntResult::NotNumber;
    }
    n = std::trunc(n);
    // Written as a negated range test so that NaN is refused too. The fraction is already cut off
    // at this point.
    if (!(n >= -9223372036854775808.0 && n < 9223372036854775808.0)) return IntResult::NoRepresentation;
    out = static_cast<uint64_t>(static_cast<int64_t>(n));
    return IntResult::Ok;
}

void PushInt64(lua_State* L, uint64_t v, bool isUnsigned, Int64Mode mode) {
    int64_t s = static_cast<int64_t>(v);
    // Number mode gives a plain Lua number for every value. A double holds integers exactly up to
    // 2^53; the string modes exist for larger ones.
    if (mode == Int64Mode::Number) {
        lua_pushnumber(L, static_cast<lua_Number>(s));
        return;
    }
    // Even in the string modes, values in the 32-bit range stay numbers: up to 4294967295, and for
    // signed types down to -2147483648.
    bool small = isUnsigned ? v <= 0xffffffffull : (s >= -2147483648LL && s <= 4294967295LL);
    if (small) {
        lua_pushnumber(L, isUnsigned ? static_cast<lua_Number>(v) : static_cast<lua_Number>(s));
        return;
    }
    bool negative = !isUnsigned && s < 0;
    // The magnitude is computed without sign so that the smallest int64 value works too. For
    // -5000000000 the text is "#-5000000000", or "#-0x12A05F200" in hex mode, and ParseIntegerText
    // reads both back.
    uint64_t magnitude = negative ? ~v + 1 : v;
    char text[32];
    if (mode == Int64Mode::HexString)
        std::snprintf(text, sizeof text, "#%s0x%llX", negative ? "-" : "", static_cast<unsigned long long>(magnitude));
    else std::snprintf(text, sizeof text, "#%s%llu", negative ? "-" : "", static_cast<unsigned long long>(magnitude));
    lua_pushstring(L, text);
}

}  // namespace engine::luamod::pb

extern "C" int luaopen_pb(lua_State* L) {
    using namespace engine::luamod::pb;
    // The metatable is filled the first time it is made in a Lua state; opening the module again
    // finds it complete. It is pushed in both cases, which is why the pop stands outside the
    // block.
    if (luaL_newmetatable(L, kStateMeta)) {
        lua_pushcfunction(L, state_gc);
        lua_setfield(L, -2, "__gc");
        lua_pushcfunction(L, state_tostring);
        lua_setfield(L, -2, "__tostring");
        lua_newtable(L);
        lua_pushcfunction(L, engine::luamod::Guarded<state_setdefault>);
        lua_setfield(L, -2, "setdefault");
        lua_setfield(L, -2, "__index");
    }
    lua_pop(L, 1);
    RegisterSubmodules(L);
    lua_newtable(L);
    // With a null name the functions go into the table on top of the stack and no global is
    // created.
    luaL_register(L, nullptr, kFunctions);
    // the host has no C module path: require finds it through the loaded table
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_pushvalue(L, -2);
    // Leaves the module table on the stack, where it is also the return value of this function.
    lua_setfield(L, -2, "pb");
    lua_pop(L, 1);
    return 1;
}

// "sproto.core": sproto schemas, the sproto wire format and its 0-packing, with
// the script interface of sproto's C core as sproto.lua and sprotoparser.lua
// drive it.
//
// A struct on the wire: a 16-bit slot count, the slots (one per present field
// in ascending tag order: 0 = value in the data part, even 2(v+1) = inline
// value v, odd 2d-1 = skip d tags), then the data part, each entry a 32-bit
// length and its bytes. All numbers are little-endian.
//
// Schema and type handles are light userdata, as scripts compare and store
// them. Every handle a script passes in is checked against the schemas that
// are alive in the process, so a stale or foreign pointer is refused instead
// of being followed.

#include "platform/lua/modules/ByteBuffer.h"
#include "platform/lua/modules/ModuleSupport.h"
#include "platform/lua/modules/Modules.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

using engine::luamod::ByteBuffer;
using engine::luamod::Guarded;
using engine::luamod::ScriptError;

// Encoder::Struct and Decoder::Struct both count nesting from 0 and refuse anything above this, so
// depths 0 to 64 pass. It bounds the C++ recursion, and it is also what ends the encoding of a
// table that contains itself.
constexpr int kMaxDepth = 64;
// This limits encoding: a string is checked before it is copied, an entry when it is closed, and
// the whole buffer after each struct. Exactly 16777216 bytes still passes.
constexpr size_t kMaxSize = 16 * 1024 * 1024;
constexpr int kSlots = 16;

// The values 0 to 3 equal the builtin codes of a schema bundle, and ParseField casts the code
// straight to this enum, so they must not be renumbered. Struct has no builtin code; a field gets
// it when the bundle gives a type index instead.
enum class Kind { Integer = 0, Boolean = 1, String = 2, Double = 3, Struct = 4 };

struct Type;

// The pointers st, keyField and valueField lead into the types of the same Schema and own nothing.
// They hold only while that schema is alive and its vectors are left alone.
struct Field {
    std::string name;
    int tag = 0;
    Kind kind = Kind::Integer;
    bool array = false;
    bool binary = false;
    double scale = 0;  // 10^n for decimals, 0 otherwise
    // The index into Schema::types is kept because a field may name a type that comes later in the
    // bundle. ParseBundle checks it and turns it into st once all types are read.
    int structIndex = -1;
    const Type* st = nullptr;
    int key = -1;      // main index tag of keyed arrays
    bool map = false;  // *T(): key/value pairs
    const Field* keyField = nullptr;
    const Field* valueField = nullptr;
    int nameSlot = 0;  // position of the name in the per-state name cache
};

struct Type {
    std::string name;
    std::vector<Field> fields;  // ascending tags
    // This stays -1 for a type without fields.
    int maxTag = -1;
    int nameSlot = 0;
    std::vector<const Field*> byTag;  // tag -> field, when tags are dense enough
    // Returns null for a tag the type does not have, which lets the decoder skip it. With tags 0,
    // 1 and 5, byTag has 6 entries: tag 3 finds a null entry and tag 9 lies beyond the end. When
    // byTag is empty, the binary search relies on the ascending order that ParseBundle enforces.
    const Field* Find(int tag) const {
        if (tag < 0) return nullptr;
        if (!byTag.empty()) return static_cast<size_t>(tag) < byTag.size() ? byTag[tag] : nullptr;
        auto it = std::lower_bound(fields.begin(), fields.end(), tag, [](const Field& f, int t) { return f.tag < t; });
        return it != fields.end() && it->tag == tag ? &*it : nullptr;
    }
};

struct Protocol {
    std::string name;
    int tag = 0;
    // Null here or in response means the protocol has no such part. A null response together with
    // confirm is reported to scripts differently from a plain missing one, see l_protocol.
    const Type* request = nullptr;
    const Type* response = nullptr;
    bool confirm = false;
};

// The addresses of the schema and of its types serve as script handles, so after ParseBundle
// nothing may be added, moved or removed. Shared ownership lets a script function finish with a
// schema that another Lua state deletes meanwhile.
struct Schema {
    // The id is 0 until l_newproto registers the schema under the registry lock.
    uint64_t id = 0;
    std::vector<Type> types;
    std::vector<Protocol> protocols;
    int names = 0;  // entries of the name cache: type names and field names
};

// ---- the process-wide table of live schemas (shared between Lua states
// through saveproto/loadproto)

struct Live {
    // Guards all the other members. Code holding it must not raise a Lua error, since such an
    // error may leave the function without running the guard's destructor.
    std::mutex lock;
    std::unordered_map<const void*, std::shared_ptr<Schema>> schemas;
    // Maps the address of each type to its schema, so that a type handle alone is enough to find
    // and hold the owner.
    std::unordered_map<const void*, std::shared_ptr<Schema>> types;
    // Plain addresses that keep nothing alive. A handle loaded from here is still looked up in
    // schemas when a script function uses it.
    std::array<const void*, kSlots> slots{};
    // Ids are handed out once and not reused, unlike heap addresses, which makes them fit to key
    // the name caches.
    uint64_t nextId = 1;
};

Live& Registry() {
    static Live live;
    return live;
}

// The shared pointer is copied while the lock is held, so the caller owns a reference before
// another thread can erase the entry. The callers must keep it for as long as they use the schema.
std::shared_ptr<Schema> FindSchema(const void* p) {
    Live& live = Registry();
    std::lock_guard<std::mutex> guard(live.lock);
    auto it = live.schemas.find(p);
    return it == live.schemas.end() ? nullptr : it->second;
}

// The schema that owns a type handle (null if none does).
std::shared_ptr<Schema> FindTypeOwner(const void* p) {
    Live& live = Registry();
    std::lock_guard<std::mutex> guard(live.lock);
    auto it = live.types.find(p);
    return it == live.types.end() ? nullptr : it->second;
}

// ---- reading

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Building the number byte by byte works for unaligned data and on hosts of either byte order. The
// casts come before the shifts because a top byte of 0x80 or more would otherwise be shifted into
// the sign bit of an int. The caller has made sure that 4 bytes are there.
uint32_t Read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Read64(const uint8_t* p) {
    return static_cast<uint64_t>(Read32(p)) | (static_cast<uint64_t>(Read32(p + 4)) << 32);
}

// Signals damaged wire data from WalkStruct and the Decoder. It carries no detail: l_newproto
// answers it with no result and l_decode with a script error.
struct DecodeError {};

// One field of a struct on the wire.
struct RawField {
    int tag;
    bool inlined;
    // Set only for an inlined field, while data and size are set only for one in the data part.
    // The data pointer leads into the caller's input, so it lasts no longer than that input does.
    uint32_t value;
    const uint8_t* data;
    uint32_t size;
};

// Walks the slots of a struct; `fn(RawField)` per present field. Returns the
// bytes used (header, slots and data entries).
template <typename Fn>
size_t WalkStruct(const uint8_t* p, size_t n, Fn&& fn) {
    if (n < 2) throw DecodeError{};
    size_t count = Read16(p);
    size_t header = 2 + count * 2;
    if (n < header) throw DecodeError{};
    size_t dataPos = header;
    // Starting one below zero lets the first value slot become tag 0 through the same increment as
    // all the others.
    long tag = -1;
    for (size_t i = 0; i < count; ++i) {
        // For the slots 4, 1, 0 the first gives tag 0 with inline value 4 / 2 - 1 = 1. The second
        // skips (1 + 1) / 2 = 1 tag, which moves the counter to 1. The third is tag 2, and its
        // value is the next entry of the data part.
        uint32_t v = Read16(p + 2 + i * 2);
        if (v & 1) {
            tag += static_cast<long>((v + 1) / 2);
            continue;
        }
        ++tag;
        RawField f{static_cast<int>(std::min<long>(tag, 0x7fffffff)), v != 0, v != 0 ? v / 2 - 1 : 0, nullptr, 0};
        if (v == 0) {
            // dataPos never passes n, so the subtraction cannot wrap, whereas dataPos + sz could
            // overflow where size_t has 32 bits. Both checks come before the bytes they cover are
            // touched.
            if (n - dataPos < 4) throw DecodeError{};
            uint32_t sz = Read32(p + dataPos);
            dataPos += 4;
            if (n - dataPos < sz) throw DecodeError{};
            f.data = p + dataPos;
            f.size = sz;
            dataPos += sz;
        }
        // Calls come in ascending tag order, and for a data field the range from data to data +
        // size lies within the input. The callback may throw to stop the walk.
        fn(f);
    }
    // Bytes after the last entry are no error here. Decoder::SubStruct compares this count with
    // the entry size, while l_decode hands it to the script.
    return dataPos;
}

// Inline values are 0 to 32766 and never negative. In the data part the size picks the width, and
// a 4-byte value is sign-extended, so FF FF FF FF gives -1. For any other size it returns false
// with out untouched, and the caller throws its own kind of error.
bool RawInteger(const RawField& f, int64_t& out) {
    if (f.inlined) out = f.value;
    else if (f.size == 4) out = static_cast<int32_t>(Read32(f.data));
    else if (f.size == 8) out = static_cast<int64_t>(Read64(f.data));
    else return false;
    return true;
}

// ---- the schema bundle

struct BundleError {};

// The bytes are copied, so the schema does not depend on the Lua string the bundle came from.
std::string BundleString(const RawField& f) {
    if (f.inlined) throw BundleError{};
    return std::string(reinterpret_cast<const char*>(f.data), f.size);
}

int64_t BundleInteger(const RawField& f) {
    int64_t v = 0;
    if (!RawInteger(f, v)) throw BundleError{};
    return v;
}

// Splits an array entry into its items, each a 32-bit length and its bytes. An empty entry makes
// no calls, and a length running past the end throws before the item is handed out.
template <typename Fn>
void BundleItems(const RawField& f, Fn&& fn) {
    if (f.inlined) throw BundleError{};
    size_t pos = 0;
    while (pos < f.size) {
        if (f.size - pos < 4) throw BundleError{};
        uint32_t sz = Read32(f.data + pos);
        pos += 4;
        if (f.size - pos < sz) throw BundleError{};
        fn(f.data + pos, static_cast<size_t>(sz));
        pos += sz;
    }
}

Field ParseField(const uint8_t* p, size_t n) {
    Field field;
    // The value -1 marks a number the bundle did not give; the checks after the walk depend on it.
    int64_t buildin = -1, type = -1, tag = -1;
    bool hasName = false;
    WalkStruct(p, n, [&](const RawField& r) {
        switch (r.tag) {
            case 0: field.name = BundleString(r), hasName = true; break;
            case 1: buildin = BundleInteger(r); break;
            case 2: type = BundleInteger(r); break;
            case 3: tag = BundleInteger(r); break;
            case 4: field.array = BundleInteger(r) != 0; break;
            // The clamp comes before the narrowing to int, since a large 64-bit number cut to 32
            // bits could turn into some other tag. Any negative value becomes -1, which means no
            // main index.
            case 5: field.key = static_cast<int>(std::clamp<int64_t>(BundleInteger(r), -1, 0xffff)); break;
            case 6: field.map = BundleInteger(r) != 0; break;
            // Unknown tags are ignored, so a bundle whose field records carry more members still
            // loads.
            default: break;
        }
    });
    if (!hasName || tag < 0 || tag > 0xffff) throw BundleError{};
    field.tag = static_cast<int>(tag);
    // The meaning of type depends on buildin. With a builtin it refines the kind: for an integer,
    // 2 means two decimals and a scale of 100, and for a string, 1 means binary. Without one it is
    // the index of a struct type.
    if (buildin >= 0) {
        if (buildin > 3) throw BundleError{};
        field.kind = static_cast<Kind>(buildin);
        if (field.kind == Kind::Integer && type > 0) {
            // 10^18 is the largest power of ten that fits a signed 64-bit integer, and l_dumpproto
            // converts the scale to one.
            if (type > 18) throw BundleError{};
            field.scale = std::pow(10.0, static_cast<double>(type));
        }
        if (field.kind == Kind::String && type == 1) field.binary = true;
    } else {
        // This only makes the index fit an int and refuses a field with neither a builtin nor a
        // type. Whether the index exists is checked in ParseBundle, as the list of types is still
        // growing here.
        if (type < 0 || type > 0x7fffffff) throw BundleError{};
        field.kind = Kind::Struct;
        field.structIndex = static_cast<int>(type);
    }
    return field;
}

// Works in two steps: the walk collects types and protocols by value, then the loops below link
// them by pointer. Linking during the walk would leave dangling pointers, because push_back can
// move the types already stored. Bad content throws BundleError and a damaged layout throws
// DecodeError, so no partly built schema gets out.
std::shared_ptr<Schema> ParseBundle(const uint8_t* p, size_t n) {
    auto schema = std::make_shared<Schema>();
    // Entry i belongs to protocols[i]; the two are pushed together and must stay in step.
    std::vector<std::array<int64_t, 3>> protoTypes;  // request, response per protocol
    WalkStruct(p, n, [&](const RawField& r) {
        if (r.tag == 0) {
            BundleItems(r, [&](const uint8_t* q, size_t m) {
                Type t;
                bool hasName = false;
                WalkStruct(q, m, [&](const RawField& f) {
                    if (f.tag == 0) t.name = BundleString(f), hasName = true;
                    else if (f.tag == 1)
                        BundleItems(f, [&](const uint8_t* fq, size_t fm) { t.fields.push_back(ParseField(fq, fm)); });
                });
                if (!hasName) throw BundleError{};
                // Tags must rise strictly, which refuses duplicates too. The binary search in
                // Type::Find, maxTag, the choice of a map's key and the encoder's skip slots all
                // build on this order.
                for (size_t i = 1; i < t.fields.size(); ++i)
                    if (t.fields[i].tag <= t.fields[i - 1].tag) throw BundleError{};
                schema->types.push_back(std::move(t));
            });
        } else if (r.tag == 1) {
            BundleItems(r, [&](const uint8_t* q, size_t m) {
                Protocol proto;
                int64_t tag = -1;
                std::array<int64_t, 3> refs{-1, -1, 0};
                bool hasName = false;
                WalkStruct(q, m, [&](const RawField& f) {
                    switch (f.tag) {
                        case 0: proto.name = BundleString(f), hasName = true; break;
                        case 1: tag = BundleInteger(f); break;
                        case 2: refs[0] = BundleInteger(f); break;
                        case 3: refs[1] = BundleInteger(f); break;
                        case 4: proto.confirm = BundleInteger(f) != 0; break;
                        default: break;
                    }
                });
                // Protocol tags may use the whole positive int range, whereas ParseField stops
                // field tags at 65535.
                if (!hasName || tag < 0 || tag > 0x7fffffff) throw BundleError{};
                proto.tag = static_cast<int>(tag);
                schema->protocols.push_back(std::move(proto));
                protoTypes.push_back(refs);
            });
        }
    });
    const int64_t ntypes = static_cast<int64_t>(schema->types.size());
    // Name slots start at 1 because they index a Lua array. A type comes first and its fields
    // follow: a first type with two fields takes 1, 2 and 3, and the next type gets 4.
    int slot = 1;
    for (Type& t : schema->types) {
        t.nameSlot = slot++;
        for (Field& f : t.fields) {
            f.nameSlot = slot++;
            // The last assignment wins, and as the tags ascend it is the largest.
            t.maxTag = f.tag;
            if (f.kind == Kind::Struct) {
                if (f.structIndex >= ntypes) throw BundleError{};
                // The types vector is complete by now, so this address stays valid for the life of
                // the schema. A type may refer to itself or to a later type.
                f.st = &schema->types[static_cast<size_t>(f.structIndex)];
            }
            if (f.map) {
                // the element type's two fields: the smaller tag is the key
                if (!f.array || !f.st || f.st->fields.size() != 2) throw BundleError{};
                // Ascending order puts the smaller tag at index 0. The element type may come later
                // in the list and not be linked itself yet, but its fields and their kinds are
                // already in place.
                f.keyField = &f.st->fields[0];
                f.valueField = &f.st->fields[1];
                if (f.keyField->kind == Kind::Struct || f.keyField->array) throw BundleError{};
            } else if (f.key >= 0) {
                if (!f.array || !f.st) throw BundleError{};
                // The element type may not have its byTag table yet at this point. Find then sees
                // an empty table and uses the binary search, so the result does not depend on the
                // order of the types.
                f.keyField = f.st->Find(f.key);
                if (!f.keyField || f.keyField->kind == Kind::Struct || f.keyField->array) throw BundleError{};
            }
        }
        // A direct table is built only when it wastes little room. With 3 fields the limit is 2 *
        // 3 + 16 = 22: a largest tag of 21 gets a table of 22 entries, and one of 22 leaves byTag
        // empty and the lookup to the binary search.
        if (t.maxTag >= 0 && t.maxTag < 2 * static_cast<int>(t.fields.size()) + 16) {
            t.byTag.assign(static_cast<size_t>(t.maxTag) + 1, nullptr);
            for (const Field& f : t.fields) t.byTag[static_cast<size_t>(f.tag)] = &f;
        }
    }
    for (size_t i = 0; i < schema->protocols.size(); ++i) {
        for (int k = 0; k < 2; ++k) {
            int64_t idx = protoTypes[i][static_cast<size_t>(k)];
            // -1 stands for a part the protocol does not have; any other index must name an
            // existing type.
            if (idx < -1 || idx >= ntypes) throw BundleError{};
            const Type* t = idx >= 0 ? &schema->types[static_cast<size_t>(idx)] : nullptr;
            (k == 0 ? schema->protocols[i].request : schema->protocols[i].response) = t;
        }
    }
    // The counter now stands one above the last slot given out. PushNames uses it as a size hint
    // for the array it creates.
    schema->names = slot;
    return schema;
}

// ---- handles

const char* kNamesKey = "sproto.core.names";

// The per-state cache of the schema's names as Lua strings, pushed on the
// stack (keyed by the schema's unique id, so a reused address never mixes).
void PushNames(lua_State* L, const Schema& s) {
    // Leaves exactly one new value on the stack, the array of names. The registry table is fetched
    // first and removed again on both paths. It must exist already, which luaopen_sproto_core sees
    // to.
    lua_getfield(L, LUA_REGISTRYINDEX, kNamesKey);
    lua_pushnumber(L, static_cast<lua_Number>(s.id));
    lua_rawget(L, -2);
    if (lua_istable(L, -1)) {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    // Runs once per schema and Lua state. Later calls push the finished array, so encoding and
    // decoding fetch field names by slot instead of creating the strings again.
    lua_createtable(L, s.names, 0);
    for (const Type& t : s.types) {
        lua_pushlstring(L, t.name.data(), t.name.size());
        lua_rawseti(L, -2, t.nameSlot);
        for (const Field& f : t.fields) {
            lua_pushlstring(L, f.name.data(), f.name.size());
            lua_rawseti(L, -2, f.nameSlot);
        }
    }
    lua_pushnumber(L, static_cast<lua_Number>(s.id));
    lua_pushvalue(L, -2);
    // The stack holds the registry table, the names array, the id and a copy of the array, so the
    // registry table is at -4. The copy is consumed and the original stays for the caller.
    lua_rawset(L, -4);
    lua_remove(L, -2);
}

// Looks the address up before anything reads through it. The returned reference keeps the schema
// alive for the rest of the script call, and luaL_argerror does not return, so the result is not
// null.
std::shared_ptr<Schema> CheckSchema(lua_State* L, int idx) {
    void* p = lua_touserdata(L, idx);
    std::shared_ptr<Schema> s = p ? FindSchema(p) : nullptr;
    if (!s) luaL_argerror(L, idx, "Need a sproto object");
    return s;
}

// A type handle argument; `st` is null for nil or the NULL light userdata.
struct TypeArg {
    std::shared_ptr<Schema> schema;
    const Type* st = nullptr;
};

// An argument is either a live type, no type at all (nil, none or the NULL light userdata), or an
// error. The caller has to test st for the second case.
TypeArg OptType(lua_State* L, int idx) {
    TypeArg arg;
    if (lua_isnoneornil(L, idx)) return arg;
    void* p = lua_touserdata(L, idx);
    // l_protocol returns NULL as the response of a confirmed protocol without a response type, and
    // scripts may pass that value back in.
    if (lua_type(L, idx) == LUA_TLIGHTUSERDATA && p == nullptr) return arg;
    if (p) arg.schema = FindTypeOwner(p);
    if (!arg.schema) luaL_argerror(L, idx, "Need a sproto_type object");
    // The cast happens only after the address was found among the registered types. The schema in
    // the result keeps the type alive.
    arg.st = static_cast<const Type*>(p);
    return arg;
}

void PushType(lua_State* L, const Type* t) {
    if (t) lua_pushlightuserdata(L, const_cast<Type*>(t));
    else lua_pushnil(L);
}

// ---- encoding

class Encoder {
public:
    // namesIdx must be an absolute stack index, such as the 3 from l_encode, because the stack
    // grows and shrinks during encoding.
    Encoder(lua_State* L, int namesIdx, ByteBuffer& out) : L_(L), names_(namesIdx), out_(out) {}

    // Encodes the struct whose field values `get(field)` pushes (nil for absent).
    template <typename Get>
    void Struct(const Type& t, int depth, Get&& get) {
        if (depth > kMaxDepth) throw ScriptError("The table is too deep");
        const size_t nfields = t.fields.size();
        // Every field leaves one value on the stack, nil included, until the struct is finished.
        // The extra 8 are for temporary values.
        luaL_checkstack(L_, static_cast<int>(nfields) + 8, "sproto encode");
        // Pass 1: fetch the values (they stay on the stack), so the slot count
        // is known before the data part.
        size_t headerPos = out_.Size();
        // A field needs at most two slots, one to skip tags and one for itself. With fields at
        // tags 0 and 5 there is room for 4 slots and 3 get used: the value of tag 0, then 7 to
        // skip four tags (4 * 2 - 1), then the value of tag 5.
        size_t maxSlots = nfields * 2;
        out_.Reserve(2 + maxSlots * 2);
        out_.Commit(2 + maxSlots * 2);
        size_t slots = 0;
        int last = -1;
        int base = lua_gettop(L_);
        int at = base;
        // the fields whose values go to the data part, with their stack slots
        struct Pending {
            const Field* f;
            int idx;
            int type;
        };
        // The first 64 entries live on the C++ stack and avoid an allocation; further ones go to
        // spill, where entry i is found at i - 64. npending counts both.
        Pending pending[64];
        std::vector<Pending> spill;
        size_t npending = 0;
        for (const Field& f : t.fields) {
            get(f);
            // Each call of get pushes exactly one value, so at moves on for every field. An absent
            // field occupies a stack place too, and skipping the increment for it would shift all
            // later indexes.
            int type = lua_type(L_, ++at);
            if (type == LUA_TNIL) continue;
            // A word left at 0 is the marker for a value in the data part, which is right for
            // arrays, strings, doubles and structs without further work.
            uint32_t word = 0;
            if (!f.array) {
                if (f.kind == Kind::Integer) {
                    int64_t v = IntegerValue(t, f, at, 0, type);
                    // Only 0 to 32766 fit inline. 32766 becomes the word 65534, while 32767 would
                    // need 65536, more than 16 bits hold. A negative number turns into a huge one
                    // in the unsigned cast and so goes to the data part as well.
                    if (v == static_cast<int32_t>(v) && static_cast<uint32_t>(v) < 0x7fff)
                        word = static_cast<uint32_t>((v + 1) * 2);
                } else if (f.kind == Kind::Boolean) {
                    if (type != LUA_TBOOLEAN) TypeError(t, f, 0, "boolean");
                    // A boolean is inline 0 or 1, hence the word 2 or 4, and never takes a data
                    // entry.
                    word = lua_toboolean(L_, at) ? 4 : 2;
                }
            }
            int gap = f.tag - last - 1;
            if (gap > 0) WriteSlot(headerPos, slots++, static_cast<uint32_t>(gap * 2 - 1));
            WriteSlot(headerPos, slots++, word);
            last = f.tag;
            if (word == 0) {
                if (npending < 64) pending[npending] = {&f, at, type};
                else spill.push_back({&f, at, type});
                ++npending;
            }
        }
        // Close up the unused slot room, then write the data part in slot order.
        out_.At(headerPos)[0] = static_cast<char>(slots & 0xff);
        out_.At(headerPos)[1] = static_cast<char>((slots >> 8) & 0xff);
        // The unused slots must go before the first data entry is written, because readers expect
        // the data part right after the last slot.
        out_.Truncate(headerPos + 2 + slots * 2);
        // A reader matches the first zero slot with the first data entry, the second with the
        // second, and so on. The entries must therefore be written in the order the slots were.
        for (size_t i = 0; i < npending; ++i) {
            const Pending& p = i < 64 ? pending[i] : spill[i - 64];
            Data(t, *p.f, p.idx, depth, p.type);
        }
        // The fetched values are dropped only now, since the pending entries refer to them by
        // stack index.
        lua_settop(L_, base);
        // This measures the whole buffer, including what enclosing structs have written so far.
        if (out_.Size() > kMaxSize) throw ScriptError("object is too large (>16777216)");
    }

    // tableIdx has to be absolute, because the getter pushes a name before it indexes the table. A
    // userdata or a table with a metatable is read through lua_gettable, so its __index is
    // honoured.
    void StructFromTable(const Type& t, int tableIdx, int depth) {
        if (lua_type(L_, tableIdx) == LUA_TNUMBER || lua_isnil(L_, tableIdx) || lua_isboolean(L_, tableIdx)) {
            // indexing it raises the runtime's own error, as plain indexing would
            lua_pushvalue(L_, tableIdx);
            lua_rawgeti(L_, names_, t.fields.empty() ? t.nameSlot : t.fields[0].nameSlot);
            lua_gettable(L_, -2);
            lua_pop(L_, 2);
        }
        // A table without a metatable gives the same result through the cheaper raw access.
        bool plain = lua_istable(L_, tableIdx) && !lua_getmetatable(L_, tableIdx);
        // lua_getmetatable pushed something only for a table that has a metatable, so only then is
        // there a value to remove.
        if (!plain && lua_istable(L_, tableIdx)) lua_pop(L_, 1);
        Struct(t, depth, [&](const Field& f) {
            lua_rawgeti(L_, names_, f.nameSlot);
            if (plain) lua_rawget(L_, tableIdx);
            else lua_gettable(L_, tableIdx);
        });
    }

private:
    void WriteSlot(size_t headerPos, size_t i, uint32_t v) {
        char* p = out_.At(headerPos + 2 + i * 2);
        p[0] = static_cast<char>(v & 0xff);
        p[1] = static_cast<char>((v >> 8) & 0xff);
    }

    // The type at the end of the message is read from the top of the stack, so the wrong value
    // must be there; callers push a copy when it is not. The index is 0 for a single value and the
    // position for an array element. A typical message is "Item.count[0] is not an integer (Is a
    // table)".
    [[noreturn]] void TypeError(const Type& t, const Field& f, int index, const char* what) {
        throw ScriptError(t.name + "." + f.name + "[" + std::to_string(index) + "] is not " +
                          (what[0] == 'i' ? "an " : "a ") + what + " (Is a " + luaL_typename(L_, -1) + ")");
    }

    // Numeric strings count as numbers here. For a decimal field any other non-number gives 0,
    // whereas a plain integer field raises an error.
    int64_t IntegerValue(const Type& t, const Field& f, int idx, int index, int type) {
        if (f.scale > 0) {
            lua_Number n = type == LUA_TNUMBER || lua_isnumber(L_, idx) ? lua_tonumber(L_, idx) : 0;
            // Rounding is needed because the product is often slightly off: 0.29 * 100 is
            // 28.999999999999996 in doubles, which truncation would turn into 28 instead of 29.
            return ToInt64(std::round(n * f.scale));
        }
        if (type != LUA_TNUMBER && !lua_isnumber(L_, idx)) {
            lua_pushvalue(L_, idx);
            TypeError(t, f, index, "integer");
        }
        return ToInt64(lua_tonumber(L_, idx));
    }

    // Truncation toward zero; out-of-range values give the 64-bit minimum, as
    // the hardware conversion does.
    static int64_t ToInt64(lua_Number n) {
        // Written as a negated condition so that NaN, for which both comparisons are false, takes
        // this path too. The upper bound is excluded because 2^63 itself does not fit, and
        // converting it would be undefined.
        if (!(n >= -9223372036854775808.0 && n < 9223372036854775808.0)) return INT64_MIN;
        return static_cast<int64_t>(n);
    }

    // Opens a data entry: 4 bytes of length filled in by CloseEntry.
    size_t OpenEntry() {
        size_t pos = out_.Size();
        out_.Reserve(4);
        out_.Commit(4);
        return pos;
    }
    // The length does not count its own 4 bytes. Entries nest, so an inner one has to be closed
    // before the one around it for both lengths to be right.
    void CloseEntry(size_t pos) {
        size_t len = out_.Size() - pos - 4;
        if (len > kMaxSize) throw ScriptError("object is too large (>16777216)");
        char* p = out_.At(pos);
        for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((len >> (8 * i)) & 0xff);
    }

    void PutString(const Type& t, const Field& f, int idx, int index, int type) {
        // The type is tested before lua_tolstring, which would convert a number in place on the
        // stack. Numbers are thus refused for string fields.
        if (type != LUA_TSTRING) {
            lua_pushvalue(L_, idx);
            TypeError(t, f, index, "string");
        }
        size_t len = 0;
        const char* s = lua_tolstring(L_, idx, &len);
        if (len > kMaxSize) throw ScriptError("object is too large (>16777216)");
        out_.PutLe(len, 4);
        out_.Append(s, len);
    }

    void PutStruct(const Type& sub, int idx, int depth) {
        size_t pos = OpenEntry();
        StructFromTable(sub, idx, depth + 1);
        CloseEntry(pos);
    }

    void PutDouble(lua_Number n) {
        // Copying the bits through memcpy avoids reading a double through an integer pointer.
        uint64_t bits = 0;
        std::memcpy(&bits, &n, sizeof bits);
        out_.PutLe(bits, 8);
    }

    // The value at `idx` (of Lua type `type`) in the data part (one entry).
    void Data(const Type& t, const Field& f, int idx, int depth, int type) {
        if (f.array) {
            Array(t, f, idx, depth);
            return;
        }
        switch (f.kind) {
            case Kind::Integer: {
                int64_t v = IntegerValue(t, f, idx, 0, type);
                // The reader learns the width from the entry length. 40000 takes 4 bytes,
                // 3000000000 is above the signed 32-bit range and takes 8.
                if (v == static_cast<int32_t>(v)) {
                    out_.PutLe(4, 4);
                    out_.PutLe(static_cast<uint32_t>(v), 4);
                } else {
                    out_.PutLe(8, 4);
                    out_.PutLe(static_cast<uint64_t>(v), 8);
                }
                break;
            }
            case Kind::Double:
                out_.PutLe(8, 4);
                // lua_tonumber gives 0 for a value that is not a number, so no type error is
                // raised for doubles.
                PutDouble(lua_tonumber(L_, idx));
                break;
            case Kind::String: PutString(t, f, idx, 0, type); break;
            case Kind::Struct: PutStruct(*f.st, idx, depth); break;
            // Struct puts every single boolean into its slot, so none arrives here; the case only
            // completes the switch.
            case Kind::Boolean: break;
        }
    }

    // Whether the value has a __pairs metamethod; pushes it if so.
    bool PushPairs(int idx) {
        // On false the stack is as it was before. On true exactly the metamethod is left on it,
        // and the caller must call or pop it.
        if (!lua_getmetatable(L_, idx)) return false;
        lua_getfield(L_, -1, "__pairs");
        lua_remove(L_, -2);
        if (lua_isnil(L_, -1)) {
            lua_pop(L_, 1);
            return false;
        }
        return true;
    }

    // Calls fn() with key at -2 and value at -1 for each entry of the table at
    // idx, through its __pairs metamethod when it has one.
    template <typename Fn>
    void ForEachPair(int idx, Fn&& fn) {
        if (PushPairs(idx)) {
            lua_pushvalue(L_, idx);
            lua_call(L_, 1, 3);  // iterator, state, control
            // The iterator stays at it, with the state and the control value right above. fn must
            // leave the stack as it found it, because the pops below count from the top.
            int it = lua_gettop(L_) - 2;
            for (;;) {
                lua_pushvalue(L_, it);
                lua_pushvalue(L_, it + 1);
                lua_pushvalue(L_, it + 2);
                lua_call(L_, 2, 2);
                if (lua_isnil(L_, -2)) {
                    lua_pop(L_, 2);
                    break;
                }
                lua_pushvalue(L_, -2);
                // The key becomes the next control value before fn runs, as the generic for loop
                // of Lua does. The original key and value remain on top for fn.
                lua_replace(L_, it + 2);
                fn();
                lua_pop(L_, 2);
            }
            lua_pop(L_, 3);
            return;
        }
        lua_pushnil(L_);
        // Only tables get here, since Array lets a userdata through only when it has __pairs.
        // Popping one value after fn leaves the key that lua_next needs to go on.
        while (lua_next(L_, idx)) {
            fn();
            lua_pop(L_, 1);
        }
    }

    void Array(const Type& t, const Field& f, int idx, int depth) {
        int type = lua_type(L_, idx);
        bool ok = type == LUA_TTABLE;
        // PushPairs leaves the metamethod on the stack, which is popped right away as only its
        // existence matters here.
        if (!ok && (type == LUA_TUSERDATA || type == LUA_TLIGHTUSERDATA) && PushPairs(idx)) {
            lua_pop(L_, 1);
            ok = true;
        }
        if (!ok) {
            lua_pushvalue(L_, idx);
            throw ScriptError(t.name + "." + f.name + "(0) should be a table or an userdata with metamethods (Is a " +
                              luaL_typename(L_, -1) + ")");
        }
        // 32 places are for the batch of elements, the rest for temporary values.
        luaL_checkstack(L_, 40, "sproto encode");
        size_t entry = OpenEntry();
        // These arrays are script tables with arbitrary keys, so they are walked as pairs. For a
        // map the element struct is made up from each pair: the Lua key supplies keyField and the
        // value the other field. For a keyed array the Lua key is not written, since each element
        // carries its main index in its own field.
        if (f.kind == Kind::Struct && (f.map || f.keyField)) {
            ForEachPair(idx, [&]() {
                // This absolute index stays right while Struct pushes further values; the key is
                // just below it.
                int value = lua_gettop(L_);
                size_t pos = OpenEntry();
                if (f.map) {
                    Struct(*f.st, depth + 1, [&](const Field& sub) {
                        if (&sub == f.keyField) lua_pushvalue(L_, value - 1);
                        else lua_pushvalue(L_, value);
                    });
                } else {
                    StructFromTable(*f.st, value, depth + 1);
                }
                CloseEntry(pos);
            });
            CloseEntry(entry);
            return;
        }
        bool raw = type == LUA_TTABLE && !lua_getmetatable(L_, idx);
        if (type == LUA_TTABLE && !raw) lua_pop(L_, 1);
        // element i goes to the next stack slot; its type is returned (nil ends
        // the array); the slots are cleared in batches
        int base = lua_gettop(L_);
        int at = base;
        auto element = [&](int i) {
            // Every element is written out before the next one is fetched, so the 32 old ones can
            // be dropped together.
            if (at - base == 32) {
                lua_settop(L_, base);
                at = base;
            }
            if (raw) {
                lua_rawgeti(L_, idx, i);
            } else {
                lua_pushinteger(L_, i);
                lua_gettable(L_, idx);
            }
            return lua_type(L_, ++at);
        };
        int etype = LUA_TNIL;
        switch (f.kind) {
            case Kind::Integer: {
                // 4-byte elements unless one needs 8; then all are widened
                size_t sizePos = out_.Size();
                bool wide = false;
                for (int i = 1; (etype = element(i)) != LUA_TNIL; ++i) {
                    int64_t v = IntegerValue(t, f, at, i, etype);
                    if (i == 1) out_.Put(4);
                    // For the elements 1, 2 and 2^40 the first two are stored in 4 bytes each. The
                    // third adds 8 bytes of room, the two are rewritten with 8 bytes each, the
                    // width byte changes from 4 to 8, and then 2^40 follows. Once widened, the
                    // array stays so, even for small values.
                    if (!wide && v != static_cast<int32_t>(v)) {
                        // widen what is there: each 4-byte element becomes 8
                        size_t count = static_cast<size_t>(i - 1);
                        out_.Reserve(count * 4);
                        out_.Commit(count * 4);
                        char* p = out_.At(sizePos + 1);
                        // The loop runs from the last element to the first. Element k moves from
                        // offset 4k to 8k, and going upwards would overwrite elements that have
                        // not been read yet.
                        for (size_t k = count; k-- > 0;) {
                            int32_t old = static_cast<int32_t>(Read32(reinterpret_cast<const uint8_t*>(p + k * 4)));
                            // Passing through int64_t extends the sign, so a stored -1 fills all 8
                            // bytes with FF.
                            uint64_t wideValue = static_cast<uint64_t>(static_cast<int64_t>(old));
                            for (int b = 0; b < 8; ++b) p[k * 8 + b] = static_cast<char>((wideValue >> (8 * b)) & 0xff);
                        }
                        out_.At(sizePos)[0] = 8;
                        wide = true;
                    }
                    if (wide) out_.PutLe(static_cast<uint64_t>(v), 8);
                    else out_.PutLe(static_cast<uint32_t>(v), 4);
                }
                break;
            }
            case Kind::Double:
                for (int i = 1; (etype = element(i)) != LUA_TNIL; ++i) {
                    if (i == 1) out_.Put(8);
                    PutDouble(lua_tonumber(L_, at));
                }
                break;
            case Kind::Boolean:
                for (int i = 1; (etype = element(i)) != LUA_TNIL; ++i) {
                    // No conversion is made: a number or string in a boolean array is an error.
                    // Elements take one byte each, with no width byte in front.
                    if (etype != LUA_TBOOLEAN) TypeError(t, f, i, "boolean");
                    out_.Put(lua_toboolean(L_, at) ? 1 : 0);
                }
                break;
            case Kind::String:
                for (int i = 1; (etype = element(i)) != LUA_TNIL; ++i) PutString(t, f, at, i, etype);
                break;
            case Kind::Struct:
                for (int i = 1; (etype = element(i)) != LUA_TNIL; ++i) PutStruct(*f.st, at, depth);
                break;
        }
        lua_settop(L_, base);
        CloseEntry(entry);
    }

    lua_State* L_;
    int names_;
    ByteBuffer& out_;
};

// ---- decoding

class Decoder {
public:
    Decoder(lua_State* L, int namesIdx) : L_(L), names_(namesIdx) {}

    // Fills the table on the top of the stack; returns the bytes used.
    size_t Struct(const Type& t, const uint8_t* p, size_t n, int depth) {
        if (depth > kMaxDepth) throw ScriptError("The table is too deep");
        luaL_checkstack(L_, 8, "sproto decode");
        // The absolute index is needed because a name and a value lie above the table when
        // lua_rawset runs. The raw store also bypasses a __newindex of a table the script
        // supplied.
        int table = lua_gettop(L_);
        return WalkStruct(p, n, [&](const RawField& r) {
            const Field* f = t.Find(r.tag);
            if (!f) return;  // a newer peer's field
            lua_rawgeti(L_, names_, f->nameSlot);
            if (f->array) {
                // An array needs a data entry even when it is empty, so an inline value is damage.
                if (r.inlined) throw DecodeError{};
                lua_createtable(L_, CountItems(*f, r.data, r.size), 0);
                Array(*f, r.data, r.size, depth);
            } else {
                Value(*f, r, depth);
            }
            lua_rawset(L_, table);
        });
    }

private:
    // The number of elements of an array entry, to size its table (0 when
    // unknown or damaged: decoding the entry reports the damage).
    static int CountItems(const Field& f, const uint8_t* p, size_t n) {
        // The elements go under keys of their own, so reserving an array part would not help.
        if (f.map || f.keyField) return 0;
        switch (f.kind) {
            // The cap of 2^20 limits how much memory one entry can claim before its content has
            // been checked.
            case Kind::Boolean: return static_cast<int>(std::min<size_t>(n, 1u << 20));
            case Kind::Integer:
            case Kind::Double: return n > 1 && (p[0] == 4 || p[0] == 8) ? static_cast<int>((n - 1) / p[0]) : 0;
            default: break;
        }
        int count = 0;
        // Hops from length to length without looking at the items. A damaged length carries pos
        // past the end and stops the loop, and the count is only a hint.
        for (size_t pos = 0; pos + 4 <= n && count < (1 << 20); ++count) pos += 4 + size_t{Read32(p + pos)};
        return count;
    }

    void PushInteger(const Field& f, int64_t v) {
        // Reverses the scaling of the encoder: 125 with a scale of 100 becomes 1.25.
        if (f.scale > 0) lua_pushnumber(L_, static_cast<lua_Number>(v) / f.scale);
        else lua_pushnumber(L_, static_cast<lua_Number>(v));
    }

    void PushDouble(const uint8_t* p) {
        uint64_t bits = Read64(p);
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        lua_pushnumber(L_, d);
    }

    // Each kind accepts only the form the encoder gives it. Integers come inline or in 4 or 8
    // bytes, booleans inline only, and the rest only as data entries. Anything else is treated as
    // damage and not converted.
    void Value(const Field& f, const RawField& r, int depth) {
        switch (f.kind) {
            case Kind::Integer: {
                int64_t v = 0;
                if (!RawInteger(r, v)) throw DecodeError{};
                PushInteger(f, v);
                break;
            }
            case Kind::Boolean:
                if (!r.inlined) throw DecodeError{};
                lua_pushboolean(L_, r.value != 0);
                break;
            case Kind::Double:
                if (r.inlined || r.size != 8) throw DecodeError{};
                PushDouble(r.data);
                break;
            case Kind::String:
                if (r.inlined) throw DecodeError{};
                lua_pushlstring(L_, reinterpret_cast<const char*>(r.data), r.size);
                break;
            case Kind::Struct:
                if (r.inlined) throw DecodeError{};
                SubStruct(*f.st, r.data, r.size, depth);
                break;
        }
    }

    void SubStruct(const Type& t, const uint8_t* p, size_t n, int depth) {
        lua_createtable(L_, 0, static_cast<int>(t.fields.size()));
        // A nested struct must use up its entry exactly. Only the outermost one may be followed by
        // other bytes.
        if (Struct(t, p, n, depth + 1) != n) throw DecodeError{};
    }

    // Fills the array table on the top of the stack.
    void Array(const Field& f, const uint8_t* p, size_t n, int depth) {
        int array = lua_gettop(L_);
        int i = 1;
        switch (f.kind) {
            case Kind::Integer:
            case Kind::Double: {
                // An empty array has no width byte, so this must come before p[0] is read. The
                // table stays empty.
                if (n == 0) return;
                size_t width = p[0];
                if (f.kind == Kind::Double ? width != 8 : (width != 4 && width != 8)) throw DecodeError{};
                // After the width byte the rest must be whole elements: 9 bytes with width 4 hold
                // two. The check also keeps the last read inside the entry.
                if ((n - 1) % width != 0) throw DecodeError{};
                for (size_t pos = 1; pos < n; pos += width) {
                    if (f.kind == Kind::Double) PushDouble(p + pos);
                    else
                        PushInteger(f, width == 4 ? static_cast<int32_t>(Read32(p + pos))
                                                  : static_cast<int64_t>(Read64(p + pos)));
                    lua_rawseti(L_, array, i++);
                }
                return;
            }
            case Kind::Boolean:
                for (size_t pos = 0; pos < n; ++pos) {
                    lua_pushboolean(L_, p[pos] != 0);
                    lua_rawseti(L_, array, i++);
                }
                return;
            default: break;
        }
        size_t pos = 0;
        while (pos < n) {
            if (n - pos < 4) throw DecodeError{};
            uint32_t sz = Read32(p + pos);
            pos += 4;
            if (n - pos < sz) throw DecodeError{};
            const uint8_t* item = p + pos;
            pos += sz;
            if (f.kind == Kind::String) {
                lua_pushlstring(L_, reinterpret_cast<const char*>(item), sz);
                lua_rawseti(L_, array, i++);
                continue;
            }
            // Leaves the decoded element on top of the stack; the three branches below must each
            // consume it.
            SubStruct(*f.st, item, sz, depth);
            if (f.map) {
                // The element table is only a stepping stone here: its key and value are read out,
                // stored as one pair in the result, and the table is popped. When a key repeats,
                // the later pair replaces the earlier one.
                lua_rawgeti(L_, names_, f.keyField->nameSlot);
                lua_rawget(L_, -2);
                // Checked because Lua does not allow nil as a table key, and a peer may leave the
                // field out.
                if (lua_isnil(L_, -1)) throw ScriptError("Can't find key field in [" + f.name + "]");
                lua_rawgeti(L_, names_, f.valueField->nameSlot);
                lua_rawget(L_, -3);
                if (lua_isnil(L_, -1)) throw ScriptError("Can't find value field in [" + f.name + "]");
                lua_rawset(L_, array);
                lua_pop(L_, 1);
            } else if (f.keyField) {
                lua_rawgeti(L_, names_, f.keyField->nameSlot);
                lua_rawget(L_, -2);
                if (lua_isnil(L_, -1)) {
                    throw ScriptError("Can't find main index (tag=" + std::to_string(f.key) + ") in [" + f.name + "]");
                }
                // lua_rawset wants the key below the value, so the key is moved under the element.
                // The element keeps its own copy of the key field.
                lua_insert(L_, -2);
                lua_rawset(L_, array);
            } else {
                lua_rawseti(L_, array, i++);
            }
        }
    }

    lua_State* L_;
    int names_;
};

// ---- 0-packing

void Pack(const uint8_t* src, size_t n, ByteBuffer& out) {
    // A last group of fewer than 8 bytes is filled up with zeros, so 9 input bytes make two
    // groups. Their original number is not recorded.
    size_t groups = (n + 7) / 8;
    size_t runCount = 0;   // position of the count byte of the open raw run
    size_t runGroups = 0;  // 0: no open run
    for (size_t g = 0; g < groups; ++g) {
        uint8_t seg[8] = {0};
        size_t len = std::min<size_t>(8, n - g * 8);
        std::memcpy(seg, src + g * 8, len);
        int nonzero = 0;
        uint8_t mask = 0;
        for (int i = 0; i < 8; ++i) {
            if (seg[i]) {
                ++nonzero;
                mask |= static_cast<uint8_t>(1u << i);
            }
        }
        // A run opens only with a group of 8 nonzero bytes, but once open it also takes groups
        // with 6 or 7. The count byte holds the number of groups less one: the second group writes
        // 1 and the 256th writes 255, after which a new run has to start.
        if (runGroups > 0 && nonzero >= 6 && runGroups < 256) {
            out.Append(seg, 8);
            out.At(runCount)[0] = static_cast<char>(runGroups);
            ++runGroups;
            continue;
        }
        runGroups = 0;
        // A mask of 0xff introduces a raw run, so a full group cannot be written as an ordinary
        // mask and its bytes.
        if (nonzero == 8) {
            out.Put(0xff);
            runCount = out.Size();
            out.Put(0);
            out.Append(seg, 8);
            runGroups = 1;
            continue;
        }
        // Bit i of the mask stands for byte i. The group 00 05 00 00 07 00 00 00 has bits 1 and 4
        // set and becomes 12 05 07 in hex, and a group of zeros shrinks to the single byte 00.
        out.Put(mask);
        for (int i = 0; i < 8; ++i)
            if (seg[i]) out.Put(seg[i]);
    }
}

// The output is a multiple of 8 bytes and at most eight times the input. Zeros that Pack added to
// the last group remain; a decoder can ignore them, as WalkStruct stops after the last entry.
void Unpack(const uint8_t* src, size_t n, ByteBuffer& out) {
    size_t pos = 0;
    while (pos < n) {
        uint8_t mask = src[pos++];
        if (mask == 0xff) {
            if (pos >= n) throw ScriptError("Invalid unpack stream");
            // The count byte is the number of groups less one, so 0 means 8 raw bytes and 255
            // means 2048.
            size_t bytes = (static_cast<size_t>(src[pos++]) + 1) * 8;
            if (n - pos < bytes) throw ScriptError("Invalid unpack stream");
            out.Append(src + pos, bytes);
            pos += bytes;
            continue;
        }
        char* p = out.Reserve(8);
        for (int i = 0; i < 8; ++i) {
            if (mask & (1u << i)) {
                if (pos >= n) throw ScriptError("Invalid unpack stream");
                p[i] = static_cast<char>(src[pos++]);
            } else {
                p[i] = 0;
            }
        }
        // The group is counted only after all 8 bytes are set; a stream that ends within a group
        // throws before this.
        out.Commit(8);
    }
}

// ---- script functions

// The data argument at idx: a string, or a userdata followed by a length.
// Returns the index after it.
int CheckData(lua_State* L, int idx, const uint8_t*& p, size_t& n) {
    int type = lua_type(L, idx);
    // The exact type is tested, so a number is refused instead of being converted by
    // lua_tolstring. The pointer leads into the Lua string and holds while the argument stays on
    // the stack.
    if (type == LUA_TSTRING) {
        p = reinterpret_cast<const uint8_t*>(lua_tolstring(L, idx, &n));
        return idx + 1;
    }
    if (type == LUA_TUSERDATA || type == LUA_TLIGHTUSERDATA) {
        p = static_cast<const uint8_t*>(lua_touserdata(L, idx));
        lua_Integer len = luaL_checkinteger(L, idx + 1);
        // A null pointer is accepted only together with length 0.
        if (len < 0 || (!p && len > 0)) luaL_argerror(L, idx + 1, "invalid length");
        n = static_cast<size_t>(len);
        return idx + 2;
    }
    luaL_argerror(L, idx, "Need a string or userdata");
    // luaL_argerror does not come back, so this only gives the function a return value on every
    // path.
    return idx;
}

int l_newproto(lua_State* L) {
    size_t n = 0;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(luaL_checklstring(L, 1, &n));
    std::shared_ptr<Schema> schema;
    // A bundle that cannot be read gives the script no result at all instead of an error, so the
    // script has to test for nil.
    try {
        schema = ParseBundle(p, n);
    } catch (const BundleError&) {
        return 0;
    } catch (const DecodeError&) {
        return 0;
    }
    Live& live = Registry();
    {
        // The id and all table entries are set under one lock, so other states see either the
        // complete schema or none of it. The registry's references keep the schema alive after
        // this function returns.
        std::lock_guard<std::mutex> guard(live.lock);
        schema->id = live.nextId++;
        live.schemas[schema.get()] = schema;
        for (const Type& t : schema->types) live.types[&t] = schema;
    }
    lua_pushlightuserdata(L, schema.get());
    return 1;
}

int l_deleteproto(lua_State* L) {
    // This reference is needed: the erase calls drop those of the registry, and the loop still
    // reads the types afterwards.
    std::shared_ptr<Schema> s = CheckSchema(L, 1);
    Live& live = Registry();
    {
        std::lock_guard<std::mutex> guard(live.lock);
        live.schemas.erase(s.get());
        for (const Type& t : s->types) live.types.erase(&t);
    }
    // Only the cache of the calling Lua state is cleared. Entries in other states cannot be
    // mistaken for another schema, because the id is not given out again.
    lua_getfield(L, LUA_REGISTRYINDEX, kNamesKey);
    lua_pushnumber(L, static_cast<lua_Number>(s->id));
    lua_pushnil(L);
    lua_rawset(L, -3);
    return 0;
}

int l_querytype(lua_State* L) {
    if (!lua_isuserdata(L, 1)) luaL_argerror(L, 1, "Need a sproto object");
    std::shared_ptr<Schema> s = CheckSchema(L, 1);
    size_t len = 0;
    const char* name = luaL_checklstring(L, 2, &len);
    std::string_view wanted(name, len);
    // Takes the first type of that name and gives no result when there is none. The handle stops
    // working once the schema is deleted.
    for (const Type& t : s->types) {
        if (t.name == wanted) {
            PushType(L, &t);
            return 1;
        }
    }
    return 0;
}

int l_protocol(lua_State* L) {
    std::shared_ptr<Schema> s = CheckSchema(L, 1);
    // Looks up by tag and returns the name, or by name and returns the tag, followed by the
    // request and response types. The exact Lua type decides, so the string "12" is a name. The
    // loops run to the end, which makes the last match count.
    const Protocol* found = nullptr;
    int type = lua_type(L, 2);
    if (type == LUA_TNUMBER) {
        lua_Number tag = lua_tonumber(L, 2);
        for (const Protocol& p : s->protocols)
            if (p.tag == tag) found = &p;
    } else if (type == LUA_TSTRING) {
        size_t len = 0;
        const char* name = lua_tolstring(L, 2, &len);
        for (const Protocol& p : s->protocols)
            if (p.name == std::string_view(name, len)) found = &p;
    } else {
        return luaL_argerror(L, 2, "Should be number or string");
    }
    if (!found) return 0;
    if (type == LUA_TNUMBER) lua_pushlstring(L, found->name.data(), found->name.size());
    else lua_pushinteger(L, found->tag);
    PushType(L, found->request);
    // The response has three outcomes: a type handle, the NULL light userdata for a confirmed
    // protocol without a type, or nil. OptType treats the last two alike, but a script can tell
    // them apart.
    if (found->response) PushType(L, found->response);
    else if (found->confirm) lua_pushlightuserdata(L, nullptr);
    else lua_pushnil(L);
    return 3;
}

int l_encode(lua_State* L) {
    TypeArg arg = OptType(L, 1);
    if (!arg.st) {
        // Without a type there is nothing to encode a table with, so only nil or no argument is
        // accepted and the result is the empty string.
        if (!lua_isnoneornil(L, 2)) luaL_argerror(L, 2, "nil expected for a protocol without this part");
        lua_pushliteral(L, "");
        return 1;
    }
    // Cuts or fills the stack to two values, so the names land at index 3, which the Encoder is
    // given below.
    lua_settop(L, 2);
    PushNames(L, *arg.schema);
    ByteBuffer out;
    Encoder(L, 3, out).StructFromTable(*arg.st, 2, 0);
    lua_pushlstring(L, out.Data(), out.Size());
    return 1;
}

int l_decode(lua_State* L) {
    TypeArg arg = OptType(L, 1);
    if (!arg.st) return 0;
    const uint8_t* p = nullptr;
    size_t n = 0;
    int next = CheckData(L, 2, p, n);
    // A table after the data is filled in place. Fields that are missing on the wire keep the
    // values they had, and after a decode error the fields read so far may already be set.
    if (lua_istable(L, next)) {
        lua_pushvalue(L, next);
    } else {
        lua_createtable(L, 0, static_cast<int>(arg.st->fields.size()));
    }
    int result = lua_gettop(L);
    PushNames(L, *arg.schema);
    int names = lua_gettop(L);
    // The Decoder fills the table on top of the stack, so the result is pushed once more above the
    // names.
    lua_pushvalue(L, result);
    size_t used = 0;
    try {
        used = Decoder(L, names).Struct(*arg.st, p, n, 0);
    } catch (const DecodeError&) {
        throw ScriptError("decode error");
    }
    lua_pushvalue(L, result);
    // The number of bytes used tells the script where the struct ends, as trailing bytes are not
    // an error at this level.
    lua_pushnumber(L, static_cast<lua_Number>(used));
    return 2;
}

// Pack and Unpack share their argument handling, and the template parameter makes a separate C
// function of each.
template <void (*Step)(const uint8_t*, size_t, ByteBuffer&)>
int l_packing(lua_State* L) {
    const uint8_t* p = nullptr;
    size_t n = 0;
    CheckData(L, 1, p, n);
    ByteBuffer out;
    Step(p, n, out);
    lua_pushlstring(L, out.Data(), out.Size());
    return 1;
}

void PushScalarDefault(lua_State* L, const Field& f) {
    switch (f.kind) {
        case Kind::Integer:
        case Kind::Double: lua_pushnumber(L, 0); break;
        case Kind::Boolean: lua_pushboolean(L, 0); break;
        case Kind::String: lua_pushliteral(L, ""); break;
        // A struct has no scalar default, so its type name is given; l_default places it under a
        // marker key.
        case Kind::Struct: lua_pushlstring(L, f.st->name.data(), f.st->name.size()); break;
    }
}

int l_default(lua_State* L) {
    if (lua_isnoneornil(L, 1)) luaL_argerror(L, 1, "Need a sproto_type object");
    TypeArg arg = OptType(L, 1);
    // OptType lets the NULL light userdata through as no type, but a default table needs a real
    // one.
    if (!arg.st) luaL_argerror(L, 1, "Need a sproto_type object");
    lua_createtable(L, 0, static_cast<int>(arg.st->fields.size()));
    for (const Field& f : arg.st->fields) {
        lua_pushlstring(L, f.name.data(), f.name.size());
        // A script can tell the shapes apart: an array field becomes {__array = default}, a single
        // struct {__type = name}, and a scalar its plain default value. An array of structs has
        // the type name under __array.
        if (f.array) {
            lua_createtable(L, 0, 1);
            PushScalarDefault(L, f);
            lua_setfield(L, -2, "__array");
        } else if (f.kind == Kind::Struct) {
            lua_createtable(L, 0, 1);
            PushScalarDefault(L, f);
            lua_setfield(L, -2, "__type");
        } else {
            PushScalarDefault(L, f);
        }
        lua_rawset(L, -3);
    }
    return 1;
}

std::string TypeNameOf(const Field& f) {
    switch (f.kind) {
        case Kind::Integer: return f.scale > 0 ? "decimal" : "integer";
        case Kind::Boolean: return "boolean";
        case Kind::String: return f.binary ? "binary" : "string";
        case Kind::Double: return "double";
        case Kind::Struct: return f.st->name;
    }
    return "";
}

int l_dumpproto(lua_State* L) {
    if (!lua_isuserdata(L, 1)) luaL_argerror(L, 1, "Need a sproto_type object");
    std::shared_ptr<Schema> s = CheckSchema(L, 1);
    std::string text = "=== " + std::to_string(s->types.size()) + " types ===\n";
    for (const Type& t : s->types) {
        text += t.name + "\n";
        for (const Field& f : t.fields) {
            text += "\t" + f.name + " (" + std::to_string(f.tag) + ") " + (f.array ? "*" : "") + TypeNameOf(f);
            if (f.scale > 0) text += "(" + std::to_string(static_cast<long long>(f.scale)) + ")";
            // Maps are tested first because they have a keyField too. They show the tags of both
            // fields, a keyed array only its main index.
            if (f.map) {
                text +=
                    " key[" + std::to_string(f.keyField->tag) + "] value[" + std::to_string(f.valueField->tag) + "]";
            } else if (f.keyField) {
                text += " key[" + std::to_string(f.key) + "]";
            }
            text += "\n";
        }
    }
    text += "=== " + std::to_string(s->protocols.size()) + " protocol ===\n";
    for (const Protocol& p : s->protocols) {
        text += "\t" + p.name + " (" + std::to_string(p.tag) + ") request:" + (p.request ? p.request->name : "(null)");
        if (p.response) text += " response:" + p.response->name;
        else if (p.confirm) text += " response nil";
        text += "\n";
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return 0;
}

// A missing or nil argument means slot 0; numbers outside 0 to 15 raise an error.
int CheckSlot(lua_State* L, int idx) {
    lua_Integer slot = luaL_optinteger(L, idx, 0);
    if (slot < 0 || slot >= kSlots) luaL_error(L, "Invalid global slot index %d", static_cast<int>(slot));
    return static_cast<int>(slot);
}

int l_saveproto(lua_State* L) {
    // Both arguments are checked before the lock is taken, as the checks can raise Lua errors and
    // CheckSchema takes the same lock itself.
    std::shared_ptr<Schema> s = CheckSchema(L, 1);
    int slot = CheckSlot(L, 2);
    Live& live = Registry();
    std::lock_guard<std::mutex> guard(live.lock);
    live.slots[static_cast<size_t>(slot)] = s.get();
    return 0;
}

int l_loadproto(lua_State* L) {
    int slot = CheckSlot(L, 1);
    // The address is copied out in its own block, so the lock is released before luaL_error can be
    // reached.
    const void* p = nullptr;
    {
        Live& live = Registry();
        std::lock_guard<std::mutex> guard(live.lock);
        p = live.slots[static_cast<size_t>(slot)];
    }
    if (!p) return luaL_error(L, "nil sproto at index %d", slot);
    lua_pushlightuserdata(L, const_cast<void*>(p));
    return 1;
}

// Every function is registered through Guarded, none directly, and several of them let a
// ScriptError leave them. A new function needs the same wrapping. The null pair marks the end for
// luaL_register.
const luaL_Reg kFunctions[] = {
    {"newproto", Guarded<l_newproto>},
    {"deleteproto", Guarded<l_deleteproto>},
    {"dumpproto", Guarded<l_dumpproto>},
    {"querytype", Guarded<l_querytype>},
    {"protocol", Guarded<l_protocol>},
    {"encode", Guarded<l_encode>},
    {"decode", Guarded<l_decode>},
    {"pack", Guarded<l_packing<Pack>>},
    {"unpack", Guarded<l_packing<Unpack>>},
    {"default", Guarded<l_default>},
    {"saveproto", Guarded<l_saveproto>},
    {"loadproto", Guarded<l_loadproto>},
    {nullptr, nullptr},
};

}  // namespace

extern "C" int luaopen_sproto_core(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, kNamesKey);
    // The names table is made only once per Lua state. Opening the module again keeps the cached
    // names, which are still valid because they are keyed by schema id.
    if (!lua_istable(L, -1)) {
        lua_newtable(L);
        lua_setfield(L, LUA_REGISTRYINDEX, kNamesKey);
    }
    lua_pop(L, 1);
    lua_newtable(L);
    // With a null name, luaL_register adds the functions to the table on top of the stack and
    // creates no global.
    luaL_register(L, nullptr, kFunctions);
    // the host has no C module path: require finds it through the loaded table
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "sproto.core");
    lua_pop(L, 1);
    return 1;
}

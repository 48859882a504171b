// "protobuf.c": the native half of the classic "protobuf" script module, with
// the handle-based interface that its protobuf.lua drives (_env_*,
// _rmessage_*, _wmessage_*, _pattern_*, _decode, _gc).
//
// Handles are light userdata as scripts expect, but their values are entries
// of a handle table rather than raw addresses: a stale, foreign or made-up
// handle is refused instead of being followed. The (pointer, length) forms of
// the data arguments take raw memory from native code, as designed.

#include "platform/lua/modules/ModuleSupport.h"
#include "platform/lua/modules/Modules.h"
#include "platform/lua/modules/proto/Wire.h"
#include "platform/lua/modules/protobuf_c/PbcEnv.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace engine::luamod::pbc;
namespace wire = engine::luamod::proto;
using engine::luamod::ByteBuffer;
using engine::luamod::Guarded;
using engine::luamod::ScriptError;

// ---- the handle table

enum class Kind : uint8_t { Env = 1, Read = 2, Write = 3, Pattern = 4 };

// Maps 32-bit handle values to objects. The low 20 bits of a handle select a slot and the upper 12
// hold that slot's generation, which Remove advances, so a handle kept past its removal no longer
// matches. For example, slot 5 in generation 3 gives (3 << 20) | 5 = 0x300005, and once removed
// the same slot is handed out as 0x400005.
class Handles {
public:
    static constexpr uint32_t kIndexBits = 20;
    static constexpr uint32_t kChunkBits = 12;
    // A chunk holds 4096 entries and there are 2^(20-12) = 256 chunks, so the table tops out at
    // 1048576 slots.
    static constexpr uint32_t kChunk = 1u << kChunkBits;
    static constexpr uint32_t kChunks = 1u << (kIndexBits - kChunkBits);

    // Takes the most recently freed slot if there is one, otherwise the next unused slot. The
    // table does not own obj: Remove forgets the pointer and the caller deletes the object.
    void* Add(Kind kind, void* obj) {
        Lock guard(lock_);
        uint32_t idx = 0;
        if (free_.empty()) {
            // The throw leaves through the Lock destructor, so the flag is released and later
            // calls can still proceed.
            if (used_ >= kChunk * kChunks) throw ScriptError("too many protobuf handles");
            idx = used_++;
            // Chunks are allocated when their first slot is needed, for example chunk 1 at slot
            // 4096. Once stored, a chunk is not moved or freed, which lets Get index it without
            // taking the lock.
            if (!chunks_[idx >> kChunkBits].load()) chunks_[idx >> kChunkBits].store(new Entry[kChunk]);
        } else {
            idx = free_.back();
            free_.pop_back();
        }
        Entry& e = At(idx);
        e.kind = kind;
        e.obj = obj;
        uint32_t gen = e.gen.load();
        // A fresh slot starts at generation 0, which Get refuses. Raising it to 1 on first use
        // means no issued handle is a null pointer, not even the one for slot 0, which becomes
        // 0x100000.
        if (gen == 0) {
            gen = 1;
            e.gen.store(gen);
        }
        return reinterpret_cast<void*>(static_cast<uintptr_t>((gen << kIndexBits) | idx));
    }

    // Returns null unless the slot is allocated, the generation matches and the kind is the one
    // asked for. The kind check is what makes the static_cast in CheckHandle valid: a read handle
    // passed where a pattern is expected yields null.
    void* Get(const void* handle, Kind kind) const {
        auto h = reinterpret_cast<uintptr_t>(handle);
        // Issued handles fit in 32 bits, so larger values, such as typical 64-bit addresses, are
        // rejected before they are split into slot and generation.
        if (h >> 32) return nullptr;
        auto idx = static_cast<uint32_t>(h & ((1u << kIndexBits) - 1));
        auto gen = static_cast<uint32_t>(h >> kIndexBits);
        Entry* chunk = chunks_[idx >> kChunkBits].load();
        if (!chunk || gen == 0) return nullptr;
        const Entry& e = chunk[idx & (kChunk - 1)];
        if (e.gen.load() != gen || e.kind != kind) return nullptr;
        return e.obj;
    }

    void Remove(const void* handle) {
        Lock guard(lock_);
        RemoveLocked(handle);
    }

    // Releases the handles of the first `count` nodes of a tree at once.
    template <typename Nodes>
    void RemoveAll(const Nodes& nodes, size_t count) {
        // The lock is taken once for the whole tree, and RemoveLocked is used because the flag is
        // not recursive: calling Remove from here would spin forever.
        Lock guard(lock_);
        for (size_t i = 0; i < count && i < nodes.size(); ++i) RemoveLocked(nodes[i].handle);
    }

private:
    // Handles come and go with every encode: a short spin beats a mutex here.
    struct Lock {
        explicit Lock(std::atomic_flag& f) : flag(f) {
            while (flag.test_and_set(std::memory_order_acquire)) {}
        }
        ~Lock() { flag.clear(std::memory_order_release); }
        std::atomic_flag& flag;
    };

    // Must run with the lock held. A null handle, as on a node whose Add did not finish, decodes
    // to generation 0 and matches no issued slot, so it is ignored.
    void RemoveLocked(const void* handle) {
        auto h = reinterpret_cast<uintptr_t>(handle);
        auto idx = static_cast<uint32_t>(h & ((1u << kIndexBits) - 1));
        Entry* chunk = chunks_[idx >> kChunkBits].load();
        if (!chunk) return;
        Entry& e = chunk[idx & (kChunk - 1)];
        // A second removal of the same handle stops here. Without this test the slot would enter
        // free_ twice and two later objects would share it.
        if (e.gen.load() != static_cast<uint32_t>(h >> kIndexBits)) return;
        // The generation runs through 1 to 4095 and wraps: 1 becomes 2, 4094 becomes 4095, and
        // 4095 % 4095 + 1 gives 1 again.
        uint32_t next = e.gen.load() % ((1u << (32 - kIndexBits)) - 1) + 1;  // never 0
        e.gen.store(next);
        e.obj = nullptr;
        free_.push_back(idx);
    }

    // gen is 0 until the slot is first used. After that it is the generation of the current handle
    // or, while the slot is free, of the next one.
    struct Entry {
        std::atomic<uint32_t> gen{0};
        Kind kind = Kind::Env;
        void* obj = nullptr;
    };
    // Needs an idx whose chunk already exists, which Add guarantees before calling.
    Entry& At(uint32_t idx) { return chunks_[idx >> kChunkBits].load()[idx & (kChunk - 1)]; }

    std::atomic<Entry*> chunks_[kChunks] = {};
    // Slots released by RemoveLocked, reused last in, first out; used_ counts the slots taken so
    // far and does not shrink.
    std::vector<uint32_t> free_;
    uint32_t used_ = 0;
    std::atomic_flag lock_ = ATOMIC_FLAG_INIT;
};

// The function-local static is set up once even when several threads arrive together, and one
// table serves all Lua states in the process.
Handles& Table() {
    static Handles* h = new Handles();  // lives as long as the process; handles may outlive any Lua state
    return *h;
}

// A read message tree: the root owns every sub-message; each handed-out node
// has a handle, released with the root.
struct ReadRoot;
// What a read handle resolves to. It links a message with the tree that owns it, so an accessor
// can reach the environment, and FreeRead can tell a root from a sub-message.
struct ReadNode {
    ReadMessage* msg;
    ReadRoot* root;
    void* handle = nullptr;
};
struct EnvBox;
// As the largest size_t it fails the bounds test in Untrack for a list of whatever length, so an
// object that is in no list is left alone.
constexpr size_t kUntracked = static_cast<size_t>(-1);

// Must stay at one address once nodes exist, since both the nodes and the environment's list point
// to it; it is therefore held by pointer throughout.
struct ReadRoot {
    EnvBox* box;
    size_t live = kUntracked;  // place in the environment's list of live trees
    Env* env;
    ReadMessage message;
    // A deque, because handles store ReadNode addresses and push_back on a deque leaves existing
    // elements in place. A vector would move them when it grows.
    std::deque<ReadNode> nodes;  // nodes[0] is the root's own
    // Finds the node already made for a message, so asking for the same sub-message again returns
    // the same handle instead of using up another slot.
    std::unordered_map<ReadMessage*, ReadNode*> byMessage;
};

struct WriteRoot;
// The write counterpart of ReadNode. Node and writer are added in pairs, so the node at position i
// belongs to the writer at position i.
struct WriteNode {
    WriteMessage* msg;
    WriteRoot* root;
    void* handle = nullptr;
};
// A write message tree. Finished trees go back to their environment and are
// reused, so steady encoding allocates nothing for its writers.
struct WriteRoot {
    EnvBox* box;
    size_t live = kUntracked;
    Env* env;
    // Also a deque for stable addresses: nodes and parent messages keep pointers to these writers
    // while more are added.
    std::deque<WriteMessage> writers;  // writers[0] is the root's own
    // Entries below this count are in use; those above are leftovers from an earlier message,
    // waiting for Reset.
    size_t writersUsed = 0;
    std::deque<WriteNode> nodes;
    size_t nodesUsed = 0;

    // Appends a writer for message type t together with its node, recycling leftovers first. The
    // node comes back with a null handle and the caller must register it. With three writers left
    // from a previous message, the first three calls reset them and the fourth allocates.
    WriteNode* Add(const Message* t) {
        if (writersUsed < writers.size()) writers[writersUsed].Reset(t);
        else writers.emplace_back(t);
        WriteMessage* w = &writers[writersUsed++];
        // Assigning a new WriteNode also clears the old handle, which was released when the tree
        // was last finished.
        if (nodesUsed < nodes.size()) nodes[nodesUsed] = WriteNode{w, this};
        else nodes.push_back(WriteNode{w, this});
        return &nodes[nodesUsed++];
    }
};

// A fixed list of fields of one message type, resolved once from text. Pack and unpack then match
// field i with format character i, with no lookup by name.
struct Pattern {
    EnvBox* box;
    size_t live = kUntracked;
    Env* env;
    const Message* type;
    std::vector<const Field*> fields;
    std::vector<char> codes;  // the storage code of each field ('d', 'D', 'F', ...)
    void* handle = nullptr;
};

// An environment with what belongs to it: everything made on it is freed
// with it, so no handle outlives the environment it points into.
struct EnvBox {
    Env env;
    // Numbering starts at 1 because a slot of 0 in a field means that no place has been assigned
    // yet.
    int nextSlot = 1;               // the next free place in the name cache
    std::vector<WriteRoot*> spare;  // finished write trees for reuse
    std::vector<ReadRoot*> reads;   // live trees and patterns
    std::vector<WriteRoot*> writes;
    std::vector<Pattern*> patterns;
    // Frees just the spare trees, which hold no live handles. Live trees and patterns need their
    // handles released as well, so FreeEnv deals with them before deleting the box.
    ~EnvBox() {
        for (WriteRoot* r : spare) delete r;
    }
};

// Stores the object's own position in it, which lets Untrack remove it without searching.
template <typename T>
void Track(std::vector<T*>& list, T* x) {
    x->live = list.size();
    list.push_back(x);
}

// Fills the gap with the last element, so the order of the list is not kept. Removing a from [a,
// b, c] gives [c, b], with c's position set to 0.
template <typename T>
void Untrack(std::vector<T*>& list, T* x) {
    if (x->live >= list.size() || list[x->live] != x) return;
    list[x->live] = list.back();
    list[x->live]->live = x->live;
    list.pop_back();
    // Must come last: when x is itself the last element, the line that updates the moved element
    // writes to x's own position.
    x->live = kUntracked;
}

// ---- argument checks

void* CheckRaw(lua_State* L, int idx) {
    void* p = lua_touserdata(L, idx);
    if (!p) luaL_error(L, "userdata %d is nil", idx);
    return p;
}

// Raises a Lua error for a null, stale or wrong-kind handle, so callers can use the result without
// checking it. T must be the type stored under that kind.
template <typename T>
T* CheckHandle(lua_State* L, int idx, Kind kind) {
    void* p = CheckRaw(L, idx);
    void* obj = Table().Get(p, kind);
    if (!obj) luaL_error(L, "userdata %d is not a live handle", idx);
    return static_cast<T*>(obj);
}

EnvBox* CheckEnv(lua_State* L, int idx) { return CheckHandle<EnvBox>(L, idx, Kind::Env); }

// The data argument at idx: a string, or a userdata followed by a length.
// Returns false (nothing read) for other values.
bool DataArg(lua_State* L, int idx, const char*& p, size_t& n) {
    int type = lua_type(L, idx);
    if (type == LUA_TSTRING) {
        p = lua_tolstring(L, idx, &n);
        return true;
    }
    if (type == LUA_TLIGHTUSERDATA || type == LUA_TUSERDATA) {
        p = static_cast<const char*>(lua_touserdata(L, idx));
        lua_Integer len = luaL_checkinteger(L, idx + 1);
        // A null pointer is accepted with length 0 and then stands for empty input.
        if (len < 0 || (!p && len > 0)) luaL_argerror(L, idx + 1, "invalid length");
        n = static_cast<size_t>(len);
        if (!p) p = "";
        return true;
    }
    return false;
}

// The view points into the Lua string, so the argument must stay on the stack while the view is
// used. A number argument is converted to a string in place.
std::string_view KeyArg(lua_State* L, int idx) {
    size_t n = 0;
    const char* s = luaL_checklstring(L, idx, &n);
    return {s, n};
}

// ---- values

int64_t NumberToInt64(lua_Number n) {
    if (!(n >= -9223372036854775808.0 && n < 9223372036854775808.0)) return n > 0 ? INT64_MAX : INT64_MIN;
    return static_cast<int64_t>(n);
}

// Turns stored value bits into the signed number they mean for the field's type. Unsigned 32-bit
// types are zero-extended, so 0xFFFFFFFF stays 4294967295, while sfixed32 reads the same bits as
// -1.
int64_t SignedOf(const Field& f, uint64_t bits) {
    switch (f.type) {
        case wire::kSint32: {
            auto u = static_cast<uint32_t>(bits);
            // Zigzag decoding: the low bit selects a mask of all zeros or all ones. For u = 3 it
            // is 1 ^ 0xFFFFFFFF = 0xFFFFFFFE, which is -2; for u = 4 it is 2 ^ 0 = 2.
            return static_cast<int32_t>((u >> 1) ^ (~(u & 1) + 1));
        }
        case wire::kSint64: return wire::UnZigZag(bits);
        case wire::kSfixed32: return static_cast<int32_t>(bits);
        case wire::kFixed32Type:
        case wire::kUint32: return static_cast<uint32_t>(bits);
        default: return static_cast<int64_t>(bits);
    }
}

// Float and double bits are reinterpreted through memcpy, which avoids aliasing trouble; the bits
// 0x3F800000 of a float give 1.0. Integer types are converted by value, so an integer field can be
// read as a real.
double RealOf(const Field& f, uint64_t bits) {
    if (f.type == wire::kFloat) {
        float x = 0;
        auto u = static_cast<uint32_t>(bits);
        std::memcpy(&x, &u, 4);
        return x;
    }
    if (f.type == wire::kDouble) {
        double d = 0;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    return static_cast<double>(SignedOf(f, bits));
}

// Scripts get 64-bit values as 8-byte strings, least significant byte first, because a Lua number
// is exact only up to 2^53. The value 258 becomes the bytes 2, 1 and six zeros.
void PushFixed64(lua_State* L, uint64_t v) {
    char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    lua_pushlstring(L, b, 8);
}

// The low 32 bits travel as the value of a light userdata. It is a number in pointer form, not an
// address, and must not be dereferenced.
void PushFixed32(lua_State* L, uint64_t v) {
    lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(v))));
}

// Narrows the 32-bit unsigned types and passes other bits through whole; no mask to 52 bits is
// applied. Values above 2^53 are rounded once they become Lua numbers.
uint64_t Unsigned52(const Field& f, uint64_t bits) {
    if (f.type == wire::kUint32 || f.type == wire::kFixed32Type) return static_cast<uint32_t>(bits);
    return bits;
}

// A text of the environment as a Lua string, from its name cache.
void PushCached(lua_State* L, EnvBox* box, int& slot, const std::string& text, int cacheIdx) {
    // Field names and type names draw from the same counter, so both kinds can share one table per
    // environment.
    if (slot == 0) slot = box->nextSlot++;
    lua_rawgeti(L, cacheIdx, slot);
    if (lua_type(L, -1) == LUA_TSTRING) return;
    lua_pop(L, 1);
    lua_pushlstring(L, text.data(), text.size());
    lua_pushvalue(L, -1);
    lua_rawseti(L, cacheIdx, slot);
}

void PushName(lua_State* L, EnvBox* box, const Field* f, int cacheIdx) {
    PushCached(L, box, f->nameSlot, f->name, cacheIdx);
}

// The field a key argument names. Keys are looked up by their interned
// string's address once that string is kept alive in the registry.
const Field* LookupField(lua_State* L, const Env& env, const Message& m, int keyIdx) {
    // Checked before luaL_checklstring, which turns a number into a string in place and would hide
    // that the argument was a number.
    bool isString = lua_type(L, keyIdx) == LUA_TSTRING;
    size_t n = 0;
    const char* k = luaL_checklstring(L, keyIdx, &n);
    // Addresses identify strings only within one Lua state. The registry pointer tells whether the
    // caller belongs to the state that created the environment; other states use the search by
    // text.
    bool own = isString && env.owner == lua_topointer(L, LUA_REGISTRYINDEX);
    if (own)
        if (const Field* f = m.keys.Find(k)) return f;
    const Field* f = m.Find(std::string_view(k, n));
    if (f && own) {
        lua_getfield(L, LUA_REGISTRYINDEX, "protobuf.c.keys");
        if (lua_istable(L, -1)) {
            // The string goes into the registry table before its address is cached. If it could be
            // collected, a different key might later occupy the same address and find the wrong
            // field.
            lua_pushvalue(L, keyIdx);
            lua_pushboolean(L, 1);
            lua_rawset(L, -3);
            m.keys.Add(k, f);
        }
        lua_pop(L, 1);
    }
    return f;
}

// Leaves this environment's name table on the stack, creating the outer registry table and the
// inner one when absent. The inner tables are keyed by the address of the box.
void PushNameCache(lua_State* L, EnvBox* box) {
    lua_getfield(L, LUA_REGISTRYINDEX, "protobuf.c.names");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, "protobuf.c.names");
    }
    lua_pushlightuserdata(L, box);
    lua_rawget(L, -2);
    if (lua_istable(L, -1)) {
        // Drops the outer table from beneath, so both paths leave exactly one value.
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushlightuserdata(L, box);
    lua_pushvalue(L, -2);
    // The stack is outer, inner, key, inner at this point, which is why the outer table is at -4.
    // One reference to the inner table stays behind as the result.
    lua_rawset(L, -4);
    lua_remove(L, -2);
}

// ---- environment

int l_env_new(lua_State* L) {
    auto* box = new EnvBox();
    // Remembers which Lua state made the environment; LookupField compares against it before it
    // trusts string addresses.
    box->env.owner = lua_topointer(L, LUA_REGISTRYINDEX);
    try {
        lua_pushlightuserdata(L, Table().Add(Kind::Env, box));
    } catch (...) {
        delete box;
        throw;
    }
    return 1;
}

// Ignores a handle that is no longer live, so several collectors may name the same environment.
// For each tree the handles go first and the memory after, so that no handle resolves to a deleted
// object.
void FreeEnv(lua_State* L, void* handle) {
    auto* box = static_cast<EnvBox*>(Table().Get(handle, Kind::Env));
    if (!box) return;
    Table().Remove(handle);
    for (ReadRoot* r : box->reads) {
        Table().RemoveAll(r->nodes, r->nodes.size());
        delete r;
    }
    for (WriteRoot* w : box->writes) {
        // Stops at nodesUsed because the nodes beyond it are leftovers whose handles were released
        // when the tree was last finished.
        Table().RemoveAll(w->nodes, w->nodesUsed);
        delete w;
    }
    for (Pattern* p : box->patterns) {
        Table().Remove(p->handle);
        delete p;
    }
    lua_getfield(L, LUA_REGISTRYINDEX, "protobuf.c.names");
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, box);
        lua_pushnil(L);
        // Removes the name table stored under this address. A later EnvBox could be allocated at
        // the same place, and its slot numbers would then pick up this environment's names.
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
    delete box;
}

int l_env_register(lua_State* L) {
    EnvBox* box = CheckEnv(L, 1);
    size_t n = 0;
    const char* p = luaL_checklstring(L, 2, &n);
    if (!box->env.Register(p, n)) return luaL_error(L, "register fail");
    return 0;
}

// With two arguments it reports whether the type exists. With a key it returns the field's code,
// or 0 if the type or field is unknown, and adds the type name for enum and message fields.
int l_env_type(lua_State* L) {
    EnvBox* box = CheckEnv(L, 1);
    std::string_view type = KeyArg(L, 2);
    const Message* m = box->env.FindMessage(type);
    if (lua_isnoneornil(L, 3)) {
        lua_pushboolean(L, m != nullptr);
        return 1;
    }
    std::string_view key = KeyArg(L, 3);
    const Field* f = m ? m->Find(key) : nullptr;
    if (!f) {
        lua_pushinteger(L, 0);
        return 1;
    }
    lua_pushinteger(L, f->Code());
    // The repeated flag is masked off for the comparison only; the code pushed above still carries
    // it, so the script can tell arrays apart.
    int base = f->Code() & ~kCodeRepeated;
    if (base == kCodeEnum || base == kCodeMessage) {
        lua_pushlstring(L, f->typeName.data(), f->typeName.size());
        return 2;
    }
    return 1;
}

int l_env_enum_id(lua_State* L) {
    EnvBox* box = CheckEnv(L, 1);
    const Enum* e = box->env.FindEnum(KeyArg(L, 2));
    // An unknown enum or name returns no values, which the script sees as nil, and no error is
    // raised.
    if (!e) return 0;
    auto it = e->byName.find(KeyArg(L, 3));
    if (it == e->byName.end()) return 0;
    lua_pushinteger(L, it->second);
    return 1;
}

int l_last_error(lua_State* L) {
    EnvBox* box = CheckEnv(L, 1);
    lua_pushlstring(L, box->env.lastError.data(), box->env.lastError.size());
    // Reading clears the message, so a second call without a new failure returns an empty string.
    box->env.lastError.clear();
    return 1;
}

// ---- decoding into tables

class TableDecoder {
public:
    TableDecoder(lua_State* L, EnvBox* box, int cbIdx, int namesIdx) : L(L), box_(box), cb_(cbIdx), names_(namesIdx) {}

    // Stores the fields into the table at tableIdx; false on malformed data.
    bool Decode(const Message& m, const uint8_t* p, size_t n, int tableIdx) {
        luaL_checkstack(L, 8, "protobuf decode");
        wire::WireReader r(p, p + n);
        const Field* arrayField = nullptr;
        int arrayCount = 0;
        // Reserves a stack slot for the array being filled, so a run of elements of one repeated
        // field needs a single table lookup.
        lua_pushnil(L);
        int arraySlot = lua_gettop(L);
        while (!r.AtEnd()) {
            uint64_t tag = 0;
            if (!r.Varint(tag)) return false;
            // A tag holds the field number above three bits of wire type: 18 is 2 * 8 + 2, so
            // field 2 with wire type 2, a length-prefixed value.
            auto number = static_cast<uint32_t>(tag >> 3);
            int w = static_cast<int>(tag & 7);
            if (number == 0) return false;
            const Field* f = m.FindNumber(static_cast<int32_t>(number));
            if (!f) {
                // Unknown fields are skipped, which lets data with newer fields still decode.
                // Groups are refused, here and for known fields below.
                if (w == wire::kGroupStart || w == wire::kGroupEnd || !r.Skip(w, number)) return false;
                continue;
            }
            int expected = wire::WireTypeOf(f->type);
            if (expected == wire::kGroupStart) return false;
            if (f->Repeated()) {
                // Elements of different repeated fields may be interleaved. Switching fields
                // fetches the table stored earlier and takes its length again, so numbering
                // continues where it stopped.
                if (arrayField != f) {
                    PushName(L, box_, f, names_);
                    lua_rawget(L, tableIdx);
                    if (!lua_istable(L, -1)) {
                        lua_pop(L, 1);
                        lua_newtable(L);
                        PushName(L, box_, f, names_);
                        lua_pushvalue(L, -2);
                        lua_rawset(L, tableIdx);
                    }
                    lua_replace(L, arraySlot);
                    arrayField = f;
                    arrayCount = static_cast<int>(lua_objlen(L, arraySlot));
                }
                // A packable field may arrive as one length-prefixed block of values. The block is
                // read with its own reader until it ends, and the elements are appended just like
                // unpacked ones.
                if (w == wire::kBytes && expected != wire::kBytes && wire::IsPackable(f->type)) {
                    const uint8_t* d = nullptr;
                    size_t len = 0;
                    if (!r.Bytes(d, len)) return false;
                    wire::WireReader pr(d, d + len);
                    while (!pr.AtEnd()) {
                        if (!PushValue(*f, expected, pr)) return false;
                        // A nil, as for an enum number without a name, is dropped and the count is
                        // not raised, so the array gets no holes: enum numbers 1, 99, 2 with 99
                        // unknown give two elements.
                        if (lua_isnil(L, -1)) lua_pop(L, 1);
                        else lua_rawseti(L, arraySlot, ++arrayCount);
                    }
                    continue;
                }
                if (w != expected || !PushValue(*f, expected, r)) return false;
                if (lua_isnil(L, -1)) lua_pop(L, 1);
                else lua_rawseti(L, arraySlot, ++arrayCount);
                continue;
            }
            if (w != expected) return false;
            PushName(L, box_, f, names_);
            if (!PushValue(*f, expected, r)) return false;
            // With a nil value both it and the name pushed before it are removed, leaving the
            // field as it was. Otherwise rawset consumes both, and a later occurrence of the field
            // replaces an earlier one.
            if (lua_isnil(L, -1)) lua_pop(L, 2);
            else lua_rawset(L, tableIdx);
        }
        lua_settop(L, arraySlot - 1);
        return true;
    }

private:
    // Pushes exactly one value, possibly nil, when it returns true. The argument w is the wire
    // type the field's declaration calls for; callers have already matched it with the data or are
    // inside a packed block.
    bool PushValue(const Field& f, int w, wire::WireReader& r) {
        uint64_t bits = 0;
        if (w == wire::kBytes) {
            const uint8_t* d = nullptr;
            size_t n = 0;
            if (!r.Bytes(d, n)) return false;
            if (f.type == wire::kMessage) {
                // Calls the function as callback(type name, bytes) and keeps one result. An error
                // raised by the callback is not caught here.
                lua_pushvalue(L, cb_);
                PushCached(L, box_, f.typeSlot, f.typeName, names_);
                lua_pushlstring(L, reinterpret_cast<const char*>(d), n);
                lua_call(L, 2, 1);
            } else {
                lua_pushlstring(L, reinterpret_cast<const char*>(d), n);
            }
            return true;
        }
        bool ok = false;
        if (w == wire::kVarint) {
            ok = r.Varint(bits);
        } else if (w == wire::kFixed64) {
            ok = r.Fixed64(bits);
        } else if (w == wire::kFixed32) {
            uint32_t u = 0;
            ok = r.Fixed32(u);
            bits = u;
        }
        if (!ok) return false;
        switch (f.Code() & ~kCodeRepeated) {
            // A negative int32 is sent as a 64-bit varint, so the value is cut back to 32 bits
            // before it becomes a Lua number.
            case kCodeInt32: lua_pushnumber(L, static_cast<lua_Number>(static_cast<int32_t>(SignedOf(f, bits)))); break;
            case kCodeReal: lua_pushnumber(L, RealOf(f, bits)); break;
            case kCodeBool: lua_pushboolean(L, bits != 0); break;
            case kCodeEnum: {
                const Enum* e = box_->env.EnumOf(f);
                // Enum values reach the script by name. Numbers without a name become nil, which
                // the caller leaves out.
                const std::string* name = e ? e->NameOf(static_cast<int32_t>(bits)) : nullptr;
                if (name) lua_pushlstring(L, name->data(), name->size());
                else lua_pushnil(L);
                break;
            }
            case kCodeFixed64: PushFixed64(L, bits); break;
            case kCodeFixed32: PushFixed32(L, bits); break;
            case kCodeInt64: lua_pushnumber(L, static_cast<lua_Number>(SignedOf(f, bits))); break;
            case kCodeUint: lua_pushnumber(L, static_cast<lua_Number>(Unsigned52(f, bits))); break;
            default: return false;
        }
        return true;
    }

    lua_State* L;
    EnvBox* box_;
    int cb_;
    int names_;
};

// _decode(env, callback, table, type, bytes) or (..., type, ptr, len)
int l_decode(lua_State* L) {
    EnvBox* box = CheckEnv(L, 1);
    luaL_checktype(L, 3, LUA_TTABLE);
    std::string_view type = KeyArg(L, 4);
    const char* p = nullptr;
    size_t n = 0;
    if (!DataArg(L, 5, p, n)) return luaL_argerror(L, 5, "string or userdata expected");
    const Message* m = box->env.FindMessage(type);
    // An unknown type is reported through false and _last_error; wrong argument types raise a Lua
    // error instead.
    if (!m) {
        box->env.lastError = "Proto not found";
        lua_pushboolean(L, 0);
        return 1;
    }
    // Fixes the stack height, so the name cache lands at index 7 whether or not a length was
    // passed. The input at index 5 stays on the stack, which keeps its bytes alive during
    // decoding.
    lua_settop(L, 6);
    PushNameCache(L, box);
    TableDecoder dec(L, box, 2, lua_gettop(L));
    bool ok = dec.Decode(*m, reinterpret_cast<const uint8_t*>(p), n, 3);
    if (!ok) box->env.lastError = "decode context error";
    lua_pushboolean(L, ok);
    return 1;
}

// ---- read messages

ReadNode* CheckRead(lua_State* L, int idx) { return CheckHandle<ReadNode>(L, idx, Kind::Read); }

// Returns the node of a message, creating and registering it on first use. The handle stays valid
// until the root is deleted, so repeated calls in a script loop do not pile up handles.
ReadNode* NodeOf(ReadRoot* root, ReadMessage* msg) {
    auto it = root->byMessage.find(msg);
    if (it != root->byMessage.end()) return it->second;
    root->nodes.push_back(ReadNode{msg, root});
    ReadNode* node = &root->nodes.back();
    node->handle = Table().Add(Kind::Read, node);
    root->byMessage.emplace(msg, node);
    return node;
}

// Returns no value when the type is unknown or the data does not parse. The unique_ptr holds the
// tree until its handle exists, so a failure in between frees it.
int l_rmessage_new(lua_State* L) {
    EnvBox* box = CheckEnv(L, 1);
    const Message* m = box->env.FindMessage(KeyArg(L, 2));
    const char* p = nullptr;
    size_t n = 0;
    if (!DataArg(L, 3, p, n)) return luaL_argerror(L, 3, "string or userdata expected");
    if (!m) return 0;
    auto root = std::make_unique<ReadRoot>();
    root->box = box;
    root->env = &box->env;
    if (!root->message.Parse(box->env, *m, p, n)) return 0;
    ReadNode* node = NodeOf(root.get(), &root->message);
    Track(box->reads, root.release());
    lua_pushlightuserdata(L, node->handle);
    return 1;
}

// Quietly ignores dead handles and handles of sub-messages. The collector depends on the first,
// since a script may have deleted the message already.
void FreeRead(void* handle) {
    auto* node = static_cast<ReadNode*>(Table().Get(handle, Kind::Read));
    if (!node || node->msg != &node->root->message) return;  // only a root frees its tree
    ReadRoot* root = node->root;
    // Handles are released before the tree is deleted, because RemoveAll reads them from the
    // nodes.
    Table().RemoveAll(root->nodes, root->nodes.size());
    Untrack(root->box->reads, root);
    delete root;
}

int l_rmessage_delete(lua_State* L) {
    CheckRead(L, 1);
    FreeRead(lua_touserdata(L, 1));
    return 0;
}

// The field and the value at `index` of a read accessor's arguments; the
// field is null for an unknown key, the value null when absent.
struct ReadArgs {
    ReadNode* node;
    const Field* field;
    const ReadMessage::Value* value;
};

// Shared argument handling for the accessors: handle, key and an optional index counted from 0. An
// absent value is not an error; the accessors then use the field's default.
ReadArgs GetRead(lua_State* L) {
    ReadNode* node = CheckRead(L, 1);
    const Field* f = node->msg->type->Find(KeyArg(L, 2));
    // A negative index turns into a very large unsigned number and fails the bounds test, so it
    // reads as absent.
    auto index = static_cast<size_t>(luaL_optinteger(L, 3, 0));
    const ReadMessage::Value* v = nullptr;
    if (f) {
        const auto* vals = node->msg->Values(f);
        if (vals && index < vals->size()) v = &(*vals)[index];
    }
    return {node, f, v};
}

int l_rmessage_integer(lua_State* L) {
    ReadArgs a = GetRead(L);
    int64_t v = 0;
    if (a.field) v = a.value ? SignedOf(*a.field, a.value->bits) : a.node->root->env->DefaultInteger(*a.field);
    // Cut to 32 bits and signed: a uint32 field holding 4294967295 comes out as -1 here, while
    // _rmessage_uint52 returns the full number.
    lua_pushnumber(L, static_cast<lua_Number>(static_cast<int32_t>(v)));
    return 1;
}

// Passes on the low 32 bits as a light userdata instead of a number, without going through
// SignedOf.
int l_rmessage_int32(lua_State* L) {
    ReadArgs a = GetRead(L);
    uint64_t v = 0;
    if (a.field) v = a.value ? a.value->bits : static_cast<uint64_t>(a.node->root->env->DefaultInteger(*a.field));
    PushFixed32(L, v);
    return 1;
}

int l_rmessage_int64(lua_State* L) {
    ReadArgs a = GetRead(L);
    uint64_t v = 0;
    if (a.field) v = a.value ? a.value->bits : static_cast<uint64_t>(a.node->root->env->DefaultInteger(*a.field));
    PushFixed64(L, v);
    return 1;
}

int l_rmessage_int52(lua_State* L) {
    ReadArgs a = GetRead(L);
    int64_t v = 0;
    if (a.field) v = a.value ? SignedOf(*a.field, a.value->bits) : a.node->root->env->DefaultInteger(*a.field);
    // Signed and not limited to 52 bits; the conversion to a Lua number rounds beyond 2^53.
    lua_pushnumber(L, static_cast<lua_Number>(v));
    return 1;
}

int l_rmessage_uint52(lua_State* L) {
    ReadArgs a = GetRead(L);
    uint64_t v = 0;
    if (a.field) {
        v = a.value ? Unsigned52(*a.field, a.value->bits)
                    : static_cast<uint64_t>(a.node->root->env->DefaultInteger(*a.field));
    }
    lua_pushnumber(L, static_cast<lua_Number>(v));
    return 1;
}

int l_rmessage_real(lua_State* L) {
    ReadArgs a = GetRead(L);
    double v = 0;
    if (a.field) v = a.value ? RealOf(*a.field, a.value->bits) : a.node->root->env->DefaultReal(*a.field);
    lua_pushnumber(L, v);
    return 1;
}

int l_rmessage_string(lua_State* L) {
    ReadArgs a = GetRead(L);
    if (!a.field) {
        lua_pushliteral(L, "");
        return 1;
    }
    const Env& env = *a.node->root->env;
    if (a.field->type == wire::kEnum) {
        const Enum* e = env.EnumOf(*a.field);
        // Three outcomes for an enum: a known number gives its name, a present but unnamed number
        // gives an empty string, and an absent value gives the default.
        const std::string* name = a.value && e ? e->NameOf(static_cast<int32_t>(a.value->bits)) : nullptr;
        if (name) lua_pushlstring(L, name->data(), name->size());
        else if (a.value) lua_pushliteral(L, "");
        else {
            std::string d = env.DefaultString(*a.field);
            lua_pushlstring(L, d.data(), d.size());
        }
        return 1;
    }
    if (a.value && a.value->data) {
        lua_pushlstring(L, reinterpret_cast<const char*>(a.value->data), a.value->size);
    } else {
        std::string d = env.DefaultString(*a.field);
        lua_pushlstring(L, d.data(), d.size());
    }
    return 1;
}

int l_rmessage_message(lua_State* L) {
    ReadArgs a = GetRead(L);
    // The sub-message belongs to the same tree, so its handle ends with the root and cannot be
    // deleted separately. An unknown field or missing element gives a null light userdata, not
    // nil.
    ReadMessage* sub =
        a.field ? a.node->msg->Sub(*a.node->root->env, a.field, static_cast<size_t>(luaL_optinteger(L, 3, 0)))
                : nullptr;
    if (!sub) {
        lua_pushlightuserdata(L, nullptr);
        return 1;
    }
    lua_pushlightuserdata(L, NodeOf(a.node->root, sub)->handle);
    return 1;
}

// Number of values present, 0 for an unknown key or an absent field. It does not count a default.
int l_rmessage_size(lua_State* L) {
    ReadNode* node = CheckRead(L, 1);
    const Field* f = node->msg->type->Find(KeyArg(L, 2));
    const auto* vals = f ? node->msg->Values(f) : nullptr;
    lua_pushinteger(L, vals ? static_cast<lua_Integer>(vals->size()) : 0);
    return 1;
}

// ---- write messages

WriteNode* CheckWrite(lua_State* L, int idx) { return CheckHandle<WriteNode>(L, idx, Kind::Write); }

int l_wmessage_new(lua_State* L) {
    EnvBox* box = CheckEnv(L, 1);
    const Message* m = box->env.FindMessage(KeyArg(L, 2));
    if (!m) {
        box->env.lastError = "Proto not found";
        lua_pushlightuserdata(L, nullptr);
        return 1;
    }
    std::unique_ptr<WriteRoot> root;
    // Spare trees belong to this environment's box, so their box and env pointers are already
    // right and only the writers need resetting, which Add does.
    if (!box->spare.empty()) {
        root.reset(box->spare.back());
        box->spare.pop_back();
    } else {
        root = std::make_unique<WriteRoot>();
        root->box = box;
        root->env = &box->env;
    }
    WriteNode* node = root->Add(m);
    node->handle = Table().Add(Kind::Write, node);
    Track(box->writes, root.release());
    lua_pushlightuserdata(L, node->handle);
    return 1;
}

// The counterpart of FreeRead, except that the tree is normally kept for reuse. Handles to
// sub-messages are ignored, so deleting the root is what ends them.
void FreeWrite(void* handle) {
    auto* node = static_cast<WriteNode*>(Table().Get(handle, Kind::Write));
    if (!node || node->msg != &node->root->writers.front()) return;  // only a root frees its tree
    WriteRoot* root = node->root;
    // Must come before nodesUsed is cleared, since that count tells how many handles are live.
    Table().RemoveAll(root->nodes, root->nodesUsed);
    Untrack(root->box->writes, root);
    root->writersUsed = 0;
    root->nodesUsed = 0;
    // At most 8 finished trees are kept per environment, which bounds the memory held after a
    // burst of simultaneous messages.
    if (root->box->spare.size() < 8) root->box->spare.push_back(root);
    else delete root;
}

int l_wmessage_delete(lua_State* L) {
    CheckWrite(L, 1);
    FreeWrite(lua_touserdata(L, 1));
    return 0;
}

// The field a writer call names (argument 2); null (with the error recorded) if unknown.
const Field* WriteField(lua_State* L, WriteNode* node, const char* error) {
    const Field* f = LookupField(L, *node->root->env, *node->msg->type, 2);
    if (!f) node->root->env->lastError = error;
    return f;
}

int l_wmessage_integer(lua_State* L) {
    WriteNode* node = CheckWrite(L, 1);
    const Field* f = WriteField(L, node, "wmessage_interger query key error");
    lua_Number n = lua_type(L, 3) == LUA_TNUMBER ? lua_tonumber(L, 3) : luaL_checknumber(L, 3);
    if (!f) return 0;
    // The number is clamped to 64 bits and then cut to 32, so 4294967295 is passed on as -1.
    node->msg->Integer(*node->root->env, *f, static_cast<int32_t>(NumberToInt64(n)));
    return 0;
}

int l_wmessage_real(lua_State* L) {
    WriteNode* node = CheckWrite(L, 1);
    const Field* f = WriteField(L, node, "wmessage_real query key error");
    lua_Number x = luaL_checknumber(L, 3);
    if (!f) return 0;
    node->msg->Real(*node->root->env, *f, x);
    return 0;
}

int l_wmessage_string(lua_State* L) {
    WriteNode* node = CheckWrite(L, 1);
    const Field* f = WriteField(L, node, "wmessage_string query key error");
    size_t n = 0;
    const char* s = luaL_checklstring(L, 3, &n);
    if (!f) return luaL_error(L, "Write string error : %s", s);
    const Env& env = *node->root->env;
    // Enum fields take the value's name and are written as its number. An unknown name raises an
    // error and also sets the text for _last_error.
    if (f->type == wire::kEnum) {
        const Enum* e = env.EnumOf(*f);
        int32_t number = 0;
        if (!e || !e->NumberOf(std::string_view(s, n), number)) {
            node->root->env->lastError = "wmessage_string invalid enum";
            return luaL_error(L, "Write string error : %s", s);
        }
        node->msg->Integer(env, *f, number);
        return 0;
    }
    node->msg->Bytes(env, *f, std::string_view(s, n));
    return 0;
}

int l_wmessage_message(lua_State* L) {
    WriteNode* node = CheckWrite(L, 1);
    const Field* f = WriteField(L, node, "wmessage_message query key error");
    // Covers both an unknown key and a field that is not a message; f->message is used only after
    // this test.
    if (!f || !node->root->env->MessageOf(*f)) {
        lua_pushlightuserdata(L, nullptr);
        return 1;
    }
    // The child lives in the parent's tree, so the script fills it in through its own handle and
    // does not delete it. Writers stay in place when more are added, so node remains valid after
    // this call.
    WriteNode* sub = node->root->Add(f->message);
    node->msg->AddSub(*f, sub->msg);
    sub->handle = Table().Add(Kind::Write, sub);
    lua_pushlightuserdata(L, sub->handle);
    return 1;
}

int l_wmessage_int32(lua_State* L) {
    WriteNode* node = CheckWrite(L, 1);
    const Field* f = WriteField(L, node, "wmessage_interger query key error");
    if (lua_type(L, 3) != LUA_TLIGHTUSERDATA) return luaL_error(L, "Need a lightuserdata for int32");
    // The inverse of PushFixed32: the pointer's value is the number, and only its low 32 bits are
    // used.
    auto v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lua_touserdata(L, 3)));
    if (f) node->msg->Integer(*node->root->env, *f, static_cast<int64_t>(v));
    return 0;
}

int l_wmessage_int64(lua_State* L) {
    WriteNode* node = CheckWrite(L, 1);
    const Field* f = WriteField(L, node, "wmessage_interger query key error");
    uint64_t v = 0;
    switch (lua_type(L, 3)) {
        case LUA_TSTRING: {
            size_t n = 0;
            const char* s = lua_tolstring(L, 3, &n);
            if (n != 8) return luaL_error(L, "Need an 8 length string for int64");
            // The inverse of PushFixed64. The step through uint8_t matters: a signed char such as
            // 0xFF would extend to 64 one-bits and overwrite the higher bytes.
            for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(s[i])) << (8 * i);
            break;
        }
        // The pointer value itself is the number here; nothing is read from memory.
        case LUA_TLIGHTUSERDATA: v = reinterpret_cast<uintptr_t>(lua_touserdata(L, 3)); break;
        default: return luaL_error(L, "Need an int64 type");
    }
    if (f) node->msg->Integer(*node->root->env, *f, static_cast<int64_t>(v));
    return 0;
}

int l_wmessage_int52(lua_State* L) {
    WriteNode* node = CheckWrite(L, 1);
    const Field* f = WriteField(L, node, "wmessage_interger query key error");
    lua_Number n = luaL_checknumber(L, 3);
    if (f) node->msg->Integer(*node->root->env, *f, NumberToInt64(n));
    return 0;
}

int l_wmessage_uint52(lua_State* L) {
    WriteNode* node = CheckWrite(L, 1);
    const Field* f = WriteField(L, node, "wmessage_interger query key error");
    lua_Number n = luaL_checknumber(L, 3);
    // Checked before the field is looked at, so a negative number raises an error even when the
    // key is unknown.
    if (n < 0) return luaL_error(L, "negative number : %f passed to unsigned field", n);
    uint64_t v = n >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(n);
    if (f) node->msg->Integer(*node->root->env, *f, static_cast<int64_t>(v));
    return 0;
}

// Returns pointer and length without copying. The pointer leads into the buffer that Serialize
// returned, so scripts have to use it before they write to the message again or delete it.
int l_wmessage_buffer(lua_State* L) {
    WriteNode* node = CheckWrite(L, 1);
    const ByteBuffer& b = node->msg->Serialize();
    lua_pushlightuserdata(L, const_cast<char*>(b.Data()));
    lua_pushinteger(L, static_cast<lua_Integer>(b.Size()));
    return 2;
}

int l_wmessage_buffer_string(lua_State* L) {
    WriteNode* node = CheckWrite(L, 1);
    const ByteBuffer& b = node->msg->Serialize();
    // Copies the bytes into a Lua string, which stays valid after the message is deleted.
    lua_pushlstring(L, b.Data(), b.Size());
    return 1;
}

// ---- patterns

Pattern* CheckPattern(lua_State* L, int idx) { return CheckHandle<Pattern>(L, idx, Kind::Pattern); }

// Decides whether a format letter fits a field. Repeated fields accept 'a' and nothing else, and
// single fields refuse it. A repeated int32 therefore needs %a, and a single string needs %s.
bool Suits(const Field& f, char code) {
    if (code == 'a') return f.Repeated();
    if (f.Repeated()) return false;
    int base = f.Code() & ~kCodeRepeated;
    switch (code) {
        case 'd':
        case 'h':
        case 'c':
        case 'b':
            return base == kCodeInt32 || base == kCodeBool || base == kCodeEnum || base == kCodeFixed32 ||
                   base == kCodeUint || base == kCodeInt64;
        case 'D': return base == kCodeInt64 || base == kCodeUint || base == kCodeFixed64 || base == kCodeInt32;
        case 'F':
        case 'f': return base == kCodeReal;
        case 's': return base == kCodeString || base == kCodeBytes || base == kCodeMessage;
        default: return false;
    }
}

// Parses a format such as "@id %d name %s": after the '@' come pairs of field name and code
// separated by spaces, here four tokens for two fields. A lone "@" is accepted and gives a pattern
// without fields; an unknown field or unsuitable code rejects the whole pattern.
int l_pattern_new(lua_State* L) {
    EnvBox* box = CheckEnv(L, 1);
    std::string_view type = KeyArg(L, 2);
    std::string_view format = KeyArg(L, 3);
    auto pat = std::make_unique<Pattern>();
    pat->box = box;
    pat->env = &box->env;
    pat->type = box->env.FindMessage(type);
    bool ok = pat->type != nullptr && !format.empty() && format[0] == '@';
    std::vector<std::string_view> tokens;
    if (ok) {
        size_t i = 1;
        while (i < format.size()) {
            while (i < format.size() && format[i] == ' ') ++i;
            size_t j = i;
            while (j < format.size() && format[j] != ' ') ++j;
            if (j > i) tokens.push_back(format.substr(i, j - i));
            i = j;
        }
        // An odd number of tokens means a name without a code; the loop below relies on the even
        // count when it reads tokens[i + 1].
        ok = tokens.size() % 2 == 0;
    }
    for (size_t i = 0; ok && i < tokens.size(); i += 2) {
        const Field* f = pat->type->Find(tokens[i]);
        std::string_view code = tokens[i + 1];
        ok = f && code.size() == 2 && code[0] == '%' && Suits(*f, code[1]);
        if (ok) {
            pat->fields.push_back(f);
            pat->codes.push_back(code[1]);
        }
    }
    if (!ok) {
        box->env.lastError = "Pattern @new query none exist field";
        return luaL_error(L, "create patten %s (%s) failed", std::string(type).c_str(), std::string(format).c_str());
    }
    pat->handle = Table().Add(Kind::Pattern, pat.get());
    lua_pushlightuserdata(L, pat->handle);
    Track(box->patterns, pat.release());
    return 1;
}

// Accepts a dead handle silently, because the collector may still list a pattern that the script
// has deleted.
void FreePattern(void* handle) {
    auto* pat = static_cast<Pattern*>(Table().Get(handle, Kind::Pattern));
    if (!pat) return;
    Table().Remove(handle);
    Untrack(pat->box->patterns, pat);
    delete pat;
}

int l_pattern_delete(lua_State* L) {
    CheckPattern(L, 1);
    FreePattern(lua_touserdata(L, 1));
    return 0;
}

// Sums a byte size per format letter. Uppercase is tested first, so 'S' counts as an array and not
// as a slice: "isD" gives 4 + 16 + 64 = 84. Other characters add nothing.
int l_pattern_size(lua_State* L) {
    std::string_view fmt = KeyArg(L, 1);
    lua_Integer size = 0;
    for (char c : fmt) {
        if (c >= 'A' && c <= 'Z') size += 64;  // an array
        else if (c == 'b' || c == 'i' || c == 'p') size += 4;
        else if (c == 'r' || c == 'x' || c == 'u' || c == 'd') size += 8;
        else if (c == 's' || c == 'm') size += 16;  // a slice
    }
    lua_pushinteger(L, size);
    return 1;
}

// Writes one value of lowercase format `c` for field f from the value at idx.
void PackValue(lua_State* L, const Env& env, WriteMessage& w, const Field& f, char c, int idx) {
    switch (c) {
        case 'i':
        case 'd': w.Integer(env, f, NumberToInt64(luaL_checknumber(L, idx))); return;
        case 'u': {
            lua_Number n = luaL_checknumber(L, idx);
            if (n < 0) luaL_error(L, "negative number : %f passed to unsigned field", n);
            w.Integer(env, f,
                      static_cast<int64_t>(n >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(n)));
            return;
        }
        case 'r': w.Real(env, f, luaL_checknumber(L, idx)); return;
        // Follows Lua's idea of truth, so the number 0 counts as true and is written as 1.
        case 'b': w.Integer(env, f, lua_toboolean(L, idx) ? 1 : 0); return;
        case 's': {
            size_t n = 0;
            const char* s = luaL_checklstring(L, idx, &n);
            if (f.type == wire::kEnum) {
                const Enum* e = env.EnumOf(f);
                int32_t number = 0;
                if (!e || !e->NumberOf(std::string_view(s, n), number)) luaL_error(L, "Write string error : %s", s);
                w.Integer(env, f, number);
            } else {
                w.Bytes(env, f, std::string_view(s, n));
            }
            return;
        }
        case 'm': {
            const char* p = nullptr;
            size_t n = 0;
            // Takes either a string or a table {pointer, length}, the form that UnpackValue
            // produces, so an unpacked sub-message can be packed again without becoming a string.
            // An empty table reads as a null pointer with length 0 and writes an empty message.
            if (lua_istable(L, idx)) {
                lua_rawgeti(L, idx, 1);
                lua_rawgeti(L, idx, 2);
                p = static_cast<const char*>(lua_touserdata(L, -2));
                lua_Integer len = lua_tointeger(L, -1);
                lua_pop(L, 2);
                if (len < 0 || (!p && len > 0)) luaL_argerror(L, idx, "invalid message slice");
                n = static_cast<size_t>(len);
                if (!p) p = "";
            } else {
                p = luaL_checklstring(L, idx, &n);
            }
            w.Bytes(env, f, std::string_view(p, n));
            return;
        }
        case 'x': {
            size_t n = 0;
            const char* s = luaL_checklstring(L, idx, &n);
            if (n != 8) luaL_error(L, "Need an 8 length string for int64");
            uint64_t v = 0;
            for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(s[i])) << (8 * i);
            w.Integer(env, f, static_cast<int64_t>(v));
            return;
        }
        case 'p': {
            if (lua_type(L, idx) != LUA_TLIGHTUSERDATA) luaL_error(L, "Need a lightuserdata for int32");
            w.Integer(env, f,
                      static_cast<int64_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lua_touserdata(L, idx)))));
            return;
        }
        default: luaL_error(L, "unknown format %c", c);
    }
}

// Pairs field i of the pattern with format letter i and argument i + 4; argument 3 is not read.
// With the format "iS", argument 4 is an integer and argument 5 a table of strings. The shorter of
// the field list and the format sets how many are written.
int l_pattern_pack(lua_State* L) {
    Pattern* pat = CheckPattern(L, 1);
    std::string_view fmt = KeyArg(L, 2);
    WriteMessage w(pat->type);
    for (size_t i = 0; i < pat->fields.size() && i < fmt.size(); ++i) {
        int idx = static_cast<int>(i) + 4;
        char c = fmt[i];
        const Field& f = *pat->fields[i];
        // An uppercase letter means an array: each element is written with the lowercase form of
        // the letter. An empty table writes nothing, while nil is an error because the table check
        // comes first.
        if (c >= 'A' && c <= 'Z') {
            if (!lua_istable(L, idx)) return luaL_error(L, "need table for array type");
            char lower = static_cast<char>(c - 'A' + 'a');
            int n = static_cast<int>(lua_objlen(L, idx));
            for (int k = 1; k <= n; ++k) {
                lua_rawgeti(L, idx, k);
                PackValue(L, *pat->env, w, f, lower, lua_gettop(L));
                lua_pop(L, 1);
            }
            continue;
        }
        // A nil argument leaves a single field unset. It must be caught before PackValue, whose
        // checks would raise an error for nil or, for 'b', write false.
        if (lua_isnoneornil(L, idx)) continue;
        PackValue(L, *pat->env, w, f, c, idx);
    }
    const ByteBuffer& b = w.Serialize();
    lua_pushlstring(L, b.Data(), b.Size());
    return 1;
}

// Pushes one value for format letter c, or the field's default when v is null. The input and copy
// pointers are needed only for 'm'.
void UnpackValue(lua_State* L, const Env& env, const Field& f, char c, const ReadMessage::Value* v, const char* input,
                 const char* copy) {
    switch (c) {
        case 'i':
            lua_pushnumber(
                L, static_cast<lua_Number>(static_cast<int32_t>(v ? SignedOf(f, v->bits) : env.DefaultInteger(f))));
            return;
        case 'd': lua_pushnumber(L, static_cast<lua_Number>(v ? SignedOf(f, v->bits) : env.DefaultInteger(f))); return;
        case 'u':
            lua_pushnumber(
                L, static_cast<lua_Number>(v ? Unsigned52(f, v->bits) : static_cast<uint64_t>(env.DefaultInteger(f))));
            return;
        case 'r': lua_pushnumber(L, v ? RealOf(f, v->bits) : env.DefaultReal(f)); return;
        case 'b': lua_pushboolean(L, v ? v->bits != 0 : env.DefaultInteger(f) != 0); return;
        case 's': {
            if (f.type == wire::kEnum) {
                const Enum* e = env.EnumOf(f);
                const std::string* name = v && e ? e->NameOf(static_cast<int32_t>(v->bits)) : nullptr;
                std::string d = name ? *name : env.DefaultString(f);
                lua_pushlstring(L, d.data(), d.size());
            } else if (v && v->data) {
                lua_pushlstring(L, reinterpret_cast<const char*>(v->data), v->size);
            } else {
                std::string d = env.DefaultString(f);
                lua_pushlstring(L, d.data(), d.size());
            }
            return;
        }
        case 'm':
            lua_createtable(L, 2, 0);
            if (v && v->data) {
                // a slice of the caller's input, as the pattern interface hands out
                lua_pushlightuserdata(L, const_cast<char*>(input + (reinterpret_cast<const char*>(v->data) - copy)));
                lua_rawseti(L, -2, 1);
                lua_pushinteger(L, static_cast<lua_Integer>(v->size));
            } else {
                lua_pushlightuserdata(L, nullptr);
                lua_rawseti(L, -2, 1);
                lua_pushinteger(L, 0);
            }
            // Both branches leave the length on top, and it becomes element 2 of the slice.
            lua_rawseti(L, -2, 2);
            return;
        case 'x': PushFixed64(L, v ? v->bits : static_cast<uint64_t>(env.DefaultInteger(f))); return;
        case 'p': PushFixed32(L, v ? v->bits : static_cast<uint64_t>(env.DefaultInteger(f))); return;
        default: luaL_error(L, "unknown format %c", c);
    }
}

// Returns one value per pattern field covered by the format, in pattern order. The data is
// argument 4, with its length in argument 5 if it is a userdata. Malformed data returns nothing
// and sets the text for _last_error.
int l_pattern_unpack(lua_State* L) {
    Pattern* pat = CheckPattern(L, 1);
    std::string_view fmt = KeyArg(L, 2);
    const char* p = nullptr;
    size_t n = 0;
    if (!DataArg(L, 4, p, n)) return luaL_error(L, "Need a userdata");
    ReadMessage msg;
    if (!msg.Parse(*pat->env, *pat->type, p, n)) {
        pat->env->lastError = "Pattern unpack open context error";
        return 0;
    }
    // the parsed copy holds the input's bytes at the same offsets
    const char* copy = msg.Base();
    int count = static_cast<int>(std::min(pat->fields.size(), fmt.size()));
    // Results stay on the stack until the return, so room is needed for all of them plus the few
    // values that building a table takes.
    luaL_checkstack(L, count + 4, "too many fields");
    for (int i = 0; i < count; ++i) {
        const Field& f = *pat->fields[static_cast<size_t>(i)];
        char c = fmt[static_cast<size_t>(i)];
        const auto* vals = msg.Values(&f);
        if (c >= 'A' && c <= 'Z') {
            char lower = static_cast<char>(c - 'A' + 'a');
            // An absent repeated field gives an empty table rather than nil.
            size_t m = vals ? vals->size() : 0;
            lua_createtable(L, static_cast<int>(m), 0);
            for (size_t k = 0; k < m; ++k) {
                UnpackValue(L, *pat->env, f, lower, &(*vals)[k], p, copy);
                lua_rawseti(L, -2, static_cast<int>(k + 1));
            }
            continue;
        }
        // A single field that occurs several times yields its last value. This relies on Values
        // returning null, not an empty list, for an absent field.
        UnpackValue(L, *pat->env, f, c, vals ? &vals->back() : nullptr, p, copy);
    }
    return count;
}

// ---- the collector

struct Collector {
    void* env = nullptr;
    std::vector<void*> patterns;
    std::vector<void*> reads;
};

constexpr const char* kGcMeta = "protobuf.c.gc";

// Deletes the registered objects and then the environment, which takes with it whatever else was
// made on it. Entries already deleted by the script are stale handles and are passed over.
int gc_collect(lua_State* L) {
    auto* c = static_cast<Collector*>(luaL_checkudata(L, 1, kGcMeta));
    for (void* p : c->patterns) FreePattern(p);
    for (void* r : c->reads) FreeRead(r);
    if (c->env) FreeEnv(L, c->env);
    // Lua frees the userdata's memory without running C++ destructors, so the vectors must be
    // destroyed by hand, matching the placement new in l_gc.
    c->~Collector();
    return 0;
}

int l_gc(lua_State* L) {
    CheckEnv(L, 1);
    auto* c = static_cast<Collector*>(lua_newuserdata(L, sizeof(Collector)));
    new (c) Collector();
    c->env = lua_touserdata(L, 1);
    // True only the first time in a Lua state, so __gc is installed once and shared by later
    // collectors.
    if (luaL_newmetatable(L, kGcMeta)) {
        lua_pushcfunction(L, gc_collect);
        lua_setfield(L, -2, "__gc");
    }
    // Attached after the Collector has been constructed and filled in, so that __gc does not run
    // on raw memory if an earlier step fails.
    lua_setmetatable(L, -2);
    return 1;
}

int l_add_pattern(lua_State* L) {
    auto* c = static_cast<Collector*>(luaL_checkudata(L, 1, kGcMeta));
    // Raises an error unless the argument is a live pattern. The handle is then stored as it is,
    // and the script may still delete the pattern earlier.
    CheckPattern(L, 2);
    c->patterns.push_back(lua_touserdata(L, 2));
    return 0;
}

int l_add_rmessage(lua_State* L) {
    auto* c = static_cast<Collector*>(luaL_checkudata(L, 1, kGcMeta));
    CheckRead(L, 2);
    c->reads.push_back(lua_touserdata(L, 2));
    return 0;
}

// The names are what scripts call, so they must not change. The pair of null pointers ends the
// list for luaL_register.
const luaL_Reg kFunctions[] = {
    {"_env_new", Guarded<l_env_new>},
    {"_env_register", Guarded<l_env_register>},
    {"_env_type", Guarded<l_env_type>},
    {"_env_enum_id", Guarded<l_env_enum_id>},
    {"_last_error", Guarded<l_last_error>},
    {"_decode", Guarded<l_decode>},
    {"_rmessage_new", Guarded<l_rmessage_new>},
    {"_rmessage_delete", Guarded<l_rmessage_delete>},
    {"_rmessage_integer", Guarded<l_rmessage_integer>},
    {"_rmessage_int32", Guarded<l_rmessage_int32>},
    {"_rmessage_int64", Guarded<l_rmessage_int64>},
    {"_rmessage_int52", Guarded<l_rmessage_int52>},
    {"_rmessage_uint52", Guarded<l_rmessage_uint52>},
    {"_rmessage_real", Guarded<l_rmessage_real>},
    {"_rmessage_string", Guarded<l_rmessage_string>},
    {"_rmessage_message", Guarded<l_rmessage_message>},
    {"_rmessage_size", Guarded<l_rmessage_size>},
    {"_wmessage_new", Guarded<l_wmessage_new>},
    {"_wmessage_delete", Guarded<l_wmessage_delete>},
    {"_wmessage_integer", Guarded<l_wmessage_integer>},
    {"_wmessage_real", Guarded<l_wmessage_real>},
    {"_wmessage_string", Guarded<l_wmessage_string>},
    {"_wmessage_message", Guarded<l_wmessage_message>},
    {"_wmessage_int32", Guarded<l_wmessage_int32>},
    {"_wmessage_int64", Guarded<l_wmessage_int64>},
    {"_wmessage_int52", Guarded<l_wmessage_int52>},
    {"_wmessage_uint52", Guarded<l_wmessage_uint52>},
    {"_wmessage_buffer", Guarded<l_wmessage_buffer>},
    {"_wmessage_buffer_string", Guarded<l_wmessage_buffer_string>},
    {"_pattern_new", Guarded<l_pattern_new>},
    {"_pattern_delete", Guarded<l_pattern_delete>},
    {"_pattern_size", Guarded<l_pattern_size>},
    {"_pattern_pack", Guarded<l_pattern_pack>},
    {"_pattern_unpack", Guarded<l_pattern_unpack>},
    {"_gc", Guarded<l_gc>},
    {"_add_pattern", Guarded<l_add_pattern>},
    {"_add_rmessage", Guarded<l_add_rmessage>},
    {nullptr, nullptr},
};

}  // namespace

extern "C" int luaopen_protobuf_c(lua_State* L) {
    // as a 5.1 module: the global table "protobuf" with the field "c", and
    // package.loaded["protobuf.c"]
    lua_getfield(L, LUA_REGISTRYINDEX, "protobuf.c.keys");
    // An existing table is kept when the module is opened again: field caches may hold the
    // addresses of strings that only this table keeps alive.
    if (!lua_istable(L, -1)) {
        lua_newtable(L);  // the key strings whose addresses the field caches use
        lua_setfield(L, LUA_REGISTRYINDEX, "protobuf.c.keys");
    }
    lua_pop(L, 1);
    luaL_register(L, "protobuf.c", kFunctions);
    return 1;
}

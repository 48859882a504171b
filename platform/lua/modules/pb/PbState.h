#pragma once
// The pieces of the "pb" module shared by its files: the per-Lua-state
// option and type state, integer forms, data arguments, buffers and slices.

#include "platform/lua/modules/ByteBuffer.h"
#include "platform/lua/modules/pb/PbTypes.h"
#include "platform/lua/modules/proto/Wire.h"

#include <lua.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace engine::luamod::pb {

enum class Int64Mode { Number, String, HexString };
enum class DefaultMode { Auto, None, Use, Metatable };

struct Options {
    bool enumAsName = true;
    Int64Mode int64 = Int64Mode::Number;
    DefaultMode defaults = DefaultMode::Auto;
    bool decodeDefaultArray = false;
    bool decodeDefaultMessage = false;
    bool encodeDefaultValues = false;
    bool encodeOrder = false;
    bool hooks = false;
    bool encodeHooks = false;
};

// Slots of the state object's environment table.
enum EnvSlot : int {
    kEnvNames = 1,     // interned names, by slot
    kEnvDefaults = 2,  // default tables by type (light userdata key)
    kEnvHooks = 3,
    kEnvEncodeHooks = 4,
    kEnvArrayMeta = 5,
    kEnvMapMeta = 6,
};

// The contents of a "pb.State" object.
struct State {
    std::shared_ptr<TypeDb> db;
    std::unordered_map<std::string, int> nameSlots;  // name -> slot in kEnvNames
    int nextSlot = 1;
    Options opts;
    bool arrayMetaOn = false;
    bool mapMetaOn = false;
};

constexpr const char* kStateMeta = "pb.State";
constexpr const char* kBufferMeta = "pb.Buffer";
constexpr const char* kSliceMeta = "pb.Slice";

// The current state of this Lua state (made on first use); its environment
// table is pushed when pushEnv.
State* CurrentState(lua_State* L);
// Whether lookups go to the process-wide state of the last successful load.
std::shared_ptr<TypeDb> GlobalDb();
void SetGlobalDb(const std::shared_ptr<TypeDb>& db);

// A pb.Buffer: a growable byte string.
struct Buffer {
    ByteBuffer bytes;
};

// A pb.Slice: a read cursor with a stack of nested views over bytes that the
// slice keeps alive (the source string or buffer is referenced from its
// environment table).
struct SliceView {
    const char* start;
    const char* pos;
    const char* end;
};
struct Slice {
    static constexpr int kMaxLevels = 64;
    const char* base = nullptr;  // the first byte of the source
    SliceView views[kMaxLevels];
    int level = 0;  // 0: empty
    bool raw = false;
};

Buffer* TestBuffer(lua_State* L, int idx);
Slice* TestSlice(lua_State* L, int idx);

// A data argument: string, pb.Buffer or pb.Slice (the slice's current view).
bool ToData(lua_State* L, int idx, const char*& p, size_t& n);
// The same, raising "string/buffer/slice expected, got T" (or an arg error).
void CheckData(lua_State* L, int idx, const char*& p, size_t& n);

// Integer forms: numbers (truncated), decimal and hex texts with any number of
// leading '#', '+', '-' (odd '-' negates), or what tonumber accepts.
enum class IntResult { Ok, NotInteger, NoRepresentation, NotNumber };
IntResult ToInteger(lua_State* L, int idx, uint64_t& out);
bool ParseIntegerText(const char* s, size_t n, uint64_t& out);

// Pushes a decoded 64-bit integer by the state's int64 mode.
void PushInt64(lua_State* L, uint64_t v, bool isUnsigned, Int64Mode mode);

// pb.load and pb.decode on bytes given as memory.
int LoadMemory(lua_State* L, const char* p, size_t n);
int DecodeMemory(lua_State* L, int typeIdx, const char* p, size_t n, int tableIdx);

// Registers the sub-modules' loaders (pb.io, pb.conv, pb.buffer, pb.slice,
// pb.unsafe) in package.preload.
void RegisterSubmodules(lua_State* L);

// The byte range [i, j] of n bytes (1-based, negative from the end).
void RangeArgs(lua_State* L, int idx, size_t n, size_t& from, size_t& to);
void PushHex(lua_State* L, const char* p, size_t n);
void PushFromHex(lua_State* L, const char* p, size_t n);
// result, tohex and fromhex of a data argument's byte range (arguments 2 and
// 3): the module's functions and the buffer and slice methods alike.
int DataResult(lua_State* L);
int DataToHex(lua_State* L);
int DataFromHex(lua_State* L);

// Encodes the value at idx as a field of scalar type `ftype` (no tag); the
// buffer and slice formats use it. Raises with the type's name on a bad value.
void EncodeTyped(lua_State* L, int ftype, int idx, ByteBuffer& out, const char* what);
// Reads one value of scalar type `ftype` (its wire form) and pushes it; false
// when the data holds no valid value.
bool DecodeTyped(lua_State* L, int ftype, proto::WireReader& r, Int64Mode mode);

}  // namespace engine::luamod::pb

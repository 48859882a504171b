// The sub-modules of "pb": pb.buffer (growable byte strings with a pack
// format), pb.slice (read cursors with nested views), pb.conv (integer
// conversions), pb.io (whole-file and standard stream I/O) and pb.unsafe
// (the same operations on raw memory that native code hands over).

#include "platform/lua/modules/ModuleSupport.h"
#include "platform/lua/modules/pb/PbState.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace engine::luamod::pb {

namespace wire = proto;
using proto::WireReader;

namespace {

// Returns the userdata block only if its metatable is the one registered under meta, else nullptr,
// and leaves the stack as it was. The lua_type test keeps light userdata out: lua_touserdata gives
// a pointer for those too, but it would not lead to a Buffer or Slice block.
void* TestUdata(lua_State* L, int idx, const char* meta) {
    void* p = lua_touserdata(L, idx);
    if (!p || lua_type(L, idx) != LUA_TUSERDATA || !lua_getmetatable(L, idx)) return nullptr;
    luaL_getmetatable(L, meta);
    bool same = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    return same ? p : nullptr;
}

// ---- pb.buffer

Buffer* NewBuffer(lua_State* L) {
    auto* b = static_cast<Buffer*>(lua_newuserdata(L, sizeof(Buffer)));
    // The object is constructed before the metatable is attached, so __gc cannot meet a block that
    // holds no Buffer yet.
    new (b) Buffer();
    luaL_getmetatable(L, kBufferMeta);
    lua_setmetatable(L, -2);
    return b;
}

// Never returns null: luaL_typerror leaves by raising a Lua error, so callers use the result
// without a test.
Buffer* CheckBuffer(lua_State* L, int idx) {
    Buffer* b = TestBuffer(L, idx);
    if (!b) luaL_typerror(L, idx, kBufferMeta);
    return b;
}

int buf_new(lua_State* L) {
    // callable module: buffer(...) passes the module table first
    int from = lua_istable(L, 1) ? 2 : 1;
    // The argument count is taken before NewBuffer pushes its userdata. Read afterwards, it would
    // include the new buffer, and the loop would append the buffer to itself.
    int last = lua_gettop(L);
    Buffer* b = NewBuffer(L);
    for (int i = from; i <= last; ++i) {
        const char* p = nullptr;
        size_t n = 0;
        CheckData(L, i, p, n);
        b->bytes.Append(p, n);
    }
    return 1;
}

int buf_reset(lua_State* L) {
    Buffer* b = CheckBuffer(L, 1);
    // the arguments may be this buffer itself: build aside first
    ByteBuffer fresh;
    int top = lua_gettop(L);
    for (int i = 2; i <= top; ++i) {
        const char* p = nullptr;
        size_t n = 0;
        CheckData(L, i, p, n);
        fresh.Append(p, n);
    }
    // CheckData has accepted all arguments by now, so a bad one raises while the old content is
    // still intact. With b holding "ab", b:reset(b, "x") ends as "abx".
    b->bytes.Clear();
    b->bytes.Append(fresh.Data(), fresh.Size());
    lua_settop(L, 1);
    return 1;
}

// Replaces the Buffer in place with a newly constructed one. The userdata therefore stays usable
// after delete, and __gc still finds a constructed object to destroy.
int buf_delete(lua_State* L) {
    Buffer* b = CheckBuffer(L, 1);
    b->~Buffer();
    new (b) Buffer();
    return 0;
}

int buf_gc(lua_State* L) {
    // Uses TestBuffer, not CheckBuffer, so a foreign argument is ignored instead of raising an
    // error.
    if (Buffer* b = TestBuffer(L, 1)) b->~Buffer();
    return 0;
}

int buf_len(lua_State* L) {
    lua_pushinteger(L, static_cast<lua_Integer>(CheckBuffer(L, 1)->bytes.Size()));
    return 1;
}

int buf_tostring(lua_State* L) {
    lua_pushfstring(L, "pb.Buffer: %p", lua_touserdata(L, 1));
    return 1;
}

// Shared by PackFormat and UnpackFormat. A result of 0 means the letter names no protobuf type; v,
// d, q, s and c also give 0, so the callers must deal with those themselves. 'S' and 'g' do map to
// types so that each caller can choose: packing refuses both, while unpacking reads 'S' as
// length-prefixed bytes and refuses 'g'.
int TypeOfFormat(char c) {
    switch (c) {
        case 'i': return wire::kInt32;
        case 'u': return wire::kUint32;
        case 'j': return wire::kSint32;
        case 'I': return wire::kInt64;
        case 'U': return wire::kUint64;
        case 'J': return wire::kSint64;
        case 'x': return wire::kFixed32Type;
        case 'y': return wire::kSfixed32;
        case 'X': return wire::kFixed64Type;
        case 'Y': return wire::kSfixed64;
        case 'f': return wire::kFloat;
        case 'F': return wire::kDouble;
        case 'b': return wire::kBool;
        case 't': return wire::kString;
        case 'S': return wire::kMessage;
        case 'g': return wire::kGroup;
        default: return 0;
    }
}

// Returns the 64 bits that ToInteger yields for the argument and turns each of its three failures
// into its own Lua error. luaL_error does not return, so the final return merely satisfies the
// compiler.
uint64_t FormatInteger(lua_State* L, int idx) {
    uint64_t v = 0;
    switch (ToInteger(L, idx, v)) {
        case IntResult::Ok: return v;
        case IntResult::NoRepresentation: luaL_error(L, "number has no integer representation"); break;
        case IntResult::NotInteger: luaL_error(L, "integer format error: '%s'", lua_tostring(L, idx)); break;
        case IntResult::NotNumber:
            luaL_error(L, "number/'#number' expected for type 'int64', got %s", luaL_typename(L, idx));
            break;
    }
    return 0;
}

// Appends the values of args [arg..] by the format; returns the next argument.
int PackFormat(lua_State* L, ByteBuffer& out, const char* fmt, int arg) {
    int top = lua_gettop(L);
    // Stack of output offsets at which the open '(' groups began; level counts the ones still
    // open, at most 100.
    size_t opens[100];
    int level = 0;
    // Hands out argument indices in order and raises when the format asks for more values than
    // were passed. Surplus values are not an error: the caller gets back the first unused index.
    auto next = [&]() {
        if (arg > top) luaL_error(L, "format argument exceed");
        return arg++;
    };
    for (const char* f = fmt; *f; ++f) {
        char c = *f;
        switch (c) {
            case ' ': break;
            case 'v': out.PutVarint(FormatInteger(L, next())); break;
            case 'd': out.PutLe(FormatInteger(L, next()), 4); break;
            case 'q': out.PutLe(FormatInteger(L, next()), 8); break;
            case 's':
            case 'c': {
                const char* p = nullptr;
                size_t n = 0;
                CheckData(L, next(), p, n);
                // 's' and 'c' differ only here: 's' writes a varint length before the bytes, 'c'
                // writes the bytes bare, so a reader has to know their count.
                if (c == 's') out.PutVarint(n);
                out.Append(p, n);
                break;
            }
            case '(':
                if (level >= 100) luaL_error(L, "format level overflow");
                opens[level++] = out.Size();
                break;
            case ')': {
                if (level == 0) luaL_error(L, "unexpected ')' in format");
                // The body's length is known only now, so its varint is inserted in front of the
                // body. Enclosing groups began at or before pos, so their offsets stay right.
                // Packing "(v(v))" with 1 and 2 gives 01 02, then 01 01 02 once the inner group
                // closes, then 03 01 01 02.
                size_t pos = opens[--level];
                ByteBuffer len;
                len.PutVarint(out.Size() - pos);
                out.OpenGap(pos, len.Size());
                std::memcpy(out.At(pos), len.Data(), len.Size());
                break;
            }
            case '#': {
                // Puts a length in front of everything written after offset off. With 5 bytes in
                // out and off = 2, a varint 3 is inserted at index 2. buf_pack passes an empty
                // out, so the offset counts from the start of that call's output and not from what
                // the buffer already held.
                uint64_t off = FormatInteger(L, next());
                if (off > out.Size()) luaL_error(L, "encode bytes failed");
                ByteBuffer len;
                len.PutVarint(out.Size() - off);
                out.OpenGap(off, len.Size());
                std::memcpy(out.At(off), len.Data(), len.Size());
                break;
            }
            default: {
                int type = TypeOfFormat(c);
                // Neither type can be packed from a single value here; nested data is written with
                // '(' and ')' or '#' instead.
                if (type == wire::kMessage) luaL_error(L, "unknown type message");
                if (type == wire::kGroup) luaL_error(L, "unknown type group");
                if (type == 0) luaL_error(L, "invalid formater: '%c'", c);
                EncodeTyped(L, type, next(), out, nullptr);
                break;
            }
        }
    }
    // A group still open at the end has no length written yet, so the output would be incomplete.
    if (level != 0) luaL_error(L, "unmatch '(' in format");
    return arg;
}

// Two call forms: with a buffer first, the packed bytes are appended and the buffer is returned
// for chaining; with a format string first, they are returned as a Lua string.
int buf_pack(lua_State* L) {
    if (Buffer* b = TestBuffer(L, 1)) {
        const char* fmt = luaL_checkstring(L, 2);
        // Packing goes to a separate ByteBuffer, so a format or value error leaves the target
        // unchanged and the target may itself appear among the values.
        ByteBuffer out;
        PackFormat(L, out, fmt, 3);
        b->bytes.Append(out.Data(), out.Size());
        lua_settop(L, 1);
        return 1;
    }
    const char* fmt = luaL_checkstring(L, 1);
    ByteBuffer out;
    PackFormat(L, out, fmt, 2);
    lua_pushlstring(L, out.Data(), out.Size());
    return 1;
}

const luaL_Reg kBufferFunctions[] = {
    {"new", buf_new},     {"reset", buf_reset},         {"delete", buf_delete}, {"result", DataResult},
    {"tohex", DataToHex}, {"fromhex", DataFromHex},     {"pack", buf_pack},     {"__gc", buf_gc},
    {"__len", buf_len},   {"__tostring", buf_tostring}, {nullptr, nullptr},
};

// ---- pb.slice

Slice* NewSlice(lua_State* L) {
    auto* s = static_cast<Slice*>(lua_newuserdata(L, sizeof(Slice)));
    new (s) Slice();
    luaL_getmetatable(L, kSliceMeta);
    lua_setmetatable(L, -2);
    // Each slice gets its own environment table, whose slot 1 holds the object that owns the
    // viewed bytes. By default a userdata shares the environment of the C function that created
    // it, so slices would overwrite each other's slot.
    lua_newtable(L);
    lua_setfenv(L, -2);
    return s;
}

Slice* CheckSlice(lua_State* L, int idx) {
    Slice* s = TestSlice(L, idx);
    if (!s) luaL_typerror(L, idx, kSliceMeta);
    return s;
}

// Points the slice at bytes [i, j] of the data at idx and keeps the data alive.
void TargetSlice(lua_State* L, int sliceIdx, Slice* s, int dataIdx) {
    // The slice is emptied and its anchor dropped before the new data is checked. If CheckData or
    // RangeArgs then raises, it is left with no views instead of views into bytes it no longer
    // keeps alive. Both stack indices must be absolute, since values are pushed while they are in
    // use.
    s->level = 0;
    s->base = nullptr;
    lua_getfenv(L, sliceIdx);
    lua_pushnil(L);
    lua_rawseti(L, -2, 1);
    if (lua_isnoneornil(L, dataIdx)) {
        lua_pop(L, 1);
        return;
    }
    const char* p = nullptr;
    size_t n = 0;
    CheckData(L, dataIdx, p, n);
    size_t from = 0, to = 0;
    RangeArgs(L, dataIdx + 1, n, from, to);
    // a slice given as the source: keep what it keeps
    Slice* src = TestSlice(L, dataIdx);
    if (src) {
        // Copies the source's anchor, because anchoring the source slice itself would not hold the
        // bytes once that slice is reset. Taking over its base keeps positions relative to the
        // original data: if the source sits at byte 3 of "abcdef", a slice made from it with i = 2
        // reports position 4.
        lua_getfenv(L, dataIdx);
        lua_rawgeti(L, -1, 1);
        lua_rawseti(L, -3, 1);
        lua_pop(L, 1);
        s->base = src->base;
    } else {
        lua_pushvalue(L, dataIdx);
        lua_rawseti(L, -2, 1);
        s->base = p;
    }
    lua_pop(L, 1);
    // A view is {pos, start, end} with end exclusive. Views are pointers into the anchored
    // object's bytes, not a copy of them.
    s->views[0] = {p + from, p + from, p + to};
    s->level = 1;
}

int slice_new(lua_State* L) {
    int from = lua_istable(L, 1) ? 2 : 1;
    // Pads or trims to exactly data, i and j, so TargetSlice finds nil for the omitted ones and
    // the new slice lands just above them.
    lua_settop(L, from + 2);  // data, i, j
    NewSlice(L);
    int idx = lua_gettop(L);
    TargetSlice(L, idx, static_cast<Slice*>(lua_touserdata(L, idx)), from);
    lua_pushvalue(L, idx);
    return 1;
}

int slice_reset(lua_State* L) {
    Slice* s = CheckSlice(L, 1);
    // Makes slots 2 to 4 exist as data, i and j. Without data the slice simply ends up empty.
    lua_settop(L, 4);
    s->raw = false;
    TargetSlice(L, 1, s, 2);
    lua_settop(L, 1);
    return 1;
}

int slice_delete(lua_State* L) {
    Slice* s = CheckSlice(L, 1);
    s->level = 0;
    s->base = nullptr;
    // Clearing slot 1 lets the data be collected; the views were given up first. The slice can be
    // pointed at new data with reset.
    lua_getfenv(L, 1);
    lua_pushnil(L);
    lua_rawseti(L, -2, 1);
    return 0;
}

// Counts the bytes left to read in the innermost view, not its full extent, so the length shrinks
// as unpack advances.
int slice_len(lua_State* L) {
    Slice* s = CheckSlice(L, 1);
    lua_pushinteger(
        L, s->level > 0 ? static_cast<lua_Integer>(s->views[s->level - 1].end - s->views[s->level - 1].pos) : 0);
    return 1;
}

int slice_tostring(lua_State* L) {
    Slice* s = CheckSlice(L, 1);
    lua_pushfstring(L, "pb.Slice: %p%s", static_cast<void*>(s), s->raw ? " (raw)" : "");
    return 1;
}

// Guards the operations that work on nested views; a slice made by unsafe_slice carries the raw
// flag until it is reset.
void RefuseRaw(lua_State* L, Slice* s) {
    if (s->raw) luaL_error(L, "unsupport operation for raw mode slice");
}

int slice_level(lua_State* L) {
    Slice* s = CheckSlice(L, 1);
    if (lua_isnoneornil(L, 2)) {
        lua_pushinteger(L, s->level);
        return 1;
    }
    RefuseRaw(L, s);
    lua_Integer n = luaL_checkinteger(L, 2);
    // Negative levels count from the innermost: at level 3, -1 means 3 and -3 means 1. A level
    // outside 1..level returns no values instead of an error.
    if (n < 0) n = s->level + n + 1;
    if (n <= 0 || n > s->level) return 0;
    const SliceView& v = s->views[n - 1];
    // Returns position, start and end counted from base, so they refer to the whole data and not
    // to the view. The first two become 1-based; the exclusive end pointer already equals the
    // 1-based last byte, so it gets no + 1.
    lua_pushinteger(L, static_cast<lua_Integer>(v.pos - s->base + 1));
    lua_pushinteger(L, static_cast<lua_Integer>(v.start - s->base + 1));
    lua_pushinteger(L, static_cast<lua_Integer>(v.end - s->base));
    return 3;
}

int slice_enter(lua_State* L) {
    Slice* s = CheckSlice(L, 1);
    RefuseRaw(L, s);
    if (s->level == 0) luaL_error(L, "bytes wireformat expected at offset 1");
    if (s->level >= Slice::kMaxLevels) luaL_error(L, "slice level overflow");
    SliceView& cur = s->views[s->level - 1];
    if (lua_isnoneornil(L, 2)) {
        WireReader r(cur.pos, static_cast<size_t>(cur.end - cur.pos));
        const uint8_t* d = nullptr;
        size_t n = 0;
        if (!r.Bytes(d, n)) {
            luaL_error(L, "bytes wireformat expected at offset %d", static_cast<int>(cur.pos - s->base + 1));
        }
        const char* start = reinterpret_cast<const char*>(d);
        // The outer cursor moves past the payload before the nested view is pushed, so after leave
        // reading continues with what follows it. cur refers to the outer view and must be updated
        // as that entry, not through the raised level.
        cur.pos = start + n;
        s->views[s->level++] = {start, start, start + n};
    } else {
        size_t from = 0, to = 0;
        // An explicit range counts from the current position and leaves the outer cursor where it
        // is. With 10 bytes left, enter(2, 4) opens a view of the 3 bytes at offsets 1 to 3.
        RangeArgs(L, 2, static_cast<size_t>(cur.end - cur.pos), from, to);
        const char* start = cur.pos + from;
        s->views[s->level++] = {start, start, cur.pos + to};
    }
    lua_settop(L, 1);
    return 1;
}

int slice_leave(lua_State* L) {
    Slice* s = CheckSlice(L, 1);
    RefuseRaw(L, s);
    lua_Integer n = luaL_optinteger(L, 2, 1);
    if (n > s->level) luaL_error(L, "level (%d) exceed max level %d", static_cast<int>(n), s->level);
    s->level -= static_cast<int>(n);
    // While the slice has data, its outermost view is never removed: leaving 3 levels from level 3
    // gives 0, which is raised back to 1. That view keeps its cursor.
    if (s->level < 1 && s->base) s->level = 1;
    lua_settop(L, 1);
    lua_pushinteger(L, s->level);
    return 2;
}

// Reads values from the view by the format; returns the count pushed.
int UnpackFormat(lua_State* L, SliceView& v, const char* base, const char* fmt, int arg) {
    State* st = CurrentState(L);
    Int64Mode mode = st->opts.int64;
    int top = lua_gettop(L);
    int pushed = 0;
    auto next = [&]() {
        if (arg > top) luaL_error(L, "format argument exceed");
        return arg++;
    };
    // Position for error messages, counted from base. It differs from '@', which counts from the
    // view's start: with the view at base + 4 and pos at base + 6, this gives 7 and '@' gives 3.
    auto offset = [&]() { return static_cast<int>(v.pos - base + 1); };
    for (const char* f = fmt; *f; ++f) {
        char c = *f;
        // The results stay on the stack until the function returns, so a long format could outgrow
        // the slots Lua guarantees to a C function.
        luaL_checkstack(L, 2, "too many results");
        if (c == ' ') continue;
        // '@', '*' and '+' are handled before the end-of-view test, so the position can be read or
        // moved back even when all bytes are consumed.
        if (c == '@') {
            lua_pushinteger(L, static_cast<lua_Integer>(v.pos - v.start + 1));
            ++pushed;
            continue;
        }
        if (c == '*' || c == '+') {
            lua_Integer n = luaL_checkinteger(L, next());
            // '*' takes a 1-based position in the view, '+' a signed distance from the current
            // one. The result is clamped to the view: in 5 bytes, '*' with 3 lands on the third
            // byte and with 9 on the end.
            const char* target = c == '*' ? v.start + n - 1 : v.pos + n;
            if (target < v.start) target = v.start;
            if (target > v.end) target = v.end;
            v.pos = target;
            continue;
        }
        int type = TypeOfFormat(c);
        if (type == 0 && c != 'v' && c != 'd' && c != 'q' && c != 's' && c != 'c')
            luaL_error(L, "invalid formater: '%c'", c);
        if (type == wire::kGroup) luaL_error(L, "invalid formater: '%c'", c);
        // Running out of data is not an error: a nil is pushed and the rest of the format is
        // dropped, so "vv" on the single byte 01 returns 1, nil. The test comes before 'c' fetches
        // its length argument.
        if (v.pos >= v.end) {
            lua_pushnil(L);
            return pushed + 1;
        }
        WireReader r(v.pos, static_cast<size_t>(v.end - v.pos));
        switch (c) {
            case 'v': {
                uint64_t x = 0;
                if (!r.Varint(x)) luaL_error(L, "invalid varint value at offset %d", offset());
                PushInt64(L, x, true, mode);
                break;
            }
            case 'd': {
                uint32_t x = 0;
                if (!r.Fixed32(x)) luaL_error(L, "invalid fixed32 value at offset %d", offset());
                lua_pushnumber(L, static_cast<lua_Number>(x));
                break;
            }
            case 'q': {
                uint64_t x = 0;
                if (!r.Fixed64(x)) luaL_error(L, "invalid fixed64 value at offset %d", offset());
                PushInt64(L, x, true, mode);
                break;
            }
            case 's':
            case 't':
            case 'S': {
                const uint8_t* d = nullptr;
                size_t n = 0;
                if (!r.Bytes(d, n)) luaL_error(L, "invalid bytes value at offset %d", offset());
                lua_pushlstring(L, reinterpret_cast<const char*>(d), n);
                break;
            }
            case 'c': {
                lua_Integer n = luaL_checkinteger(L, next());
                // The negative test must come first, because the cast to size_t would turn -1 into
                // a huge count. Left() then keeps the read inside the view.
                if (n < 0 || static_cast<size_t>(n) > r.Left())
                    luaL_error(L, "invalid sub string at offset %d", offset());
                lua_pushlstring(L, v.pos, static_cast<size_t>(n));
                r.Advance(static_cast<size_t>(n));
                break;
            }
            default:
                // Handles the letters that map to numeric or bool types. DecodeTyped pushes one
                // value on success; on failure the expected wire type names the error.
                if (!DecodeTyped(L, type, r, mode))
                    luaL_error(L, "invalid %s value at offset %d",
                               wire::WireTypeOf(type) == wire::kVarint
                                   ? "varint"
                                   : (wire::WireTypeOf(type) == wire::kFixed32 ? "fixed32" : "fixed64"),
                               offset());
                break;
        }
        // The cursor moves only after a successful read, so offset() in the errors above reports
        // where the failing value begins.
        v.pos = reinterpret_cast<const char*>(r.Pos());
        ++pushed;
    }
    return pushed;
}

int slice_unpack(lua_State* L) {
    if (Slice* s = TestSlice(L, 1)) {
        const char* fmt = luaL_checkstring(L, 2);
        if (s->level == 0) {
            lua_pushnil(L);
            return 1;
        }
        return UnpackFormat(L, s->views[s->level - 1], s->base, fmt, 3);
    }
    const char* p = nullptr;
    size_t n = 0;
    CheckData(L, 1, p, n);
    const char* fmt = luaL_checkstring(L, 2);
    SliceView v{p, p, p + n};
    return UnpackFormat(L, v, p, fmt, 3);
}

// Has nothing to release: the bytes belong to the anchored object or to native code, and the
// anchor goes away with the environment table.
int slice_gc(lua_State*) { return 0; }

const luaL_Reg kSliceFunctions[] = {
    {"new", slice_new},
    {"reset", slice_reset},
    {"delete", slice_delete},
    {"level", slice_level},
    {"enter", slice_enter},
    {"leave", slice_leave},
    {"unpack", slice_unpack},
    {"result", DataResult},
    {"tohex", DataToHex},
    {"fromhex", DataFromHex},
    {"__gc", slice_gc},
    {"__len", slice_len},
    {"__tostring", slice_tostring},
    {nullptr, nullptr},
};

// ---- pb.conv

uint64_t ConvInteger(lua_State* L, int idx) {
    uint64_t v = 0;
    switch (ToInteger(L, idx, v)) {
        case IntResult::Ok: return v;
        case IntResult::NoRepresentation: luaL_error(L, "number has no integer representation"); break;
        case IntResult::NotInteger: luaL_error(L, "integer format error: '%s'", lua_tostring(L, idx)); break;
        case IntResult::NotNumber: luaL_error(L, "number/string expected, got %s", luaL_typename(L, idx)); break;
    }
    return 0;
}

Int64Mode ModeOf(lua_State* L) { return CurrentState(L)->opts.int64; }

int conv_int32(lua_State* L) {
    // Keeps the low 32 bits and sign-extends them to 64, the form a negative int32 has on the
    // wire: -1 becomes a value with all 64 bits set.
    uint64_t v = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(ConvInteger(L, 1))));
    PushInt64(L, v, true, ModeOf(L));
    return 1;
}
int conv_uint32(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(static_cast<uint32_t>(ConvInteger(L, 1))));
    return 1;
}
int conv_encode_sint32(lua_State* L) {
    int32_t n = static_cast<int32_t>(ConvInteger(L, 1));
    // ZigZag mapping, which keeps small negative numbers small. For -3, the shift gives 0xFFFFFFFA
    // and n >> 31 gives 0xFFFFFFFF; their xor is 5. The shift is done on the unsigned value so
    // that no negative number is shifted left.
    lua_pushnumber(L, static_cast<lua_Number>((static_cast<uint32_t>(n) << 1) ^ static_cast<uint32_t>(n >> 31)));
    return 1;
}
int conv_decode_sint32(lua_State* L) {
    uint32_t u = static_cast<uint32_t>(ConvInteger(L, 1));
    // Inverse of encode_sint32: the low bit is expanded to a mask of all zeros or all ones. For 5,
    // 2 ^ 0xFFFFFFFF is 0xFFFFFFFD, which reads as -3.
    lua_pushnumber(L, static_cast<lua_Number>(static_cast<int32_t>((u >> 1) ^ (~(u & 1) + 1))));
    return 1;
}
int conv_encode_sint64(lua_State* L) {
    PushInt64(L, wire::ZigZag(static_cast<int64_t>(ConvInteger(L, 1))), true, ModeOf(L));
    return 1;
}
int conv_decode_sint64(lua_State* L) {
    PushInt64(L, static_cast<uint64_t>(wire::UnZigZag(ConvInteger(L, 1))), false, ModeOf(L));
    return 1;
}
int conv_encode_float(lua_State* L) {
    float x = static_cast<float>(luaL_checknumber(L, 1));
    uint32_t bits = 0;
    // Copies the bit pattern instead of converting the value, so 1.0 gives 0x3F800000, that is
    // 1065353216. memcpy avoids reading the float through a pointer of another type.
    std::memcpy(&bits, &x, 4);
    lua_pushnumber(L, static_cast<lua_Number>(bits));
    return 1;
}
int conv_decode_float(lua_State* L) {
    uint32_t bits = static_cast<uint32_t>(ConvInteger(L, 1));
    float x = 0;
    std::memcpy(&x, &bits, 4);
    lua_pushnumber(L, x);
    return 1;
}
int conv_encode_double(lua_State* L) {
    double x = luaL_checknumber(L, 1);
    uint64_t bits = 0;
    std::memcpy(&bits, &x, 8);
    // The 64 bits go through PushInt64 because a Lua number cannot hold all such patterns exactly;
    // the state's int64 option decides how they appear.
    PushInt64(L, bits, true, ModeOf(L));
    return 1;
}
int conv_decode_double(lua_State* L) {
    uint64_t bits = ConvInteger(L, 1);
    double x = 0;
    std::memcpy(&x, &bits, 8);
    lua_pushnumber(L, x);
    return 1;
}

const luaL_Reg kConvFunctions[] = {
    {"encode_int32", conv_int32},
    {"encode_uint32", conv_uint32},
    {"encode_sint32", conv_encode_sint32},
    {"decode_sint32", conv_decode_sint32},
    {"encode_sint64", conv_encode_sint64},
    {"decode_sint64", conv_decode_sint64},
    {"encode_float", conv_encode_float},
    {"decode_float", conv_decode_float},
    {"encode_double", conv_encode_double},
    {"decode_double", conv_decode_double},
    {nullptr, nullptr},
};

// ---- pb.io

int IoFailure(lua_State* L, const char* name) {
    // errno is saved first, since the Lua calls below may allocate and change it. The result is
    // nil, message and error number.
    int err = errno;
    lua_pushnil(L);
    lua_pushfstring(L, "%s: %s", name, std::strerror(err));
    lua_pushinteger(L, err);
    return 3;
}

int io_read(lua_State* L) {
    const char* name = luaL_optstring(L, 1, nullptr);
    // Without a name, standard input is read to its end; it is not opened here and so is not
    // closed below.
    FILE* f = name ? std::fopen(name, "rb") : stdin;
    if (!f) return IoFailure(L, name);
    ByteBuffer content;
    char chunk[8192];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) content.Append(chunk, n);
    // fread returns 0 both at end of file and on an error, so ferror has to tell them apart, and
    // it must be asked before the stream is closed.
    bool failed = std::ferror(f) != 0;
    if (name) std::fclose(f);
    if (failed) return IoFailure(L, name ? name : "stdin");
    lua_pushlstring(L, content.Data(), content.Size());
    return 1;
}

// Writes the arguments from index from onwards and stops at the first short write, so earlier ones
// may already be in the stream. An empty argument writes nothing and counts as success.
bool WriteArgs(lua_State* L, FILE* f, int from) {
    int top = lua_gettop(L);
    for (int i = from; i <= top; ++i) {
        const char* p = nullptr;
        size_t n = 0;
        CheckData(L, i, p, n);
        if (std::fwrite(p, 1, n, f) != n) return false;
    }
    return true;
}

int io_write(lua_State* L) {
    // The flush is part of the result, because output that is merely buffered can still fail to be
    // written.
    if (!WriteArgs(L, stdout, 1) || std::fflush(stdout) != 0) return IoFailure(L, "stdout");
    lua_pushboolean(L, 1);
    return 1;
}

int io_dump(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    FILE* f = std::fopen(name, "wb");
    if (!f) return IoFailure(L, name);
    bool ok = WriteArgs(L, f, 2);
    // fclose stands on the left so that it runs even after a failed write. It also flushes, so an
    // error that shows up only at that point is reported too.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) return IoFailure(L, name);
    lua_pushboolean(L, 1);
    return 1;
}

const luaL_Reg kIoFunctions[] = {
    {"read", io_read},
    {"write", io_write},
    {"dump", io_dump},
    {nullptr, nullptr},
};

// ---- pb.unsafe: the operations on memory given as (pointer, length) by
// native code; the pointer must be a non-NULL userdata.

const char* CheckPointer(lua_State* L, int idx, size_t& n) {
    void* p = lua_touserdata(L, idx);
    if (!p) luaL_error(L, "bad argument #%d (userdata expected, got %s)", idx, luaL_typename(L, idx));
    lua_Integer len = luaL_checkinteger(L, idx + 1);
    if (len < 0) luaL_argerror(L, idx + 1, "negative length");
    n = static_cast<size_t>(len);
    return static_cast<const char*>(p);
}

int unsafe_load(lua_State* L) {
    size_t n = 0;
    const char* p = CheckPointer(L, 1, n);
    return LoadMemory(L, p, n);
}

int unsafe_decode(lua_State* L) {
    size_t n = 0;
    const char* p = CheckPointer(L, 2, n);
    // The pointer and length occupy arguments 2 and 3, so DecodeMemory is given index 1 for what
    // precedes them and index 4 for what follows.
    return DecodeMemory(L, 1, p, n, 4);
}

int unsafe_slice(lua_State* L) {
    size_t n = 0;
    const char* p = CheckPointer(L, 1, n);
    Slice* s = NewSlice(L);
    // No object is anchored in the environment table: the native owner must keep the memory alive
    // for as long as the slice is used. The raw flag makes enter, leave and level with an argument
    // refuse the slice.
    s->raw = true;
    s->base = p;
    s->views[0] = {p, p, p + n};
    s->level = 1;
    return 1;
}

int unsafe_touserdata(lua_State* L) {
    const char* p = nullptr;
    size_t n = 0;
    // The address leads into the value's own bytes and does not keep them alive, so the caller
    // must hold on to the value. Other types give NULL and 0, and CheckPointer rejects such a
    // NULL.
    if (ToData(L, 1, p, n)) {
        lua_pushlightuserdata(L, const_cast<char*>(p));
        lua_pushinteger(L, static_cast<lua_Integer>(n));
    } else {
        lua_pushlightuserdata(L, nullptr);
        lua_pushinteger(L, 0);
    }
    return 2;
}

int unsafe_use(lua_State* L) {
    std::string_view what = CheckText(L, 1);
    if (what != "global" && what != "local") luaL_argerror(L, 1, "invalid option");
    lua_getfield(L, LUA_REGISTRYINDEX, "pb.holder");
    // The choice is kept in slot 2 of the holder table, true for "global". If there is no such
    // table nothing is stored. The result says whether a global database exists, whichever option
    // was given.
    if (lua_istable(L, -1)) {
        lua_pushboolean(L, what == "global");
        lua_rawseti(L, -2, 2);
    }
    lua_pushboolean(L, GlobalDb() != nullptr);
    return 1;
}

const luaL_Reg kUnsafeFunctions[] = {
    {"load", Guarded<unsafe_load>},
    {"decode", Guarded<unsafe_decode>},
    {"slice", unsafe_slice},
    {"touserdata", unsafe_touserdata},
    {"use", unsafe_use},
    {nullptr, nullptr},
};

// Metatable modules (pb.buffer, pb.slice): the metatable is the module, is its
// own __index and is callable.
int OpenMetaModule(lua_State* L, const char* meta, const luaL_Reg* fns, lua_CFunction ctor) {
    // If the metatable already exists, luaL_newmetatable pushes that same table. Opening the
    // module again through require thus returns the one used since startup, and existing objects
    // are still recognised.
    luaL_newmetatable(L, meta);
    luaL_register(L, nullptr, fns);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    // __call sits in a metatable of the module table itself, which makes the module callable
    // rather than its objects. Lua then passes the module as first argument, which is why buf_new
    // and slice_new skip a leading table.
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, ctor);
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, -2);
    return 1;
}

int open_buffer(lua_State* L) { return OpenMetaModule(L, kBufferMeta, kBufferFunctions, buf_new); }
int open_slice(lua_State* L) { return OpenMetaModule(L, kSliceMeta, kSliceFunctions, slice_new); }
int open_conv(lua_State* L) {
    lua_newtable(L);
    luaL_register(L, nullptr, kConvFunctions);
    // decoding a 32-bit value is the same operation as encoding it
    lua_getfield(L, -1, "encode_int32");
    lua_setfield(L, -2, "decode_int32");
    lua_getfield(L, -1, "encode_uint32");
    lua_setfield(L, -2, "decode_uint32");
    return 1;
}
int open_io(lua_State* L) {
    lua_newtable(L);
    luaL_register(L, nullptr, kIoFunctions);
    return 1;
}
int open_unsafe(lua_State* L) {
    lua_newtable(L);
    luaL_register(L, nullptr, kUnsafeFunctions);
    return 1;
}

}  // namespace

Buffer* TestBuffer(lua_State* L, int idx) { return static_cast<Buffer*>(TestUdata(L, idx, kBufferMeta)); }
Slice* TestSlice(lua_State* L, int idx) { return static_cast<Slice*>(TestUdata(L, idx, kSliceMeta)); }

// Gives direct access to the bytes of a string, buffer or slice without copying; p is good while
// the value lives and its content is unchanged. Returns false for other types and leaves p and n
// alone.
bool ToData(lua_State* L, int idx, const char*& p, size_t& n) {
    int type = lua_type(L, idx);
    // Numbers are not accepted as strings: lua_tolstring would convert the stack value in place.
    if (type == LUA_TSTRING) {
        p = lua_tolstring(L, idx, &n);
        return true;
    }
    if (type != LUA_TUSERDATA) return false;
    if (Buffer* b = TestBuffer(L, idx)) {
        p = b->bytes.Data();
        n = b->bytes.Size();
        return true;
    }
    if (Slice* s = TestSlice(L, idx)) {
        if (s->level == 0) {
            p = "";
            n = 0;
        } else {
            // A slice stands for the unread part of its innermost view; bytes already consumed are
            // not included.
            const SliceView& v = s->views[s->level - 1];
            p = v.pos;
            n = static_cast<size_t>(v.end - v.pos);
        }
        return true;
    }
    return false;
}

void CheckData(lua_State* L, int idx, const char*& p, size_t& n) {
    if (!ToData(L, idx, p, n)) {
        luaL_argerror(L, idx, lua_pushfstring(L, "string/buffer/slice expected, got %s", luaL_typename(L, idx)));
    }
}

// Turns optional 1-based inclusive bounds, as in string.sub, into a half-open byte range. For n =
// 10, i = 3 and j = -2, j becomes 9 and the result is from = 2, to = 9, 7 bytes. The defaults
// select everything.
void RangeArgs(lua_State* L, int idx, size_t n, size_t& from, size_t& to) {
    lua_Integer len = static_cast<lua_Integer>(n);
    lua_Integer i = luaL_optinteger(L, idx, 1);
    lua_Integer j = luaL_optinteger(L, idx + 1, -1);
    if (i < 0) i = len + i + 1;
    if (j < 0) j = len + j + 1;
    if (i < 1) i = 1;
    if (j > len) j = len;
    // Covers empty data, a start past the end and j = 0. Both results become 0, so callers can add
    // them to a pointer and subtract them without further tests; otherwise 0 <= from < to <= n
    // holds.
    if (i > j) {
        from = to = 0;
        return;
    }
    from = static_cast<size_t>(i - 1);
    to = static_cast<size_t>(j);
}

namespace {

// Common body of result, tohex and fromhex: argument 1 is the data, 2 and 3 the range. Push is a
// template parameter, so each function is called directly. For fromhex the range selects
// characters of the hex text, not decoded bytes.
template <void (*Push)(lua_State*, const char*, size_t)>
int PushDataRange(lua_State* L) {
    const char* p = nullptr;
    size_t n = 0;
    CheckData(L, 1, p, n);
    size_t from = 0, to = 0;
    RangeArgs(L, 2, n, from, to);
    Push(L, p + from, to - from);
    return 1;
}

void PushBytes(lua_State* L, const char* p, size_t n) { lua_pushlstring(L, p, n); }

}  // namespace

int DataResult(lua_State* L) { return PushDataRange<PushBytes>(L); }
int DataToHex(lua_State* L) { return PushDataRange<PushHex>(L); }
int DataFromHex(lua_State* L) { return PushDataRange<PushFromHex>(L); }

void PushHex(lua_State* L, const char* p, size_t n) {
    static const char kDigits[] = "0123456789ABCDEF";
    ByteBuffer out;
    for (size_t i = 0; i < n; ++i) {
        if (i) out.Put(' ');
        // char may be signed, so without the cast a byte such as 0xAF would be negative and index
        // outside kDigits. As unsigned it splits into 10 and 15 and prints as "AF".
        auto b = static_cast<uint8_t>(p[i]);
        out.Put(static_cast<uint8_t>(kDigits[b >> 4]));
        out.Put(static_cast<uint8_t>(kDigits[b & 15]));
    }
    lua_pushlstring(L, out.Data(), out.Size());
}

void PushFromHex(lua_State* L, const char* p, size_t n) {
    ByteBuffer out;
    // Holds the high digit while its partner is awaited, -1 when there is none. Characters that
    // are not hex digits are skipped without clearing it, so "0A FF", "0aff" and "0 A F F" all
    // give the same two bytes. A last digit without a partner is dropped.
    int pending = -1;
    for (size_t i = 0; i < n; ++i) {
        char c = p[i];
        int d = c >= '0' && c <= '9'
                    ? c - '0'
                    : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : (c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1));
        if (d < 0) continue;
        if (pending < 0) {
            pending = d;
        } else {
            out.Put(static_cast<uint8_t>(pending * 16 + d));
            pending = -1;
        }
    }
    lua_pushlstring(L, out.Data(), out.Size());
}

// Writes one value without a field tag. Values that do not fit the type raise a Lua error, except
// that integers are cut to the type's width.
void EncodeTyped(lua_State* L, int ftype, int idx, ByteBuffer& out, const char*) {
    switch (ftype) {
        case wire::kDouble:
        case wire::kFloat: {
            if (!lua_isnumber(L, idx))
                luaL_error(L, "number expected for type '%s', got %s", ftype == wire::kDouble ? "double" : "float",
                           luaL_typename(L, idx));
            lua_Number d = lua_tonumber(L, idx);
            if (ftype == wire::kDouble) {
                // The bits are moved into an integer so that PutLe fixes the byte order, whatever
                // the host uses. Copying 8 bytes relies on lua_Number being a double.
                uint64_t bits = 0;
                std::memcpy(&bits, &d, 8);
                out.PutLe(bits, 8);
            } else {
                float x = static_cast<float>(d);
                uint32_t bits = 0;
                std::memcpy(&bits, &x, 4);
                out.PutLe(bits, 4);
            }
            return;
        }
        // Any Lua value is accepted by Lua's truth rule: nil and false give 0, everything else 1,
        // including the number 0.
        case wire::kBool: out.Put(lua_toboolean(L, idx) ? 1 : 0); return;
        case wire::kString:
        case wire::kBytesType: {
            const char* p = nullptr;
            size_t n = 0;
            CheckData(L, idx, p, n);
            out.PutVarint(n);
            out.Append(p, n);
            return;
        }
        default: break;
    }
    // Indexed by the protobuf type number, so the order must not change; blank entries are types
    // that are not integers.
    static const char* const kNames[] = {"", "", "", "int64",  "uint64", "int32",    "fixed64",  "fixed32", "",      "",
                                         "", "", "", "uint32", "enum",   "sfixed32", "sfixed64", "sint32",  "sint64"};
    uint64_t v = 0;
    switch (ToInteger(L, idx, v)) {
        case IntResult::Ok: break;
        case IntResult::NoRepresentation: luaL_error(L, "number has no integer representation"); break;
        case IntResult::NotInteger: luaL_error(L, "integer format error: '%s'", lua_tostring(L, idx)); break;
        case IntResult::NotNumber:
            luaL_error(L, "number/'#number' expected for type '%s', got %s", kNames[ftype], luaL_typename(L, idx));
            break;
    }
    switch (ftype) {
        // A negative int32 is sign-extended to 64 bits, so -1 takes ten varint bytes, as protobuf
        // requires. For uint32 the same bits are cut to 32, giving 4294967295 in five bytes.
        case wire::kInt32: out.PutVarint(static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)))); break;
        case wire::kUint32: out.PutVarint(static_cast<uint32_t>(v)); break;
        case wire::kSint32: {
            int32_t n = static_cast<int32_t>(v);
            out.PutVarint((static_cast<uint32_t>(n) << 1) ^ static_cast<uint32_t>(n >> 31));
            break;
        }
        case wire::kSint64: out.PutVarint(wire::ZigZag(static_cast<int64_t>(v))); break;
        case wire::kFixed32Type:
        case wire::kSfixed32: out.PutLe(static_cast<uint32_t>(v), 4); break;
        case wire::kFixed64Type:
        case wire::kSfixed64: out.PutLe(v, 8); break;
        default: out.PutVarint(v); break;
    }
}

// Pushes one value and returns true, or returns false with nothing pushed when the reader cannot
// supply it. Length-prefixed types are not handled and would be read as a varint, so a caller must
// deal with them first, as UnpackFormat does for 't' and 'S'.
bool DecodeTyped(lua_State* L, int ftype, WireReader& r, Int64Mode mode) {
    switch (wire::WireTypeOf(ftype)) {
        case wire::kFixed32: {
            uint32_t v = 0;
            if (!r.Fixed32(v)) return false;
            if (ftype == wire::kFloat) {
                float x = 0;
                std::memcpy(&x, &v, 4);
                lua_pushnumber(L, x);
            } else if (ftype == wire::kSfixed32) {
                lua_pushnumber(L, static_cast<lua_Number>(static_cast<int32_t>(v)));
            } else {
                lua_pushnumber(L, static_cast<lua_Number>(v));
            }
            return true;
        }
        case wire::kFixed64: {
            uint64_t v = 0;
            if (!r.Fixed64(v)) return false;
            if (ftype == wire::kDouble) {
                double d = 0;
                std::memcpy(&d, &v, 8);
                lua_pushnumber(L, d);
            } else {
                // The third argument of PushInt64 marks the value as unsigned: true for fixed64,
                // false for sfixed64, although both have the same eight bytes on the wire.
                PushInt64(L, v, ftype == wire::kFixed64Type, mode);
            }
            return true;
        }
        default: break;
    }
    uint64_t v = 0;
    if (!r.Varint(v)) return false;
    switch (ftype) {
        // Cutting to 32 bits undoes the sign extension, so the ten-byte varint for -1 comes back
        // as -1.
        case wire::kInt32: lua_pushnumber(L, static_cast<lua_Number>(static_cast<int32_t>(v))); break;
        case wire::kUint32: lua_pushnumber(L, static_cast<lua_Number>(static_cast<uint32_t>(v))); break;
        case wire::kSint32: {
            uint32_t u = static_cast<uint32_t>(v);
            lua_pushnumber(L, static_cast<lua_Number>(static_cast<int32_t>((u >> 1) ^ (~(u & 1) + 1))));
            break;
        }
        case wire::kSint64: PushInt64(L, static_cast<uint64_t>(wire::UnZigZag(v)), false, mode); break;
        case wire::kUint64: PushInt64(L, v, true, mode); break;
        case wire::kBool: lua_pushboolean(L, v != 0); break;
        // Reached by int64 and enum, whose values are taken as signed.
        default: PushInt64(L, v, false, mode); break;
    }
    return true;
}

void RegisterSubmodules(lua_State* L) {
    // the metatables exist from the start, so buffers and slices are recognised
    open_buffer(L);
    open_slice(L);
    // Only the registry entries are wanted here, so the two module tables are dropped from the
    // stack.
    lua_pop(L, 2);
    lua_getglobal(L, "package");
    // Without the package library the modules cannot be found by require, but the metatables made
    // above still serve ToData.
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_getfield(L, -1, "preload");
    if (lua_istable(L, -1)) {
        const luaL_Reg loaders[] = {{"pb.io", open_io},       {"pb.conv", open_conv},     {"pb.buffer", open_buffer},
                                    {"pb.slice", open_slice}, {"pb.unsafe", open_unsafe}, {nullptr, nullptr}};
        for (const luaL_Reg* l = loaders; l->name; ++l) {
            // The loaders are only stored; each runs when a script first requires its module.
            lua_pushcfunction(L, l->func);
            lua_setfield(L, -2, l->name);
        }
    }
    // Removes package and whatever preload was, table or not, so the stack is balanced on both
    // paths.
    lua_pop(L, 2);
}

}  // namespace engine::luamod::pb

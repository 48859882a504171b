// "sproto.core": sproto schemas, the sproto binary encoding and its 0-packing.
//
// Encoding of a struct: a 16-bit field count, then one 16-bit word per field in
// ascending tag order (0: value in the data part; even n: the next tag, value
// n/2-1; odd n: skip (n+1)/2 tags), then the data part: each entry a 32-bit
// length and its bytes. Integers are little-endian. Arrays live in the data part;
// integer and double arrays begin with a byte giving the element size (4 or 8).

#include "platform/lua/modules/Modules.h"
#include "platform/lua/modules/ModuleSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using engine::luamod::Guarded;
using engine::luamod::NumberToInt64;
using engine::luamod::ScriptError;

constexpr const char* kProtoMeta = "sproto.proto";
constexpr const char* kTypeMeta = "sproto.type";
constexpr int kMaxDepth = 64;

enum class FieldType { Integer = 0, Boolean = 1, String = 2, Double = 3, Struct = 4 };

struct Field {
    std::string name;
    int tag = 0;
    FieldType type = FieldType::Integer;
    int structIndex = -1;    // for Struct
    bool array = false;
    int key = -1;            // tag of the key field of a keyed struct array
    bool map = false;        // two-field struct array read as key -> value
    int64_t decimal = 0;     // fixed-point integer: the multiplier (10^digits)
};

struct Type {
    std::string name;
    std::vector<Field> fields;  // ascending tags
};

struct Protocol {
    std::string name;
    int tag = 0;
    int request = -1;
    int response = -1;
    bool confirm = false;  // declared "response nil"
};

struct Schema {
    std::vector<Type> types;
    std::vector<Protocol> protocols;
};

using SchemaPtr = std::shared_ptr<const Schema>;

// ---- reading a struct

struct RawField {
    int tag;
    bool inlined;
    uint32_t value;       // inline value
    const uint8_t* data;  // data part entry
    uint32_t size;
};

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Read64(const uint8_t* p) { return static_cast<uint64_t>(Read32(p)) | (static_cast<uint64_t>(Read32(p + 4)) << 32); }

// Splits an encoded struct into its fields; returns the bytes it occupies.
size_t ReadStruct(const uint8_t* p, size_t n, std::vector<RawField>& out) {
    out.clear();
    if (n < 2) throw ScriptError("invalid sproto data: truncated header");
    size_t fn = Read16(p);
    size_t pos = 2;
    if (n - pos < fn * 2) throw ScriptError("invalid sproto data: truncated field part");
    size_t dataPos = pos + fn * 2;
    long tag = -1;
    for (size_t i = 0; i < fn; ++i) {
        uint32_t v = Read16(p + pos + i * 2);
        if (v & 1) {
            tag += (v + 1) / 2;
            continue;
        }
        ++tag;
        if (tag > 0xffff * 2L) throw ScriptError("invalid sproto data: tag out of range");
        RawField f{static_cast<int>(tag), v != 0, v != 0 ? v / 2 - 1 : 0, nullptr, 0};
        if (v == 0) {
            if (n - dataPos < 4) throw ScriptError("invalid sproto data: truncated data length");
            uint32_t sz = Read32(p + dataPos);
            dataPos += 4;
            if (n - dataPos < sz) throw ScriptError("invalid sproto data: data length beyond the end");
            f.data = p + dataPos;
            f.size = sz;
            dataPos += sz;
        }
        out.push_back(f);
    }
    return dataPos;
}

int64_t RawInteger(const RawField& f, const char* what) {
    if (f.inlined) return f.value;
    if (f.size == 4) return static_cast<int32_t>(Read32(f.data));
    if (f.size == 8) return static_cast<int64_t>(Read64(f.data));
    throw ScriptError(std::string("invalid sproto data: bad integer size for ") + what);
}

// ---- the schema bundle (itself sproto-encoded)

// Iterates the [length][bytes] items of an array entry.
template <typename Fn>
void ForEachItem(const RawField& f, Fn&& fn) {
    if (f.inlined) throw ScriptError("invalid sproto schema: array expected");
    size_t pos = 0;
    while (pos < f.size) {
        if (f.size - pos < 4) throw ScriptError("invalid sproto schema: truncated array item");
        uint32_t sz = Read32(f.data + pos);
        pos += 4;
        if (f.size - pos < sz) throw ScriptError("invalid sproto schema: array item beyond the end");
        fn(f.data + pos, static_cast<size_t>(sz));
        pos += sz;
    }
}

std::string RawString(const RawField& f) {
    if (f.inlined) throw ScriptError("invalid sproto schema: string expected");
    return std::string(reinterpret_cast<const char*>(f.data), f.size);
}

Field ParseField(const uint8_t* p, size_t n) {
    std::vector<RawField> raw;
    ReadStruct(p, n, raw);
    Field field;
    int64_t buildin = -1, type = -1, tag = -1, key = -1;
    for (const RawField& r : raw) {
        switch (r.tag) {
        case 0: field.name = RawString(r); break;
        case 1: buildin = RawInteger(r, "buildin"); break;
        case 2: type = RawInteger(r, "type"); break;
        case 3: tag = RawInteger(r, "tag"); break;
        case 4: field.array = RawInteger(r, "array") != 0; break;
        case 5: key = RawInteger(r, "key"); break;
        case 6: field.map = RawInteger(r, "map") != 0; break;
        default: break;
        }
    }
    if (field.name.empty()) throw ScriptError("invalid sproto schema: field without a name");
    if (tag < 0 || tag > 0x7fff) throw ScriptError("invalid sproto schema: bad tag of field " + field.name);
    field.tag = static_cast<int>(tag);
    if (buildin >= 0) {
        if (buildin > 3) throw ScriptError("invalid sproto schema: unknown builtin type of field " + field.name);
        field.type = static_cast<FieldType>(buildin);
        if (field.type == FieldType::Integer && type > 0) {
            // integer(n): the bundle holds n, values travel scaled by 10^n
            if (type > 18) throw ScriptError("invalid sproto schema: bad precision of field " + field.name);
            field.decimal = 1;
            for (int64_t i = 0; i < type; ++i) field.decimal *= 10;
        }
    } else {
        if (type < 0) throw ScriptError("invalid sproto schema: field " + field.name + " has no type");
        field.type = FieldType::Struct;
        field.structIndex = static_cast<int>(std::min<int64_t>(type, 0x7fffffff));
    }
    if (key >= 0) {
        if (!field.array || field.type != FieldType::Struct)
            throw ScriptError("invalid sproto schema: key on a field that is no struct array: " + field.name);
        field.key = static_cast<int>(std::min<int64_t>(key, 0x7fffffff));
    }
    if (field.map && (!field.array || field.type != FieldType::Struct))
        throw ScriptError("invalid sproto schema: map on a field that is no struct array: " + field.name);
    return field;
}

const Field* FindTag(const Type& t, int tag) {
    auto it = std::lower_bound(t.fields.begin(), t.fields.end(), tag,
                               [](const Field& f, int v) { return f.tag < v; });
    return it != t.fields.end() && it->tag == tag ? &*it : nullptr;
}

// The key and value fields of a map array's two-field item type.
const Field& MapKey(const Field& f, const Type& sub) {
    const Field* k = f.key >= 0 ? FindTag(sub, f.key) : nullptr;
    return k ? *k : sub.fields[0];
}
const Field& MapValue(const Field& f, const Type& sub) {
    return &MapKey(f, sub) == &sub.fields[0] ? sub.fields[1] : sub.fields[0];
}

std::shared_ptr<Schema> ParseBundle(const uint8_t* p, size_t n) {
    auto schema = std::make_shared<Schema>();
    std::vector<RawField> raw;
    ReadStruct(p, n, raw);
    for (const RawField& r : raw) {
        if (r.tag == 0) {
            ForEachItem(r, [&](const uint8_t* q, size_t m) {
                std::vector<RawField> tr;
                ReadStruct(q, m, tr);
                Type t;
                for (const RawField& f : tr) {
                    if (f.tag == 0) t.name = RawString(f);
                    else if (f.tag == 1) ForEachItem(f, [&](const uint8_t* fq, size_t fm) { t.fields.push_back(ParseField(fq, fm)); });
                }
                if (t.name.empty()) throw ScriptError("invalid sproto schema: type without a name");
                std::sort(t.fields.begin(), t.fields.end(), [](const Field& a, const Field& b) { return a.tag < b.tag; });
                for (size_t i = 1; i < t.fields.size(); ++i)
                    if (t.fields[i].tag == t.fields[i - 1].tag)
                        throw ScriptError("invalid sproto schema: duplicate tag in type " + t.name);
                schema->types.push_back(std::move(t));
            });
        } else if (r.tag == 1) {
            ForEachItem(r, [&](const uint8_t* q, size_t m) {
                std::vector<RawField> pr;
                ReadStruct(q, m, pr);
                Protocol proto;
                int64_t tag = -1;
                for (const RawField& f : pr) {
                    switch (f.tag) {
                    case 0: proto.name = RawString(f); break;
                    case 1: tag = RawInteger(f, "protocol tag"); break;
                    case 2: proto.request = static_cast<int>(std::clamp<int64_t>(RawInteger(f, "request"), -1, 0x7fffffff)); break;
                    case 3: proto.response = static_cast<int>(std::clamp<int64_t>(RawInteger(f, "response"), -1, 0x7fffffff)); break;
                    case 4: proto.confirm = RawInteger(f, "confirm") != 0; break;
                    default: break;
                    }
                }
                if (proto.name.empty() || tag < 0 || tag > 0x7fffffff)
                    throw ScriptError("invalid sproto schema: protocol without a name or tag");
                proto.tag = static_cast<int>(tag);
                schema->protocols.push_back(std::move(proto));
            });
        }
    }
    const int ntypes = static_cast<int>(schema->types.size());
    for (const Type& t : schema->types) {
        for (const Field& f : t.fields) {
            if (f.type != FieldType::Struct) continue;
            if (f.structIndex < 0 || f.structIndex >= ntypes)
                throw ScriptError("invalid sproto schema: field " + t.name + "." + f.name + " names an unknown type");
            const Type& sub = schema->types[f.structIndex];
            if (f.key >= 0) {
                const Field* k = FindTag(sub, f.key);
                if (!k || k->array || k->type == FieldType::Struct)
                    throw ScriptError("invalid sproto schema: bad key of field " + t.name + "." + f.name);
            }
            if (f.map && sub.fields.size() != 2)
                throw ScriptError("invalid sproto schema: map field " + t.name + "." + f.name + " needs a two-field type");
        }
    }
    for (const Protocol& proto : schema->protocols) {
        if (proto.request >= ntypes || proto.response >= ntypes)
            throw ScriptError("invalid sproto schema: protocol " + proto.name + " names an unknown type");
    }
    return schema;
}

// ---- encoding

void Put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}
void Put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void Put64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void PutLength(std::string& out, size_t n) {
    if (n > 0xffffffffu) throw ScriptError("sproto encode: data too large");
    Put32(out, static_cast<uint32_t>(n));
}
// Bytes with their length in front.
void PutBlock(std::string& out, std::string_view bytes) {
    PutLength(out, bytes.size());
    out.append(bytes);
}

class Encoder {
public:
    Encoder(lua_State* L, const Schema& s) : L_(L), schema_(s) {}

    void Struct(const Type& t, int idx, std::string& out, int depth) {
        if (depth > kMaxDepth) throw ScriptError("sproto encode: nesting too deep in " + t.name);
        luaL_checkstack(L_, 8, "sproto encode");
        idx = AbsIndex(idx);
        std::vector<uint16_t> words;
        std::string data;
        int last = -1;
        for (const Field& f : t.fields) {
            lua_getfield(L_, idx, f.name.c_str());
            if (lua_isnil(L_, -1)) {
                lua_pop(L_, 1);
                continue;
            }
            uint32_t word = 0;
            if (f.array) {
                Array(t, f, -1, data, depth);
            } else {
                switch (f.type) {
                case FieldType::Integer: {
                    int64_t v = Integer(t, f, -1);
                    if (v >= 0 && v < 0x7fff) {
                        word = static_cast<uint32_t>((v + 1) * 2);
                    } else if (v >= INT32_MIN && v <= INT32_MAX) {
                        Put32(data, 4);
                        Put32(data, static_cast<uint32_t>(static_cast<int32_t>(v)));
                    } else {
                        Put32(data, 8);
                        Put64(data, static_cast<uint64_t>(v));
                    }
                    break;
                }
                case FieldType::Boolean:
                    if (!lua_isboolean(L_, -1)) Bad(t, f, "boolean");
                    word = lua_toboolean(L_, -1) ? 4 : 2;
                    break;
                case FieldType::Double:
                    Put32(data, 8);
                    PutDouble(data, Number(t, f, -1));
                    break;
                case FieldType::String: PutString(t, f, data); break;
                case FieldType::Struct: PutStructField(t, f, data, depth); break;
                }
            }
            lua_pop(L_, 1);
            int gap = f.tag - last - 1;
            while (gap > 0) {
                int step = std::min(gap, 0x8000);
                words.push_back(static_cast<uint16_t>(step * 2 - 1));
                gap -= step;
            }
            words.push_back(static_cast<uint16_t>(word));
            last = f.tag;
        }
        if (words.size() > 0xffff) throw ScriptError("sproto encode: too many fields in " + t.name);
        Put16(out, static_cast<uint32_t>(words.size()));
        for (uint16_t w : words) Put16(out, w);
        out += data;
    }

private:
    [[noreturn]] void Bad(const Type& t, const Field& f, const char* expected) {
        throw ScriptError("sproto encode: " + t.name + "." + f.name + " must be a " + expected + ", got " +
                          luaL_typename(L_, -1));
    }

    static void PutDouble(std::string& out, double d) {
        uint64_t bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        Put64(out, bits);
    }

    lua_Number Number(const Type& t, const Field& f, int idx) {
        if (lua_type(L_, idx) != LUA_TNUMBER) Bad(t, f, "number");
        return lua_tonumber(L_, idx);
    }

    int64_t Integer(const Type& t, const Field& f, int idx) {
        lua_Number n = Number(t, f, idx);
        if (f.decimal > 0) n = std::round(n * static_cast<lua_Number>(f.decimal));
        long long v = 0;
        if (!NumberToInt64(n, v))
            throw ScriptError("sproto encode: " + t.name + "." + f.name + " is not an integer in the 64-bit range");
        return v;
    }

    const char* String(const Type& t, const Field& f, int idx, size_t& len) {
        if (lua_type(L_, idx) != LUA_TSTRING) Bad(t, f, "string");
        return lua_tolstring(L_, idx, &len);
    }

    // The value on the top of the stack, each as its field's type wants it.
    void PutString(const Type& t, const Field& f, std::string& out) {
        size_t len = 0;
        const char* s = String(t, f, -1, len);
        PutBlock(out, std::string_view(s, len));
    }

    void PutStruct(const Type& sub, std::string& out, int depth) {
        std::string body;
        Struct(sub, -1, body, depth + 1);
        PutBlock(out, body);
    }

    void PutStructField(const Type& t, const Field& f, std::string& out, int depth) {
        if (!lua_istable(L_, -1)) Bad(t, f, "table");
        PutStruct(schema_.types[f.structIndex], out, depth);
    }

    void Array(const Type& t, const Field& f, int idx, std::string& data, int depth) {
        if (!lua_istable(L_, idx)) Bad(t, f, "table");
        idx = AbsIndex(idx);
        std::string body;
        if (f.type == FieldType::Struct && (f.key >= 0 || f.map)) {
            const Type& sub = schema_.types[f.structIndex];
            lua_pushnil(L_);
            while (lua_next(L_, idx)) {
                if (f.map) {
                    // {key, value} becomes a struct of the type's first two fields.
                    lua_createtable(L_, 0, 2);
                    lua_pushvalue(L_, -3);
                    lua_setfield(L_, -2, MapKey(f, sub).name.c_str());
                    lua_pushvalue(L_, -2);
                    lua_setfield(L_, -2, MapValue(f, sub).name.c_str());
                    PutStruct(sub, body, depth);
                    lua_pop(L_, 1);
                } else {
                    if (!lua_istable(L_, -1)) Bad(t, f, "table of tables");
                    PutStruct(sub, body, depth);
                }
                lua_pop(L_, 1);
            }
        } else {
            size_t n = lua_objlen(L_, idx);
            if (f.type == FieldType::Integer) {
                std::vector<int64_t> values(n);
                bool wide = false;
                for (size_t i = 0; i < n; ++i) {
                    lua_rawgeti(L_, idx, static_cast<int>(i + 1));
                    values[i] = Integer(t, f, -1);
                    lua_pop(L_, 1);
                    if (values[i] < INT32_MIN || values[i] > INT32_MAX) wide = true;
                }
                if (n > 0) {
                    body.push_back(wide ? 8 : 4);
                    for (int64_t v : values) {
                        if (wide) Put64(body, static_cast<uint64_t>(v));
                        else Put32(body, static_cast<uint32_t>(static_cast<int32_t>(v)));
                    }
                }
            } else if (f.type == FieldType::Double) {
                if (n > 0) body.push_back(8);
                for (size_t i = 0; i < n; ++i) {
                    lua_rawgeti(L_, idx, static_cast<int>(i + 1));
                    PutDouble(body, Number(t, f, -1));
                    lua_pop(L_, 1);
                }
            } else {
                for (size_t i = 0; i < n; ++i) {
                    lua_rawgeti(L_, idx, static_cast<int>(i + 1));
                    switch (f.type) {
                    case FieldType::Boolean:
                        if (!lua_isboolean(L_, -1)) Bad(t, f, "boolean");
                        body.push_back(lua_toboolean(L_, -1) ? 1 : 0);
                        break;
                    case FieldType::String: PutString(t, f, body); break;
                    default: PutStructField(t, f, body, depth); break;
                    }
                    lua_pop(L_, 1);
                }
            }
        }
        PutBlock(data, body);
    }

    int AbsIndex(int idx) { return idx < 0 && idx > LUA_REGISTRYINDEX ? lua_gettop(L_) + idx + 1 : idx; }

    lua_State* L_;
    const Schema& schema_;
};

// ---- decoding

class Decoder {
public:
    Decoder(lua_State* L, const Schema& s) : L_(L), schema_(s) {}

    // Fills the table on the top of the stack; returns the bytes read.
    size_t Struct(const Type& t, const uint8_t* p, size_t n, int depth) {
        if (depth > kMaxDepth) throw ScriptError("sproto decode: nesting too deep in " + t.name);
        luaL_checkstack(L_, 8, "sproto decode");
        std::vector<RawField> raw;
        size_t used = ReadStruct(p, n, raw);
        for (const RawField& r : raw) {
            const Field* f = FindTag(t, r.tag);
            if (!f) continue;  // a newer peer's field
            if (f->array) {
                if (r.inlined) Bad(t, *f, "array data");
                lua_newtable(L_);
                Array(t, *f, r.data, r.size, depth);
            } else {
                switch (f->type) {
                case FieldType::Integer: PushInteger(*f, RawInteger(r, f->name.c_str())); break;
                case FieldType::Boolean:
                    if (!r.inlined) Bad(t, *f, "a boolean");
                    lua_pushboolean(L_, r.value != 0);
                    break;
                case FieldType::Double:
                    if (r.inlined || r.size != 8) Bad(t, *f, "an 8-byte double");
                    PushDouble(r.data);
                    break;
                case FieldType::String:
                    if (r.inlined) Bad(t, *f, "a string");
                    lua_pushlstring(L_, reinterpret_cast<const char*>(r.data), r.size);
                    break;
                case FieldType::Struct:
                    if (r.inlined) Bad(t, *f, "a struct");
                    lua_newtable(L_);
                    Struct(schema_.types[f->structIndex], r.data, r.size, depth + 1);
                    break;
                }
            }
            lua_setfield(L_, -2, f->name.c_str());
        }
        return used;
    }

private:
    [[noreturn]] void Bad(const Type& t, const Field& f, const char* expected) {
        throw ScriptError("invalid sproto data: " + t.name + "." + f.name + " is not " + expected);
    }

    void PushInteger(const Field& f, int64_t v) {
        if (f.decimal > 0) lua_pushnumber(L_, static_cast<lua_Number>(v) / static_cast<lua_Number>(f.decimal));
        else lua_pushnumber(L_, static_cast<lua_Number>(v));
    }

    void PushDouble(const uint8_t* p) {
        uint64_t bits = Read64(p);
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        lua_pushnumber(L_, d);
    }

    // Fills the array table on the top of the stack.
    void Array(const Type& t, const Field& f, const uint8_t* p, size_t n, int depth) {
        int i = 1;
        if (f.type == FieldType::Integer || f.type == FieldType::Double) {
            if (n == 0) return;
            size_t width = p[0];
            if (f.type == FieldType::Double ? width != 8 : (width != 4 && width != 8)) Bad(t, f, "a valid number array");
            if ((n - 1) % width != 0) Bad(t, f, "a whole number array");
            for (size_t pos = 1; pos < n; pos += width) {
                if (f.type == FieldType::Double) PushDouble(p + pos);
                else PushInteger(f, width == 4 ? static_cast<int32_t>(Read32(p + pos)) : static_cast<int64_t>(Read64(p + pos)));
                lua_rawseti(L_, -2, i++);
            }
            return;
        }
        if (f.type == FieldType::Boolean) {
            for (size_t pos = 0; pos < n; ++pos) {
                lua_pushboolean(L_, p[pos] != 0);
                lua_rawseti(L_, -2, i++);
            }
            return;
        }
        size_t pos = 0;
        while (pos < n) {
            if (n - pos < 4) Bad(t, f, "a complete array");
            uint32_t sz = Read32(p + pos);
            pos += 4;
            if (n - pos < sz) Bad(t, f, "a complete array");
            const uint8_t* item = p + pos;
            pos += sz;
            if (f.type == FieldType::String) {
                lua_pushlstring(L_, reinterpret_cast<const char*>(item), sz);
                lua_rawseti(L_, -2, i++);
                continue;
            }
            const Type& sub = schema_.types[f.structIndex];
            lua_newtable(L_);
            Struct(sub, item, sz, depth + 1);
            if (f.map) {
                lua_getfield(L_, -1, MapKey(f, sub).name.c_str());
                if (lua_isnil(L_, -1)) Bad(t, f, "a map with keys");
                lua_getfield(L_, -2, MapValue(f, sub).name.c_str());
                lua_rawset(L_, -4);
                lua_pop(L_, 1);
            } else if (f.key >= 0) {
                const Field* k = FindTag(sub, f.key);
                lua_getfield(L_, -1, k->name.c_str());
                if (lua_isnil(L_, -1)) Bad(t, f, "an array whose items have their key");
                lua_insert(L_, -2);
                lua_rawset(L_, -3);
            } else {
                lua_rawseti(L_, -2, i++);
            }
        }
    }

    lua_State* L_;
    const Schema& schema_;
};

// ---- 0-packing: each 8-byte group becomes a bit mask of its nonzero bytes and
// those bytes; mask 0xff is followed by a count N and (N+1) groups copied raw.

std::string Pack(const uint8_t* src, size_t n) {
    std::string out;
    out.reserve(n + n / 8 + 16);
    size_t groups = (n + 7) / 8;
    size_t runStart = std::string::npos;  // position of the count byte of an open raw run
    size_t runGroups = 0;
    for (size_t g = 0; g < groups; ++g) {
        uint8_t seg[8] = {0};
        size_t len = std::min<size_t>(8, n - g * 8);
        std::memcpy(seg, src + g * 8, len);
        int nonzero = 0;
        uint8_t mask = 0;
        for (int i = 0; i < 8; ++i)
            if (seg[i]) {
                ++nonzero;
                mask |= static_cast<uint8_t>(1u << i);
            }
        if (runStart != std::string::npos && nonzero >= 6 && runGroups < 256) {
            out.append(reinterpret_cast<const char*>(seg), 8);
            ++runGroups;
            out[runStart] = static_cast<char>(runGroups - 1);
            continue;
        }
        runStart = std::string::npos;
        if (nonzero == 8) {
            out.push_back(static_cast<char>(0xff));
            runStart = out.size();
            out.push_back(0);
            out.append(reinterpret_cast<const char*>(seg), 8);
            runGroups = 1;
            continue;
        }
        out.push_back(static_cast<char>(mask));
        for (int i = 0; i < 8; ++i)
            if (seg[i]) out.push_back(static_cast<char>(seg[i]));
    }
    return out;
}

std::string Unpack(const uint8_t* src, size_t n) {
    std::string out;
    out.reserve(n * 2);
    size_t pos = 0;
    while (pos < n) {
        uint8_t mask = src[pos++];
        if (mask == 0xff) {
            if (pos >= n) throw ScriptError("invalid packed data: truncated run count");
            size_t bytes = (static_cast<size_t>(src[pos++]) + 1) * 8;
            if (n - pos < bytes) throw ScriptError("invalid packed data: truncated run");
            out.append(reinterpret_cast<const char*>(src + pos), bytes);
            pos += bytes;
            continue;
        }
        for (int i = 0; i < 8; ++i) {
            if (mask & (1u << i)) {
                if (pos >= n) throw ScriptError("invalid packed data: truncated group");
                out.push_back(static_cast<char>(src[pos++]));
            } else {
                out.push_back(0);
            }
        }
    }
    return out;
}

// ---- script objects

struct ProtoBox {
    SchemaPtr schema;
};

struct TypeBox {
    SchemaPtr schema;  // keeps the schema alive after deleteproto
    int index;
};

ProtoBox* CheckProto(lua_State* L, int idx) {
    auto* box = static_cast<ProtoBox*>(luaL_checkudata(L, idx, kProtoMeta));
    if (!box->schema) throw ScriptError("attempt to use a deleted sproto schema");
    return box;
}

TypeBox* CheckType(lua_State* L, int idx) {
    return static_cast<TypeBox*>(luaL_checkudata(L, idx, kTypeMeta));
}

void PushType(lua_State* L, const SchemaPtr& schema, int index) {
    auto* box = static_cast<TypeBox*>(lua_newuserdata(L, sizeof(TypeBox)));
    new (box) TypeBox{schema, index};
    luaL_getmetatable(L, kTypeMeta);
    lua_setmetatable(L, -2);
}

const uint8_t* CheckBytes(lua_State* L, int idx, size_t& n) {
    return reinterpret_cast<const uint8_t*>(luaL_checklstring(L, idx, &n));
}

int l_newproto(lua_State* L) {
    size_t n = 0;
    const uint8_t* p = CheckBytes(L, 1, n);
    std::shared_ptr<Schema> schema = ParseBundle(p, n);
    auto* box = static_cast<ProtoBox*>(lua_newuserdata(L, sizeof(ProtoBox)));
    new (box) ProtoBox{std::move(schema)};
    luaL_getmetatable(L, kProtoMeta);
    lua_setmetatable(L, -2);
    return 1;
}

int l_deleteproto(lua_State* L) {
    auto* box = static_cast<ProtoBox*>(luaL_checkudata(L, 1, kProtoMeta));
    box->schema.reset();
    return 0;
}

int proto_gc(lua_State* L) {
    static_cast<ProtoBox*>(luaL_checkudata(L, 1, kProtoMeta))->~ProtoBox();
    return 0;
}

int type_gc(lua_State* L) {
    CheckType(L, 1)->~TypeBox();
    return 0;
}

int type_tostring(lua_State* L) {
    TypeBox* box = CheckType(L, 1);
    lua_pushfstring(L, "sproto type %s", box->schema->types[box->index].name.c_str());
    return 1;
}

int l_querytype(lua_State* L) {
    ProtoBox* box = CheckProto(L, 1);
    size_t len = 0;
    const char* name = luaL_checklstring(L, 2, &len);
    const auto& types = box->schema->types;
    for (size_t i = 0; i < types.size(); ++i) {
        if (types[i].name.size() == len && std::memcmp(types[i].name.data(), name, len) == 0) {
            PushType(L, box->schema, static_cast<int>(i));
            return 1;
        }
    }
    throw ScriptError(std::string("sproto type not found: ") + name);
}

// protocol(sp, name) -> tag, request, response; protocol(sp, tag) -> name, ...
// The response is nil without one and true for a "response nil" protocol.
int l_protocol(lua_State* L) {
    ProtoBox* box = CheckProto(L, 1);
    const Protocol* found = nullptr;
    bool byTag = lua_type(L, 2) == LUA_TNUMBER;
    if (byTag) {
        lua_Number tag = lua_tonumber(L, 2);
        for (const Protocol& p : box->schema->protocols)
            if (p.tag == tag) found = &p;
    } else {
        size_t len = 0;
        const char* name = luaL_checklstring(L, 2, &len);
        for (const Protocol& p : box->schema->protocols)
            if (p.name.size() == len && std::memcmp(p.name.data(), name, len) == 0) found = &p;
    }
    if (!found) {
        lua_pushnil(L);
        return 1;
    }
    if (byTag) lua_pushlstring(L, found->name.data(), found->name.size());
    else lua_pushinteger(L, found->tag);
    if (found->request >= 0) PushType(L, box->schema, found->request);
    else lua_pushnil(L);
    if (found->response >= 0) PushType(L, box->schema, found->response);
    else if (found->confirm) lua_pushboolean(L, 1);
    else lua_pushnil(L);
    return 3;
}

int l_encode(lua_State* L) {
    TypeBox* box = CheckType(L, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    std::string out;
    Encoder(L, *box->schema).Struct(box->schema->types[box->index], 2, out, 0);
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

// decode(st, bytes [, table]) -> table, bytes read
int l_decode(lua_State* L) {
    TypeBox* box = CheckType(L, 1);
    size_t n = 0;
    const uint8_t* p = CheckBytes(L, 2, n);
    if (lua_istable(L, 3)) lua_pushvalue(L, 3);
    else lua_newtable(L);
    size_t used = Decoder(L, *box->schema).Struct(box->schema->types[box->index], p, n, 0);
    lua_pushnumber(L, static_cast<lua_Number>(used));
    return 2;
}

// default(st): a table with the zero value of every plain field.
int l_default(lua_State* L) {
    TypeBox* box = CheckType(L, 1);
    const Type& t = box->schema->types[box->index];
    lua_newtable(L);
    for (const Field& f : t.fields) {
        if (f.array || f.type == FieldType::Struct) continue;
        switch (f.type) {
        case FieldType::Integer:
        case FieldType::Double: lua_pushnumber(L, 0); break;
        case FieldType::Boolean: lua_pushboolean(L, 0); break;
        default: lua_pushliteral(L, ""); break;
        }
        lua_setfield(L, -2, f.name.c_str());
    }
    return 1;
}

// pack(bytes) and unpack(bytes): the argument through one zero-packing step.
template <std::string (*Step)(const uint8_t*, size_t)>
int l_packing(lua_State* L) {
    size_t n = 0;
    const uint8_t* p = CheckBytes(L, 1, n);
    std::string out = Step(p, n);
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

const luaL_Reg kFunctions[] = {
    {"newproto", Guarded<l_newproto>},
    {"deleteproto", Guarded<l_deleteproto>},
    {"querytype", Guarded<l_querytype>},
    {"protocol", Guarded<l_protocol>},
    {"encode", Guarded<l_encode>},
    {"decode", Guarded<l_decode>},
    {"default", Guarded<l_default>},
    {"pack", Guarded<l_packing<Pack>>},
    {"unpack", Guarded<l_packing<Unpack>>},
    {nullptr, nullptr},
};

}  // namespace

extern "C" int luaopen_sproto_core(lua_State* L) {
    luaL_newmetatable(L, kProtoMeta);
    lua_pushcfunction(L, proto_gc);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
    luaL_newmetatable(L, kTypeMeta);
    lua_pushcfunction(L, type_gc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, type_tostring);
    lua_setfield(L, -2, "__tostring");
    lua_pop(L, 1);
    luaL_register(L, "sproto.core", kFunctions);
    return 1;
}

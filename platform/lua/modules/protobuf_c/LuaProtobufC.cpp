// "protobuf.c": the native side of the classic "protobuf" script module, on
// the same type registry as "pb". Type names are full names, with or without a
// leading "."; enums decode to their names.

#include "platform/lua/modules/Modules.h"
#include "platform/lua/modules/ModuleSupport.h"
#include "platform/lua/modules/ProtoRegistry.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace {

namespace gpb = google::protobuf;
using engine::luamod::Guarded;
using engine::luamod::ProtoRegistry;
using engine::luamod::ScriptError;
using engine::luamod::UpvalueRegistry;

std::string_view CheckName(lua_State* L, int idx) { return engine::luamod::CheckText(L, idx); }

const gpb::Descriptor* CheckMessage(lua_State* L, ProtoRegistry* reg, int idx) {
    std::string_view name = CheckName(L, idx);
    const gpb::Descriptor* d = reg->FindMessage(name);
    if (!d) throw ScriptError("protobuf.c: unknown message type '" + std::string(name) + "'");
    return d;
}

void Register(ProtoRegistry* reg, const char* data, size_t len) {
    std::string error;
    if (!reg->Load(data, len, error)) throw ScriptError("protobuf.c: register failed: " + error);
}

// register(bytes): adds a serialized FileDescriptorSet (protoc -o).
int l_register(lua_State* L) {
    ProtoRegistry* reg = UpvalueRegistry(L);
    size_t len = 0;
    const char* data = luaL_checklstring(L, 1, &len);
    Register(reg, data, len);
    return 0;
}

int l_register_file(lua_State* L) {
    ProtoRegistry* reg = UpvalueRegistry(L);
    const char* path = luaL_checkstring(L, 1);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ScriptError(std::string("protobuf.c: cannot open ") + path);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Register(reg, bytes.data(), bytes.size());
    return 0;
}

int l_encode(lua_State* L) {
    ProtoRegistry* reg = UpvalueRegistry(L);
    const gpb::Descriptor* d = CheckMessage(L, reg, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    std::string out = reg->Encode(L, d, 2);
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

int l_decode(lua_State* L) {
    ProtoRegistry* reg = UpvalueRegistry(L);
    const gpb::Descriptor* d = CheckMessage(L, reg, 1);
    size_t len = 0;
    const char* data = luaL_checklstring(L, 2, &len);
    lua_newtable(L);
    reg->Decode(L, d, data, len);
    return 1;
}

// enum_id(enum_type, name) -> number, or nil when the name is unknown.
int l_enum_id(lua_State* L) {
    ProtoRegistry* reg = UpvalueRegistry(L);
    std::string_view type = CheckName(L, 1);
    const gpb::EnumDescriptor* e = reg->FindEnum(type);
    if (!e) throw ScriptError("protobuf.c: unknown enum type '" + std::string(type) + "'");
    const gpb::EnumValueDescriptor* v = e->FindValueByName(std::string(CheckName(L, 2)));
    if (v) lua_pushinteger(L, v->number());
    else lua_pushnil(L);
    return 1;
}

// "pkg.Type field1 field2 ..." -> type, field names
std::vector<std::string> SplitPattern(std::string_view pattern) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < pattern.size()) {
        while (i < pattern.size() && (pattern[i] == ' ' || pattern[i] == '\t')) ++i;
        size_t start = i;
        while (i < pattern.size() && pattern[i] != ' ' && pattern[i] != '\t') ++i;
        if (i > start) parts.emplace_back(pattern.substr(start, i - start));
    }
    if (parts.empty()) throw ScriptError("protobuf.c: empty pattern");
    return parts;
}

// pack("pkg.Type a b", va, vb) -> bytes of the message with fields a and b
int l_pack(lua_State* L) {
    ProtoRegistry* reg = UpvalueRegistry(L);
    std::vector<std::string> parts = SplitPattern(CheckName(L, 1));
    const gpb::Descriptor* d = reg->FindMessage(parts[0]);
    if (!d) throw ScriptError("protobuf.c: unknown message type '" + parts[0] + "'");
    lua_createtable(L, 0, static_cast<int>(parts.size()));
    for (size_t i = 1; i < parts.size(); ++i) {
        lua_pushvalue(L, static_cast<int>(i + 1));
        lua_setfield(L, -2, parts[i].c_str());
    }
    std::string out = reg->Encode(L, d, lua_gettop(L));
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

void PushDefault(lua_State* L, const gpb::FieldDescriptor* f) {
    if (f->is_repeated()) {
        lua_newtable(L);
        return;
    }
    switch (f->cpp_type()) {
    case gpb::FieldDescriptor::CPPTYPE_INT32: lua_pushnumber(L, f->default_value_int32()); break;
    case gpb::FieldDescriptor::CPPTYPE_INT64: lua_pushnumber(L, static_cast<lua_Number>(f->default_value_int64())); break;
    case gpb::FieldDescriptor::CPPTYPE_UINT32: lua_pushnumber(L, f->default_value_uint32()); break;
    case gpb::FieldDescriptor::CPPTYPE_UINT64: lua_pushnumber(L, static_cast<lua_Number>(f->default_value_uint64())); break;
    case gpb::FieldDescriptor::CPPTYPE_DOUBLE: lua_pushnumber(L, f->default_value_double()); break;
    case gpb::FieldDescriptor::CPPTYPE_FLOAT: lua_pushnumber(L, f->default_value_float()); break;
    case gpb::FieldDescriptor::CPPTYPE_BOOL: lua_pushboolean(L, f->default_value_bool()); break;
    case gpb::FieldDescriptor::CPPTYPE_ENUM: lua_pushstring(L, f->default_value_enum()->name().c_str()); break;
    case gpb::FieldDescriptor::CPPTYPE_STRING:
        lua_pushlstring(L, f->default_value_string().data(), f->default_value_string().size());
        break;
    default: lua_pushnil(L); break;
    }
}

// unpack("pkg.Type a b", bytes) -> the values of fields a and b (defaults when absent)
int l_unpack(lua_State* L) {
    ProtoRegistry* reg = UpvalueRegistry(L);
    std::vector<std::string> parts = SplitPattern(CheckName(L, 1));
    const gpb::Descriptor* d = reg->FindMessage(parts[0]);
    if (!d) throw ScriptError("protobuf.c: unknown message type '" + parts[0] + "'");
    size_t len = 0;
    const char* data = luaL_checklstring(L, 2, &len);
    std::vector<const gpb::FieldDescriptor*> fields;
    for (size_t i = 1; i < parts.size(); ++i) {
        const gpb::FieldDescriptor* f = d->FindFieldByName(parts[i]);
        if (!f) throw ScriptError("protobuf.c: unknown field '" + parts[i] + "' in " + d->full_name());
        fields.push_back(f);
    }
    lua_newtable(L);
    int t = lua_gettop(L);
    reg->Decode(L, d, data, len);
    luaL_checkstack(L, static_cast<int>(fields.size()) + 1, "protobuf.c: too many fields");
    for (const gpb::FieldDescriptor* f : fields) {
        lua_getfield(L, t, f->name().c_str());
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            PushDefault(L, f);
        }
    }
    return static_cast<int>(fields.size());
}

// check(type) -> whether the message type is registered
int l_check(lua_State* L) {
    lua_pushboolean(L, UpvalueRegistry(L)->FindMessage(CheckName(L, 1)) != nullptr);
    return 1;
}

const luaL_Reg kFunctions[] = {
    {"register", Guarded<l_register>}, {"register_file", Guarded<l_register_file>},
    {"encode", Guarded<l_encode>},     {"decode", Guarded<l_decode>},
    {"enum_id", Guarded<l_enum_id>},   {"check", Guarded<l_check>},
    {"pack", Guarded<l_pack>},         {"unpack", Guarded<l_unpack>},
    {nullptr, nullptr},
};

int Open(lua_State* L) {
    engine::luamod::PushRegistry(L);
    int reg = lua_gettop(L);
    luaL_register(L, "protobuf.c", kFunctions + (sizeof kFunctions / sizeof kFunctions[0] - 1));
    for (const luaL_Reg* f = kFunctions; f->name; ++f) {
        lua_pushvalue(L, reg);
        lua_pushcclosure(L, f->func, 1);
        lua_setfield(L, -2, f->name);
    }
    lua_remove(L, reg);
    return 1;
}

}  // namespace

extern "C" int luaopen_protobuf_c(lua_State* L) { return Guarded<Open>(L); }

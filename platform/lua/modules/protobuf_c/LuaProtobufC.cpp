// "protobuf.c": the native side of the classic "protobuf" script module, on
// the same type registry as "pb". Type names are full names, with or without a
// leading "."; enums decode to their names.

#include "platform/lua/modules/Modules.h"
#include "platform/lua/modules/ModuleSupport.h"
#include "platform/lua/modules/ProtoRegistry.h"

#include <vector>

namespace {

namespace gpb = google::protobuf;
using namespace engine::luamod;  // this module is a thin layer over the shared registry

std::string_view CheckName(lua_State* L, int idx) { return CheckText(L, idx); }

constexpr std::string_view kUnknownMessage = "protobuf.c: unknown message type '";

const gpb::Descriptor* CheckMessage(lua_State* L, ProtoRegistry* reg, int idx) {
    return RequireMessage(*reg, CheckName(L, idx), kUnknownMessage, "'");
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
    std::string bytes;
    if (!ReadDescriptorFile(path, bytes))
        throw ScriptError(std::string("protobuf.c: cannot open ") + path);
    Register(reg, bytes.data(), bytes.size());
    return 0;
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
    const gpb::Descriptor* d = RequireMessage(*reg, parts[0], kUnknownMessage, "'");
    lua_createtable(L, 0, static_cast<int>(parts.size()));
    for (size_t i = 1; i < parts.size(); ++i) {
        lua_pushvalue(L, static_cast<int>(i + 1));
        lua_setfield(L, -2, parts[i].c_str());
    }
    return PushEncoded(L, *reg, d, lua_gettop(L));
}

void PushDefault(lua_State* L, const gpb::FieldDescriptor* f) {
    if (f->is_repeated()) {
        lua_newtable(L);
        return;
    }
    PushDefaultValue(L, f);
}

// unpack("pkg.Type a b", bytes) -> the values of fields a and b (defaults when absent)
int l_unpack(lua_State* L) {
    ProtoRegistry* reg = UpvalueRegistry(L);
    std::vector<std::string> parts = SplitPattern(CheckName(L, 1));
    const gpb::Descriptor* d = RequireMessage(*reg, parts[0], kUnknownMessage, "'");
    std::string_view bytes = CheckName(L, 2);
    std::vector<const gpb::FieldDescriptor*> fields;
    for (size_t i = 1; i < parts.size(); ++i) {
        const gpb::FieldDescriptor* f = d->FindFieldByName(parts[i]);
        if (!f) throw ScriptError("protobuf.c: unknown field '" + parts[i] + "' in " + d->full_name());
        fields.push_back(f);
    }
    PushDecoded(L, *reg, d, bytes);
    int t = lua_gettop(L);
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
    {"encode", Guarded<EncodeFunction<CheckMessage>>}, {"decode", Guarded<DecodeFunction<CheckMessage, 0>>},
    {"enum_id", Guarded<l_enum_id>},   {"check", Guarded<l_check>},
    {"pack", Guarded<l_pack>},         {"unpack", Guarded<l_unpack>},
    {nullptr, nullptr},
};

int Open(lua_State* L) { return OpenProtoModule(L, "protobuf.c", kFunctions); }

}  // namespace

extern "C" int luaopen_protobuf_c(lua_State* L) { return Guarded<Open>(L); }

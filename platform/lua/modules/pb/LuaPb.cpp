// "pb": protobuf messages for scripts, from descriptor sets loaded at run time.
// 64-bit integers decode to Lua numbers, exact up to 2^53 in magnitude; an
// encoder takes numbers, or decimal strings for exact values beyond that.

#include "platform/lua/modules/Modules.h"
#include "platform/lua/modules/ModuleSupport.h"
#include "platform/lua/modules/ProtoRegistry.h"

namespace {

namespace gpb = google::protobuf;
using namespace engine::luamod;  // this module is a thin layer over the shared registry

std::string_view CheckName(lua_State* L, int idx) { return CheckText(L, idx); }

const gpb::Descriptor* CheckMessage(lua_State* L, ProtoRegistry* reg, int idx) {
    return RequireMessage(*reg, CheckName(L, idx), "protobuf type '", "' does not exist");
}

// What load and loadfile return: true, or false and why not.
int LoadResult(lua_State* L, bool loaded, const std::string& error) {
    lua_pushboolean(L, loaded ? 1 : 0);
    if (loaded) return 1;
    lua_pushlstring(L, error.data(), error.size());
    return 2;
}

int l_load(lua_State* L) {
    ProtoRegistry* reg = UpvalueRegistry(L);
    size_t len = 0;
    const char* data = luaL_checklstring(L, 1, &len);
    std::string error;
    bool loaded = reg->Load(data, len, error);
    return LoadResult(L, loaded, error);
}

int l_loadfile(lua_State* L) {
    ProtoRegistry* reg = UpvalueRegistry(L);
    const char* path = luaL_checkstring(L, 1);
    std::string bytes;
    std::string error;
    bool loaded = false;
    if (!ReadDescriptorFile(path, bytes)) error = std::string("cannot open ") + path;
    else loaded = reg->Load(bytes.data(), bytes.size(), error);
    return LoadResult(L, loaded, error);
}

int l_clear(lua_State* L) {
    ProtoRegistry* reg = UpvalueRegistry(L);
    if (lua_isnoneornil(L, 1)) reg->Clear();
    else reg->ClearType(CheckName(L, 1));
    return 0;
}

// Pushes name (with leading "."), basename and kind; returns 3, or 0 if unknown.
int PushTypeInfo(lua_State* L, ProtoRegistry* reg, std::string_view name) {
    if (const gpb::Descriptor* d = reg->FindMessage(name)) {
        lua_pushstring(L, ("." + d->full_name()).c_str());
        lua_pushstring(L, d->name().c_str());
        lua_pushstring(L, reg->IsMapEntry(d) ? "map" : "message");
        return 3;
    }
    if (const gpb::EnumDescriptor* e = reg->FindEnum(name)) {
        lua_pushstring(L, ("." + e->full_name()).c_str());
        lua_pushstring(L, e->name().c_str());
        lua_pushliteral(L, "enum");
        return 3;
    }
    return 0;
}

int l_type(lua_State* L) {
    ProtoRegistry* reg = UpvalueRegistry(L);
    int n = PushTypeInfo(L, reg, CheckName(L, 1));
    if (n == 0) lua_pushnil(L);
    return n ? n : 1;
}

int TypesStep(lua_State* L) {
    ProtoRegistry* reg = UpvalueRegistry(L);
    for (;;) {
        int i = static_cast<int>(lua_tointeger(L, lua_upvalueindex(3))) + 1;
        lua_pushinteger(L, i);
        lua_replace(L, lua_upvalueindex(3));
        lua_rawgeti(L, lua_upvalueindex(2), i);
        if (lua_isnil(L, -1)) return 0;
        size_t len = 0;
        const char* s = lua_tolstring(L, -1, &len);
        std::string name(s, len);
        lua_pop(L, 1);
        int n = PushTypeInfo(L, reg, name);
        if (n) return n;  // else cleared since the loop began
    }
}

int l_types(lua_State* L) {
    ProtoRegistry* reg = UpvalueRegistry(L);
    std::vector<std::string> names = reg->TypeNames();
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_createtable(L, static_cast<int>(names.size()), 0);
    for (size_t i = 0; i < names.size(); ++i) {
        lua_pushlstring(L, names[i].data(), names[i].size());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, Guarded<TypesStep>, 3);
    return 1;
}

std::string FieldTypeName(const ProtoRegistry* reg, const gpb::FieldDescriptor* f) {
    if (f->message_type()) return "." + f->message_type()->full_name();
    if (f->enum_type()) return "." + f->enum_type()->full_name();
    if (reg->IsTextField(f)) return "string";
    return f->type_name();
}

// name, number, type, default, label ("optional", "required", "repeated", "packed")
int PushFieldInfo(lua_State* L, const ProtoRegistry* reg, const gpb::FieldDescriptor* f) {
    lua_pushstring(L, f->name().c_str());
    lua_pushinteger(L, f->number());
    lua_pushstring(L, FieldTypeName(reg, f).c_str());
    if (f->has_default_value()) PushDefaultValue(L, f);
    else lua_pushnil(L);
    if (f->is_packed()) lua_pushliteral(L, "packed");
    else if (f->is_repeated()) lua_pushliteral(L, "repeated");
    else if (f->is_required()) lua_pushliteral(L, "required");
    else lua_pushliteral(L, "optional");
    return 5;
}

int FieldsStep(lua_State* L) {
    ProtoRegistry* reg = UpvalueRegistry(L);
    const gpb::Descriptor* d = reg->FindMessage(lua_tostring(L, lua_upvalueindex(2)));
    int i = static_cast<int>(lua_tointeger(L, lua_upvalueindex(3)));
    if (!d || i >= d->field_count()) return 0;
    lua_pushinteger(L, i + 1);
    lua_replace(L, lua_upvalueindex(3));
    return PushFieldInfo(L, reg, d->field(i));
}

int l_fields(lua_State* L) {
    ProtoRegistry* reg = UpvalueRegistry(L);
    const gpb::Descriptor* d = CheckMessage(L, reg, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushstring(L, d->full_name().c_str());
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, Guarded<FieldsStep>, 3);
    return 1;
}

int l_field(lua_State* L) {
    ProtoRegistry* reg = UpvalueRegistry(L);
    const gpb::Descriptor* d = CheckMessage(L, reg, 1);
    const gpb::FieldDescriptor* f = d->FindFieldByName(std::string(CheckName(L, 2)));
    if (!f) {
        lua_pushnil(L);
        return 1;
    }
    return PushFieldInfo(L, reg, f);
}

// enum(type, name) -> number; enum(type, number) -> name; nil if unknown.
int l_enum(lua_State* L) {
    ProtoRegistry* reg = UpvalueRegistry(L);
    std::string_view name = CheckName(L, 1);
    const gpb::EnumDescriptor* e = reg->FindEnum(name);
    if (!e) throw ScriptError("protobuf enum '" + std::string(name) + "' does not exist");
    if (lua_type(L, 2) == LUA_TNUMBER) {
        lua_Number n = lua_tonumber(L, 2);
        const gpb::EnumValueDescriptor* v =
            n >= INT32_MIN && n <= INT32_MAX ? e->FindValueByNumber(static_cast<int>(n)) : nullptr;
        if (v && v->number() == n) lua_pushstring(L, v->name().c_str());
        else lua_pushnil(L);
        return 1;
    }
    const gpb::EnumValueDescriptor* v = e->FindValueByName(std::string(CheckName(L, 2)));
    if (v) lua_pushinteger(L, v->number());
    else lua_pushnil(L);
    return 1;
}

int l_option(lua_State* L) {
    ProtoRegistry* reg = UpvalueRegistry(L);
    std::string_view opt = CheckName(L, 1);
    if (opt == "enum_as_name") reg->enumAsName = true;
    else if (opt == "enum_as_value") reg->enumAsName = false;
    else throw ScriptError("unknown pb option '" + std::string(opt) + "'");
    return 0;
}

const luaL_Reg kFunctions[] = {
    {"load", Guarded<l_load>},      {"loadfile", Guarded<l_loadfile>},
    {"encode", Guarded<EncodeFunction<CheckMessage>>},
    {"decode", Guarded<DecodeFunction<CheckMessage, 3>>},
    {"clear", Guarded<l_clear>},    {"type", Guarded<l_type>},    {"types", Guarded<l_types>},
    {"fields", Guarded<l_fields>},  {"field", Guarded<l_field>},  {"enum", Guarded<l_enum>},
    {"option", Guarded<l_option>},  {nullptr, nullptr},
};

int Open(lua_State* L) { return OpenProtoModule(L, "pb", kFunctions); }

}  // namespace

extern "C" int luaopen_pb(lua_State* L) { return Guarded<Open>(L); }

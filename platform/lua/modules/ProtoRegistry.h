#pragma once
// The protobuf type registry behind the "pb" and "protobuf.c" script modules:
// descriptor sets loaded into a pool, and conversion between Lua tables and
// encoded messages through dynamic messages.

#include <lua.hpp>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace engine::luamod {

class ProtoRegistry {
public:
    ProtoRegistry();
    ~ProtoRegistry();

    // Adds the files of a serialized FileDescriptorSet; a file of a name already
    // loaded replaces it. All or nothing: on failure returns false, sets error
    // and leaves the registry as it was.
    bool Load(const char* data, size_t size, std::string& error);
    void Clear();
    // Hides one type until a file defining it is loaded again.
    void ClearType(std::string_view name);

    // Type names with or without a leading ".".
    const google::protobuf::Descriptor* FindMessage(std::string_view name) const;
    const google::protobuf::EnumDescriptor* FindEnum(std::string_view name) const;
    // Whether a field was declared "string". Text fields are kept as bytes in the
    // pool so that no UTF-8 check refuses or logs a peer's message; the wire form
    // of the two is the same.
    bool IsTextField(const google::protobuf::FieldDescriptor* f) const {
        return textFields_.count(f->full_name()) > 0;
    }
    // Whether a message type is the entry type of a map field. Map entries are
    // kept as plain messages in the pool for the same reason (their keys can be
    // text); the encoders treat their fields as maps.
    bool IsMapEntry(const google::protobuf::Descriptor* d) const {
        return d->options().map_entry() || mapEntries_.count(d->full_name()) > 0;
    }
    bool IsMapField(const google::protobuf::FieldDescriptor* f) const {
        return f->is_map() || (f->is_repeated() && f->message_type() && IsMapEntry(f->message_type()));
    }
    // Full names (without the leading ".") of every loaded message and enum type.
    std::vector<std::string> TypeNames() const;

    bool enumAsName = true;  // decode enums to their names (else numbers)

    // Whether an encode or decode is running; the pool must not change under it
    // (a finalizer run by the collector could try).
    bool Busy() const { return busy_ > 0; }

    // Encodes the Lua table at idx as a message of the type; throws ScriptError.
    std::string Encode(lua_State* L, const google::protobuf::Descriptor* type, int idx) const;
    // Decodes bytes into the table on the top of the stack; throws ScriptError.
    void Decode(lua_State* L, const google::protobuf::Descriptor* type, const char* data, size_t size) const;

private:
    static std::string_view Strip(std::string_view name);

    std::vector<google::protobuf::FileDescriptorProto> files_;  // in build order
    std::unique_ptr<google::protobuf::DescriptorPool> pool_;
    std::unique_ptr<google::protobuf::DynamicMessageFactory> factory_;
    std::set<std::string, std::less<>> hidden_;
    mutable int busy_ = 0;
    std::set<std::string> textFields_;
    std::set<std::string> mapEntries_;
};

// The registry kept as a Lua userdata; the module functions carry it as their
// first upvalue.
ProtoRegistry* PushRegistry(lua_State* L);
ProtoRegistry* UpvalueRegistry(lua_State* L);

// ---- the script-facing steps "pb" and "protobuf.c" share; each module passes
// its own texts.

// The loaded message type of that name; else throws ScriptError
// `unknownBefore + name + unknownAfter`.
const google::protobuf::Descriptor* RequireMessage(const ProtoRegistry& reg, std::string_view name,
                                                   std::string_view unknownBefore, std::string_view unknownAfter);
// Encodes the table at idx and pushes the bytes; returns 1.
int PushEncoded(lua_State* L, const ProtoRegistry& reg, const google::protobuf::Descriptor* type, int idx);
// Decodes the bytes into the table at `into` when there is one there (0: never),
// else into a new table; leaves that table on the top and returns 1.
int PushDecoded(lua_State* L, const ProtoRegistry& reg, const google::protobuf::Descriptor* type,
                std::string_view bytes, int into = 0);
// A module's check of the message type named by argument idx, with its own
// error text.
using MessageCheck = const google::protobuf::Descriptor* (*)(lua_State* L, ProtoRegistry* reg, int idx);

// encode(type, table) -> bytes
template <MessageCheck Check>
int EncodeFunction(lua_State* L) {
    ProtoRegistry* reg = UpvalueRegistry(L);
    const google::protobuf::Descriptor* d = Check(L, reg, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    return PushEncoded(L, *reg, d, 2);
}

// decode(type, bytes) -> table; with Into 3 a table given third is filled instead.
template <MessageCheck Check, int Into>
int DecodeFunction(lua_State* L) {
    ProtoRegistry* reg = UpvalueRegistry(L);
    const google::protobuf::Descriptor* d = Check(L, reg, 1);
    size_t len = 0;
    const char* data = luaL_checklstring(L, 2, &len);
    return PushDecoded(L, *reg, d, std::string_view(data, len), Into);
}

// Pushes the declared default of a singular field, typed as the decoder gives it.
void PushDefaultValue(lua_State* L, const google::protobuf::FieldDescriptor* f);
// Reads a whole descriptor-set file; false when it cannot be opened.
bool ReadDescriptorFile(const char* path, std::string& bytes);
// Registers the module table `name` whose functions (nullptr-ended) all carry a
// new registry as their first upvalue; leaves the table on the stack, returns 1.
int OpenProtoModule(lua_State* L, const char* name, const luaL_Reg* functions);

// Lua number <-> 64-bit conversions used by the encoders: integral numbers in
// range, or decimal strings for values beyond 2^53.
bool LuaToInt64(lua_State* L, int idx, long long& out);
bool LuaToUInt64(lua_State* L, int idx, unsigned long long& out);

}  // namespace engine::luamod

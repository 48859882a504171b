#pragma once
// The type database of the "pb" module: a forgiving table of message and enum
// types by full name (".pkg.Msg"), filled from FileDescriptorSets.
//
// Scripts rely on its leniency: a field may name a type that is not loaded
// yet (an empty placeholder stands in until it is), a later file may redefine
// a type (definitions merge field by field), extensions become plain fields of
// their extendee, and clearing a type leaves a shell that existing references
// keep until the type is loaded again.

#include "platform/lua/modules/proto/DescriptorSet.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine::luamod::pb {

// Hash and equality that also take string views, so lookups need no copy.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Type;

struct Field {
    // what the encoder and decoder read for every value comes first
    int64_t number = 0;
    Type* type = nullptr;  // message or enum type; for enum values, the enum itself
    int ftype = 0;         // proto::FieldType, 0 when unset
    int nameSlot = 0;      // the name's place in the state's name cache
    bool repeated = false;
    bool packed = false;
    bool skipsZero = false;  // proto3 and outside a oneof: zero values are not written
    uint8_t tagLen = 0;
    uint8_t tag[10] = {};  // the encoded tag for the field's own wire type
    size_t index = 0;      // position in the owner's definition order
    Type* owner = nullptr;
    const char* luaName = nullptr;  // the interned Lua string of the name (see Type::ByLuaName)
    std::string name;
    bool hasDefault = false;
    std::string defaultValue;
    std::string oneofName;  // empty outside a oneof
    int oneofIndex = -1;
    int oneofSlot = 0;      // the oneof name's place in the name cache
    bool reachable = true;  // still found by name or number
};

struct Type {
    std::string name;      // ".pkg.Msg"
    std::string basename;  // "Msg"
    bool isEnum = false;
    bool isMap = false;
    bool isProto3 = false;
    bool dead = false;  // cleared: keeps its identity for the fields that refer to it
    int nameSlot = 0;
    std::vector<std::unique_ptr<Field>> store;  // every field object ever made for the type
    std::vector<Field*> order;                  // reachable fields in definition order
    std::vector<Field*> byNumberOrder;          // reachable fields by ascending number
    std::unordered_map<std::string, Field*, NameHash, std::equal_to<>> byName;
    std::unordered_map<int64_t, Field*> byNumber;
    std::vector<Field*> dense;  // number -> field for small numbers
    size_t index = 0;           // position in the database's creation order
    bool hasRepeated = false;

    const Field* FindNumber(int64_t n) const {
        if (n >= 0 && static_cast<uint64_t>(n) < dense.size()) return dense[static_cast<size_t>(n)];
        auto it = byNumber.find(n);
        return it == byNumber.end() ? nullptr : it->second;
    }
    const Field* FindName(std::string_view n) const {
        auto it = byName.find(n);
        return it == byName.end() ? nullptr : it->second;
    }
    // Lookup by the interned Lua string of a name (pointer identity).
    const Field* ByLuaName(const char* p) const {
        if (luaMask_ == 0) return nullptr;
        size_t h = (reinterpret_cast<uintptr_t>(p) >> 3) * 0x9E3779B97F4A7C15ull;
        for (size_t i = (h >> 20) & luaMask_;; i = (i + 1) & luaMask_) {
            const auto& slot = luaSlots_[i];
            if (slot.first == p) return slot.second;
            if (slot.first == nullptr) return nullptr;
        }
    }
    void RebuildLookups();

private:
    std::vector<std::pair<const char*, Field*>> luaSlots_;
    size_t luaMask_ = 0;
};

// Interns names as Lua strings for the database's owner; implemented by the
// module on top of a Lua table, so that the pointers stay valid.
class NameInterner {
public:
    virtual ~NameInterner() = default;
    // Returns the slot of the name in the cache and its interned pointer.
    virtual int Intern(const std::string& name, const char** luaName) = 0;
};

class TypeDb {
public:
    // Installs the files of a parsed set. Returns false when something could
    // not be installed; what was installed before that stays.
    bool Install(const std::vector<proto::FileDesc>& files, NameInterner& names);

    // Live types only (not cleared).
    Type* Find(std::string_view fullName) const;
    // Any type object of that name, cleared ones included.
    Type* FindAny(std::string_view fullName) const;
    // A live type by the interned Lua string of its name, with or without the
    // leading dot (pointer identity; null when that string names no type).
    Type* FindLua(const char* luaName) const {
        auto it = byLuaName_.find(luaName);
        return it != byLuaName_.end() && !it->second->dead ? it->second : nullptr;
    }
    void ClearAll();
    void ClearType(Type* t);
    void ClearField(Type* t, const Field* f);

    const std::vector<Type*>& Ordered() const { return ordered_; }
    int Version() const { return version_; }

    int busy = 0;  // encodes and decodes running: the types must not change under them

private:
    Type* Obtain(const std::string& fullName, NameInterner& names);
    bool InstallMessage(const proto::MessageDesc& m, const std::string& scope, bool proto3, NameInterner& names);
    bool InstallEnum(const proto::EnumDesc& e, const std::string& scope, NameInterner& names);
    bool InstallField(Type* t, const proto::FieldDesc& fd, bool proto3, bool extension, NameInterner& names);
    void AddField(Type* t, std::unique_ptr<Field> f);

    std::unordered_map<std::string, std::unique_ptr<Type>, NameHash, std::equal_to<>> types_;
    std::vector<Type*> ordered_;  // creation order, for iteration
    std::unordered_map<const char*, Type*> byLuaName_;
    int version_ = 0;
};

}  // namespace engine::luamod::pb

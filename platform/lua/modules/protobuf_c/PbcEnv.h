#pragma once
// The environment behind "protobuf.c": message and enum types by full name
// (no leading dot), registered from FileDescriptorSets in dependency order,
// with the proto2 semantics of the older descriptor that the classic protobuf
// script module was built on (no implicit packing, no oneofs, maps as plain
// repeated entry messages). Readers and writers of messages work on it.

#include "platform/lua/modules/ByteBuffer.h"
#include "platform/lua/modules/proto/DescriptorSet.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine::luamod::pbc {

struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <typename T>
using NameMap = std::unordered_map<std::string, T, NameHash, std::equal_to<>>;

// The type codes the script side classifies fields by.
enum Code : int {
    kCodeNone = 0,
    kCodeInt32 = 1,  // int32, sint32
    kCodeReal = 2,   // double, float
    kCodeBool = 3,
    kCodeEnum = 4,
    kCodeString = 5,
    kCodeMessage = 6,
    kCodeFixed64 = 7,  // fixed64, sfixed64
    kCodeFixed32 = 8,  // fixed32, sfixed32
    kCodeBytes = 9,
    kCodeInt64 = 10,  // int64, sint64
    kCodeUint = 11,   // uint32, uint64
    kCodeRepeated = 128,
};

enum Label : int { kOptional = 1, kRequired = 2, kRepeated = 3 };

struct Enum {
    std::string name;
    std::vector<std::pair<std::string, int32_t>> values;  // in declaration order
    NameMap<int32_t> byName;
    std::unordered_map<int32_t, std::string> byNumber;
    bool NumberOf(std::string_view name, int32_t& out) const {
        auto it = byName.find(name);
        if (it == byName.end()) return false;
        out = it->second;
        return true;
    }
    const std::string* NameOf(int32_t v) const {
        auto it = byNumber.find(v);
        return it == byNumber.end() ? nullptr : &it->second;
    }
};

struct Message;

struct Field {
    std::string name;
    int32_t number = 0;
    int label = kOptional;
    bool packed = false;
    int type = 0;                      // proto::FieldType
    std::string typeName;              // full name of the message or enum type
    const Message* message = nullptr;  // resolved on use
    const Enum* enumType = nullptr;
    bool hasDefault = false;
    std::string defaultText;
    int code = 0;         // Code(), kept
    uint8_t tag[6] = {};  // the encoded tag for the field's own wire type
    uint8_t tagLen = 0;
    mutable int nameSlot = 0;  // places of the name and type name in a state's name cache
    mutable int typeSlot = 0;
    int Code() const;
    bool Repeated() const { return label == kRepeated; }
};

// Field lookup by the interned Lua string of a key (pointer identity); the
// caller keeps those strings alive.
class KeyCache {
public:
    const struct Field* Find(const char* key) const {
        if (slots_.empty()) return nullptr;
        for (size_t i = Hash(key) & mask_;; i = (i + 1) & mask_) {
            if (slots_[i].first == key) return slots_[i].second;
            if (!slots_[i].first) return nullptr;
        }
    }
    void Add(const char* key, const struct Field* f) {
        if ((count_ + 1) * 2 > slots_.size()) Grow();
        size_t i = Hash(key) & mask_;
        while (slots_[i].first && slots_[i].first != key) i = (i + 1) & mask_;
        if (!slots_[i].first) ++count_;
        slots_[i] = {key, f};
    }
    void Clear() {
        slots_.clear();
        count_ = 0;
        mask_ = 0;
    }

private:
    static size_t Hash(const char* p) { return (reinterpret_cast<uintptr_t>(p) >> 3) * 0x9E3779B97F4A7C15ull >> 16; }
    void Grow() {
        std::vector<std::pair<const char*, const struct Field*>> old;
        old.swap(slots_);
        slots_.assign(old.empty() ? 16 : old.size() * 2, {nullptr, nullptr});
        mask_ = slots_.size() - 1;
        count_ = 0;
        for (const auto& [k, f] : old)
            if (k) Add(k, f);
    }
    std::vector<std::pair<const char*, const struct Field*>> slots_;
    size_t mask_ = 0;
    size_t count_ = 0;
};

struct Message {
    std::string name;
    mutable KeyCache keys;
    std::vector<std::unique_ptr<Field>> fields;
    NameMap<Field*> byName;
    std::unordered_map<int32_t, Field*> byNumber;
    const Field* Find(std::string_view key) const {
        auto it = byName.find(key);
        return it == byName.end() ? nullptr : it->second;
    }
    const Field* FindNumber(int32_t n) const {
        auto it = byNumber.find(n);
        return it == byNumber.end() ? nullptr : it->second;
    }
};

class Env {
public:
    Env();

    // Registers a serialized FileDescriptorSet; false with lastError set on failure.
    bool Register(const char* data, size_t size);

    const Message* FindMessage(std::string_view name) const;
    const Enum* FindEnum(std::string_view name) const;
    // Resolves the field's message or enum type (null if not registered).
    const Message* MessageOf(const Field& f) const;
    const Enum* EnumOf(const Field& f) const;

    // The default value of a scalar field, as the wire would carry it.
    int64_t DefaultInteger(const Field& f) const;
    double DefaultReal(const Field& f) const;
    std::string DefaultString(const Field& f) const;  // enum fields: the value name
    bool IsDefaultString(const Field& f, std::string_view s) const;

    std::string lastError;
    const void* owner = nullptr;  // identifies the Lua state whose strings the key caches hold

private:
    void InstallFile(const proto::FileDesc& file);
    void InstallMessage(const proto::MessageDesc& m, const std::string& scope);
    void InstallEnum(const proto::EnumDesc& e, const std::string& scope);
    void AddField(Message& m, const proto::FieldDesc& fd, const std::string& name);
    Message& Obtain(const std::string& name);
    void Bootstrap();

    NameMap<std::unique_ptr<Message>> messages_;
    NameMap<std::unique_ptr<Enum>> enums_;
    std::set<std::string, std::less<>> files_;
};

// A parsed message: per field, the values in wire order (packed runs expanded).
class ReadMessage {
public:
    struct Value {
        uint64_t bits = 0;              // varint and fixed values
        const uint8_t* data = nullptr;  // length-delimited values
        size_t size = 0;
    };

    // Parses a copy of the bytes; false when they are malformed for the type.
    bool Parse(const Env& env, const Message& type, const char* data, size_t size);

    const Message* type = nullptr;
    const char* Base() const { return bytes_.data(); }  // the parsed copy of the bytes
    const std::vector<Value>* Values(const Field* f) const;
    // The sub-message at index of field f (parsed on first use), or the shared
    // empty message of its type when absent; null for a field of no message type.
    ReadMessage* Sub(const Env& env, const Field* f, size_t index);

private:
    bool ParseRange(const Env& env, const uint8_t* p, size_t n);
    std::string bytes_;
    std::unordered_map<const Field*, std::vector<Value>> values_;
    std::unordered_map<uint64_t, std::unique_ptr<ReadMessage>> subs_;  // (field number << 32 | index)
    std::unordered_map<const Field*, std::unique_ptr<ReadMessage>> empties_;
};

// A message being written: singular and non-packed values in call order, then
// each packed field's run, then the sub-messages in creation order.
class WriteMessage {
public:
    explicit WriteMessage(const Message* t) : type(t) {}
    const Message* type;

    // Writes an integer-valued field (varint or fixed by the field's type);
    // an optional field holding its default is not written.
    void Integer(const Env& env, const Field& f, int64_t v);
    void Real(const Env& env, const Field& f, double v);
    void Bytes(const Env& env, const Field& f, std::string_view s);
    // Adds a sub-message writer for f (owned by the caller, who keeps it as
    // long as this writer).
    void AddSub(const Field& f, WriteMessage* child) { subs_.emplace_back(&f, child); }
    // Makes the writer empty again for a message of type t (keeping its memory).
    void Reset(const Message* t) {
        type = t;
        direct_.clear();
        packed_.clear();
        subs_.clear();
    }

    // The encoded message (built anew on each request).
    const ByteBuffer& Serialize();

private:
    void WriteTo(ByteBuffer& out);
    // Where the next packed element of f goes (or null for a non-packed field).
    std::string* PackedRun(const Field& f);
    std::string direct_;
    std::vector<std::pair<const Field*, std::string>> packed_;  // element bytes per packed field
    std::vector<std::pair<const Field*, WriteMessage*>> subs_;
    std::unique_ptr<ByteBuffer> serialized_;
};

}  // namespace engine::luamod::pbc

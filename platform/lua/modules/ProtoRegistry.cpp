/*
 * Keeps the protobuf types that Lua scripts load at run time and converts between Lua tables and
 * protobuf wire bytes. Load merges a serialized descriptor set with the files already held, builds
 * a whole new pool and swaps it in only on success. Encode and Decode make a dynamic message from
 * that pool, and Writer or Reader moves the fields between it and the Lua stack by reflection. A
 * busy count blocks changes to the types during such a conversion. OpenProtoModule ties one
 * registry, owned by a userdata, to the functions of a script module.
 */
#include "platform/lua/modules/ProtoRegistry.h"

#include "platform/lua/modules/ModuleSupport.h"

#include <google/protobuf/message.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

namespace engine::luamod {

namespace pb = google::protobuf;

namespace {

// The outermost message has depth 0, so depth 100 still passes and 101 is refused. The limit also
// ends the recursion for a table that contains itself.
constexpr int kMaxDepth = 100;
constexpr const char* kRegistryMeta = "kez.ProtoRegistry";

// Keeps the first problem of a build and drops the rest, since later ones are often its
// consequences. The element part is left out of the text when the library names none.
class CollectErrors : public pb::DescriptorPool::ErrorCollector {
public:
    void AddError(const std::string& filename, const std::string& element, const pb::Message*, ErrorLocation,
                  const std::string& message) override {
        if (!first.empty()) return;
        first = filename + ": " + (element.empty() ? std::string() : element + ": ") + message;
    }
    std::string first;
};

std::string LuaTypeName(lua_State* L, int idx) { return luaL_typename(L, idx); }

// A count rather than a flag, so nested conversions keep the types locked until the outermost one
// ends. The destructor also lowers it when a ScriptError unwinds the call.
struct BusyScope {
    explicit BusyScope(int& n) : n_(n) { ++n_; }
    ~BusyScope() { --n_; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    int& n_;
};

constexpr const char* kBusy = "protobuf types cannot change while a message is being encoded or decoded";

// String fields become bytes and map entries plain messages (a map key cannot
// be bytes); the names of both are collected. Bytes defaults are C-escaped text, so backslashes of
// a string default are doubled.
void TextAsBytes(pb::DescriptorProto& m, const std::string& scope, std::set<std::string>& text,
                 std::set<std::string>& mapEntries) {
    // Package "game", message "Item" and field "name" are recorded as "game.Item.name", the form
    // full_name() has. With no package there is no leading dot.
    const std::string name = scope.empty() ? m.name() : scope + "." + m.name();
    // Once the option is cleared, the library sees an ordinary repeated message field. The
    // recorded name is then what tells a map from a plain list of messages.
    if (m.options().map_entry()) {
        m.mutable_options()->clear_map_entry();
        mapEntries.insert(name);
    }
    for (auto& f : *m.mutable_field()) {
        if (f.type() != pb::FieldDescriptorProto::TYPE_STRING) continue;
        // The wire form of both types is the same, but a proto3 string must be valid UTF-8 while a
        // Lua string may hold any bytes.
        f.set_type(pb::FieldDescriptorProto::TYPE_BYTES);
        if (f.has_default_value()) {
            std::string escaped;
            for (char c : f.default_value()) {
                // A default of the three characters a, backslash and n becomes a, two backslashes
                // and n. The library unescapes that to the original three instead of to a line
                // feed.
                if (c == '\\') escaped += '\\';
                escaped += c;
            }
            f.set_default_value(escaped);
        }
        text.insert(name + "." + f.name());
    }
    for (auto& nested : *m.mutable_nested_type()) TextAsBytes(nested, name, text, mapEntries);
}

}  // namespace

ProtoRegistry::ProtoRegistry() { Clear(); }
ProtoRegistry::~ProtoRegistry() {
    // The factory's message types refer to descriptors owned by the pool, so the factory must go
    // first. Clear and Load keep the same order.
    factory_.reset();
    pool_.reset();
}

std::string_view ProtoRegistry::Strip(std::string_view name) {
    if (!name.empty() && name.front() == '.') name.remove_prefix(1);
    return name;
}

// Also sets up a new registry, called from the constructor. The generated pool lies under the new
// one, so the library's well-known types can still be found after a clear. enumAsName keeps its
// value.
void ProtoRegistry::Clear() {
    if (busy_) throw ScriptError(kBusy);
    factory_.reset();
    pool_ = std::make_unique<pb::DescriptorPool>(pb::DescriptorPool::generated_pool());
    factory_ = std::make_unique<pb::DynamicMessageFactory>(pool_.get());
    files_.clear();
    hidden_.clear();
    textFields_.clear();
    mapEntries_.clear();
}

// A descriptor cannot be taken out of a pool, so the name is only hidden from lookups and
// listings. Fields of other messages that use the type still work, and types nested in it stay
// visible under their own names.
void ProtoRegistry::ClearType(std::string_view name) {
    if (busy_) throw ScriptError(kBusy);
    hidden_.emplace(Strip(name));
}

// Reports refused input through `error` and false instead of throwing. Those returns all come
// before the members are replaced, so a failed load leaves the earlier types usable.
bool ProtoRegistry::Load(const char* data, size_t size, std::string& error) {
    if (busy_) {
        error = kBusy;
        return false;
    }
    // The library's parse call takes the size as an int.
    if (size > static_cast<size_t>(INT_MAX)) {
        error = "descriptor set too large";
        return false;
    }
    pb::FileDescriptorSet set;
    if (!set.ParseFromArray(data, static_cast<int>(size))) {
        error = "invalid descriptor set (not a serialized FileDescriptorSet)";
        return false;
    }
    // Merge: a loaded file of the same name is replaced; the library's own
    // well-known files come from the library.
    std::map<std::string, const pb::FileDescriptorProto*> byName;
    // Holds the files in first-seen order, and a replacement takes the place of the file it
    // replaces. The pointers lead into files_ and `set`, so neither may change until the build is
    // over.
    std::vector<const pb::FileDescriptorProto*> order;
    auto add = [&](const pb::FileDescriptorProto& f) {
        auto it = byName.find(f.name());
        if (it != byName.end()) {
            for (auto& o : order)
                if (o == it->second) o = &f;
            it->second = &f;
        } else {
            byName.emplace(f.name(), &f);
            order.push_back(&f);
        }
    };
    for (const auto& f : files_) add(f);
    for (const auto& f : set.file()) {
        if (f.name().empty()) {
            error = "invalid descriptor set: a file without a name";
            return false;
        }
        if (pb::DescriptorPool::generated_pool()->FindFileByName(f.name())) continue;
        add(f);
    }

    auto pool = std::make_unique<pb::DescriptorPool>(pb::DescriptorPool::generated_pool());
    std::vector<pb::FileDescriptorProto> built;
    // Collected in locals, since a build that fails halfway must not touch the names that belong
    // to the current pool.
    std::set<std::string> textFields, mapEntries;
    std::set<std::string> done, visiting;
    // Builds a file after its imports, because the pool needs these first, whatever order the set
    // lists them in. If a imports b and b imports a, the second visit to a finds it still in
    // `visiting` and reports the cycle.
    std::function<bool(const pb::FileDescriptorProto&)> build = [&](const pb::FileDescriptorProto& f) -> bool {
        if (done.count(f.name())) return true;
        if (!visiting.insert(f.name()).second) {
            error = f.name() + ": import cycle";
            return false;
        }
        for (const std::string& dep : f.dependency()) {
            auto it = byName.find(dep);
            // An import absent from byName is left to the pool, which looks in the generated pool
            // below it. If it is not there either, the build itself reports the error.
            if (it != byName.end() && !build(*it->second)) return false;
        }
        pb::FileDescriptorProto copy = f;
        for (auto& m : *copy.mutable_message_type()) TextAsBytes(m, copy.package(), textFields, mapEntries);
        for (auto& ext : *copy.mutable_extension())
            if (ext.type() == pb::FieldDescriptorProto::TYPE_STRING) ext.set_type(pb::FieldDescriptorProto::TYPE_BYTES);
        CollectErrors errors;
        if (!pool->BuildFileCollectingErrors(copy, &errors)) {
            error = errors.first.empty() ? f.name() + ": cannot build" : errors.first;
            return false;
        }
        visiting.erase(f.name());
        done.insert(f.name());
        // Stores the file as loaded, not the rewritten copy. The next Load rewrites it again and
        // must still see its string types and map options to collect the names.
        built.push_back(f);
        return true;
    };
    for (const auto* f : order)
        if (!build(*f)) return false;

    // From here on the load has succeeded. The old factory goes before the move assignment
    // destroys the pool it was made for.
    factory_.reset();
    pool_ = std::move(pool);
    factory_ = std::make_unique<pb::DynamicMessageFactory>(pool_.get());
    files_ = std::move(built);
    textFields_ = std::move(textFields);
    mapEntries_ = std::move(mapEntries);
    for (const auto& f : set.file()) {
        const pb::FileDescriptor* fd = pool_->FindFileByName(f.name());
        if (!fd) continue;
        // Loading a file again brings back the names ClearType hid in it, nested messages and
        // enums included. Hidden names from files outside this set stay hidden.
        std::function<void(const pb::Descriptor*)> unhide = [&](const pb::Descriptor* d) {
            hidden_.erase(d->full_name());
            for (int i = 0; i < d->nested_type_count(); ++i) unhide(d->nested_type(i));
            for (int i = 0; i < d->enum_type_count(); ++i) hidden_.erase(d->enum_type(i)->full_name());
        };
        for (int i = 0; i < fd->message_type_count(); ++i) unhide(fd->message_type(i));
        for (int i = 0; i < fd->enum_type_count(); ++i) hidden_.erase(fd->enum_type(i)->full_name());
    }
    return true;
}

// Accepts "game.Item" and ".game.Item" alike. Well-known library types are found too, although
// TypeNames does not list them.
const pb::Descriptor* ProtoRegistry::FindMessage(std::string_view name) const {
    name = Strip(name);
    if (hidden_.count(name)) return nullptr;
    return pool_->FindMessageTypeByName(std::string(name));
}

const pb::EnumDescriptor* ProtoRegistry::FindEnum(std::string_view name) const {
    name = Strip(name);
    if (hidden_.count(name)) return nullptr;
    return pool_->FindEnumTypeByName(std::string(name));
}

// Walks the loaded files in build order, each message before the types nested in it. Map entry
// messages are listed as well, because they are plain nested messages here.
std::vector<std::string> ProtoRegistry::TypeNames() const {
    std::vector<std::string> names;
    std::function<void(const pb::Descriptor*)> walk = [&](const pb::Descriptor* d) {
        names.push_back(d->full_name());
        for (int i = 0; i < d->nested_type_count(); ++i) walk(d->nested_type(i));
        for (int i = 0; i < d->enum_type_count(); ++i) names.push_back(d->enum_type(i)->full_name());
    };
    for (const auto& f : files_) {
        const pb::FileDescriptor* fd = pool_->FindFileByName(f.name());
        if (!fd) continue;
        for (int i = 0; i < fd->message_type_count(); ++i) walk(fd->message_type(i));
        for (int i = 0; i < fd->enum_type_count(); ++i) names.push_back(fd->enum_type(i)->full_name());
    }
    std::vector<std::string> visible;
    for (auto& n : names)
        if (!hidden_.count(n)) visible.push_back(std::move(n));
    return visible;
}

// ---- numbers

bool LuaToInt64(lua_State* L, int idx, long long& out) {
    // A Lua number is normally a double and holds integers exactly only up to 2^53, so larger
    // values can be given as decimal strings instead.
    if (lua_type(L, idx) == LUA_TNUMBER) return NumberToInt64(lua_tonumber(L, idx), out);
    if (lua_type(L, idx) != LUA_TSTRING) return false;
    size_t len = 0;
    const char* s = lua_tolstring(L, idx, &len);
    // An embedded NUL would end the strtoll scan early, so such strings are refused before
    // parsing.
    if (len == 0 || len > 21 || std::strlen(s) != len) return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s, &end, 10);
    // strtoll would skip leading spaces and accept a plus sign, which the first-character test
    // refuses. The end test refuses "12x" and a lone "-", and errno catches values out of range.
    if (errno != 0 || end != s + len || !(s[0] == '-' || (s[0] >= '0' && s[0] <= '9'))) return false;
    out = v;
    return true;
}

bool LuaToUInt64(lua_State* L, int idx, unsigned long long& out) {
    if (lua_type(L, idx) == LUA_TNUMBER) {
        lua_Number n = lua_tonumber(L, idx);
        // The test is written so that NaN fails it. The upper bound is 2^64 itself and is
        // excluded, since converting it to the integer type would be undefined.
        if (!(n >= 0 && n < 18446744073709551616.0) || std::floor(n) != n) return false;
        out = static_cast<unsigned long long>(n);
        return true;
    }
    if (lua_type(L, idx) != LUA_TSTRING) return false;
    size_t len = 0;
    const char* s = lua_tolstring(L, idx, &len);
    // The longest value, 18446744073709551615, has 20 digits. A leading minus must be refused
    // here, because strtoull would accept "-1" and wrap it to that same maximum.
    if (len == 0 || len > 20 || std::strlen(s) != len || s[0] < '0' || s[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(s, &end, 10);
    if (errno != 0 || end != s + len) return false;
    out = v;
    return true;
}

// ---- encoding

namespace {

// Copies a Lua table into a message, with Fill walking the table and Set converting one value. The
// two call each other for nested messages. A wrong key or value throws ScriptError, so the
// half-filled message is dropped with the call.
class Writer {
public:
    Writer(lua_State* L, const ProtoRegistry& reg) : L_(L), reg_(reg) {}

    void Fill(pb::Message* m, int idx, int depth) {
        const pb::Descriptor* d = m->GetDescriptor();
        if (depth > kMaxDepth) throw ScriptError("protobuf encode: nesting too deep in " + d->full_name());
        // Each nesting level leaves a key and a value on the Lua stack, which is guaranteed only a
        // small number of free slots per C call.
        luaL_checkstack(L_, 8, "protobuf encode");
        idx = Abs(idx);
        const pb::Reflection* r = m->GetReflection();
        lua_pushnil(L_);
        while (lua_next(L_, idx)) {
            // The type is tested before lua_tolstring, which would turn a number key into a string
            // in place and confuse the next lua_next.
            if (lua_type(L_, -2) != LUA_TSTRING)
                throw ScriptError("protobuf encode: " + d->full_name() + " has a " + LuaTypeName(L_, -2) +
                                  " key; field names expected");
            size_t len = 0;
            const char* key = lua_tolstring(L_, -2, &len);
            const pb::FieldDescriptor* f = d->FindFieldByName(std::string(key, len));
            if (!f) throw ScriptError("protobuf encode: unknown field '" + std::string(key, len) + "' in " + d->full_name());
            if (reg_.IsMapField(f)) {
                if (!lua_istable(L_, -1)) Bad(f, "table");
                int t = lua_gettop(L_);
                const pb::Descriptor* entry = f->message_type();
                lua_pushnil(L_);
                while (lua_next(L_, t)) {
                    pb::Message* e = r->AddMessage(m, f, nullptr);
                    // Fields 1 and 2 of an entry message are its key and value. Set converts
                    // strings only after a type test, so the key that lua_next needs next stays
                    // unchanged.
                    Set(e, entry->FindFieldByNumber(1), -2, false, depth + 1);
                    Set(e, entry->FindFieldByNumber(2), -1, false, depth + 1);
                    lua_pop(L_, 1);
                }
            } else if (f->is_repeated()) {
                if (!lua_istable(L_, -1)) Bad(f, "table");
                int t = lua_gettop(L_);
                // Only the elements 1 to n are read and other keys are ignored. A nil inside that
                // range is not skipped: it fails the type test in Set.
                size_t n = lua_objlen(L_, t);
                for (size_t i = 1; i <= n; ++i) {
                    lua_rawgeti(L_, t, static_cast<int>(i));
                    Set(m, f, -1, true, depth);
                    lua_pop(L_, 1);
                }
            } else {
                Set(m, f, -1, false, depth);
            }
            lua_pop(L_, 1);
        }
    }

private:
    // Turns a relative index into an absolute one, as later pushes would shift it: with five
    // values on the stack, -1 becomes 5 and -2 becomes 4. Pseudo-indices such as the registry pass
    // through unchanged.
    int Abs(int idx) { return idx < 0 && idx > LUA_REGISTRYINDEX ? lua_gettop(L_) + idx + 1 : idx; }

    [[noreturn]] void Bad(const pb::FieldDescriptor* f, const char* expected, int idx = -1) {
        std::string got = LuaTypeName(L_, idx);
        if (lua_type(L_, idx) == LUA_TNUMBER || lua_type(L_, idx) == LUA_TSTRING) {
            lua_pushvalue(L_, idx);  // a copy: converting in place would change the value
            got += " ";
            got += lua_tostring(L_, -1);
            lua_pop(L_, 1);
        }
        throw ScriptError("protobuf encode: field '" + f->full_name() + "' needs a " + expected + ", got " + got);
    }

    // Converts the value at idx and stores it in field f, appending when `add` is true and
    // assigning otherwise. 32-bit, floating-point and bool fields need the exact Lua type, while
    // 64-bit fields also take decimal strings.
    void Set(pb::Message* m, const pb::FieldDescriptor* f, int idx, bool add, int depth) {
        idx = Abs(idx);
        const pb::Reflection* r = m->GetReflection();
        switch (f->cpp_type()) {
        case pb::FieldDescriptor::CPPTYPE_INT32: {
            long long v = 0;
            if (lua_type(L_, idx) != LUA_TNUMBER || !NumberToInt64(lua_tonumber(L_, idx), v) || v < INT32_MIN ||
                v > INT32_MAX)
                Bad(f, "32-bit integer", idx);
            add ? r->AddInt32(m, f, static_cast<int32_t>(v)) : r->SetInt32(m, f, static_cast<int32_t>(v));
            break;
        }
        case pb::FieldDescriptor::CPPTYPE_UINT32: {
            long long v = 0;
            if (lua_type(L_, idx) != LUA_TNUMBER || !NumberToInt64(lua_tonumber(L_, idx), v) || v < 0 || v > UINT32_MAX)
                Bad(f, "unsigned 32-bit integer", idx);
            add ? r->AddUInt32(m, f, static_cast<uint32_t>(v)) : r->SetUInt32(m, f, static_cast<uint32_t>(v));
            break;
        }
        case pb::FieldDescriptor::CPPTYPE_INT64: {
            long long v = 0;
            if (!LuaToInt64(L_, idx, v)) Bad(f, "64-bit integer", idx);
            add ? r->AddInt64(m, f, v) : r->SetInt64(m, f, v);
            break;
        }
        case pb::FieldDescriptor::CPPTYPE_UINT64: {
            unsigned long long v = 0;
            if (!LuaToUInt64(L_, idx, v)) Bad(f, "unsigned 64-bit integer", idx);
            add ? r->AddUInt64(m, f, v) : r->SetUInt64(m, f, v);
            break;
        }
        case pb::FieldDescriptor::CPPTYPE_DOUBLE:
            if (lua_type(L_, idx) != LUA_TNUMBER) Bad(f, "number", idx);
            add ? r->AddDouble(m, f, lua_tonumber(L_, idx)) : r->SetDouble(m, f, lua_tonumber(L_, idx));
            break;
        case pb::FieldDescriptor::CPPTYPE_FLOAT:
            if (lua_type(L_, idx) != LUA_TNUMBER) Bad(f, "number", idx);
            add ? r->AddFloat(m, f, static_cast<float>(lua_tonumber(L_, idx)))
                : r->SetFloat(m, f, static_cast<float>(lua_tonumber(L_, idx)));
            break;
        case pb::FieldDescriptor::CPPTYPE_BOOL:
            if (lua_type(L_, idx) != LUA_TBOOLEAN) Bad(f, "boolean", idx);
            add ? r->AddBool(m, f, lua_toboolean(L_, idx) != 0) : r->SetBool(m, f, lua_toboolean(L_, idx) != 0);
            break;
        case pb::FieldDescriptor::CPPTYPE_ENUM: {
            const pb::EnumDescriptor* e = f->enum_type();
            int number = 0;
            // A string is always taken as a value name, so "5" is looked up as a name and not as
            // the number 5.
            if (lua_type(L_, idx) == LUA_TSTRING) {
                size_t len = 0;
                const char* s = lua_tolstring(L_, idx, &len);
                const pb::EnumValueDescriptor* v = e->FindValueByName(std::string(s, len));
                if (!v) Bad(f, ("value of enum " + e->full_name()).c_str(), idx);
                number = v->number();
            } else {
                long long v = 0;
                if (lua_type(L_, idx) != LUA_TNUMBER || !NumberToInt64(lua_tonumber(L_, idx), v) || v < INT32_MIN ||
                    v > INT32_MAX)
                    Bad(f, ("name or number of enum " + e->full_name()).c_str(), idx);
                // A proto3 enum is open and keeps numbers it has no name for. For other files the
                // number must be a declared value.
                bool open = e->file()->syntax() == pb::FileDescriptor::SYNTAX_PROTO3;
                if (!open && !e->FindValueByNumber(static_cast<int>(v)))
                    Bad(f, ("value of enum " + e->full_name()).c_str(), idx);
                number = static_cast<int>(v);
            }
            add ? r->AddEnumValue(m, f, number) : r->SetEnumValue(m, f, number);
            break;
        }
        case pb::FieldDescriptor::CPPTYPE_STRING: {
            if (lua_type(L_, idx) != LUA_TSTRING) Bad(f, "string", idx);
            size_t len = 0;
            const char* s = lua_tolstring(L_, idx, &len);
            add ? r->AddString(m, f, std::string(s, len)) : r->SetString(m, f, std::string(s, len));
            break;
        }
        case pb::FieldDescriptor::CPPTYPE_MESSAGE: {
            if (!lua_istable(L_, idx)) Bad(f, "table", idx);
            // The submessage is created before its fields are filled, so an empty table still
            // encodes as a present, empty message.
            pb::Message* sub = add ? r->AddMessage(m, f, nullptr) : r->MutableMessage(m, f, nullptr);
            Fill(sub, idx, depth + 1);
            break;
        }
        }
    }

    lua_State* L_;
    const ProtoRegistry& reg_;
};

// The reverse of Writer: Fill walks the fields set in a message and Push leaves one converted
// value on the Lua stack for it to store.
class Reader {
public:
    Reader(lua_State* L, const ProtoRegistry& reg) : L_(L), reg_(reg), enumAsName_(reg.enumAsName) {}

    // Sets the fields of m into the table on the top of the stack.
    void Fill(const pb::Message& m, int depth) {
        if (depth > kMaxDepth) throw ScriptError("protobuf decode: nesting too deep");
        luaL_checkstack(L_, 8, "protobuf decode");
        const pb::Reflection* r = m.GetReflection();
        std::vector<const pb::FieldDescriptor*> fields;
        // Lists only fields that are set, so others get no key in the table. A proto3 number
        // without explicit presence counts as unset when it is 0.
        r->ListFields(m, &fields);
        for (const pb::FieldDescriptor* f : fields) {
            lua_pushstring(L_, f->name().c_str());
            if (reg_.IsMapField(f)) {
                int n = r->FieldSize(m, f);
                lua_createtable(L_, 0, n);
                for (int i = 0; i < n; ++i) {
                    const pb::Message& e = r->GetRepeatedMessage(m, f, i);
                    const pb::Descriptor* ed = e.GetDescriptor();
                    // An entry that lacks its key or value on the wire yields the type's default
                    // here. When a key occurs twice, the later entry overwrites the earlier one.
                    Push(e, ed->FindFieldByNumber(1), -1, depth + 1);
                    Push(e, ed->FindFieldByNumber(2), -1, depth + 1);
                    lua_rawset(L_, -3);
                }
            } else if (f->is_repeated()) {
                int n = r->FieldSize(m, f);
                lua_createtable(L_, n, 0);
                for (int i = 0; i < n; ++i) {
                    Push(m, f, i, depth);
                    lua_rawseti(L_, -2, i + 1);
                }
            } else {
                Push(m, f, -1, depth);
            }
            // Takes the name and value off and leaves the table on top for the next field. The raw
            // form runs no metamethods of a table the caller supplied.
            lua_rawset(L_, -3);
        }
    }

private:
    // An index of 0 or more picks an element of a repeated field, and -1 means a singular one.
    // Exactly one value is pushed.
    void Push(const pb::Message& m, const pb::FieldDescriptor* f, int i, int depth) {
        const pb::Reflection* r = m.GetReflection();
        bool rep = i >= 0;
        switch (f->cpp_type()) {
        case pb::FieldDescriptor::CPPTYPE_INT32: lua_pushnumber(L_, rep ? r->GetRepeatedInt32(m, f, i) : r->GetInt32(m, f)); break;
        case pb::FieldDescriptor::CPPTYPE_UINT32: lua_pushnumber(L_, rep ? r->GetRepeatedUInt32(m, f, i) : r->GetUInt32(m, f)); break;
        case pb::FieldDescriptor::CPPTYPE_INT64:
            lua_pushnumber(L_, static_cast<lua_Number>(rep ? r->GetRepeatedInt64(m, f, i) : r->GetInt64(m, f)));
            break;
        case pb::FieldDescriptor::CPPTYPE_UINT64:
            lua_pushnumber(L_, static_cast<lua_Number>(rep ? r->GetRepeatedUInt64(m, f, i) : r->GetUInt64(m, f)));
            break;
        case pb::FieldDescriptor::CPPTYPE_DOUBLE: lua_pushnumber(L_, rep ? r->GetRepeatedDouble(m, f, i) : r->GetDouble(m, f)); break;
        case pb::FieldDescriptor::CPPTYPE_FLOAT: lua_pushnumber(L_, rep ? r->GetRepeatedFloat(m, f, i) : r->GetFloat(m, f)); break;
        case pb::FieldDescriptor::CPPTYPE_BOOL: lua_pushboolean(L_, rep ? r->GetRepeatedBool(m, f, i) : r->GetBool(m, f)); break;
        case pb::FieldDescriptor::CPPTYPE_ENUM: {
            int v = rep ? r->GetRepeatedEnumValue(m, f, i) : r->GetEnumValue(m, f);
            const pb::EnumValueDescriptor* ev = f->enum_type()->FindValueByNumber(v);
            // A number without a declared name is pushed as a number even when names are asked
            // for, so no value is lost.
            if (enumAsName_ && ev) lua_pushstring(L_, ev->name().c_str());
            else lua_pushnumber(L_, v);
            break;
        }
        case pb::FieldDescriptor::CPPTYPE_STRING: {
            // The library may build the string in `scratch` and return a reference to it, so
            // `scratch` has to live until Lua has copied the bytes.
            std::string scratch;
            const std::string& s = rep ? r->GetRepeatedStringReference(m, f, i, &scratch) : r->GetStringReference(m, f, &scratch);
            lua_pushlstring(L_, s.data(), s.size());
            break;
        }
        case pb::FieldDescriptor::CPPTYPE_MESSAGE:
            lua_newtable(L_);
            Fill(rep ? r->GetRepeatedMessage(m, f, i) : r->GetMessage(m, f), depth + 1);
            break;
        }
    }

    lua_State* L_;
    const ProtoRegistry& reg_;
    bool enumAsName_;
};

}  // namespace

// Throws ScriptError for a table that does not fit the type. The prototype belongs to the factory,
// and the busy count keeps Clear and Load from replacing the factory while the message exists.
std::string ProtoRegistry::Encode(lua_State* L, const pb::Descriptor* type, int idx) const {
    BusyScope busy(busy_);
    const pb::Message* proto = factory_->GetPrototype(type);
    std::unique_ptr<pb::Message> m(proto->New());
    Writer(L, *this).Fill(m.get(), idx, 0);
    if (m->ByteSizeLong() > static_cast<size_t>(INT_MAX)) throw ScriptError("protobuf encode: message too large");
    std::string out;
    // The partial form does not insist on proto2 required fields, so a table that leaves one out
    // still encodes.
    if (!m->SerializePartialToString(&out)) throw ScriptError("protobuf encode: cannot serialize " + type->full_name());
    return out;
}

// Sets the fields into the table on top of the stack, which the caller has to push first. Parsing
// finishes before the table is touched, so malformed data leaves it as it was.
void ProtoRegistry::Decode(lua_State* L, const pb::Descriptor* type, const char* data, size_t size) const {
    if (size > static_cast<size_t>(INT_MAX)) throw ScriptError("protobuf decode: data too large");
    BusyScope busy(busy_);
    const pb::Message* proto = factory_->GetPrototype(type);
    std::unique_ptr<pb::Message> m(proto->New());
    if (!m->ParsePartialFromArray(data, static_cast<int>(size)))
        throw ScriptError("protobuf decode: invalid data for " + type->full_name() + " (truncated or malformed)");
    Reader(L, *this).Fill(*m, 0);
}

// ---- the registry as a Lua value

namespace {

int RegistryGc(lua_State* L) {
    auto* box = static_cast<ProtoRegistry**>(luaL_checkudata(L, 1, kRegistryMeta));
    // Deleting null is harmless when construction never finished. The pointer is cleared so that a
    // function called later in the state's shutdown gets an error from UpvalueRegistry instead of
    // a freed registry.
    delete *box;
    *box = nullptr;
    return 0;
}

}  // namespace

// Leaves a userdata on the stack that owns the registry. The returned pointer is valid only as
// long as something in Lua keeps that userdata alive.
ProtoRegistry* PushRegistry(lua_State* L) {
    auto* box = static_cast<ProtoRegistry**>(lua_newuserdata(L, sizeof(ProtoRegistry*)));
    *box = nullptr;
    if (luaL_newmetatable(L, kRegistryMeta)) {
        lua_pushcfunction(L, RegistryGc);
        lua_setfield(L, -2, "__gc");
    }
    // The metatable is attached while the box still holds null, so if the constructor throws, the
    // finalizer finds nothing to delete.
    lua_setmetatable(L, -2);
    *box = new ProtoRegistry();
    return *box;
}

// Fetches the registry that OpenProtoModule bound as the first upvalue, so it works only inside
// functions registered that way.
ProtoRegistry* UpvalueRegistry(lua_State* L) {
    auto* box = static_cast<ProtoRegistry**>(luaL_checkudata(L, lua_upvalueindex(1), kRegistryMeta));
    if (!*box) throw ScriptError("protobuf registry already released");
    return *box;
}

// ---- steps shared by the script modules

const pb::Descriptor* RequireMessage(const ProtoRegistry& reg, std::string_view name, std::string_view unknownBefore,
                                     std::string_view unknownAfter) {
    // Unknown and hidden names both end in the error. The caller supplies the text around the
    // name, so each module keeps its own wording.
    const pb::Descriptor* d = reg.FindMessage(name);
    if (!d) throw ScriptError(std::string(unknownBefore) + std::string(name) + std::string(unknownAfter));
    return d;
}

int PushEncoded(lua_State* L, const ProtoRegistry& reg, const pb::Descriptor* type, int idx) {
    std::string out = reg.Encode(L, type, idx);
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

// Pushes one table and returns the result count for Lua. With `into` 0 or not a table, a new one
// is made. A given table is filled in place, and keys for fields absent from the data keep their
// old values.
int PushDecoded(lua_State* L, const ProtoRegistry& reg, const pb::Descriptor* type, std::string_view bytes, int into) {
    if (into != 0 && lua_istable(L, into)) lua_pushvalue(L, into);
    else lua_newtable(L);
    reg.Decode(L, type, bytes.data(), bytes.size());
    return 1;
}

// Without an explicit default the library supplies 0, false, an empty string or the first enum
// value. Enums are pushed by name whatever enumAsName says, and message fields give nil.
void PushDefaultValue(lua_State* L, const pb::FieldDescriptor* f) {
    switch (f->cpp_type()) {
    case pb::FieldDescriptor::CPPTYPE_INT32: lua_pushnumber(L, f->default_value_int32()); break;
    case pb::FieldDescriptor::CPPTYPE_INT64: lua_pushnumber(L, static_cast<lua_Number>(f->default_value_int64())); break;
    case pb::FieldDescriptor::CPPTYPE_UINT32: lua_pushnumber(L, f->default_value_uint32()); break;
    case pb::FieldDescriptor::CPPTYPE_UINT64: lua_pushnumber(L, static_cast<lua_Number>(f->default_value_uint64())); break;
    case pb::FieldDescriptor::CPPTYPE_DOUBLE: lua_pushnumber(L, f->default_value_double()); break;
    case pb::FieldDescriptor::CPPTYPE_FLOAT: lua_pushnumber(L, f->default_value_float()); break;
    case pb::FieldDescriptor::CPPTYPE_BOOL: lua_pushboolean(L, f->default_value_bool()); break;
    case pb::FieldDescriptor::CPPTYPE_ENUM: lua_pushstring(L, f->default_value_enum()->name().c_str()); break;
    case pb::FieldDescriptor::CPPTYPE_STRING:
        lua_pushlstring(L, f->default_value_string().data(), f->default_value_string().size());
        break;
    default: lua_pushnil(L); break;
    }
}

// Returns false only when the file cannot be opened. An empty file gives true and empty bytes.
// Binary mode keeps line-end translation from altering the descriptor data.
bool ReadDescriptorFile(const char* path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Every function in the list shares one new registry as its first upvalue. Each opened module has
// its own, so types loaded through one are not seen by another.
int OpenProtoModule(lua_State* L, const char* name, const luaL_Reg* functions) {
    PushRegistry(L);
    int reg = lua_gettop(L);
    const luaL_Reg* end = functions;
    while (end->name) ++end;
    // Passing just the list's end marker registers the module name and pushes its table without
    // functions, since luaL_register cannot attach upvalues. The loop below adds them as closures.
    luaL_register(L, name, end);  // the bare module table
    for (const luaL_Reg* f = functions; f->name; ++f) {
        lua_pushvalue(L, reg);
        lua_pushcclosure(L, f->func, 1);
        lua_setfield(L, -2, f->name);
    }
    // The closures keep the userdata alive from here on, so its stack slot can go, which leaves
    // the module table as the single result.
    lua_remove(L, reg);
    return 1;
}

}  // namespace engine::luamod

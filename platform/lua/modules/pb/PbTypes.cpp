/*
 * Turns parsed descriptor files into linked types and fields that can be found by name, number or
 * interned Lua string pointer. Install walks the files, Obtain finds or creates types by full
 * name, and AddField merges a field into the type's name and number maps. RebuildLookups then
 * derives the definition order, the number table and the pointer hash, and frees fields that
 * neither map reaches. An edit to the maps therefore has to be followed by RebuildLookups before
 * the type is used.
 */
#include "platform/lua/modules/pb/PbTypes.h"

#include "platform/lua/modules/proto/Wire.h"

#include <algorithm>

namespace engine::luamod::pb {

// Depends on both maps, isProto3 and the fields' oneofName, so these must be set first. Field
// pointers held elsewhere may dangle afterwards.
void Type::RebuildLookups() {
    order.clear();
    for (const auto& f : store) {
        auto byN = byName.find(f->name);
        auto byNum = byNumber.find(f->number);
        // One key is enough: if "a" = 1 is followed by "a" = 2, the old field loses its name but
        // still answers to number 1, so both stay.
        f->reachable =
            (byN != byName.end() && byN->second == f.get()) || (byNum != byNumber.end() && byNum->second == f.get());
        if (f->reachable) {
            f->index = order.size();
            order.push_back(f.get());
        }
    }
    // fields that no key reaches any more are of no use
    store.erase(std::remove_if(store.begin(), store.end(), [](const auto& f) { return !f->reachable; }), store.end());
    hasRepeated = false;
    for (Field* f : order) {
        hasRepeated = hasRepeated || f->repeated;
        f->skipsZero = isProto3 && f->oneofName.empty();
    }
    // Two fields can share a number, as enum aliases do; the stable sort keeps those in definition
    // order.
    byNumberOrder = order;
    std::stable_sort(byNumberOrder.begin(), byNumberOrder.end(),
                     [](const Field* a, const Field* b) { return a->number < b->number; });
    dense.clear();
    int64_t maxDense = 0;
    for (const auto& [n, f] : byNumber)
        if (n >= 0 && n < 4096) maxDense = std::max(maxDense, n + 1);
    // The table is built only if it is small for the number of fields. Numbers 1, 2 and 40 need 41
    // entries against a limit of 3 * 4 + 32 = 44; 1, 2 and 100 need 101 and stay with the map.
    // Gaps hold null, which FindNumber returns without asking the map.
    if (maxDense > 0 && static_cast<size_t>(maxDense) <= byNumber.size() * 4 + 32) {
        dense.assign(static_cast<size_t>(maxDense), nullptr);
        for (const auto& [n, f] : byNumber)
            if (n >= 0 && n < maxDense) dense[static_cast<size_t>(n)] = f;
    }
    // More than half of the slots stay empty, so a probe for an unknown pointer ends at a null
    // slot. The size is a power of two for the mask: 3 names give 8 slots, 4 give 16.
    size_t cap = 8;
    while (cap < byName.size() * 2 + 2) cap *= 2;
    luaSlots_.assign(cap, {nullptr, nullptr});
    luaMask_ = cap - 1;
    for (const auto& [n, f] : byName) {
        if (!f->luaName) continue;
        // Hash and probing must match ByLuaName exactly, or lookups miss stored names.
        size_t h = (reinterpret_cast<uintptr_t>(f->luaName) >> 3) * 0x9E3779B97F4A7C15ull;
        size_t i = (h >> 20) & luaMask_;
        while (luaSlots_[i].first != nullptr) i = (i + 1) & luaMask_;
        luaSlots_[i] = {f->luaName, f};
    }
}

Type* TypeDb::Find(std::string_view fullName) const {
    Type* t = FindAny(fullName);
    return t && !t->dead ? t : nullptr;
}

Type* TypeDb::FindAny(std::string_view fullName) const {
    auto it = types_.find(fullName);
    return it == types_.end() ? nullptr : it->second.get();
}

// Creates an empty type for a new name, so a field can refer to a type installed later. A cleared
// type comes back still dead; InstallMessage and InstallEnum revive it.
Type* TypeDb::Obtain(const std::string& fullName, NameInterner& names) {
    auto it = types_.find(fullName);
    if (it != types_.end()) return it->second.get();
    auto t = std::make_unique<Type>();
    t->name = fullName;
    size_t dot = fullName.rfind('.');
    t->basename = dot == std::string::npos ? fullName : fullName.substr(dot + 1);
    const char* luaName = nullptr;
    t->nameSlot = names.Intern(fullName, &luaName);
    if (luaName) byLuaName_[luaName] = t.get();
    if (!fullName.empty() && fullName[0] == '.') {
        const char* shortName = nullptr;
        names.Intern(fullName.substr(1), &shortName);
        if (shortName) byLuaName_[shortName] = t.get();
    }
    t->index = ordered_.size();
    // The Type stays in place when the map grows, so the raw pointers in ordered_ and byLuaName_
    // hold until ClearAll.
    Type* raw = t.get();
    ordered_.push_back(raw);
    types_.emplace(fullName, std::move(t));
    raw->RebuildLookups();
    return raw;
}

void TypeDb::AddField(Type* t, std::unique_ptr<Field> f) {
    Field* raw = f.get();
    // Encoded once as a varint: number 16 of a string type gives 16 * 8 + 2 = 130, stored as 0x82
    // 0x01. A negative enum number fills all ten bytes of the array, the last one written after
    // the loop.
    uint64_t tag = (static_cast<uint64_t>(raw->number) << 3) | static_cast<uint64_t>(proto::WireTypeOf(raw->ftype));
    raw->tagLen = 0;
    while (tag >= 0x80 && raw->tagLen < 9) {
        raw->tag[raw->tagLen++] = static_cast<uint8_t>((tag & 0x7f) | 0x80);
        tag >>= 7;
    }
    raw->tag[raw->tagLen++] = static_cast<uint8_t>(tag);
    auto byN = t->byName.find(raw->name);
    auto byNum = t->byNumber.find(raw->number);
    // the same name and number: the definition is updated in place
    if (byN != t->byName.end() && byNum != t->byNumber.end() && byN->second == byNum->second) {
        *byN->second = *raw;
        return;
    }
    // Either key may have belonged to another field, which the next RebuildLookups frees if its
    // other key is gone too.
    t->byName[raw->name] = raw;
    t->byNumber[raw->number] = raw;
    t->store.push_back(std::move(f));
}

// Returns false before changing the type when a needed name is absent. After success the caller
// still has to run RebuildLookups.
bool TypeDb::InstallField(Type* t, const proto::FieldDesc& fd, bool proto3, bool extension, NameInterner& names) {
    if (!fd.hasName) return false;
    auto f = std::make_unique<Field>();
    f->name = fd.name;
    f->number = fd.number;
    f->ftype = fd.type;
    f->repeated = fd.label == 3;
    f->hasDefault = fd.hasDefault;
    f->defaultValue = fd.defaultValue;
    if (fd.type == proto::kMessage || fd.type == proto::kEnum || fd.type == proto::kGroup) {
        if (!fd.hasTypeName) return false;
        f->type = Obtain(fd.typeName, names);
    } else if (fd.hasTypeName && fd.type == 0) {
        f->type = Obtain(fd.typeName, names);
    }
    // An explicit packed option wins; without one, the syntax of the defining file decides.
    if (f->repeated && proto::IsPackable(fd.type) && fd.type != 0) f->packed = fd.hasPacked ? fd.packed : proto3;
    if (!extension && fd.oneofIndex >= 0) f->oneofIndex = fd.oneofIndex;
    f->nameSlot = names.Intern(f->name, &f->luaName);
    f->owner = t;
    AddField(t, std::move(f));
    return true;
}

// Values are stored as fields of the enum type, so they can be looked up both ways. With A = 1 and
// B = 1 both names resolve, and number 1 yields B, the later one.
bool TypeDb::InstallEnum(const proto::EnumDesc& e, const std::string& scope, NameInterner& names) {
    Type* t = Obtain(scope + "." + e.name, names);
    if (t->dead) t->dead = false;
    t->isEnum = true;
    t->isMap = false;
    for (const proto::EnumValueDesc& v : e.values) {
        auto f = std::make_unique<Field>();
        f->name = v.name;
        f->number = v.number;
        f->ftype = proto::kEnum;
        f->type = t;
        f->owner = t;
        f->nameSlot = names.Intern(f->name, &f->luaName);
        AddField(t, std::move(f));
    }
    t->RebuildLookups();
    return true;
}

bool TypeDb::InstallMessage(const proto::MessageDesc& m, const std::string& scope, bool proto3, NameInterner& names) {
    std::string full = scope + "." + m.name;
    Type* t = Obtain(full, names);
    t->dead = false;
    t->isEnum = false;
    t->isMap = m.mapEntry;
    t->isProto3 = proto3;
    bool ok = true;
    for (const proto::FieldDesc& fd : m.fields) {
        if (!InstallField(t, fd, proto3, false, names)) {
            ok = false;
            break;
        }
        // AddField may have copied the definition into an older object and dropped the new one, so
        // the field is fetched by name.
        Field* f = t->byName[fd.name];
        if (fd.oneofIndex >= 0 && static_cast<size_t>(fd.oneofIndex) < m.oneofs.size()) {
            f->oneofName = m.oneofs[static_cast<size_t>(fd.oneofIndex)];
            f->oneofSlot = names.Intern(f->oneofName, nullptr);
        } else {
            f->oneofName.clear();
            f->oneofIndex = -1;
        }
    }
    // Runs even after a failed field, because the maps already hold the ones before it.
    t->RebuildLookups();
    ++version_;
    if (!ok) return false;
    for (const proto::EnumDesc& e : m.enums)
        if (!InstallEnum(e, full, names)) return false;
    for (const proto::MessageDesc& n : m.nested)
        if (!InstallMessage(n, full, proto3, names)) return false;
    for (const proto::FieldDesc& x : m.extensions) {
        if (!x.hasExtendee) return false;
        Type* target = Obtain(x.extendee, names);
        bool fieldOk = InstallField(target, x, proto3, true, names);
        target->RebuildLookups();
        if (!fieldOk) return false;
    }
    return true;
}

bool TypeDb::Install(const std::vector<proto::FileDesc>& files, NameInterner& names) {
    // Raised before the work starts, so a load that fails halfway also changes the version.
    ++version_;
    for (const proto::FileDesc& file : files) {
        std::string scope = file.package.empty() ? "" : "." + file.package;
        bool proto3 = file.syntax == "proto3";
        for (const proto::EnumDesc& e : file.enums)
            if (!InstallEnum(e, scope, names)) return false;
        for (const proto::MessageDesc& m : file.messages)
            if (!InstallMessage(m, scope, proto3, names)) return false;
        for (const proto::FieldDesc& x : file.extensions) {
            if (!x.hasExtendee) return false;
            Type* target = Obtain(x.extendee, names);
            bool ok = InstallField(target, x, proto3, true, names);
            target->RebuildLookups();
            if (!ok) return false;
        }
    }
    return true;
}

void TypeDb::ClearAll() {
    types_.clear();
    ordered_.clear();
    byLuaName_.clear();
    ++version_;
}

// With both maps empty, RebuildLookups destroys the fields, while the Type object itself stays in
// types_.
void TypeDb::ClearType(Type* t) {
    t->dead = true;
    t->byName.clear();
    t->byNumber.clear();
    t->RebuildLookups();
    ++version_;
}

// A key is removed only if it still leads to this field, as a later definition may have taken it
// over. RebuildLookups then frees f, so the caller must not use it afterwards.
void TypeDb::ClearField(Type* t, const Field* f) {
    auto byN = t->byName.find(f->name);
    if (byN != t->byName.end() && byN->second == f) t->byName.erase(byN);
    auto byNum = t->byNumber.find(f->number);
    if (byNum != t->byNumber.end() && byNum->second == f) t->byNumber.erase(byNum);
    t->RebuildLookups();
    ++version_;
}

}  // namespace engine::luamod::pb

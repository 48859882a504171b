/*
 * Keeps a registry of protobuf message and enum types, and reads and writes wire data against it.
 * An Env starts with the built-in descriptor types. Register then parses a descriptor set and
 * installs its files once their dependencies are in place, and fields are linked to their types by
 * name on first use. ReadMessage copies its input and decodes one level at a time, leaving nested
 * messages as byte ranges until Sub asks for them. WriteMessage gathers plain, packed and nested
 * parts separately, and WriteTo joins them. Both key their data by Field pointers owned by the
 * Env, so the Env must outlive them.
 */
#include "platform/lua/modules/protobuf_c/PbcEnv.h"

#include "platform/lua/modules/proto/Wire.h"

#include <cstdlib>
#include <cstring>

namespace engine::luamod::pbc {

namespace wire = proto;

// Folds the wire types into a smaller set of codes and adds kCodeRepeated as a flag. A repeated
// sint32, for example, gives kCodeInt32 | kCodeRepeated, the same as a repeated int32. AddField
// stores the result in the field.
int Field::Code() const {
    int code = kCodeNone;
    switch (type) {
        case wire::kInt32:
        case wire::kSint32: code = kCodeInt32; break;
        case wire::kDouble:
        case wire::kFloat: code = kCodeReal; break;
        case wire::kBool: code = kCodeBool; break;
        case wire::kEnum: code = kCodeEnum; break;
        case wire::kString: code = kCodeString; break;
        case wire::kMessage: code = kCodeMessage; break;
        case wire::kFixed64Type:
        case wire::kSfixed64: code = kCodeFixed64; break;
        case wire::kFixed32Type:
        case wire::kSfixed32: code = kCodeFixed32; break;
        case wire::kBytesType: code = kCodeBytes; break;
        case wire::kInt64:
        case wire::kSint64: code = kCodeInt64; break;
        case wire::kUint32:
        case wire::kUint64: code = kCodeUint; break;
        // Returns at once so that the repeated flag is not added: an unsupported type is exactly
        // kCodeNone, whatever its label.
        default: return kCodeNone;
    }
    return Repeated() ? code | kCodeRepeated : code;
}

// ---- the descriptor types every environment starts with (the older
// descriptor.proto the classic module was made for: no syntax, no oneofs)

namespace {

// One table row for a field. A null typeName means a scalar, and a null def means no declared
// default, which Bootstrap keeps apart from a default with empty text.
struct BootField {
    const char* name;
    int number;
    int label;
    int type;
    const char* typeName;  // without the package
    const char* def;
};

// Nested types are listed flat, with the parent in the name, as in
// "DescriptorProto.ExtensionRange". That is already the form of the lookup key once the package is
// put in front.
struct BootMessage {
    const char* name;  // without the package
    std::vector<BootField> fields;
};

// The order of values matters: the first one is the default of an enum field that declares none.
struct BootEnum {
    const char* name;
    std::vector<std::pair<const char*, int>> values;
};

// Short forms for the label column, to keep the table rows narrow.
constexpr int O = kOptional, R = kRequired, M = kRepeated;
using namespace proto;

// The table is built on the first call and shared by every Env. Rows may name types that come
// later, because a type name is only looked up when a field is first used. Fields keep their row
// order, which need not follow their numbers.
const std::vector<BootMessage>& BootMessages() {
    static const std::vector<BootMessage> messages = {
        {"FileDescriptorSet", {{"file", 1, M, kMessage, "FileDescriptorProto", nullptr}}},
        {"FileDescriptorProto",
         {{"name", 1, O, kString, nullptr, nullptr},
          {"package", 2, O, kString, nullptr, nullptr},
          {"dependency", 3, M, kString, nullptr, nullptr},
          {"public_dependency", 10, M, kInt32, nullptr, nullptr},
          {"weak_dependency", 11, M, kInt32, nullptr, nullptr},
          {"message_type", 4, M, kMessage, "DescriptorProto", nullptr},
          {"enum_type", 5, M, kMessage, "EnumDescriptorProto", nullptr},
          {"service", 6, M, kMessage, "ServiceDescriptorProto", nullptr},
          {"extension", 7, M, kMessage, "FieldDescriptorProto", nullptr},
          {"options", 8, O, kMessage, "FileOptions", nullptr},
          {"source_code_info", 9, O, kMessage, "SourceCodeInfo", nullptr}}},
        {"DescriptorProto",
         {{"name", 1, O, kString, nullptr, nullptr},
          {"field", 2, M, kMessage, "FieldDescriptorProto", nullptr},
          {"extension", 6, M, kMessage, "FieldDescriptorProto", nullptr},
          {"nested_type", 3, M, kMessage, "DescriptorProto", nullptr},
          {"enum_type", 4, M, kMessage, "EnumDescriptorProto", nullptr},
          {"extension_range", 5, M, kMessage, "DescriptorProto.ExtensionRange", nullptr},
          {"options", 7, O, kMessage, "MessageOptions", nullptr}}},
        {"DescriptorProto.ExtensionRange",
         {{"start", 1, O, kInt32, nullptr, nullptr}, {"end", 2, O, kInt32, nullptr, nullptr}}},
        {"FieldDescriptorProto",
         {{"name", 1, O, kString, nullptr, nullptr},
          {"number", 3, O, kInt32, nullptr, nullptr},
          {"label", 4, O, kEnum, "FieldDescriptorProto.Label", nullptr},
          {"type", 5, O, kEnum, "FieldDescriptorProto.Type", nullptr},
          {"type_name", 6, O, kString, nullptr, nullptr},
          {"extendee", 2, O, kString, nullptr, nullptr},
          {"default_value", 7, O, kString, nullptr, nullptr},
          {"options", 8, O, kMessage, "FieldOptions", nullptr}}},
        {"EnumDescriptorProto",
         {{"name", 1, O, kString, nullptr, nullptr},
          {"value", 2, M, kMessage, "EnumValueDescriptorProto", nullptr},
          {"options", 3, O, kMessage, "EnumOptions", nullptr}}},
        {"EnumValueDescriptorProto",
         {{"name", 1, O, kString, nullptr, nullptr},
          {"number", 2, O, kInt32, nullptr, nullptr},
          {"options", 3, O, kMessage, "EnumValueOptions", nullptr}}},
        {"ServiceDescriptorProto",
         {{"name", 1, O, kString, nullptr, nullptr},
          {"method", 2, M, kMessage, "MethodDescriptorProto", nullptr},
          {"options", 3, O, kMessage, "ServiceOptions", nullptr}}},
        {"MethodDescriptorProto",
         {{"name", 1, O, kString, nullptr, nullptr},
          {"input_type", 2, O, kString, nullptr, nullptr},
          {"output_type", 3, O, kString, nullptr, nullptr},
          {"options", 4, O, kMessage, "MethodOptions", nullptr}}},
        {"FileOptions",
         {{"java_package", 1, O, kString, nullptr, nullptr},
          {"java_outer_classname", 8, O, kString, nullptr, nullptr},
          {"java_multiple_files", 10, O, kBool, nullptr, "false"},
          {"java_generate_equals_and_hash", 20, O, kBool, nullptr, "false"},
          {"optimize_for", 9, O, kEnum, "FileOptions.OptimizeMode", "SPEED"},
          {"go_package", 11, O, kString, nullptr, nullptr},
          {"cc_generic_services", 16, O, kBool, nullptr, "false"},
          {"java_generic_services", 17, O, kBool, nullptr, "false"},
          {"py_generic_services", 18, O, kBool, nullptr, "false"},
          {"uninterpreted_option", 999, M, kMessage, "UninterpretedOption", nullptr}}},
        {"MessageOptions",
         {{"message_set_wire_format", 1, O, kBool, nullptr, "false"},
          {"no_standard_descriptor_accessor", 2, O, kBool, nullptr, "false"},
          {"uninterpreted_option", 999, M, kMessage, "UninterpretedOption", nullptr}}},
        {"FieldOptions",
         {{"ctype", 1, O, kEnum, "FieldOptions.CType", "STRING"},
          {"packed", 2, O, kBool, nullptr, nullptr},
          {"lazy", 5, O, kBool, nullptr, "false"},
          {"deprecated", 3, O, kBool, nullptr, "false"},
          {"experimental_map_key", 9, O, kString, nullptr, nullptr},
          {"weak", 10, O, kBool, nullptr, "false"},
          {"uninterpreted_option", 999, M, kMessage, "UninterpretedOption", nullptr}}},
        {"EnumOptions",
         {{"allow_alias", 2, O, kBool, nullptr, "true"},
          {"uninterpreted_option", 999, M, kMessage, "UninterpretedOption", nullptr}}},
        {"EnumValueOptions", {{"uninterpreted_option", 999, M, kMessage, "UninterpretedOption", nullptr}}},
        {"ServiceOptions", {{"uninterpreted_option", 999, M, kMessage, "UninterpretedOption", nullptr}}},
        {"MethodOptions", {{"uninterpreted_option", 999, M, kMessage, "UninterpretedOption", nullptr}}},
        {"UninterpretedOption",
         {{"name", 2, M, kMessage, "UninterpretedOption.NamePart", nullptr},
          {"identifier_value", 3, O, kString, nullptr, nullptr},
          {"positive_int_value", 4, O, kUint64, nullptr, nullptr},
          {"negative_int_value", 5, O, kInt64, nullptr, nullptr},
          {"double_value", 6, O, kDouble, nullptr, nullptr},
          {"string_value", 7, O, kBytesType, nullptr, nullptr},
          {"aggregate_value", 8, O, kString, nullptr, nullptr}}},
        {"UninterpretedOption.NamePart",
         {{"name_part", 1, R, kString, nullptr, nullptr}, {"is_extension", 2, R, kBool, nullptr, nullptr}}},
        {"SourceCodeInfo", {{"location", 1, M, kMessage, "SourceCodeInfo.Location", nullptr}}},
        {"SourceCodeInfo.Location",
         {{"path", 1, M, kInt32, nullptr, nullptr},
          {"span", 2, M, kInt32, nullptr, nullptr},
          {"leading_comments", 3, O, kString, nullptr, nullptr},
          {"trailing_comments", 4, O, kString, nullptr, nullptr}}},
    };
    return messages;
}

const std::vector<BootEnum>& BootEnums() {
    static const std::vector<BootEnum> enums = {
        {"FieldDescriptorProto.Type",
         {{"TYPE_DOUBLE", 1},
          {"TYPE_FLOAT", 2},
          {"TYPE_INT64", 3},
          {"TYPE_UINT64", 4},
          {"TYPE_INT32", 5},
          {"TYPE_FIXED64", 6},
          {"TYPE_FIXED32", 7},
          {"TYPE_BOOL", 8},
          {"TYPE_STRING", 9},
          {"TYPE_GROUP", 10},
          {"TYPE_MESSAGE", 11},
          {"TYPE_BYTES", 12},
          {"TYPE_UINT32", 13},
          {"TYPE_ENUM", 14},
          {"TYPE_SFIXED32", 15},
          {"TYPE_SFIXED64", 16},
          {"TYPE_SINT32", 17},
          {"TYPE_SINT64", 18}}},
        {"FieldDescriptorProto.Label", {{"LABEL_OPTIONAL", 1}, {"LABEL_REQUIRED", 2}, {"LABEL_REPEATED", 3}}},
        {"FileOptions.OptimizeMode", {{"SPEED", 1}, {"CODE_SIZE", 2}, {"LITE_RUNTIME", 3}}},
        {"FieldOptions.CType", {{"STRING", 0}, {"CORD", 1}, {"STRING_PIECE", 2}}},
    };
    return enums;
}

// Compares the characters, not the pointers. b must not be null.
bool Equals(std::string_view a, const char* b) { return a == b; }

}  // namespace

Env::Env() { Bootstrap(); }

// Sends the tables through the same AddField as registered files, so built-in fields get their
// tags, codes and defaults in the same way and can be found before any Register call.
void Env::Bootstrap() {
    const std::string pkg = "google.protobuf.";
    for (const BootEnum& e : BootEnums()) {
        auto en = std::make_unique<Enum>();
        en->name = pkg + e.name;
        for (const auto& [name, number] : e.values) {
            en->values.emplace_back(name, number);
            en->byName.emplace(name, number);
            en->byNumber.emplace(number, name);
        }
        // The key is read through the object that is being handed over. This works because moving
        // the unique_ptr leaves the Enum itself where it is.
        enums_.emplace(en->name, std::move(en));
    }
    for (const BootMessage& m : BootMessages()) {
        Message& msg = Obtain(pkg + m.name);
        for (const BootField& bf : m.fields) {
            proto::FieldDesc fd;
            fd.name = bf.name;
            fd.hasName = true;
            fd.number = bf.number;
            fd.label = bf.label;
            fd.type = bf.type;
            if (bf.typeName) {
                // The leading dot marks a full name, as in real descriptors. AddField takes it off
                // again before storing the name.
                fd.typeName = "." + pkg + bf.typeName;
                fd.hasTypeName = true;
            }
            if (bf.def) {
                fd.defaultValue = bf.def;
                fd.hasDefault = true;
            }
            AddField(msg, fd, fd.name);
        }
    }
    // Counts as a loaded file from now on: Register skips a file with exactly this name and treats
    // a dependency on it as met.
    files_.insert("descriptor");
}

// Finds a message type or creates an empty one. Creating is needed because an extension can name a
// type whose own definition is installed later. The object lives on the heap, so the returned
// reference stays valid while the map grows.
Message& Env::Obtain(const std::string& name) {
    auto it = messages_.find(name);
    if (it != messages_.end()) return *it->second;
    auto m = std::make_unique<Message>();
    m->name = name;
    Message& ref = *m;
    messages_.emplace(name, std::move(m));
    return ref;
}

// Turns a parsed descriptor into a Field ready for lookup and writing. The name is passed
// separately because extensions are stored under their full name rather than fd.name.
void Env::AddField(Message& m, const proto::FieldDesc& fd, const std::string& name) {
    auto f = std::make_unique<Field>();
    f->name = name;
    f->number = static_cast<int32_t>(fd.number);
    // A label of 0 means that none was given, and such a field counts as optional.
    f->label = fd.label == 0 ? kOptional : fd.label;
    // Packing needs all of these: a repeated field, the option present and true, and a type that
    // can be packed. Otherwise each element is written with its own tag.
    f->packed = f->label == kRepeated && fd.hasPacked && fd.packed && proto::IsPackable(fd.type);
    f->type = fd.type;
    // Names are stored without the leading dot because the type maps are keyed that way: ".a.B"
    // becomes "a.B".
    if (fd.hasTypeName)
        f->typeName = !fd.typeName.empty() && fd.typeName[0] == '.' ? fd.typeName.substr(1) : fd.typeName;
    f->hasDefault = fd.hasDefault;
    f->defaultText = fd.defaultValue;
    // Has to come after type is set, since Code() switches on it.
    f->code = f->Code();
    // The tag is the field number times eight plus the wire type. Going through uint32_t keeps a
    // negative number from spreading its sign into the upper bits.
    uint64_t tag = (static_cast<uint64_t>(static_cast<uint32_t>(f->number)) << 3) |
                   static_cast<uint64_t>(wire::WireTypeOf(f->type) & 7);
    // Encodes the tag once as a varint so that writing can copy it. Field 16 with wire type 0
    // gives 128, stored as 0x80 0x01. A 32-bit number plus three type bits is 35 bits, which fits
    // in five groups of seven.
    while (tag >= 0x80 && f->tagLen < 5) {
        f->tag[f->tagLen++] = static_cast<uint8_t>((tag & 0x7f) | 0x80);
        tag >>= 7;
    }
    f->tag[f->tagLen++] = static_cast<uint8_t>(tag);
    m.keys.Clear();  // a name may now mean another field
    // Plain assignment lets a later field with the same name or number take over the lookup. The
    // earlier Field stays in the list, so pointers to it remain valid. The maps hold raw pointers,
    // which must be taken before ownership moves into the list.
    m.byName[f->name] = f.get();
    m.byNumber[f->number] = f.get();
    m.fields.push_back(std::move(f));
}

// Registers an enum under its scoped name: "E" inside "a.M" becomes "a.M.E", and without a scope
// the name stands alone.
void Env::InstallEnum(const proto::EnumDesc& e, const std::string& scope) {
    std::string name = scope.empty() ? e.name : scope + "." + e.name;
    if (enums_.count(name)) return;  // the first registration stays
    auto en = std::make_unique<Enum>();
    en->name = name;
    for (const proto::EnumValueDesc& v : e.values) {
        auto number = static_cast<int32_t>(v.number);
        // With aliases such as A = 1 and B = 1, both names stay in the list and in byName, but
        // emplace keeps the first entry, so number 1 maps back to A.
        en->values.emplace_back(v.name, number);
        en->byName.emplace(v.name, number);
        en->byNumber.emplace(number, v.name);
    }
    enums_.emplace(name, std::move(en));
}

// Installs a message and then its nested types, passing its own full name down as their scope: "N"
// inside "M" of package "a" becomes "a.M.N". Unlike enums, a known name is not skipped, because an
// extension may already have created the entry and the fields still have to be added to it.
void Env::InstallMessage(const proto::MessageDesc& m, const std::string& scope) {
    std::string name = scope.empty() ? m.name : scope + "." + m.name;
    Message& msg = Obtain(name);
    for (const proto::FieldDesc& fd : m.fields) AddField(msg, fd, fd.name);
    for (const proto::EnumDesc& e : m.enums) InstallEnum(e, name);
    for (const proto::MessageDesc& n : m.nested) InstallMessage(n, name);
    for (const proto::FieldDesc& x : m.extensions) {
        std::string extendee = !x.extendee.empty() && x.extendee[0] == '.' ? x.extendee.substr(1) : x.extendee;
        // An extension becomes an ordinary field of the type it extends. Declared as "x" inside
        // "a.M", it is found there as "a.M.x", and also by its number.
        AddField(Obtain(extendee), x, name + "." + x.name);
    }
}

// Installs the top-level types with the package as scope. The order of the steps is free, since
// fields hold only type names at this point.
void Env::InstallFile(const proto::FileDesc& file) {
    const std::string& scope = file.package;
    for (const proto::EnumDesc& e : file.enums) InstallEnum(e, scope);
    for (const proto::MessageDesc& m : file.messages) InstallMessage(m, scope);
    for (const proto::FieldDesc& x : file.extensions) {
        std::string extendee = !x.extendee.empty() && x.extendee[0] == '.' ? x.extendee.substr(1) : x.extendee;
        AddField(Obtain(extendee), x, scope.empty() ? x.name : scope + "." + x.name);
    }
}

// Installs every file of a serialized descriptor set that is not loaded yet. A set holding only
// known files succeeds without doing anything. On failure lastError tells why, and files installed
// before a dependency error stay installed.
bool Env::Register(const char* data, size_t size) {
    std::vector<proto::FileDesc> files;
    size_t at = 0;
    if (!proto::ParseDescriptorSet(data, size, files, at)) {
        lastError = "register open google.protobuf.FileDescriptorSet fail";
        return false;
    }
    if (files.empty()) {
        lastError = "register empty";
        return false;
    }
    // Points into files, which must not change while this list is in use.
    std::vector<const proto::FileDesc*> pending;
    for (const proto::FileDesc& f : files)
        if (!files_.count(f.name)) pending.push_back(&f);
    // Goes over the waiting files until none are left, so the set need not be sorted. If B needs A
    // and comes first, the first pass skips B and installs A, and the second installs B.
    while (!pending.empty()) {
        bool progress = false;
        for (size_t i = 0; i < pending.size();) {
            const proto::FileDesc* f = pending[i];
            bool ready = true;
            // A dependency may be met by an earlier Register call or by a file installed earlier
            // in this same pass.
            for (const std::string& dep : f->dependencies) ready = ready && files_.count(dep) > 0;
            if (!ready) {
                ++i;
                continue;
            }
            InstallFile(*f);
            files_.insert(f->name);
            // Erasing moves the next file to position i, so i is not advanced here.
            pending.erase(pending.begin() + static_cast<long>(i));
            progress = true;
        }
        // A whole pass without an install means that the remaining files need something absent or
        // depend on each other in a circle. Without this check the loop would never end.
        if (!progress) {
            lastError = "register dependency error";
            return false;
        }
    }
    return true;
}

// Expects the full name without a leading dot, and returns null for an unknown type.
const Message* Env::FindMessage(std::string_view name) const {
    auto it = messages_.find(name);
    return it == messages_.end() ? nullptr : it->second.get();
}

const Enum* Env::FindEnum(std::string_view name) const {
    auto it = enums_.find(name);
    return it == enums_.end() ? nullptr : it->second.get();
}

// Looks up the field's message type on first use and keeps the pointer in the Field, so even this
// const call writes to it. A failed lookup is not remembered, so a type registered later is still
// found.
const Message* Env::MessageOf(const Field& f) const {
    if (!f.message && f.type == wire::kMessage) const_cast<Field&>(f).message = FindMessage(f.typeName);
    return f.message;
}

// Works like MessageOf, for enum fields.
const Enum* Env::EnumOf(const Field& f) const {
    if (!f.enumType && f.type == wire::kEnum) const_cast<Field&>(f).enumType = FindEnum(f.typeName);
    return f.enumType;
}

// Gives the value an absent field stands for. An enum uses its declared default by name, then its
// first value if there is no default or the name is unknown, and 0 if the enum is unknown or
// empty.
int64_t Env::DefaultInteger(const Field& f) const {
    if (f.type == wire::kEnum) {
        const Enum* e = EnumOf(f);
        if (!e || e->values.empty()) return 0;
        if (f.hasDefault) {
            auto it = e->byName.find(f.defaultText);
            if (it != e->byName.end()) return it->second;
        }
        return e->values.front().second;
    }
    if (!f.hasDefault) return 0;
    if (f.type == wire::kBool) return Equals(f.defaultText, "true") ? 1 : 0;
    // Unsigned 64-bit text needs its own parser because strtoll stops at the signed maximum.
    // "18446744073709551615" comes back as -1, which has the same bits.
    if (f.type == wire::kUint64 || f.type == wire::kFixed64Type)
        return static_cast<int64_t>(std::strtoull(f.defaultText.c_str(), nullptr, 0));
    return std::strtoll(f.defaultText.c_str(), nullptr, 0);
}

double Env::DefaultReal(const Field& f) const {
    if (!f.hasDefault) return 0;
    return std::strtod(f.defaultText.c_str(), nullptr);
}

// With no declared default, a string or bytes field only has to be empty, which saves building a
// string. Enums go on to the comparison because their default is a value name.
bool Env::IsDefaultString(const Field& f, std::string_view s) const {
    if (f.type != wire::kEnum && !f.hasDefault) return s.empty();
    return s == DefaultString(f);
}

// For an enum this gives the name of the default value, chosen by the same rules as in
// DefaultInteger.
std::string Env::DefaultString(const Field& f) const {
    if (f.type == wire::kEnum) {
        const Enum* e = EnumOf(f);
        if (!e || e->values.empty()) return "";
        if (f.hasDefault && e->byName.count(f.defaultText)) return f.defaultText;
        return e->values.front().first;
    }
    return f.hasDefault ? f.defaultText : "";
}

// ---- reading

bool ReadMessage::Parse(const Env& env, const Message& t, const char* data, size_t size) {
    // Must be set before parsing, since ParseRange finds its fields through it.
    type = &t;
    // Decoded strings and nested messages point into this copy, so they live as long as this
    // object and not the caller's buffer.
    bytes_.assign(data, size);
    return ParseRange(env, reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size());
}

// Decodes one level into values_. It fails on cut-off data, field number 0, groups and a wire type
// that does not fit the field. Values read before a failure stay in place.
bool ReadMessage::ParseRange(const Env&, const uint8_t* p, size_t n) {
    wire::WireReader r(p, n == 0 ? p : p + n);
    while (!r.AtEnd()) {
        uint64_t tag = 0;
        if (!r.Varint(tag)) return false;
        // The low three bits are the wire type and the rest is the number: 0x12 is field 2 with
        // wire type 2.
        auto number = static_cast<uint32_t>(tag >> 3);
        int w = static_cast<int>(tag & 7);
        if (number == 0) return false;
        const Field* f = type->FindNumber(static_cast<int32_t>(number));
        if (!f) {
            // Unknown fields are stepped over so that data from a newer schema can still be read,
            // but an unknown group fails the parse.
            if (w == wire::kGroupStart || w == wire::kGroupEnd || !r.Skip(w, number)) return false;
            continue;
        }
        int expected = wire::WireTypeOf(f->type);
        // This creates the entry even if an empty packed run adds nothing to it, which is why
        // Values also checks for an empty list.
        auto& list = values_[f];
        // A repeated number may arrive packed whether or not the field is declared packed. For a
        // repeated int32 field 1, the bytes 0A 03 01 02 03 give the values 1, 2 and 3.
        if (f->Repeated() && w == wire::kBytes && expected != wire::kBytes && wire::IsPackable(f->type)) {
            const uint8_t* d = nullptr;
            size_t len = 0;
            if (!r.Bytes(d, len)) return false;
            wire::WireReader pr(d, d + len);
            while (!pr.AtEnd()) {
                Value v;
                bool ok = expected == wire::kVarint ? pr.Varint(v.bits)
                                                    : (expected == wire::kFixed64 ? pr.Fixed64(v.bits) : false);
                // Four-byte elements leave ok false above and are read here through a 32-bit
                // variable. The upper half of bits stays zero, with no sign extension.
                if (expected == wire::kFixed32) {
                    uint32_t u = 0;
                    ok = pr.Fixed32(u);
                    v.bits = u;
                }
                if (!ok) return false;
                list.push_back(v);
            }
            continue;
        }
        // Outside a packed run, the wire type must be exactly the one the field type calls for.
        if (w != expected || expected == wire::kGroupStart) return false;
        Value v;
        bool ok = false;
        switch (w) {
            case wire::kVarint: ok = r.Varint(v.bits); break;
            case wire::kFixed64: ok = r.Fixed64(v.bits); break;
            case wire::kFixed32: {
                uint32_t u = 0;
                ok = r.Fixed32(u);
                v.bits = u;
                break;
            }
            // Keeps only a pointer and a length into bytes_. A nested message is not decoded here.
            case wire::kBytes: ok = r.Bytes(v.data, v.size); break;
            default: break;
        }
        if (!ok) return false;
        // This holds for nested messages too: a second occurrence replaces the first and is not
        // merged with it.
        if (!f->Repeated()) list.clear();  // the last value of a singular field counts
        list.push_back(v);
    }
    return true;
}

// Returns null both for a field that was never seen and for one without elements, so callers need
// a single test.
const std::vector<ReadMessage::Value>* ReadMessage::Values(const Field* f) const {
    auto it = values_.find(f);
    return it == values_.end() || it->second.empty() ? nullptr : &it->second;
}

// Decodes a nested message when it is first asked for and keeps it, so later calls return the same
// object, owned by this message. Null means only that the field's message type is not known.
ReadMessage* ReadMessage::Sub(const Env& env, const Field* f, size_t index) {
    const Message* st = env.MessageOf(*f);
    if (!st) return nullptr;
    const std::vector<Value>* vals = Values(f);
    if (!vals || index >= vals->size()) {
        // An absent field or an index past the end gives an empty message, made once per field, so
        // the caller can go on reading defaults.
        auto& empty = empties_[f];
        if (!empty) {
            empty = std::make_unique<ReadMessage>();
            empty->Parse(env, *st, "", 0);
        }
        return empty.get();
    }
    // Field number in the upper half and element index in the lower: field 3, element 2 gives
    // 0x0000000300000002.
    uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(f->number)) << 32) | index;
    auto& sub = subs_[key];
    if (!sub) {
        auto m = std::make_unique<ReadMessage>();
        const Value& v = (*vals)[index];
        if (!m->Parse(env, *st, reinterpret_cast<const char*>(v.data), v.size)) {
            // Broken nested data reads as an empty message and does not fail the parent. A new
            // object is needed because the failed parse may have left values behind.
            m = std::make_unique<ReadMessage>();
            m->Parse(env, *st, "", 0);
        }
        sub = std::move(m);
    }
    return sub.get();
}

// ---- writing

namespace {

// Appends protobuf pieces to a std::string.
struct Out {
    std::string& s;
    // Writes seven bits per byte, lowest first, with the top bit set on all but the last: 300
    // becomes AC 02. A 64-bit value takes at most ten bytes.
    void PutVarint(uint64_t v) {
        char b[10];
        size_t n = 0;
        while (v >= 0x80) {
            b[n++] = static_cast<char>((v & 0x7f) | 0x80);
            v >>= 7;
        }
        b[n++] = static_cast<char>(v);
        s.append(b, n);
    }
    // Shifting gives little-endian output on any host. bytes may be at most 8.
    void PutLe(uint64_t v, int bytes) {
        char b[8];
        for (int i = 0; i < bytes; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xff);
        s.append(b, static_cast<size_t>(bytes));
    }
    void Tag(const Field& f, int w) {
        PutVarint((static_cast<uint64_t>(static_cast<uint32_t>(f.number)) << 3) | static_cast<uint64_t>(w));
    }
    // An integer value in the field type's form.
    void Integer(const Field& f, int64_t v) {
        switch (f.type) {
            case wire::kSint32: {
                auto n = static_cast<int32_t>(v);
                // Zigzag in 32 bits, which keeps small negative numbers short: -1 becomes 1 and 1
                // becomes 2. The left shift is done unsigned so that it cannot overflow a signed
                // value.
                PutVarint((static_cast<uint32_t>(n) << 1) ^ static_cast<uint32_t>(n >> 31));
                return;
            }
            case wire::kSint64: PutVarint(wire::ZigZag(v)); return;
            case wire::kFixed32Type:
            case wire::kSfixed32: PutLe(static_cast<uint32_t>(v), 4); return;
            case wire::kFixed64Type:
            case wire::kSfixed64: PutLe(static_cast<uint64_t>(v), 8); return;
            case wire::kDouble:
            case wire::kFloat: Real(f, static_cast<double>(v)); return;
            // A negative int32 or enum is sign-extended and takes ten bytes, as the protobuf
            // format requires.
            default: PutVarint(static_cast<uint64_t>(v)); return;
        }
    }
    // Copies the bit pattern. Only kFloat is narrowed to four bytes; any other type is written as
    // an eight-byte double.
    void Real(const Field& f, double v) {
        if (f.type == wire::kFloat) {
            float x = static_cast<float>(v);
            uint32_t bits = 0;
            std::memcpy(&bits, &x, 4);
            PutLe(bits, 4);
        } else {
            uint64_t bits = 0;
            std::memcpy(&bits, &v, 8);
            PutLe(bits, 8);
        }
    }
};

void PutTag(ByteBuffer& out, const Field& f, int w) {
    out.PutVarint((static_cast<uint64_t>(static_cast<uint32_t>(f.number)) << 3) | static_cast<uint64_t>(w));
}

}  // namespace

// Finds or starts the byte run that collects a packed field's elements, and returns null if the
// field is not packed. Use the pointer at once: starting another run can move the stored strings.
std::string* WriteMessage::PackedRun(const Field& f) {
    if (!f.packed) return nullptr;
    for (auto& [field, bytes] : packed_)
        if (field == &f) return &bytes;
    packed_.emplace_back(&f, std::string());
    return &packed_.back().second;
}

// An optional field equal to its default is left out, so setting it to the default looks the same
// on the wire as not setting it. Required and repeated values are always written.
void WriteMessage::Integer(const Env& env, const Field& f, int64_t v) {
    if (f.label == kOptional && v == env.DefaultInteger(f)) return;
    if (std::string* run = PackedRun(f)) {
        Out{*run}.Integer(f, v);
        return;
    }
    // the common forms in one append: the kept tag, then a varint
    if (f.type != wire::kSint32 && f.type != wire::kSint64 && wire::WireTypeOf(f.type) == wire::kVarint) {
        // Enough for five tag bytes and a ten-byte varint. An int32 field 1 with value 150 becomes
        // 08 96 01.
        char b[16];
        size_t n = f.tagLen;
        std::memcpy(b, f.tag, n);
        auto u = static_cast<uint64_t>(v);
        while (u >= 0x80) {
            b[n++] = static_cast<char>((u & 0x7f) | 0x80);
            u >>= 7;
        }
        b[n++] = static_cast<char>(u);
        direct_.append(b, n);
        return;
    }
    // Zigzag and fixed-width types, and real fields given an integer, take this slower path.
    Out out{direct_};
    out.Tag(f, wire::WireTypeOf(f.type));
    out.Integer(f, v);
}

void WriteMessage::Real(const Env& env, const Field& f, double v) {
    // A NaN never equals anything, so it is written even when the default is NaN as well.
    if (f.label == kOptional && v == env.DefaultReal(f)) return;
    if (std::string* run = PackedRun(f)) {
        Out{*run}.Real(f, v);
        return;
    }
    Out out{direct_};
    out.Tag(f, wire::WireTypeOf(f.type));
    out.Real(f, v);
}

void WriteMessage::Bytes(const Env& env, const Field& f, std::string_view s) {
    if (f.label == kOptional && env.IsDefaultString(f, s)) return;
    Out out{direct_};
    out.Tag(f, wire::kBytes);
    out.PutVarint(s.size());
    direct_.append(s.data(), s.size());
}

// Writes plain values first, then packed runs, then nested messages, so the output follows neither
// field numbers nor call order. Protobuf readers accept that, and elements of one repeated field
// keep their order. Nothing is used up, so it can run again.
void WriteMessage::WriteTo(ByteBuffer& out) {
    out.Append(direct_.data(), direct_.size());
    for (const auto& [f, bytes] : packed_) {
        PutTag(out, *f, wire::kBytes);
        out.PutVarint(bytes.size());
        out.Append(bytes.data(), bytes.size());
    }
    for (auto& [f, sub] : subs_) {
        PutTag(out, *f, wire::kBytes);
        // The length goes in front of the body but is known only after the body is written. The
        // body is therefore written first and then shifted to make room. A 200-byte body needs a
        // two-byte gap, filled with C8 01.
        size_t pos = out.Size();
        sub->WriteTo(out);
        size_t len = out.Size() - pos;
        // Starts at one because even a length of zero takes a byte.
        size_t bytes = 1;
        for (size_t v = len; v >= 0x80; v >>= 7) ++bytes;
        out.OpenGap(pos, bytes);
        // Fetched after the gap is opened, since a pointer taken earlier could be stale if the
        // buffer moved while growing.
        char* p = out.At(pos);
        for (size_t i = 0, v = len; i < bytes; ++i, v >>= 7)
            p[i] = static_cast<char>((v & 0x7f) | (i + 1 < bytes ? 0x80 : 0));
    }
}

// Builds the output anew on each call in one buffer that is kept for reuse. The returned reference
// belongs to this message, and the next call overwrites its contents.
const ByteBuffer& WriteMessage::Serialize() {
    if (!serialized_) serialized_ = std::make_unique<ByteBuffer>();
    serialized_->Clear();
    WriteTo(*serialized_);
    return *serialized_;
}

}  // namespace engine::luamod::pbc

/*
 * Reads a serialized descriptor set by recursive descent over the input bytes. Fields walks one
 * message and hands each tag to a callback, which either consumes the value and returns true or
 * returns false to have it skipped. The record readers cut out an embedded message with Sub and
 * run Fields over that range. Bad input throws Malformed from whatever depth it is found at, and
 * ParseDescriptorSet turns that into a false result with an offset.
 */
#include "platform/lua/modules/proto/DescriptorSet.h"

#include "platform/lua/modules/proto/Wire.h"

namespace engine::luamod::proto {
namespace {

// Thrown by Parser and caught in ParseDescriptorSet; the offset counts from the start of the whole
// input.
struct Malformed {
    size_t offset;
};

class Parser {
public:
    Parser(const uint8_t* base) : base_(base) {}

    // Calls fn(number, wire, reader) for each field of the message in [p, end).
    template <typename Fn>
    void Fields(const uint8_t* p, const uint8_t* end, Fn&& fn, int depth = 0) {
        // Message calls itself for nested types, so this bounds the stack used. A top-level
        // message is walked at depth 2, and each nested level adds one.
        if (depth > 64) throw Malformed{Offset(p)};
        WireReader r(p, end);
        while (!r.AtEnd()) {
            uint64_t tag = 0;
            const uint8_t* at = r.Pos();
            // Field numbers run from 1 to 2^29 - 1. The reported offset is that of the tag, even
            // when the cursor has moved on.
            if (!r.Varint(tag) || (tag >> 3) == 0 || (tag >> 3) > 0x1fffffff) throw Malformed{Offset(at)};
            uint32_t number = static_cast<uint32_t>(tag >> 3);
            int wire = static_cast<int>(tag & 7);
            // A callback that returns false must not have read anything, or Skip would start in
            // the middle of the value.
            if (!fn(number, wire, r)) {
                if (!r.Skip(wire, number)) throw Malformed{Offset(at)};
            }
        }
    }

    // A known field with the wrong wire type is an error, not something to skip. The copy is made
    // by length, so zero bytes survive.
    std::string String(int wire, WireReader& r) {
        const uint8_t* d = nullptr;
        size_t n = 0;
        if (wire != kBytes || !r.Bytes(d, n)) throw Malformed{Offset(r.Pos())};
        return std::string(reinterpret_cast<const char*>(d), n);
    }

    // Negative numbers arrive as 64-bit two's complement, so the cast restores them.
    int64_t Int(int wire, WireReader& r) {
        uint64_t v = 0;
        if (wire != kVarint || !r.Varint(v)) throw Malformed{Offset(r.Pos())};
        return static_cast<int64_t>(v);
    }

    // The bytes of an embedded message.
    void Sub(int wire, WireReader& r, const uint8_t*& d, const uint8_t*& e) {
        size_t n = 0;
        if (wire != kBytes || !r.Bytes(d, n)) throw Malformed{Offset(r.Pos())};
        e = d + n;
    }

    // A later occurrence of an entry overwrites an earlier one. The has flags tell an absent entry
    // from an empty one, which InstallField relies on to refuse a field without a name.
    FieldDesc Field(int wire, WireReader& r, int depth) {
        FieldDesc f;
        const uint8_t *d, *e;
        Sub(wire, r, d, e);
        Fields(
            d, e,
            [&](uint32_t n, int w, WireReader& fr) {
                switch (n) {
                    case 1: f.name = String(w, fr), f.hasName = true; return true;
                    case 2: f.extendee = String(w, fr), f.hasExtendee = true; return true;
                    case 3: f.number = Int(w, fr); return true;
                    case 4: f.label = static_cast<int>(Int(w, fr)); return true;
                    case 5: f.type = static_cast<int>(Int(w, fr)); return true;
                    case 6: f.typeName = String(w, fr), f.hasTypeName = true; return true;
                    case 7: f.defaultValue = String(w, fr), f.hasDefault = true; return true;
                    case 9: f.oneofIndex = static_cast<int>(Int(w, fr)); return true;
                    case 8: {
                        const uint8_t *od, *oe;
                        Sub(w, fr, od, oe);
                        Fields(
                            od, oe,
                            [&](uint32_t on, int ow, WireReader& orr) {
                                if (on != 2) return false;
                                f.packed = Int(ow, orr) != 0;
                                // Separates an explicit false from no option at all, where
                                // InstallField falls back to the file's syntax.
                                f.hasPacked = true;
                                return true;
                            },
                            depth + 1);
                        return true;
                    }
                    default: return false;
                }
            },
            depth + 1);
        return f;
    }

    EnumDesc Enum(int wire, WireReader& r, int depth) {
        EnumDesc en;
        const uint8_t *d, *e;
        Sub(wire, r, d, e);
        Fields(
            d, e,
            [&](uint32_t n, int w, WireReader& er) {
                if (n == 1) {
                    en.name = String(w, er);
                    return true;
                }
                if (n != 2) return false;
                // Starts with an empty name and number 0, which stay if the entry omits them.
                EnumValueDesc v;
                const uint8_t *vd, *ve;
                Sub(w, er, vd, ve);
                Fields(
                    vd, ve,
                    [&](uint32_t vn, int vw, WireReader& vr) {
                        // The cut to 32 bits makes two encodings of -1 agree: the ten-byte varint
                        // and the five-byte one for 0xFFFFFFFF both give -1.
                        if (vn == 1) v.name = String(vw, vr);
                        else if (vn == 2) v.number = static_cast<int32_t>(Int(vw, vr));
                        else return false;
                        return true;
                    },
                    depth + 2);
                en.values.push_back(std::move(v));
                return true;
            },
            depth + 1);
        return en;
    }

    // Repeated parts are appended in input order, which later becomes the definition order of the
    // type's fields.
    MessageDesc Message(int wire, WireReader& r, int depth) {
        MessageDesc m;
        const uint8_t *d, *e;
        Sub(wire, r, d, e);
        Fields(
            d, e,
            [&](uint32_t n, int w, WireReader& mr) {
                switch (n) {
                    case 1: m.name = String(w, mr); return true;
                    case 2: m.fields.push_back(Field(w, mr, depth + 1)); return true;
                    case 3: m.nested.push_back(Message(w, mr, depth + 1)); return true;
                    case 4: m.enums.push_back(Enum(w, mr, depth + 1)); return true;
                    case 6: m.extensions.push_back(Field(w, mr, depth + 1)); return true;
                    case 7: {
                        const uint8_t *od, *oe;
                        Sub(w, mr, od, oe);
                        Fields(
                            od, oe,
                            [&](uint32_t on, int ow, WireReader& orr) {
                                if (on != 7) return false;
                                m.mapEntry = Int(ow, orr) != 0;
                                return true;
                            },
                            depth + 1);
                        return true;
                    }
                    case 8: {
                        const uint8_t *od, *oe;
                        Sub(w, mr, od, oe);
                        // An entry is added even if it has no name, because a field's oneofIndex
                        // is a position in this list.
                        std::string name;
                        Fields(
                            od, oe,
                            [&](uint32_t on, int ow, WireReader& orr) {
                                if (on != 1) return false;
                                name = String(ow, orr);
                                return true;
                            },
                            depth + 1);
                        m.oneofs.push_back(std::move(name));
                        return true;
                    }
                    default: return false;
                }
            },
            depth + 1);
        return m;
    }

    FileDesc File(int wire, WireReader& r) {
        FileDesc f;
        const uint8_t *d, *e;
        Sub(wire, r, d, e);
        Fields(d, e, [&](uint32_t n, int w, WireReader& fr) {
            switch (n) {
                case 1: f.name = String(w, fr); return true;
                case 2: f.package = String(w, fr); return true;
                case 3: f.dependencies.push_back(String(w, fr)); return true;
                case 4: f.messages.push_back(Message(w, fr, 1)); return true;
                case 5: f.enums.push_back(Enum(w, fr, 1)); return true;
                case 7: f.extensions.push_back(Field(w, fr, 1)); return true;
                case 12: f.syntax = String(w, fr); return true;
                default: return false;
            }
        });
        return f;
    }

    // Works for nested readers too, since they point into the same input and not into copies.
    size_t Offset(const uint8_t* p) const { return static_cast<size_t>(p - base_); }

private:
    const uint8_t* base_;
};

}  // namespace

// A file is appended once it is fully read, so after a failure the vector still holds the files
// before the bad one. errorOffset is written only on failure. Empty input succeeds and adds no
// files.
bool ParseDescriptorSet(const char* data, size_t size, std::vector<FileDesc>& files, size_t& errorOffset) {
    const auto* p = reinterpret_cast<const uint8_t*>(data);
    Parser parser(p);
    try {
        parser.Fields(p, p + size, [&](uint32_t n, int w, WireReader& r) {
            if (n != 1) return false;
            files.push_back(parser.File(w, r));
            return true;
        });
    } catch (const Malformed& m) {
        errorOffset = m.offset;
        return false;
    }
    return true;
}

}  // namespace engine::luamod::proto

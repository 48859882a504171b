/*
 * Maps field types to wire types, converts zigzag integers and steps a cursor through protobuf
 * bytes. A caller reads a tag with Varint, splits it into number and wire type, then calls the
 * matching read or Skip. A failed read may leave the cursor past bytes already consumed, so
 * parsing can't simply resume there. The reader borrows its memory: the input has to outlive it
 * and the ranges that Bytes returns.
 */
#pragma once
// The protobuf wire format as both protobuf modules read it: a bounds-checked
// reader over a byte range. Every read reports failure instead of running past
// the end.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace engine::luamod::proto {

enum WireType : int { kVarint = 0, kFixed64 = 1, kBytes = 2, kGroupStart = 3, kGroupEnd = 4, kFixed32 = 5 };

// Descriptor type numbers (FieldDescriptorProto.Type).
enum FieldType : int {
    kTypeUnset = 0,
    kDouble = 1,
    kFloat = 2,
    kInt64 = 3,
    kUint64 = 4,
    kInt32 = 5,
    // Both enums are unscoped: kFixed64 is a wire type with the value of kDouble, so passing it
    // for kFixed64Type compiles but means another type.
    kFixed64Type = 6,
    kFixed32Type = 7,
    kBool = 8,
    kString = 9,
    kGroup = 10,
    kMessage = 11,
    kBytesType = 12,
    kUint32 = 13,
    kEnum = 14,
    kSfixed32 = 15,
    kSfixed64 = 16,
    kSint32 = 17,
    kSint64 = 18,
};

// The wire type a value of the field type travels as.
inline int WireTypeOf(int type) {
    switch (type) {
        case kDouble:
        case kFixed64Type:
        case kSfixed64: return kFixed64;
        case kFloat:
        case kFixed32Type:
        case kSfixed32: return kFixed32;
        case kString:
        case kBytesType:
        case kMessage: return kBytes;
        case kGroup: return kGroupStart;
        // Besides integers, bools and enums, this takes unset and unknown numbers.
        default: return kVarint;
    }
}

// Scalar types that may be packed.
inline bool IsPackable(int type) {
    // Numbers outside FieldType pass as well, so this does not validate a type.
    return type != kString && type != kBytesType && type != kMessage && type != kGroup && type != kTypeUnset;
}

// The right shift gives all ones for a negative value, which flips the doubled bits: -1 becomes 1,
// 1 becomes 2 and -2 becomes 3.
inline uint64_t ZigZag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
inline int64_t UnZigZag(uint64_t v) { return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1); }

class WireReader {
public:
    WireReader(const uint8_t* begin, const uint8_t* end) : start_(begin), p_(begin), end_(end) {}
    WireReader(const char* data, size_t n)
        : WireReader(reinterpret_cast<const uint8_t*>(data), reinterpret_cast<const uint8_t*>(data) + n) {}

    bool AtEnd() const { return p_ >= end_; }
    size_t Left() const { return static_cast<size_t>(end_ - p_); }
    const uint8_t* Pos() const { return p_; }
    size_t Offset() const { return static_cast<size_t>(p_ - start_); }

    bool Varint(uint64_t& out) {
        if (p_ < end_ && *p_ < 0x80) {
            out = *p_++;
            return true;
        }
        uint64_t v = 0;
        // Ten bytes at most, the last adding one bit at shift 63. For 0xAC 0x02 the result is 44 +
        // (2 << 7) = 300.
        for (int shift = 0; shift < 64 && p_ < end_; shift += 7) {
            uint8_t b = *p_++;
            v |= static_cast<uint64_t>(b & 0x7f) << shift;
            if (b < 0x80) {
                out = v;
                return true;
            }
        }
        return false;
    }
    bool Fixed32(uint32_t& out) {
        if (Left() < 4) return false;
        // Built byte by byte, so host byte order and alignment don't matter.
        out = static_cast<uint32_t>(p_[0]) | (static_cast<uint32_t>(p_[1]) << 8) |
              (static_cast<uint32_t>(p_[2]) << 16) | (static_cast<uint32_t>(p_[3]) << 24);
        p_ += 4;
        return true;
    }
    bool Fixed64(uint64_t& out) {
        uint32_t lo = 0, hi = 0;
        // Covers both halves at once, so the two reads below cannot fail.
        if (Left() < 8) return false;
        Fixed32(lo);
        Fixed32(hi);
        out = static_cast<uint64_t>(lo) | (static_cast<uint64_t>(hi) << 32);
        return true;
    }
    // Moves past n bytes (n <= Left()).
    void Advance(size_t n) { p_ += n; }
    // A length-delimited value: its bytes as a sub-range.
    bool Bytes(const uint8_t*& data, size_t& len) {
        uint64_t n = 0;
        // Compared before the cast to size_t, so a huge length is not cut down to one that seems
        // to fit.
        if (!Varint(n) || n > Left()) return false;
        data = p_;
        len = static_cast<size_t>(n);
        p_ += n;
        return true;
    }
    // Skips the value of a field whose tag was just read.
    bool Skip(int wire, uint32_t number, int depth = 0) {
        uint64_t v = 0;
        uint32_t u = 0;
        const uint8_t* d = nullptr;
        size_t n = 0;
        switch (wire) {
            case kVarint: return Varint(v);
            case kFixed64: return Fixed64(v);
            case kFixed32: return Fixed32(u);
            case kBytes: return Bytes(d, n);
            case kGroupStart:
                if (depth > 100) return false;
                // Reads inner fields up to the end tag of the same number: a group opened by 0x1B
                // (field 3) has to close with 0x1C, and 0x24 (field 4) fails.
                for (;;) {
                    uint64_t tag = 0;
                    if (!Varint(tag)) return false;
                    int w = static_cast<int>(tag & 7);
                    if (w == kGroupEnd) return (tag >> 3) == number;
                    if (!Skip(w, static_cast<uint32_t>(tag >> 3), depth + 1)) return false;
                }
            // An end tag without an open group also lands here.
            default: return false;
        }
    }

private:
    const uint8_t* start_;
    const uint8_t* p_;
    const uint8_t* end_;
};

}  // namespace engine::luamod::proto

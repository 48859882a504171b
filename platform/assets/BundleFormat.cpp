/*
 * Reads and writes the binary bundle image: a fixed header, a table of contents and a data section
 * of payloads. Parse checks the image from the outside in, first header, then section ranges, then
 * table entries, and hands back views into the shared bytes. Writer collects dependencies and
 * entries, and Finish lays them out in the order Parse reads them, then has Reseal fill in both
 * checksums. The little-endian helpers and the CRC code serve both directions, so a change to the
 * layout must be made on both sides.
 */
#include "platform/assets/BundleFormat.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace engine::bundle_format {
namespace {

// Byte offsets of the header fields, which follow the 8 magic bytes. The header checksum comes
// last, at 60, so that it can cover the 60 bytes before it, the table checksum among them.
constexpr std::size_t kOffVersion = 8;
constexpr std::size_t kOffHeaderSize = 12;
constexpr std::size_t kOffFileSize = 16;
constexpr std::size_t kOffTocOffset = 24;
constexpr std::size_t kOffTocSize = 32;
constexpr std::size_t kOffDataOffset = 40;
constexpr std::size_t kOffDataSize = 48;
constexpr std::size_t kOffTocCrc = 56;
constexpr std::size_t kOffHeaderCrc = 60;

// Smallest encodings, used to bound counts before allocating.
constexpr std::size_t kMinString = 4;
// An entry with three empty strings and no references: 12 bytes of lengths, two 8-byte numbers and
// a 4-byte count, 32 in all.
constexpr std::size_t kMinEntry = 3 * kMinString + 8 + 8 + 4;
constexpr std::size_t kReferenceSize = 8;

// Assembled byte by byte, so the result depends neither on the host's byte order nor on the
// alignment of p. The caller makes sure that 4 bytes are there.
std::uint32_t readU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint64_t readU64(const std::uint8_t* p) { return std::uint64_t(readU32(p)) | std::uint64_t(readU32(p + 4)) << 32; }
void putU32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}
void putU64(Bytes& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}
// Overwrites bytes that already exist, where putU32 appends; at + 4 must not pass the end of the
// buffer.
void setU32(Bytes& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = std::uint8_t(v >> (8 * i));
}
void setU64(Bytes& out, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out[at + i] = std::uint8_t(v >> (8 * i));
}
// Writes a 32-bit length and then the characters with no terminator, the form Cursor::String reads
// back.
void putString(Bytes& out, std::string_view s) {
    putU32(out, std::uint32_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

// Bounds-checked reader over the table of contents.
class Cursor {
public:
    Cursor(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
    // Cannot wrap: at_ moves only after a read has been checked against what is left, so it stays
    // at or below n_.
    std::size_t Remaining() const { return n_ - at_; }
    bool U32(std::uint32_t& v) {
        if (Remaining() < 4) return false;
        v = readU32(p_ + at_);
        at_ += 4;
        return true;
    }
    bool U64(std::uint64_t& v) {
        if (Remaining() < 8) return false;
        v = readU64(p_ + at_);
        at_ += 8;
        return true;
    }
    bool String(std::string_view& s) {
        std::uint32_t len = 0;
        // Remaining() here no longer counts the 4 length bytes, as U32 has consumed them.
        // Comparing the length with what is left avoids a sum that could overflow.
        if (!U32(len) || len > Remaining()) return false;
        // The view points into the buffer under the cursor and is valid only as long as that
        // buffer; the std::string overload makes a copy.
        s = {reinterpret_cast<const char*>(p_ + at_), len};
        at_ += len;
        return true;
    }
    bool String(std::string& s) {
        std::string_view v;
        if (!String(v)) return false;
        s.assign(v);
        return true;
    }

private:
    const std::uint8_t* p_;
    std::size_t n_;
    std::size_t at_ = 0;
};

// Tests offset + size <= limit without forming the sum, which could wrap. With limit 100, offset
// 10 and size 2^64 - 5 the sum would wrap to 5 and pass, but the size is compared with 90 and
// refused.
bool fits(std::uint64_t offset, std::uint64_t size, std::uint64_t limit) {
    return offset <= limit && size <= limit - offset;
}

}  // namespace

namespace {

// CRC-32C (Castagnoli): the SSE4.2 instruction where the processor has it,
// else slice-by-8 tables of the same polynomial.
constexpr std::uint32_t kPolynomial = 0x82F63B78u;

// Built once, on first use. t[0] advances the CRC by one byte; t[k][i] is the effect of byte i
// followed by k zero bytes, which lets eight bytes be looked up separately and combined with XOR.
const std::array<std::array<std::uint32_t, 256>, 8>& crcTables() {
    static const auto tables = [] {
        std::array<std::array<std::uint32_t, 256>, 8> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? kPolynomial ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (std::uint32_t i = 0; i < 256; ++i)
            for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
        return t;
    }();
    return tables;
}

// Works on the raw CRC state; the callers invert it before and after.
std::uint32_t crcSoftware(const std::uint8_t* data, std::size_t size, std::uint32_t c) {
    const auto& t = crcTables();
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        // The running state is folded into the first four bytes. The first byte of the block has
        // seven more after it and so uses t[7], while the last has none and uses t[0].
        const std::uint32_t lo = c ^ readU32(data + i);
        const std::uint32_t hi = readU32(data + i + 4);
        c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
            t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
    // The last 0 to 7 bytes go one at a time.
    for (; i < size; ++i) c = t[0][(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c;
}

#if defined(__x86_64__)
// Must return the same state as crcSoftware for the same input, since a bundle may be written on
// one processor and read on another. The target attribute allows the instruction in this function
// alone, so call it only after hasHardwareCrc().
__attribute__((target("sse4.2"))) std::uint32_t crcHardware(const std::uint8_t* data, std::size_t size,
                                                            std::uint32_t c) {
    std::uint64_t c64 = c;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        // memcpy allows data to be unaligned.
        std::memcpy(&word, data + i, 8);
        c64 = __builtin_ia32_crc32di(c64, word);
    }
    c = std::uint32_t(c64);
    for (; i < size; ++i) c = __builtin_ia32_crc32qi(c, data[i]);
    return c;
}

bool hasHardwareCrc() {
    static const bool has = __builtin_cpu_supports("sse4.2");
    return has;
}
#endif

}  // namespace

// The state is inverted on the way in and out, so an earlier result passed as the seed continues
// the sum: Crc32(b, n, Crc32(a, m)) equals the checksum of a followed by b.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t seed) {
#if defined(__x86_64__)
    if (hasHardwareCrc()) return ~crcHardware(data, size, ~seed);
#endif
    return ~crcSoftware(data, size, ~seed);
}

std::uint32_t Crc32Portable(const std::uint8_t* data, std::size_t size, std::uint32_t seed) {
    return ~crcSoftware(data, size, ~seed);
}

// An index past the table throws std::out_of_range through at(). The range itself needs no test
// here because Parse has checked it. The span points into bytes, so the image must outlive it.
std::span<const std::uint8_t> Parsed::Payload(std::size_t index) const {
    const Entry& e = toc.entries.at(index);
    return {bytes->data() + dataOffset + e.offset, std::size_t(e.size)};
}

// Each step relies on the ones before it: sizes are checked before the reads they cover, and the
// checksums before the fields they protect are used. The first failure sets error and ends the
// parse.
std::optional<Parsed> Parse(std::shared_ptr<const Bytes> bytes, std::string& error) {
    if (!bytes) {
        error = "no data";
        return std::nullopt;
    }
    const Bytes& b = *bytes;
    if (b.size() < sizeof(kMagic) || std::memcmp(b.data(), kMagic, sizeof(kMagic)) != 0) {
        error = "not a resource bundle (bad magic)";
        return std::nullopt;
    }
    if (b.size() < kHeaderSize) {
        error = "truncated header (" + std::to_string(b.size()) + " bytes)";
        return std::nullopt;
    }
    const std::uint8_t* h = b.data();
    // Comes before the version and the offsets are read, so a damaged header is reported as damage
    // and not as, say, an unsupported version.
    if (Crc32(h, kOffHeaderCrc) != readU32(h + kOffHeaderCrc)) {
        error = "header checksum mismatch";
        return std::nullopt;
    }
    const std::uint32_t version = readU32(h + kOffVersion);
    if (version != kVersion) {
        error = "unsupported bundle version " + std::to_string(version);
        return std::nullopt;
    }
    if (readU32(h + kOffHeaderSize) != kHeaderSize) {
        error = "bad header size";
        return std::nullopt;
    }
    const std::uint64_t fileSize = readU64(h + kOffFileSize);
    // The size must match exactly; a longer file is refused as well as a shorter one.
    if (fileSize != b.size()) {
        error = (b.size() < fileSize ? "truncated file (" : "unexpected trailing data (") + std::to_string(b.size()) +
                " of " + std::to_string(fileSize) + " bytes)";
        return std::nullopt;
    }
    const std::uint64_t tocOffset = readU64(h + kOffTocOffset);
    const std::uint64_t tocSize = readU64(h + kOffTocSize);
    const std::uint64_t dataOffset = readU64(h + kOffDataOffset);
    const std::uint64_t dataSize = readU64(h + kOffDataSize);
    if (tocOffset < kHeaderSize || !fits(tocOffset, tocSize, fileSize)) {
        error = "table of contents lies outside the file";
        return std::nullopt;
    }
    // The last condition refuses sections that overlap, in whichever order they lie. With a table
    // at 64 to 164, data starting at 164 passes, but 10 bytes at 100 fail, since 100 < 164 and 64
    // < 110. The sums cannot wrap because both ranges passed fits first.
    if (dataOffset < kHeaderSize || !fits(dataOffset, dataSize, fileSize) ||
        (dataOffset < tocOffset + tocSize && tocOffset < dataOffset + dataSize)) {
        error = "data section lies outside the file";
        return std::nullopt;
    }
    if (Crc32(h + tocOffset, std::size_t(tocSize)) != readU32(h + kOffTocCrc)) {
        error = "table of contents checksum mismatch";
        return std::nullopt;
    }

    Parsed parsed;
    parsed.dataOffset = dataOffset;
    Toc& toc = parsed.toc;
    Cursor c(h + tocOffset, std::size_t(tocSize));
    auto fail = [&](std::string text) {
        error = "table of contents: " + std::move(text);
        return std::nullopt;
    };
    if (!c.String(toc.bundleName)) return fail("bad bundle name");
    std::uint32_t depCount = 0;
    // Bounds the count by the bytes left before resize allocates: with 40 bytes left, at most 10
    // dependencies can follow, so a corrupt count cannot ask for a huge vector.
    if (!c.U32(depCount) || depCount > c.Remaining() / kMinString) return fail("bad dependency count");
    toc.dependencies.resize(depCount);
    for (auto& dep : toc.dependencies)
        if (!c.String(dep) || dep.empty()) return fail("bad dependency name");
    std::uint32_t count = 0;
    // The same bound with 32 bytes an entry.
    if (!c.U32(count) || count > c.Remaining() / kMinEntry) return fail("bad asset count");
    toc.entries.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        Entry& e = toc.entries[i];
        std::uint32_t refCount = 0;
        if (!c.String(e.path) || !c.String(e.name) || !c.String(e.type) || !c.U64(e.offset) || !c.U64(e.size) ||
            !c.U32(refCount))
            return fail("truncated entry " + std::to_string(i));
        if (e.type.empty()) return fail("entry " + std::to_string(i) + " has no type");
        // Entry offsets count from the start of the data section, so the limit is dataSize and not
        // the file size.
        if (!fits(e.offset, e.size, dataSize))
            return fail("payload of entry " + std::to_string(i) + " lies outside the data section");
        // This also guarantees 8 bytes for each reference, which is why the results of the two U32
        // reads below are not tested.
        if (refCount > c.Remaining() / kReferenceSize) return fail("bad reference count in entry " + std::to_string(i));
        e.references.resize(refCount);
        for (auto& r : e.references) {
            c.U32(r.bundle);
            c.U32(r.id);
            // Dependencies are numbered from 1, so depCount itself is still a valid index.
            if (r.bundle > depCount) return fail("reference to an unknown dependency");
        }
    }
    // The entries must use up the table exactly.
    if (c.Remaining() != 0) return fail("trailing bytes");
    // Only local ids can be checked against count; an id in a dependency refers to that bundle's
    // own table.
    for (std::uint32_t i = 0; i < count; ++i)
        for (const auto& r : toc.entries[i].references)
            if (r.bundle == kLocalBundle && r.id >= count)
                return fail("reference to a missing asset in entry " + std::to_string(i));
    // Moving the shared pointer leaves the buffer where it is, so the string views in the entries
    // stay valid for as long as parsed.bytes is held.
    parsed.bytes = std::move(bytes);
    return parsed;
}

// The first 4 bytes give the length of the fields and the rest is the blob. A 10-byte payload with
// length 2 has its fields in bytes 4 and 5 and a 4-byte blob from byte 6. Both parts are views
// into the payload.
std::optional<Payload> SplitPayload(std::span<const std::uint8_t> payload, std::string& error) {
    if (payload.size() < 4) {
        error = "payload too short";
        return std::nullopt;
    }
    const std::uint32_t fieldsSize = readU32(payload.data());
    // The subtraction cannot wrap, as the size is at least 4 here.
    if (fieldsSize > payload.size() - 4) {
        error = "payload fields overrun";
        return std::nullopt;
    }
    Payload p;
    p.fields = {reinterpret_cast<const char*>(payload.data() + 4), fieldsSize};
    p.blob = payload.subspan(4 + fieldsSize);
    return p;
}

Bytes MakePayload(std::string_view fields, std::span<const std::uint8_t> blob) {
    Bytes out;
    out.reserve(4 + fields.size() + blob.size());
    putU32(out, std::uint32_t(fields.size()));
    out.insert(out.end(), fields.begin(), fields.end());
    out.insert(out.end(), blob.begin(), blob.end());
    return out;
}

Writer::Writer(std::string bundleName) : bundleName_(std::move(bundleName)) {}

// Index 0 means the bundle itself, hence the + 1. Adding A, B and A again returns 1, 2 and 1.
// After push_back the new size is already the 1-based index.
std::uint32_t Writer::AddDependency(const std::string& bundleUrl) {
    auto it = std::find(dependencies_.begin(), dependencies_.end(), bundleUrl);
    if (it != dependencies_.end()) return std::uint32_t(it - dependencies_.begin()) + 1;
    dependencies_.push_back(bundleUrl);
    return std::uint32_t(dependencies_.size());
}

// The id is the position in entries_, so it follows the order of the calls. Equal paths or names
// are not merged, and references are not checked here; Parse does that when the image is read.
std::uint32_t Writer::AddEntry(std::string path, std::string name, std::string type, Bytes payload,
                               std::vector<Reference> references) {
    Pending p;
    p.path = std::move(path);
    p.name = std::move(name);
    p.type = std::move(type);
    p.references = std::move(references);
    p.payload = std::move(payload);
    entries_.push_back(std::move(p));
    return std::uint32_t(entries_.size() - 1);
}

// Leaves the writer unchanged, so more entries can be added and Finish called again.
Bytes Writer::Finish() const {
    Bytes toc;
    putString(toc, bundleName_);
    putU32(toc, std::uint32_t(dependencies_.size()));
    for (const auto& d : dependencies_) putString(toc, d);
    putU32(toc, std::uint32_t(entries_.size()));
    // Payloads are packed without gaps: sizes 10 and 6 get offsets 0 and 10, and the final 16
    // becomes the data size. The loop that appends the payloads must keep this same order.
    std::uint64_t offset = 0;
    for (const auto& p : entries_) {
        putString(toc, p.path);
        putString(toc, p.name);
        putString(toc, p.type);
        putU64(toc, offset);
        putU64(toc, p.payload.size());
        putU32(toc, std::uint32_t(p.references.size()));
        for (const auto& r : p.references) {
            putU32(toc, r.bundle);
            putU32(toc, r.id);
        }
        offset += p.payload.size();
    }
    // The header is held open with zeros and filled in once the section sizes are known.
    Bytes out(kHeaderSize, 0);
    out.reserve(kHeaderSize + toc.size() + offset);
    std::memcpy(out.data(), kMagic, sizeof(kMagic));
    const std::uint64_t tocOffset = kHeaderSize;
    const std::uint64_t dataOffset = tocOffset + toc.size();
    out.insert(out.end(), toc.begin(), toc.end());
    for (const auto& p : entries_) out.insert(out.end(), p.payload.begin(), p.payload.end());
    setU32(out, kOffVersion, kVersion);
    setU32(out, kOffHeaderSize, kHeaderSize);
    // Read only after table and payloads have been appended, so it is the full file size.
    setU64(out, kOffFileSize, out.size());
    setU64(out, kOffTocOffset, tocOffset);
    setU64(out, kOffTocSize, toc.size());
    setU64(out, kOffDataOffset, dataOffset);
    setU64(out, kOffDataSize, offset);
    Reseal(out);
    return out;
}

bool Reseal(Bytes& image) {
    if (image.size() < kHeaderSize) return false;
    const std::uint64_t tocOffset = readU64(image.data() + kOffTocOffset);
    const std::uint64_t tocSize = readU64(image.data() + kOffTocSize);
    const bool tocFits = fits(tocOffset, tocSize, image.size());
    // The table checksum is stored first because it lies inside the bytes that the header checksum
    // covers.
    if (tocFits) setU32(image, kOffTocCrc, Crc32(image.data() + tocOffset, std::size_t(tocSize)));
    setU32(image, kOffHeaderCrc, Crc32(image.data(), kOffHeaderCrc));
    return tocFits;
}

// "Assets/UI/Main.Menu.PREFAB" gives "main.menu": only the last extension goes. Both kinds of
// slash separate folders.
std::string LookupName(std::string_view assetPath) {
    const auto slash = assetPath.find_last_of("/\\");
    std::string_view file = slash == std::string_view::npos ? assetPath : assetPath.substr(slash + 1);
    const auto dot = file.rfind('.');
    // A dot in first place is kept, so ".hidden" does not become an empty name.
    if (dot != std::string_view::npos && dot > 0) file = file.substr(0, dot);
    std::string out(file);
    // The cast matters because std::tolower is undefined for negative values, which a plain char
    // can hold.
    for (auto& ch : out) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

}  // namespace engine::bundle_format

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

// The resource bundle file format (see platform/assets/README.md).
namespace bundle_format {

inline constexpr char kMagic[8] = {'K', 'E', 'Z', 'B', 'U', 'N', 'D', 'L'};
inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 64;
// A reference's bundle index for an asset of the same bundle.
inline constexpr std::uint32_t kLocalBundle = 0;

// Leaves new elements uninitialised, so that reading a file into a buffer
// does not first fill it with zeros.
template <class T>
struct UninitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitAllocator<U>;
    };
    UninitAllocator() = default;
    template <class U>
    UninitAllocator(const UninitAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
    }
};

using Bytes = std::vector<std::uint8_t, UninitAllocator<std::uint8_t>>;

// CRC-32C (Castagnoli); the portable form is what runs without SSE4.2.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t seed = 0);
std::uint32_t Crc32Portable(const std::uint8_t* data, std::size_t size, std::uint32_t seed = 0);

struct Reference {
    std::uint32_t bundle = kLocalBundle;  // 0: this bundle; k: dependency k-1
    std::uint32_t id = 0;                 // index of the asset in that bundle's table
    bool operator==(const Reference&) const = default;
};

// Strings of a parsed entry point into the file image that Parsed holds.
struct Entry {
    std::string_view path;     // authored asset path
    std::string_view name;     // lookup name
    std::string_view type;     // object type name
    std::uint64_t offset = 0;  // payload offset from the data section's start
    std::uint64_t size = 0;
    std::vector<Reference> references;
};

struct Toc {
    std::string bundleName;
    std::vector<std::string> dependencies;
    std::vector<Entry> entries;
};

// A bundle file read into memory and checked: every payload range lies inside
// the data section, every reference names a real dependency and, for local
// references, a real asset.
struct Parsed {
    std::shared_ptr<const Bytes> bytes;
    Toc toc;
    std::uint64_t dataOffset = 0;

    std::span<const std::uint8_t> Payload(std::size_t index) const;
};

// Parses a whole file image. On failure returns nothing and sets `error`.
std::optional<Parsed> Parse(std::shared_ptr<const Bytes> bytes, std::string& error);

// A payload: JSON fields (possibly empty) followed by a binary blob.
struct Payload {
    std::string_view fields;
    std::span<const std::uint8_t> blob;
};
std::optional<Payload> SplitPayload(std::span<const std::uint8_t> payload, std::string& error);
Bytes MakePayload(std::string_view fields, std::span<const std::uint8_t> blob);

// Builds a bundle file image. Entries keep their order; the entry index is the
// local id other assets refer to.
class Writer {
public:
    explicit Writer(std::string bundleName);
    // Returns the bundle index (1-based) of a dependency, adding it when new.
    std::uint32_t AddDependency(const std::string& bundleUrl);
    // Returns the local id of the new entry.
    std::uint32_t AddEntry(std::string path, std::string name, std::string type, Bytes payload,
                           std::vector<Reference> references = {});
    Bytes Finish() const;

private:
    struct Pending {
        std::string path, name, type;
        std::vector<Reference> references;
        Bytes payload;
    };
    std::string bundleName_;
    std::vector<std::string> dependencies_;
    std::vector<Pending> entries_;
};

// Recomputes the header and table checksums of an image in place (tools and
// tests that edit a bundle on purpose). Returns false when the image is too
// short or its table lies outside it (the header checksum is still updated).
bool Reseal(Bytes& image);

// The lookup name of an asset path: its file name without extension, lower case.
std::string LookupName(std::string_view assetPath);

}  // namespace bundle_format
}  // namespace engine

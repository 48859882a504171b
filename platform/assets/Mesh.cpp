/*
 * Stores a mesh's vertex channels in one block and its index lists in another. A set checks its
 * input first, then makes room, then copies, so refused input leaves the mesh as it was.
 * allocated_ says which channels have room and so fixes the layout, while filled_ says which of
 * them hold data. Growth hands the former heap block to the caller's `old`, which lives until the
 * copy is done, because the source may lie inside that block.
 */
#include "platform/assets/Mesh.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "platform/log/Debug.h"

namespace engine {

KEZ_OBJECT_TYPE_DEF(Mesh, &Asset::StaticType())

namespace {

constexpr std::size_t kMaxUInt16Vertices = 65535;

std::uint32_t Bit(int channel) { return 1u << channel; }

}  // namespace

Mesh::Mesh(const Mesh& s)
    : Asset(),
      vertexCount_(s.vertexCount_),
      vertexCapacity_(s.vertexCapacity_),
      allocated_(s.allocated_),
      filled_(s.filled_),
      indexFormat_(s.indexFormat_),
      trianglesSource_(s.trianglesSource_),
      moreSubmeshes_(s.moreSubmeshes_),
      bounds_(s.bounds_),
      firstSubmesh_(s.firstSubmesh_),
      indexCapacity_(s.indexCapacity_) {
    // The offset of kChannels is the end of the last channel, so it is the size of the whole
    // layout. Full capacity is copied, not just the used entries, because the copied capacity and
    // channel bits place the channels at the same offsets. For a small layout vertexBlock_ keeps
    // its default, this object's own inline block, and never the source's pointer.
    if (const std::size_t size = Offset(kChannels, allocated_, vertexCapacity_); size > 0) {
        if (size > kInlineVertexBytes) {
            heapVertices_.reset(new std::byte[size]);
            vertexBlock_ = heapVertices_.get();
        }
        std::memcpy(vertexBlock_, s.vertexBlock_, size);
    }
    // The sub-mesh lists were copied with their offsets, so the whole index block is copied,
    // unused room included.
    if (indexCapacity_ > 0) {
        indexBlock_.reset(new int[indexCapacity_]);
        std::memcpy(indexBlock_.get(), s.indexBlock_.get(), sizeof(int) * indexCapacity_);
    }
    SetName(s.name());
    hideFlags = s.hideFlags;
}

// Compares where each held channel starts now with where it would start. Positions start at 0 in
// any layout, so a mesh holding only them never moves. With normals held, going from capacity 4 to
// 8 shifts their start from 4 to 8 position sizes, which counts as a move. Without vertices there
// is nothing to move.
bool Mesh::MovesVertices(std::uint32_t capacity, std::uint32_t channels) const {
    for (int c = 0; c < kChannels && vertexCount_ > 0; ++c)
        if ((c == kPositions || (filled_ >> c & 1u)) &&
            Offset(c, channels, capacity) != Offset(c, allocated_, vertexCapacity_))
            return true;
    return false;
}

void Mesh::GrowVertices(std::uint32_t capacity, std::uint32_t channels, Block& old) {
    const std::size_t size = Offset(kChannels, channels, capacity);
    // Only the bookkeeping changes here, so the inline bytes stay put. A layout that fits but
    // would shift a held channel goes to the heap instead.
    if (vertexBlock_ == inlineVertices_ && size <= kInlineVertexBytes && !MovesVertices(capacity, channels)) {
        vertexCapacity_ = capacity;
        allocated_ = std::uint16_t(channels);
        return;
    }
    Block next(size > 0 ? new std::byte[size] : nullptr);
    // vertexCount_ must still be the old count here, and At() must still see the old layout, so
    // capacity and channel bits are updated only after this loop.
    for (int c = 0; c < kChannels && vertexCount_ > 0; ++c)
        if (c == kPositions || (filled_ >> c & 1u))
            std::memcpy(next.get() + Offset(c, channels, capacity), At(c), std::size_t(vertexCount_) * ElementSize(c));
    vertexCapacity_ = capacity;
    allocated_ = std::uint16_t(channels);
    // Only the block from before the caller's change can hold its source (the
    // one inside the mesh stays as it was).
    if (!old) old = std::move(heapVertices_);
    heapVertices_ = std::move(next);
    vertexBlock_ = heapVertices_.get();
}

// Rebuilds the index block with the lists packed end to end by capacity. With capacities 6 and 3,
// growing list 0 to 12 gives offsets 0 and 12 and a total of 15. The size check throws before
// anything has changed.
void Mesh::GrowList(int submesh, std::uint32_t capacity, IndexBlock& old) {
    std::size_t size = 0;
    for (int i = 0; i < subMeshCount(); ++i) size += i == submesh ? capacity : List(i).capacity;
    if (size > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("Mesh: too many indices");
    IndexBlock next(new int[size]);
    std::uint32_t at = 0;
    for (int i = 0; i < subMeshCount(); ++i) {
        IndexList& list = List(i);
        // Reads through the old offset, so it must come before the offset is overwritten.
        std::copy_n(Indices(list), list.size, next.get() + at);
        list.offset = at;
        if (i == submesh) list.capacity = capacity;
        at += list.capacity;
    }
    indexCapacity_ = std::uint32_t(size);
    old = std::move(indexBlock_);
    indexBlock_ = std::move(next);
}

void Mesh::Clear(bool) {
    vertexCount_ = 0;
    filled_ = 0;
    // One empty sub-mesh that keeps its storage, for the next build.
    firstSubmesh_.size = 0;
    moreSubmeshes_.clear();
    trianglesSource_ = {};
    bounds_ = Bounds();
}

// The highest index plus one, which is the fewest vertices the indices allow: 0, 1, 2, 2, 3, 0
// gives 4, and no indices give 0.
std::size_t Mesh::MaxIndex() const {
    std::size_t m = 0;
    for (int s = 0; s < subMeshCount(); ++s) {
        const IndexList& list = List(s);
        for (const int i : std::span(Indices(list), list.size)) m = std::max(m, std::size_t(i) + 1);
    }
    return m;
}

bool Mesh::CheckVertices(std::size_t count) const {
    // 65535 vertices pass with 16-bit indices and 65536 are refused.
    if (indexFormat_ == IndexFormat::UInt16 && count > kMaxUInt16Vertices) {
        Debug::LogError("Mesh.vertices is too large. A mesh may not have more than 65535 vertices.");
        return false;
    }
    // The indices reach only below the current count: only fewer vertices can strand one.
    if (count < vertexCount_ && count < MaxIndex()) {
        Debug::LogError(
            "Mesh.vertices is too small. The supplied vertex array has less vertices than are referenced by the "
            "triangles array.");
        return false;
    }
    return true;
}

// Brings the filled channels to the new count. Growth comes first, while vertexCount_ still tells
// how much to carry over. Going from 4 to 6 vertices zeroes entries 4 and 5 of each filled
// channel; new positions are left for the caller to write. Shrinking keeps the room.
void Mesh::VerticesChanged(std::uint32_t n, Block& old) {
    // Every channel is empty or as long as the vertices: the same count leaves them.
    if (n == vertexCount_) return;
    if (n > vertexCapacity_) GrowVertices(n, allocated_, old);
    // Otherwise a later growth would bring the channels back as zeros instead of leaving them
    // empty.
    if (n == 0) filled_ = 0;
    for (int c = 0; c < kChannels && n > vertexCount_; ++c)
        if (filled_ & Bit(c))
            std::memset(At(c) + vertexCount_ * ElementSize(c), 0, (n - vertexCount_) * ElementSize(c));
    vertexCount_ = n;
}

bool Mesh::StoreVertices(std::span<const Vector3> v) {
    if (!CheckVertices(v.size())) return false;
    Block old;
    VerticesChanged(std::uint32_t(v.size()), old);
    if (!v.empty()) CopyBytes(At(kPositions), v.data(), v.size_bytes());
    return true;
}

bool Mesh::CheckChannel(const char* name, std::size_t size) const {
    // Size 0 passes because it means emptying the channel.
    if (size == 0 || size == vertexCount_) return true;
    Debug::LogError(std::string("Mesh.") + name +
                    " is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.");
    return false;
}

// Expects a count that CheckChannel has accepted. Emptying clears only the filled bit; the room
// stays for the next set.
bool Mesh::StoreChannel(int channel, const void* data, std::size_t count) {
    if (count == 0) {
        filled_ = std::uint16_t(filled_ & ~Bit(channel));
        return true;
    }
    Block old;
    // A channel gets room on first use, at the current capacity. That shifts the channels after
    // it, so At() is asked only afterwards.
    if (!(allocated_ & Bit(channel))) GrowVertices(vertexCapacity_, allocated_ | Bit(channel), old);
    CopyBytes(At(channel), data, count * ElementSize(channel));
    filled_ = std::uint16_t(filled_ | Bit(channel));
    return true;
}

std::span<Vector3> Mesh::ResizeForWrite(std::size_t count) {
    if (!CheckVertices(count)) return {};
    const std::uint32_t before = vertexCount_;
    Block old;
    VerticesChanged(std::uint32_t(count), old);
    auto* positions = reinterpret_cast<Vector3*>(At(kPositions));
    // VerticesChanged does not clear new positions, so they are zeroed here.
    if (count > before) std::fill(positions + before, positions + count, Vector3::zero());
    return {positions, count};
}

std::span<Vector2> Mesh::FillForWrite(int channel) {
    // The channel arrives already shifted by kUV: a caller's -1 becomes the colour channel and 8
    // becomes kChannels, and both are refused.
    if (channel < kUV || channel >= kChannels || vertexCount_ == 0) return {};
    Block old;
    if (!(allocated_ & Bit(channel))) GrowVertices(vertexCapacity_, allocated_ | Bit(channel), old);
    auto* uv = reinterpret_cast<Vector2*>(At(channel));
    std::fill_n(uv, vertexCount_, Vector2());
    filled_ = std::uint16_t(filled_ | Bit(channel));
    return {uv, vertexCount_};
}

bool Mesh::SetNormals(std::vector<Vector3> n) {
    return CheckChannel("normals", n.size()) && StoreChannel(kNormals, n.data(), n.size());
}

bool Mesh::SetTangents(std::vector<Vector4> t) {
    return CheckChannel("tangents", t.size()) && StoreChannel(kTangents, t.data(), t.size());
}

bool Mesh::StoreColors(std::span<const Color> c) {
    return CheckChannel("colors", c.size()) && StoreChannel(kColors, c.data(), c.size());
}

MeshArray<Vector2> Mesh::GetUVs(int channel) const {
    return channel >= 0 && channel < 8 ? Channel<Vector2>(kUV + channel) : MeshArray<Vector2>();
}

namespace {

bool CheckUVChannel(int channel) {
    if (channel >= 0 && channel < 8) return true;
    Debug::LogError("Mesh.SetUVs: the texture coordinate channel must be 0 to 7, not " + std::to_string(channel));
    return false;
}

// Does no range check itself, so CheckUVChannel must have passed first.
const char* UVName(int channel) {
    static const char* const names[8] = {"uv", "uv2", "uv3", "uv4", "uv5", "uv6", "uv7", "uv8"};
    return names[channel];
}

}  // namespace

bool Mesh::StoreUVs(int channel, std::span<const Vector2> uv) {
    if (!CheckUVChannel(channel) || !CheckChannel(UVName(channel), uv.size())) return false;
    return StoreChannel(kUV + channel, uv.data(), uv.size());
}

std::vector<int> Mesh::triangles() const {
    std::vector<int> out;
    for (int s = 0; s < subMeshCount(); ++s) {
        const MeshArray<int> list = GetTriangles(s);
        out.insert(out.end(), list.begin(), list.end());
    }
    return out;
}

// An empty list passes. Checking each index here lets RecalculateNormals read vertices without
// bounds tests.
bool Mesh::CheckTriangles(std::span<const int> t, int submesh) const {
    if (submesh < 0 || submesh >= subMeshCount()) {
        Debug::LogError("Failed setting triangles. Submesh index is out of bounds.");
        return false;
    }
    if (t.size() % 3 != 0) {
        Debug::LogError("Failed setting triangles. The number of supplied triangle indices must be a multiple of 3.");
        return false;
    }
    for (int i : t) {
        if (i < 0 || std::uint32_t(i) >= vertexCount_) {
            Debug::LogError(
                "Failed setting triangles. Some indices are referencing out of bounds vertices. IndexCount: " +
                std::to_string(t.size()) + ", VertexCount: " + std::to_string(vertexCount_));
            return false;
        }
    }
    return true;
}

void Mesh::StoreIndices(int submesh, std::span<const int> t) {
    IndexBlock old;
    if (t.size() > List(submesh).capacity) GrowList(submesh, std::uint32_t(t.size()), old);
    // The offset is read after GrowList, which may have changed it. A shorter list keeps its
    // capacity.
    IndexList& list = List(submesh);
    if (!t.empty()) CopyBytes(indexBlock_.get() + list.offset, t.data(), t.size_bytes());
    list.size = std::uint32_t(t.size());
}

bool Mesh::SetTriangles(std::vector<int> t, int submesh, bool calculateBounds) {
    if (!CheckTriangles(t, submesh)) return false;
    StoreIndices(submesh, t);
    // The vector dies with this call, so its address must not be remembered as a source.
    trianglesSource_ = {};
    if (calculateBounds) RecalculateBounds();
    return true;
}

bool Mesh::CopyTriangles(std::span<const int> t, int submesh, bool calculateBounds) {
    if (!CheckTriangles(t, submesh)) return false;
    StoreIndices(submesh, t);
    // Remembered only with a single sub-mesh, since one span cannot stand for several lists.
    trianglesSource_ = subMeshCount() == 1 ? t : std::span<const int>();
    if (calculateBounds) RecalculateBounds();
    return true;
}

MeshArray<int> Mesh::GetTriangles(int submesh) const {
    if (submesh < 0 || submesh >= subMeshCount()) {
        Debug::LogError("Failed getting triangles. Submesh index is out of bounds.");
        return {};
    }
    const IndexList& list = List(submesh);
    return {Indices(list), list.size};
}

void Mesh::SetSubMeshCount(int count) {
    if (count < 1) count = 1;
    if (count != subMeshCount()) trianglesSource_ = {};
    // The first sub-mesh lives outside the vector, so a count of 3 keeps two entries here. Added
    // sub-meshes start empty and get room when their indices are set.
    moreSubmeshes_.resize(std::size_t(count - 1));
}

// Indices are stored as int in both formats; here the format only limits the vertex count.
bool Mesh::SetIndexFormat(IndexFormat format) {
    if (format == IndexFormat::UInt16 && vertexCount_ > kMaxUInt16Vertices) {
        Debug::LogError("Mesh.indexFormat: a mesh with more than 65535 vertices needs 32-bit indices.");
        return false;
    }
    indexFormat_ = format;
    return true;
}

void Mesh::RecalculateBounds() {
    const MeshArray<Vector3> v = vertices();
    if (v.empty()) {
        bounds_ = Bounds();
        return;
    }
    // Starting from a vertex rather than zero keeps the origin out of the box unless the mesh
    // reaches it. Vertices in no triangle count too.
    Vector3 lo = v.front(), hi = v.front();
    for (const Vector3& p : v) {
        lo = Vector3::Min(lo, p);
        hi = Vector3::Max(hi, p);
    }
    bounds_.SetMinMax(lo, hi);
}

// Clears the normals, adds each triangle's face normal to its three corners, then normalises the
// sums.
void Mesh::RecalculateNormals() {
    if (vertexCount_ == 0) {
        filled_ = std::uint16_t(filled_ & ~Bit(kNormals));
        return;
    }
    // Into the channel's own room: no allocation once it has some.
    Block old;
    if (!(allocated_ & Bit(kNormals))) GrowVertices(vertexCapacity_, allocated_ | Bit(kNormals), old);
    filled_ = std::uint16_t(filled_ | Bit(kNormals));
    auto* n = reinterpret_cast<Vector3*>(At(kNormals));
    std::fill_n(n, vertexCount_, Vector3::zero());
    // Taken after the growth above, which may have moved the positions to another block.
    const Vector3* v = Data<Vector3>(kPositions);
    for (int m = 0; m < subMeshCount(); ++m) {
        const MeshArray<int> s = GetTriangles(m);
        for (std::size_t i = 0; i + 2 < s.size(); i += 3) {
            const Vector3 a = v[std::size_t(s[i])], b = v[std::size_t(s[i + 1])], c = v[std::size_t(s[i + 2])];
            // The cross product is twice as long as the triangle's area: edges (2,0,0) and (0,3,0)
            // give (0,0,6) for an area of 3. Larger faces therefore weigh more in the sum.
            const Vector3 face = Vector3::Cross(b - a, c - a);
            for (std::size_t k = 0; k < 3; ++k) n[std::size_t(s[i + k])] += face;
        }
    }
    // A zero sum, from an unused vertex or faces that cancel out, has no direction and is left as
    // it is.
    for (std::uint32_t i = 0; i < vertexCount_; ++i)
        if (n[i].sqrMagnitude() > 0) n[i] = n[i].normalized();
}

void Mesh::UploadMeshData(bool markNoLongerReadable) {
    // Works one way: passing false does not make the mesh readable again.
    if (markNoLongerReadable) readable_ = false;
}

// Clear only resets counts and bounds, so the blocks stay allocated until the mesh is destroyed.
void Mesh::OnUnload() { Clear(); }

}  // namespace engine

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

#include "platform/assets/Asset.h"
#include "platform/math/Bounds.h"
#include "platform/math/Color.h"
#include "platform/math/Vector2.h"
#include "platform/math/Vector4.h"

namespace engine {

enum class IndexFormat { UInt16 = 0, UInt32 = 1 };

// One of a mesh's arrays, read in place: indexed, iterated and compared like
// a std::vector, and converted to one where a copy is needed. It shows the
// mesh as it was when taken: ask again after changing the mesh.
template <class T>
class MeshArray {
public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = const T*;
    using const_iterator = const T*;
    using reverse_iterator = std::reverse_iterator<const T*>;
    using const_reverse_iterator = reverse_iterator;

    MeshArray() = default;
    MeshArray(const T* data, std::size_t size) : data_(data), size_(size) {}

    const T* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    const T& front() const { return data_[0]; }
    const T& back() const { return data_[size_ - 1]; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    reverse_iterator rbegin() const { return reverse_iterator(end()); }
    reverse_iterator rend() const { return reverse_iterator(begin()); }
    operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

    friend bool operator==(const MeshArray& a, const MeshArray& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const MeshArray& a, const std::vector<T>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    const T* data_ = nullptr;
    std::size_t size_ = 0;
};

// Vertex channels and index lists (one per sub-mesh), with the engine's
// rules: a channel other than the positions is empty or as long as them,
// indices stay inside the vertices, and setting triangles recalculates the
// bounds. A refused set changes nothing and logs the engine's error.
class Mesh : public Asset {
    KEZ_OBJECT_TYPE_DECL(Mesh)
public:
    Mesh() = default;
    // A copy with its own arrays.
    Mesh(const Mesh& source);
    Mesh& operator=(const Mesh&) = delete;

    // Empties every channel and index list (the bounds too); their storage
    // stays for the next build.
    void Clear(bool keepVertexLayout = true);

    MeshArray<Vector3> vertices() const { return {Data<Vector3>(kPositions), vertexCount_}; }
    // A different count resizes the other filled channels (new entries zero);
    // refused when the indices would point past the new count.
    bool SetVertices(std::vector<Vector3> vertices) { return StoreVertices(vertices); }
    MeshArray<Vector3> normals() const { return Channel<Vector3>(kNormals); }
    bool SetNormals(std::vector<Vector3> normals);
    MeshArray<Vector4> tangents() const { return Channel<Vector4>(kTangents); }
    bool SetTangents(std::vector<Vector4> tangents);
    MeshArray<Color> colors() const { return Channel<Color>(kColors); }
    bool SetColors(std::vector<Color> colors) { return StoreColors(colors); }
    // Texture coordinate channels 0 to 7 (uv, uv2, ...), two components each.
    MeshArray<Vector2> uv() const { return Channel<Vector2>(kUV); }
    MeshArray<Vector2> uv2() const { return Channel<Vector2>(kUV + 1); }
    MeshArray<Vector2> uv3() const { return Channel<Vector2>(kUV + 2); }
    MeshArray<Vector2> uv4() const { return Channel<Vector2>(kUV + 3); }
    bool SetUV(std::vector<Vector2> uv) { return SetUVs(0, std::move(uv)); }
    bool SetUV2(std::vector<Vector2> uv) { return SetUVs(1, std::move(uv)); }
    bool SetUV3(std::vector<Vector2> uv) { return SetUVs(2, std::move(uv)); }
    bool SetUV4(std::vector<Vector2> uv) { return SetUVs(3, std::move(uv)); }
    MeshArray<Vector2> GetUVs(int channel) const;
    bool SetUVs(int channel, std::vector<Vector2> uv) { return StoreUVs(channel, uv); }

    // Every sub-mesh's indices one after the other; setting them makes one sub-mesh.
    std::vector<int> triangles() const;
    bool SetTriangles(std::vector<int> triangles) { return SetTriangles(std::move(triangles), 0); }
    bool SetTriangles(std::vector<int> triangles, int submesh, bool calculateBounds = true);
    MeshArray<int> GetTriangles(int submesh) const;
    int subMeshCount() const { return 1 + int(moreSubmeshes_.size()); }
    void SetSubMeshCount(int count);
    IndexFormat indexFormat() const { return indexFormat_; }
    // 16-bit indices hold at most 65535 vertices: refused while the mesh has more.
    bool SetIndexFormat(IndexFormat format);

    // The same sets from arrays the caller keeps: the mesh copies what it is
    // shown into its own storage, reusing it when it is large enough (a mesh
    // rebuilt every frame then allocates nothing).
    bool CopyVertices(std::span<const Vector3> vertices) {
        return Refill(kPositions, vertices.data(), vertices.size()) || StoreVertices(vertices);
    }
    bool CopyColors(std::span<const Color> colors) {
        return Refill(kColors, colors.data(), colors.size()) || StoreColors(colors);
    }
    bool CopyUVs(int channel, std::span<const Vector2> uv) {
        return (channel >= 0 && channel < 8 && Refill(kUV + channel, uv.data(), uv.size())) || StoreUVs(channel, uv);
    }
    bool CopyTriangles(std::span<const int> triangles, int submesh, bool calculateBounds = true);
    // The arrays written in place by a caller that computes its vertices
    // anyway, with no array of its own to copy from. A span holds
    // vertexCount() entries and stays valid until the next call that changes
    // the mesh; a write fetched for a channel already held at that count
    // changes nothing.
    //
    // The positions at `count` vertices, under the rules of SetVertices (an
    // empty span, and nothing changed, where it refuses); entries the mesh did
    // not hold before read as zero until written.
    std::span<Vector3> WriteVertices(std::size_t count) {
        if (count == vertexCount_ && count > 0) return {reinterpret_cast<Vector3*>(vertexBlock_), count};
        return ResizeForWrite(count);
    }
    // Texture coordinate channel 0 to 7 at the vertex count, filled from now
    // on (zero where it was empty); empty for another channel or without vertices.
    std::span<Vector2> WriteUVs(int channel) {
        if (channel >= 0 && channel < 8 && (filled_ >> (kUV + channel) & 1u))
            return {reinterpret_cast<Vector2*>(At(kUV + channel)), vertexCount_};
        return FillForWrite(kUV + channel);
    }

    // The caller's array the only sub-mesh was last copied from, while no
    // other call changed the indices since (empty otherwise): a mesh refilled
    // from one constant table need not compare its indices again.
    std::span<const int> trianglesCopiedFrom() const { return trianglesSource_; }

    int vertexCount() const { return int(vertexCount_); }
    const Bounds& bounds() const { return bounds_; }
    void SetBounds(const Bounds& b) { bounds_ = b; }
    // The box of the vertices (zero at the origin without vertices).
    void RecalculateBounds();
    // Per vertex the normalised sum of its triangles' face normals (weighted
    // by area, as the cross product gives them); a vertex in no triangle
    // keeps a zero normal.
    void RecalculateNormals();

    bool isReadable() const { return readable_; }
    void UploadMeshData(bool markNoLongerReadable);

protected:
    void OnUnload() override;

private:
    // The vertex channels, in their order in the vertex block.
    enum : int { kPositions = 0, kNormals, kTangents, kColors, kUV, kChannels = kUV + 8 };
    // One sub-mesh's place in the index block (in indices).
    struct IndexList {
        std::uint32_t offset = 0, size = 0, capacity = 0;
    };
    using Block = std::unique_ptr<std::byte[]>;
    using IndexBlock = std::unique_ptr<int[]>;

    static constexpr std::size_t ElementSize(int channel) {
        return channel == kPositions || channel == kNormals ? sizeof(Vector3)
               : channel == kTangents                       ? sizeof(Vector4)
               : channel == kColors                         ? sizeof(Color)
                                                            : sizeof(Vector2);
    }
    // Where a channel starts in the vertex block (its end for kChannels):
    // after the channels before it that have room.
    static std::size_t Offset(int channel, std::uint32_t channels, std::uint32_t capacity) {
        std::size_t size = 0;
        for (int c = 0; c < channel; ++c)
            if (channels >> c & 1u) size += ElementSize(c);
        return size * capacity;
    }
    std::byte* At(int channel) const { return vertexBlock_ + Offset(channel, allocated_, vertexCapacity_); }
    template <class T>
    const T* Data(int channel) const {
        return reinterpret_cast<const T*>(At(channel));
    }
    template <class T>
    MeshArray<T> Channel(int channel) const {
        return (filled_ >> channel & 1u) ? MeshArray<T>(Data<T>(channel), vertexCount_) : MeshArray<T>();
    }
    IndexList& List(int submesh) { return submesh == 0 ? firstSubmesh_ : moreSubmeshes_[std::size_t(submesh - 1)]; }
    const IndexList& List(int submesh) const {
        return submesh == 0 ? firstSubmesh_ : moreSubmeshes_[std::size_t(submesh - 1)];
    }
    const int* Indices(const IndexList& list) const { return indexBlock_.get() + list.offset; }

    // A channel filled again at the vertex count goes straight into the room
    // it has (every rule holds already); false leaves the full set to do it.
    bool Refill(int channel, const void* data, std::size_t count) {
        if (count == 0 || count != vertexCount_ || !(allocated_ >> channel & 1u)) return false;
        CopyBytes(At(channel), data, count * ElementSize(channel));
        if (channel != kPositions && !(filled_ >> channel & 1u)) filled_ = std::uint16_t(filled_ | 1u << channel);
        return true;
    }
    // memcpy, which compilers unroll for a known size, unless the source
    // overlaps (a copy of the mesh's own array).
    static void CopyBytes(void* to, const void* from, std::size_t n) {
        const auto t = reinterpret_cast<std::uintptr_t>(to), f = reinterpret_cast<std::uintptr_t>(from);
        if (f + n <= t || t + n <= f) std::memcpy(to, from, n);
        else std::memmove(to, from, n);
    }
    bool StoreVertices(std::span<const Vector3> vertices);
    bool StoreColors(std::span<const Color> colors);
    bool StoreUVs(int channel, std::span<const Vector2> uv);
    bool CheckChannel(const char* name, std::size_t size) const;
    bool CheckVertices(std::size_t count) const;
    bool CheckTriangles(std::span<const int> triangles, int submesh) const;
    void VerticesChanged(std::uint32_t count, Block& old);
    std::size_t MaxIndex() const;
    // Move the arrays into a new block with room for these (the old block
    // goes to `old`, so that a source inside it stays readable until the
    // caller has copied it). The block inside the mesh takes a layout that
    // fits it and leaves every held array where it is.
    bool MovesVertices(std::uint32_t capacity, std::uint32_t channels) const;
    void GrowVertices(std::uint32_t capacity, std::uint32_t channels, Block& old);
    void GrowList(int submesh, std::uint32_t capacity, IndexBlock& old);
    bool StoreChannel(int channel, const void* data, std::size_t count);
    std::span<Vector3> ResizeForWrite(std::size_t count);
    std::span<Vector2> FillForWrite(int channel);
    void StoreIndices(int submesh, std::span<const int> indices);

    // Hot fields first, beside one another: a refilled mesh reads little more
    // than these and its vertex block. That block holds the channels with
    // room (each vertexCapacity_ long, in channel order) one after the other;
    // the index lists have a block of their own, which a refill from the
    // same table does not touch. Small meshes (a quad, a nine-slice panel with
    // two texture coordinates) keep their vertex block inside the mesh, right
    // after these fields: a refill then writes one run of memory.
    static constexpr std::size_t kInlineVertexBytes = 512;
    std::byte* vertexBlock_ = inlineVertices_;  // inlineVertices_ or heapVertices_
    std::uint32_t vertexCount_ = 0;
    std::uint32_t vertexCapacity_ = 0;
    std::uint16_t allocated_ = 1u << kPositions;  // channels with room in the vertex block
    std::uint16_t filled_ = 0;                    // channels as long as the vertices (never the positions)
    IndexFormat indexFormat_ = IndexFormat::UInt16;
    bool readable_ = true;
    std::span<const int> trianglesSource_;
    std::vector<IndexList> moreSubmeshes_;
    Bounds bounds_;
    IndexList firstSubmesh_;
    IndexBlock indexBlock_;
    std::uint32_t indexCapacity_ = 0;  // of the whole index block
    Block heapVertices_;
    alignas(16) std::byte inlineVertices_[kInlineVertexBytes];
};

}  // namespace engine

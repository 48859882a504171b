#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/assets/Asset.h"
#include "platform/math/Bounds.h"
#include "platform/math/Color.h"
#include "platform/math/Vector2.h"
#include "platform/math/Vector4.h"

namespace engine {

enum class IndexFormat { UInt16 = 0, UInt32 = 1 };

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

    // Empties every channel and index list (the bounds too); their storage
    // stays for the next build.
    void Clear(bool keepVertexLayout = true);

    const std::vector<Vector3>& vertices() const { return vertices_; }
    // A different count resizes the other filled channels (new entries zero);
    // refused when the indices would point past the new count.
    bool SetVertices(std::vector<Vector3> vertices);
    const std::vector<Vector3>& normals() const { return normals_; }
    bool SetNormals(std::vector<Vector3> normals);
    const std::vector<Vector4>& tangents() const { return tangents_; }
    bool SetTangents(std::vector<Vector4> tangents);
    const std::vector<Color>& colors() const { return colors_; }
    bool SetColors(std::vector<Color> colors);
    // Texture coordinate channels 0 to 7 (uv, uv2, ...), two components each.
    const std::vector<Vector2>& uv() const { return uvs_[0]; }
    const std::vector<Vector2>& uv2() const { return uvs_[1]; }
    const std::vector<Vector2>& uv3() const { return uvs_[2]; }
    const std::vector<Vector2>& uv4() const { return uvs_[3]; }
    bool SetUV(std::vector<Vector2> uv) { return SetUVs(0, std::move(uv)); }
    bool SetUV2(std::vector<Vector2> uv) { return SetUVs(1, std::move(uv)); }
    bool SetUV3(std::vector<Vector2> uv) { return SetUVs(2, std::move(uv)); }
    bool SetUV4(std::vector<Vector2> uv) { return SetUVs(3, std::move(uv)); }
    const std::vector<Vector2>& GetUVs(int channel) const;
    bool SetUVs(int channel, std::vector<Vector2> uv);

    // Every sub-mesh's indices one after the other; setting them makes one sub-mesh.
    std::vector<int> triangles() const;
    bool SetTriangles(std::vector<int> triangles) { return SetTriangles(std::move(triangles), 0); }
    bool SetTriangles(std::vector<int> triangles, int submesh, bool calculateBounds = true);
    const std::vector<int>& GetTriangles(int submesh) const;
    int subMeshCount() const { return int(submeshes_.size()); }
    void SetSubMeshCount(int count);
    IndexFormat indexFormat() const { return indexFormat_; }
    // 16-bit indices hold at most 65535 vertices: refused while the mesh has more.
    bool SetIndexFormat(IndexFormat format);

    // The same sets from arrays the caller keeps: the mesh copies what it is
    // shown into its own storage, reusing it when it is large enough (a mesh
    // rebuilt every frame then allocates nothing).
    bool CopyVertices(std::span<const Vector3> vertices);
    bool CopyColors(std::span<const Color> colors);
    bool CopyUVs(int channel, std::span<const Vector2> uv);
    bool CopyTriangles(std::span<const int> triangles, int submesh, bool calculateBounds = true);
    // The caller's array the only sub-mesh was last copied from, while no
    // other call changed the indices since (empty otherwise): a mesh refilled
    // from one constant table need not compare its indices again.
    std::span<const int> trianglesCopiedFrom() const { return trianglesSource_; }

    int vertexCount() const { return int(vertices_.size()); }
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
    bool CheckChannel(const char* name, std::size_t size) const;
    bool CheckVertices(std::size_t count) const;
    bool CheckTriangles(std::span<const int> triangles, int submesh) const;
    void VerticesChanged(std::size_t count);
    std::size_t MaxIndex() const;
    std::vector<Vector3> vertices_;
    std::vector<Vector3> normals_;
    std::vector<Vector4> tangents_;
    std::vector<Color> colors_;
    std::vector<Vector2> uvs_[8];
    std::vector<std::vector<int>> submeshes_ = std::vector<std::vector<int>>(1);
    std::span<const int> trianglesSource_;
    IndexFormat indexFormat_ = IndexFormat::UInt16;
    Bounds bounds_;
    bool readable_ = true;
};

}  // namespace engine

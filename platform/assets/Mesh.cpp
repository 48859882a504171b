#include "platform/assets/Mesh.h"

#include <algorithm>
#include <string>

#include "platform/log/Debug.h"

namespace engine {

KEZ_OBJECT_TYPE_DEF(Mesh, &Asset::StaticType())

namespace {

constexpr std::size_t kMaxUInt16Vertices = 65535;

template <class T>
void resizeFilled(std::vector<T>& channel, std::size_t n) {
    if (!channel.empty()) channel.resize(n);
}

}  // namespace

Mesh::Mesh(const Mesh& s)
    : Asset(),
      vertices_(s.vertices_),
      normals_(s.normals_),
      tangents_(s.tangents_),
      colors_(s.colors_),
      submeshes_(s.submeshes_),
      trianglesSource_(s.trianglesSource_),
      indexFormat_(s.indexFormat_),
      bounds_(s.bounds_) {
    for (int i = 0; i < 8; ++i) uvs_[i] = s.uvs_[i];
    SetName(s.name());
    hideFlags = s.hideFlags;
}

void Mesh::Clear(bool) {
    vertices_.clear();
    normals_.clear();
    tangents_.clear();
    colors_.clear();
    for (auto& uv : uvs_) uv.clear();
    // One empty sub-mesh that keeps its storage, for the next build.
    submeshes_.resize(1);
    submeshes_[0].clear();
    trianglesSource_ = {};
    bounds_ = Bounds();
}

std::size_t Mesh::MaxIndex() const {
    std::size_t m = 0;
    for (const auto& s : submeshes_)
        for (int i : s) m = std::max(m, std::size_t(i) + 1);
    return m;
}

bool Mesh::CheckVertices(std::size_t count) const {
    if (indexFormat_ == IndexFormat::UInt16 && count > kMaxUInt16Vertices) {
        Debug::LogError("Mesh.vertices is too large. A mesh may not have more than 65535 vertices.");
        return false;
    }
    // The indices reach only below the current count: only fewer vertices can strand one.
    if (count < vertices_.size() && count < MaxIndex()) {
        Debug::LogError(
            "Mesh.vertices is too small. The supplied vertex array has less vertices than are referenced by the "
            "triangles array.");
        return false;
    }
    return true;
}

void Mesh::VerticesChanged(std::size_t n) {
    // Every channel is empty or as long as the vertices: the same count leaves them.
    if (n == vertices_.size()) return;
    resizeFilled(normals_, n);
    resizeFilled(tangents_, n);
    resizeFilled(colors_, n);
    for (auto& uv : uvs_) resizeFilled(uv, n);
}

bool Mesh::SetVertices(std::vector<Vector3> v) {
    if (!CheckVertices(v.size())) return false;
    VerticesChanged(v.size());
    vertices_ = std::move(v);
    return true;
}

bool Mesh::CopyVertices(std::span<const Vector3> v) {
    if (!CheckVertices(v.size())) return false;
    VerticesChanged(v.size());
    vertices_.assign(v.begin(), v.end());
    return true;
}

bool Mesh::CheckChannel(const char* name, std::size_t size) const {
    if (size == 0 || size == vertices_.size()) return true;
    Debug::LogError(std::string("Mesh.") + name +
                    " is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.");
    return false;
}

bool Mesh::SetNormals(std::vector<Vector3> n) {
    if (!CheckChannel("normals", n.size())) return false;
    normals_ = std::move(n);
    return true;
}

bool Mesh::SetTangents(std::vector<Vector4> t) {
    if (!CheckChannel("tangents", t.size())) return false;
    tangents_ = std::move(t);
    return true;
}

bool Mesh::SetColors(std::vector<Color> c) {
    if (!CheckChannel("colors", c.size())) return false;
    colors_ = std::move(c);
    return true;
}

bool Mesh::CopyColors(std::span<const Color> c) {
    if (!CheckChannel("colors", c.size())) return false;
    colors_.assign(c.begin(), c.end());
    return true;
}

const std::vector<Vector2>& Mesh::GetUVs(int channel) const {
    static const std::vector<Vector2> none;
    return channel >= 0 && channel < 8 ? uvs_[channel] : none;
}

namespace {

bool CheckUVChannel(int channel) {
    if (channel >= 0 && channel < 8) return true;
    Debug::LogError("Mesh.SetUVs: the texture coordinate channel must be 0 to 7, not " + std::to_string(channel));
    return false;
}

const char* UVName(int channel) {
    static const char* const names[8] = {"uv", "uv2", "uv3", "uv4", "uv5", "uv6", "uv7", "uv8"};
    return names[channel];
}

}  // namespace

bool Mesh::SetUVs(int channel, std::vector<Vector2> uv) {
    if (!CheckUVChannel(channel) || !CheckChannel(UVName(channel), uv.size())) return false;
    uvs_[channel] = std::move(uv);
    return true;
}

bool Mesh::CopyUVs(int channel, std::span<const Vector2> uv) {
    if (!CheckUVChannel(channel) || !CheckChannel(UVName(channel), uv.size())) return false;
    uvs_[channel].assign(uv.begin(), uv.end());
    return true;
}

std::vector<int> Mesh::triangles() const {
    std::vector<int> out;
    for (const auto& s : submeshes_) out.insert(out.end(), s.begin(), s.end());
    return out;
}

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
        if (i < 0 || std::size_t(i) >= vertices_.size()) {
            Debug::LogError(
                "Failed setting triangles. Some indices are referencing out of bounds vertices. IndexCount: " +
                std::to_string(t.size()) + ", VertexCount: " + std::to_string(vertices_.size()));
            return false;
        }
    }
    return true;
}

bool Mesh::SetTriangles(std::vector<int> t, int submesh, bool calculateBounds) {
    if (!CheckTriangles(t, submesh)) return false;
    // Setting the whole list makes it the only sub-mesh.
    if (submesh == 0 && subMeshCount() == 1) submeshes_.assign(1, {});
    submeshes_[std::size_t(submesh)] = std::move(t);
    trianglesSource_ = {};
    if (calculateBounds) RecalculateBounds();
    return true;
}

bool Mesh::CopyTriangles(std::span<const int> t, int submesh, bool calculateBounds) {
    if (!CheckTriangles(t, submesh)) return false;
    submeshes_[std::size_t(submesh)].assign(t.begin(), t.end());
    trianglesSource_ = subMeshCount() == 1 ? t : std::span<const int>();
    if (calculateBounds) RecalculateBounds();
    return true;
}

const std::vector<int>& Mesh::GetTriangles(int submesh) const {
    static const std::vector<int> none;
    if (submesh < 0 || submesh >= subMeshCount()) {
        Debug::LogError("Failed getting triangles. Submesh index is out of bounds.");
        return none;
    }
    return submeshes_[std::size_t(submesh)];
}

void Mesh::SetSubMeshCount(int count) {
    if (count < 1) count = 1;
    if (std::size_t(count) != submeshes_.size()) trianglesSource_ = {};
    submeshes_.resize(std::size_t(count));
}

bool Mesh::SetIndexFormat(IndexFormat format) {
    if (format == IndexFormat::UInt16 && vertices_.size() > kMaxUInt16Vertices) {
        Debug::LogError("Mesh.indexFormat: a mesh with more than 65535 vertices needs 32-bit indices.");
        return false;
    }
    indexFormat_ = format;
    return true;
}

void Mesh::RecalculateBounds() {
    if (vertices_.empty()) {
        bounds_ = Bounds();
        return;
    }
    Vector3 lo = vertices_.front(), hi = vertices_.front();
    for (const Vector3& v : vertices_) {
        lo = Vector3::Min(lo, v);
        hi = Vector3::Max(hi, v);
    }
    bounds_.SetMinMax(lo, hi);
}

void Mesh::RecalculateNormals() {
    // Into the channel's own storage: no allocation once it is large enough.
    std::vector<Vector3>& n = normals_;
    n.assign(vertices_.size(), Vector3::zero());
    for (const auto& s : submeshes_) {
        for (std::size_t i = 0; i + 2 < s.size(); i += 3) {
            const Vector3 a = vertices_[std::size_t(s[i])], b = vertices_[std::size_t(s[i + 1])],
                          c = vertices_[std::size_t(s[i + 2])];
            const Vector3 face = Vector3::Cross(b - a, c - a);
            for (int k = 0; k < 3; ++k) n[std::size_t(s[i + std::size_t(k)])] += face;
        }
    }
    for (Vector3& v : n)
        if (v.sqrMagnitude() > 0) v = v.normalized();
}

void Mesh::UploadMeshData(bool markNoLongerReadable) {
    if (markNoLongerReadable) readable_ = false;
}

void Mesh::OnUnload() { Clear(); }

}  // namespace engine

#include "resources/SpriteMeshes.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

namespace kez::SpriteMeshes {

using engine::Vector2;
using engine::Vector3;

namespace {

constexpr int kSliceTriangles[54] = {0,  3,  2,  0,  2,  1,  1, 2,  7,  1, 7,  4, 4,  7,  6,  4,  6,  5,
                                     7,  8,  9,  7,  9,  6,  8, 11, 10, 8, 10, 9, 13, 14, 11, 13, 11, 8,
                                     12, 15, 14, 12, 14, 13, 3, 12, 13, 3, 13, 2, 2,  13, 8,  2,  8,  7};
constexpr int kQuadTriangles[6] = {0, 3, 2, 0, 2, 1};

// Makes the mesh ready for a grid of `count` vertices with positions and two
// texture-coordinate channels: a mesh that already has that layout (a
// target's own mesh refilled) keeps it, anything else is emptied first.
void Prepare(engine::Mesh& mesh, int count) {
    const bool sameLayout = mesh.vertexCount() == count && mesh.subMeshCount() == 1 && mesh.normals().empty() &&
                            mesh.tangents().empty() && mesh.colors().empty() && mesh.uv3().empty() &&
                            mesh.uv4().empty();
    if (!sameLayout) mesh.Clear();
}

// The fixed triangle list, copied only when the mesh was not last filled
// from the same table (which then still holds it).
void ShareTriangles(engine::Mesh& mesh, std::span<const int> triangles) {
    const std::span<const int> source = mesh.trianglesCopiedFrom();
    if (source.data() == triangles.data() && source.size() == triangles.size()) return;
    mesh.CopyTriangles(triangles, 0, false);
}

// The sixteen points of a nine-slice grid from its four columns `a` and four
// rows `b`: the corner blocks of four (low-left, low-right, high-right,
// high-left), each counter-clockwise from its low-left point.
template <class T, class Point>
inline void WriteSliceGrid(std::span<T> out, const float (&a)[4], const float (&b)[4], Point point) {
    if (out.size() != 16) return;
    T* o = out.data();
    o[0] = point(a[0], b[0]), o[1] = point(a[1], b[0]), o[2] = point(a[1], b[1]), o[3] = point(a[0], b[1]);
    o[4] = point(a[2], b[0]), o[5] = point(a[3], b[0]), o[6] = point(a[3], b[1]), o[7] = point(a[2], b[1]);
    o[8] = point(a[2], b[2]), o[9] = point(a[3], b[2]), o[10] = point(a[3], b[3]), o[11] = point(a[2], b[3]);
    o[12] = point(a[0], b[2]), o[13] = point(a[1], b[2]), o[14] = point(a[1], b[3]), o[15] = point(a[0], b[3]);
}

// The ground-plane box of a grid spanning +-hx and +-hz.
void GroundBounds(engine::Mesh& mesh, float hx, float hz) {
    mesh.SetBounds(engine::Bounds({0, 0, 0}, {2 * hx, 0, 2 * hz}));
}

}  // namespace

const int (&SliceTriangles())[54] { return kSliceTriangles; }

std::shared_ptr<engine::Mesh> Plain(const engine::Sprite& sprite, SecondUV second) {
    auto mesh = std::make_shared<engine::Mesh>();
    const std::vector<Vector2> points = sprite.vertices();
    std::vector<Vector3> vertices;
    vertices.reserve(points.size());
    for (const Vector2& p : points) vertices.push_back({p.x, p.y, 0});
    mesh->SetVertices(std::move(vertices));
    std::vector<Vector2> uv = sprite.uv();
    if (uv.size() <= 4) {
        if (second == SecondUV::SpriteUV) mesh->SetUV2(uv);
        else if (uv.size() == 4) mesh->SetUV2({{0, 1}, {1, 1}, {0, 0}, {1, 0}});
    }
    mesh->SetUV(std::move(uv));
    const std::vector<std::uint16_t> indices = sprite.triangles();
    mesh->SetTriangles(std::vector<int>(indices.begin(), indices.end()));
    return mesh;
}

void FillNineSlice(const engine::Sprite& sprite, Vector2 size, engine::Mesh& mesh) {
    const float p = sprite.pixelsPerUnit > 0 ? 1.f / sprite.pixelsPerUnit : 0.f;
    const float W = p * sprite.rect[2], H = p * sprite.rect[3];
    // Border vector: left, bottom, right, top.
    const float left = sprite.border[0] * p, bottom = sprite.border[1] * p;
    const float right = sprite.border[2] * p, top = sprite.border[3] * p;
    const float hx = std::max(W / 2, size.x / 2), hz = std::max(H / 2, size.y / 2);
    const float uL = W > 0 ? left / W : 0, uR = W > 0 ? (W - right) / W : 1;
    const float vB = H > 0 ? bottom / H : 0, vT = H > 0 ? (H - top) / H : 1;
    const float xs[4] = {-hx, left - hx, hx - right, hx}, zs[4] = {-hz, bottom - hz, hz - top, hz};
    const float us[4] = {0, uL, uR, 1}, vs[4] = {0, vB, vT, 1};
    // Written straight into the mesh's storage: no arrays of our own to copy.
    Prepare(mesh, 16);
    WriteSliceGrid(mesh.WriteVertices(16), xs, zs, [](float x, float z) { return Vector3(x, 0, z); });
    const auto uv = [](float u, float v) { return Vector2(u, v); };
    WriteSliceGrid(mesh.WriteUVs(0), us, vs, uv);
    WriteSliceGrid(mesh.WriteUVs(1), us, vs, uv);
    ShareTriangles(mesh, kSliceTriangles);
    GroundBounds(mesh, hx, hz);
}

void FillTiled(const engine::Sprite& sprite, Vector2 repeat, engine::Mesh& mesh) {
    const float p = sprite.pixelsPerUnit > 0 ? 1.f / sprite.pixelsPerUnit : 0.f;
    const float hw = p * sprite.rect[2] / 2, hh = p * sprite.rect[3] / 2;
    const std::array<Vector3, 4> vertices{{{-hw, 0, -hh}, {hw, 0, -hh}, {hw, 0, hh}, {-hw, 0, hh}}};
    const std::array<Vector2, 4> uv{{{0, 0}, {repeat.x, 0}, {repeat.x, repeat.y}, {0, repeat.y}}};
    Prepare(mesh, 4);
    mesh.CopyVertices(vertices);
    mesh.CopyUVs(0, uv);
    mesh.CopyUVs(1, uv);
    ShareTriangles(mesh, kQuadTriangles);
    GroundBounds(mesh, hw, hh);
}

}  // namespace kez::SpriteMeshes

#include "resources/SpriteMeshes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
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
inline void Prepare(engine::Mesh& mesh, int count) {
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

// The nine-slice grid's vertex order, as column and row: the corner blocks of
// four (low-left, low-right, high-right, high-left), each counter-clockwise
// from its low-left point.
constexpr int kSliceGrid[16][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 0}, {3, 0}, {3, 1}, {2, 1},
                                   {2, 2}, {3, 2}, {3, 3}, {2, 3}, {0, 2}, {1, 2}, {1, 3}, {0, 3}};
static_assert(sizeof(Vector3) == 12 && sizeof(Vector2) == 8);

// Two floats as the word that holds {a, b} in memory: the grid goes out in
// half as many stores as float by float.
constexpr std::uint64_t Pair(float a, float b) {
    const std::uint64_t first = std::bit_cast<std::uint32_t>(a), second = std::bit_cast<std::uint32_t>(b);
    return std::endian::native == std::endian::little ? first | second << 32 : second | first << 32;
}

inline void StoreWord(std::byte* to, std::uint64_t word) { std::memcpy(to, &word, sizeof word); }

// Grid points 2K and 2K + 1 at (x, 0, z): three words.
template <std::size_t... K>
inline void WriteSlicePositions(std::byte* out, const float (&xs)[4], const float (&zs)[4], std::index_sequence<K...>) {
    ((StoreWord(out + 24 * K, Pair(xs[kSliceGrid[2 * K][0]], 0)),
      StoreWord(out + 24 * K + 8, Pair(zs[kSliceGrid[2 * K][1]], xs[kSliceGrid[2 * K + 1][0]])),
      StoreWord(out + 24 * K + 16, Pair(0, zs[kSliceGrid[2 * K + 1][1]]))),
     ...);
}

// Grid point K at (u, v) into both channels.
template <std::size_t... K>
inline void WriteSliceUVs(std::byte* uv, std::byte* uv2, const float (&us)[4], const float (&vs)[4],
                          std::index_sequence<K...>) {
    ((StoreWord(uv + 8 * K, Pair(us[kSliceGrid[K][0]], vs[kSliceGrid[K][1]])),
      StoreWord(uv2 + 8 * K, Pair(us[kSliceGrid[K][0]], vs[kSliceGrid[K][1]]))),
     ...);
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
    if (const std::span<Vector3> v = mesh.WriteVertices(16); v.size() == 16)
        WriteSlicePositions(reinterpret_cast<std::byte*>(v.data()), xs, zs, std::make_index_sequence<8>());
    // The first channel again once the second is held: that fetch changes nothing.
    mesh.WriteUVs(0);
    const std::span<Vector2> uv2 = mesh.WriteUVs(1), uv = mesh.WriteUVs(0);
    if (uv.size() == 16 && uv2.size() == 16)
        WriteSliceUVs(reinterpret_cast<std::byte*>(uv.data()), reinterpret_cast<std::byte*>(uv2.data()), us, vs,
                      std::make_index_sequence<16>());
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

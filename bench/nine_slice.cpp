// Nine-slice meshes from a sprite set: 10,000 builds into meshes the targets
// keep (as a rebound target refills its own) beside filling the same vertex,
// texture-coordinate and index arrays in a plain loop (goal: at most 1.5
// times, and no allocation per mesh once the set is warm).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/CountingNew.h"
#include "bench/FastestRatio.h"
#include "platform/assets/Mesh.h"
#include "resources/MulSprite.h"
#include "resources/SpriteMeshes.h"

namespace {

using engine::Vector2;
using engine::Vector3;
constexpr int kMeshes = 10000;
constexpr int kSprites = 8;

struct Fixture {
    kez::MulSprite set;
    std::vector<std::string> names;
    std::vector<Vector2> sizes;
    // The sprites are 40 to 47 pixels wide, or 4.0 to 4.7 units at 10 pixels per unit. The target
    // sizes cycle through 1 to 9 by 1 to 5, so index 13 gives 5 by 4. Some targets are therefore
    // smaller than their sprite.
    Fixture() {
        for (int i = 0; i < kSprites; ++i) {
            auto s = std::make_shared<engine::Sprite>();
            s->SetName("panel_" + std::to_string(i));
            s->texture = std::make_shared<engine::Texture2D>(4, 4);
            s->rect = {0, 0, 40.f + float(i), 20};
            s->border = {2, 1, 4, 3};
            s->pixelsPerUnit = 10;
            set.mSprites.push_back(s);
            names.push_back(s->name());
        }
        for (int i = 0; i < kMeshes; ++i) sizes.push_back({float(1 + i % 9), float(1 + i % 5)});
    }
};

// Both benchmarks share this one instance, so they work from the same sprites and sizes.
Fixture& F() {
    static Fixture f;
    return f;
}

void BM_SliceMeshesFromSet(benchmark::State& state) {
    Fixture& f = F();
    std::vector<engine::Mesh> meshes(kMeshes);
    // An untimed first fill warms the set and the meshes. The allocation count is read only
    // afterwards, so the setup is not charged to the loop.
    for (int i = 0; i < kMeshes; ++i) f.set.FillSliceMesh(f.names[i % kSprites], f.sizes[i], meshes[i]);
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state) {
        for (int i = 0; i < kMeshes; ++i) f.set.FillSliceMesh(f.names[i % kSprites], f.sizes[i], meshes[i]);
        benchmark::DoNotOptimize(meshes.back().vertices().data());
    }
    // Divides by iterations and then by meshes, so 20,000 allocations over two iterations would
    // give 1.
    state.counters["allocs_per_mesh"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations()) / kMeshes;
}
BENCHMARK(BM_SliceMeshesFromSet)->Apply(kez_bench::Repeated);

// The same sixteen vertices, two texture-coordinate channels and 54 indices
// written straight into kept arrays.
struct PlainMesh {
    // Fixed arrays live inside the struct, so filling a mesh never allocates.
    std::array<Vector3, 16> vertices;
    std::array<Vector2, 16> uv, uv2;
    std::array<int, 54> indices;
};

void BM_PlainArrays(benchmark::State& state) {
    Fixture& f = F();
    std::vector<PlainMesh> meshes(kMeshes);
    const auto& tris = kez::SpriteMeshes::SliceTriangles();
    for (auto _ : state) {
        for (int i = 0; i < kMeshes; ++i) {
            const engine::Sprite& s = *f.set.mSprites[i % kSprites];
            // Converts pixels to units: sprite 0 with its 40 by 20 rectangle becomes 4 by 2.
            const float p = 1.f / s.pixelsPerUnit, W = p * s.rect[2], H = p * s.rect[3];
            // The border is read in the order left, bottom, right, top, so 2, 1, 4, 3 pixels
            // become 0.2, 0.1, 0.4 and 0.3 units.
            const float l = s.border[0] * p, b = s.border[1] * p, r = s.border[2] * p, t = s.border[3] * p;
            // The mesh never gets smaller than the sprite. For sprite 0, a 9 by 5 target gives
            // half sizes 4.5 and 2.5, while a 1 by 1 target is held at 2 and 1.
            const float hx = std::max(W / 2, f.sizes[i].x / 2), hz = std::max(H / 2, f.sizes[i].y / 2);
            // The border widths stay fixed and the middle takes up the rest. At half width 4.5 the
            // columns for sprite 0 are -4.5, -4.3, 4.1 and 4.5.
            const float xs[4] = {-hx, l - hx, hx - r, hx}, zs[4] = {-hz, b - hz, hz - t, hz};
            // Texture coordinates depend on the sprite's own size and not on the target. Sprite 0
            // has columns 0, 0.05, 0.9, 1 and rows 0, 0.05, 0.85, 1.
            const float us[4] = {0, l / W, (W - r) / W, 1}, vs[4] = {0, b / H, (H - t) / H, 1};
            // The grid order of the mesh: corner blocks of four.
            static constexpr int order[16][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 0}, {3, 0}, {3, 1}, {2, 1},
                                                 {2, 2}, {3, 2}, {3, 3}, {2, 3}, {0, 2}, {1, 2}, {1, 3}, {0, 3}};
            PlainMesh& m = meshes[i];
            for (int k = 0; k < 16; ++k) {
                // Each pair picks a column and a row of the 4 by 4 grid: entry 4 is {2, 0}, the
                // third column of the first row.
                const int cx = order[k][0], cz = order[k][1];
                m.vertices[k] = {xs[cx], 0, zs[cz]};
                m.uv[k] = m.uv2[k] = {us[cx], vs[cz]};
            }
            // The indices are the same for every mesh but are copied each time, so the baseline
            // writes all its arrays. Nine quads of two triangles make 54.
            std::copy(std::begin(tris), std::end(tris), m.indices.begin());
        }
        benchmark::DoNotOptimize(meshes.back().vertices.data());
    }
}
BENCHMARK(BM_PlainArrays)->Apply(kez_bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    kez_bench::FastestReporter reporter;
    kez_bench::RunInterleaved(argc, argv, reporter);
    reporter.PrintRatio("BM_SliceMeshesFromSet", "BM_PlainArrays", "nine-slice meshes from the set / plain arrays",
                        1.5);
    auto it = reporter.counters.find("BM_SliceMeshesFromSet");
    // The counter is missing when a filter leaves this benchmark out, so it is looked up before
    // printing.
    if (it != reporter.counters.end() && it->second.count("allocs_per_mesh"))
        std::printf("allocations per warm mesh: %.3f (goal 0)\n", it->second.at("allocs_per_mesh"));
    benchmark::Shutdown();
    return 0;
}

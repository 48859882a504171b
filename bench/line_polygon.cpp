// The ribbon builders: a warm pooled rebuild of a 1,000-point territory loop
// beside the same build on fresh vectors (goal: at most 1.1 times, and no
// allocation), and the one-sided band writer on 1,000 points beside a plain
// loop of one atan2, sine and cosine per segment writing two offset points
// (goal: at most 2 times).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

#include "bench/CountingNew.h"
#include "bench/FastestRatio.h"
#include "worldmap/CacheLinePolygon.h"
#include "worldmap/LinePolygon.h"

namespace {

using engine::Vector2;
using engine::Vector3;
constexpr int kPoints = 1000;

// A closed wavy loop (the last point repeats the first), as a border traces.
const std::vector<Vector2>& Loop() {
    static const std::vector<Vector2> loop = [] {
        std::vector<Vector2> out;
        for (int i = 0; i < kPoints - 1; ++i) {
            const double a = 2 * std::numbers::pi * i / (kPoints - 1);
            const double r = 300 + 20 * std::sin(7 * a);
            out.emplace_back(float(r * std::cos(a)), float(r * std::sin(a)));
        }
        out.push_back(out.front());
        return out;
    }();
    return loop;
}

void BM_CreateMeshPromoteWarm(benchmark::State& state) {
    engine::Mesh mesh;
    std::vector<Vector3> verts;
    std::vector<Vector2> uvs;
    std::vector<int> trans;
    for (int i = 0; i < 3; ++i) kez::LinePolygon::CreateMeshPromote(mesh, Loop(), 2, verts, uvs, trans, 6);
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state) {
        kez::LinePolygon::CreateMeshPromote(mesh, Loop(), 2, verts, uvs, trans, 6);
        benchmark::DoNotOptimize(mesh.vertices().data());
    }
    state.counters["allocs_per_rebuild"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CreateMeshPromoteWarm)->Apply(kez_bench::Repeated);

// The same band on vectors made for each build and moved into the mesh.
void BM_CreateMeshFresh(benchmark::State& state) {
    engine::Mesh mesh;
    const std::size_t n = Loop().size();
    for (auto _ : state) {
        std::vector<Vector3> verts(2 * n);
        std::vector<Vector2> uvs(2 * n);
        mesh.Clear();
        kez::LinePolygon::CreateLineVerticies(Loop(), 2, 6, uvs, verts);
        mesh.SetVertices(std::move(verts));
        mesh.SetTriangles(kez::LinePolygon::CreateTriangles(int(n)), 0, false);
        mesh.SetUV(std::move(uvs));
        mesh.RecalculateBounds();
        mesh.RecalculateNormals();
        benchmark::DoNotOptimize(mesh.vertices().data());
    }
}
BENCHMARK(BM_CreateMeshFresh)->Apply(kez_bench::Repeated);

void BM_CreateLineVerticies(benchmark::State& state) {
    std::vector<Vector3> verts(2 * Loop().size());
    std::vector<Vector2> uvs(2 * Loop().size());
    for (auto _ : state) {
        kez::LinePolygon::CreateLineVerticies(Loop(), 2, 6, uvs, verts);
        benchmark::DoNotOptimize(verts.data());
    }
}
BENCHMARK(BM_CreateLineVerticies)->Apply(kez_bench::Repeated);

void BM_PlainOffsetLoop(benchmark::State& state) {
    const std::vector<Vector2>& p = Loop();
    std::vector<Vector3> verts(2 * p.size());
    const float w = 2;
    for (auto _ : state) {
        for (std::size_t i = 0; i + 1 < p.size(); ++i) {
            const float theta = std::atan2(p[i + 1].y - p[i].y, p[i + 1].x - p[i].x);
            const float s = std::sin(theta), c = std::cos(theta);
            verts[2 * i] = {p[i].x, 0, p[i].y};
            verts[2 * i + 1] = {p[i].x - 2 * w * s, 0, p[i].y + 2 * w * c};
        }
        benchmark::DoNotOptimize(verts.data());
    }
}
BENCHMARK(BM_PlainOffsetLoop)->Apply(kez_bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    kez_bench::FastestReporter reporter;
    kez_bench::RunInterleaved(argc, argv, reporter);
    reporter.PrintRatio("BM_CreateMeshPromoteWarm", "BM_CreateMeshFresh", "warm pooled rebuild / fresh build", 1.1);
    reporter.PrintRatio("BM_CreateLineVerticies", "BM_PlainOffsetLoop", "CreateLineVerticies / plain offset loop", 2.0);
    auto it = reporter.counters.find("BM_CreateMeshPromoteWarm");
    if (it != reporter.counters.end() && it->second.count("allocs_per_rebuild"))
        std::printf("allocations per warm rebuild: %.3f (goal 0)\n", it->second.at("allocs_per_rebuild"));
    benchmark::Shutdown();
    return 0;
}

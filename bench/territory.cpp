// Territory borders on a map of 1200 x 1200 cells of 18 (the whole
// 21,600-unit map) with seeded blobs, about half owned:
// - the full build (mark, emit, trace) beside a plain scan that counts the
//   border sides with the same interior test (goal: at most 5 times);
// - a 40 x 40-cell alliance traced with the bitmap at 1200 x 1200 beside a
//   bitmap of 40 x 40 (goal: at most 1.2 times; only the window is cleared,
//   and no build allocates anything the size of a bitmap);
// - a pooled re-send of the same 10,000 tiles (goal: no tile record made
//   once warm);
// - a dispatch over 1,000 lines at an unchanged floored width scale beside
//   1,000 plain evaluations of their curves (goal: at most 2 times).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "bench/FastestRatio.h"
#include "bench/FixturePackage.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/GameObject.h"
#include "worldmap/LodManager.h"
#include "worldmap/LodTerritoryLine.h"
#include "worldmap/TerritoryManager.h"
#include "worldmap/TerritoryMapItem.h"
#include "worldmap/WorldCameraImpl.h"

// Counts allocations and keeps the largest, so a build shows it makes no bitmap.
std::atomic<std::size_t> g_largestAllocation{0};
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    std::size_t seen = g_largestAllocation.load(std::memory_order_relaxed);
    while (size > seen && !g_largestAllocation.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {}
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using kez::TerritoryItem;
using kez::TerritoryMapItem;

constexpr int kCells = 1200;
constexpr int kCell = 18;
constexpr int kWindow = 40;
constexpr int kLines = 1000;

// Owned cells of the whole map: seeded discs, some with a hole, until half is owned.
const std::vector<std::uint8_t>& Owned() {
    static const std::vector<std::uint8_t> owned = [] {
        std::vector<std::uint8_t> map(static_cast<std::size_t>(kCells) * kCells, 0);
        std::mt19937 rng(1234);
        std::uniform_int_distribution<int> centre(0, kCells - 1), radius(6, 45), chance(0, 3);
        auto disc = [&](int cr, int cc, int rad, std::uint8_t v) {
            for (int r = std::max(0, cr - rad); r <= std::min(kCells - 1, cr + rad); ++r)
                for (int c = std::max(0, cc - rad); c <= std::min(kCells - 1, cc + rad); ++c)
                    if ((r - cr) * (r - cr) + (c - cc) * (c - cc) <= rad * rad)
                        map[static_cast<std::size_t>(r) * kCells + c] = v;
        };
        std::size_t count = 0;
        while (count * 2 < map.size()) {
            const int r = centre(rng), c = centre(rng), rad = radius(rng);
            disc(r, c, rad, 1);
            if (chance(rng) == 0) disc(r, c, rad / 3, 0);  // a hole
            count = static_cast<std::size_t>(std::count(map.begin(), map.end(), std::uint8_t{1}));
        }
        return map;
    }();
    return owned;
}

// The tiles of the owned cells within rows and columns [from, from + size).
std::vector<TerritoryItem> Tiles(int from, int size) {
    std::vector<TerritoryItem> tiles;
    const auto& owned = Owned();
    for (int r = from; r < from + size; ++r)
        for (int c = from; c < from + size; ++c)
            if (owned[static_cast<std::size_t>(r) * kCells + c])
                tiles.emplace_back("a", engine::Color::red(), c * kCell, r * kCell, c * kCell + kCell,
                                   r * kCell + kCell);
    return tiles;
}

// One build as the territory manager runs it: window of the tiles' bounding box.
std::size_t Build(const std::vector<TerritoryItem>& tiles) {
    int xMin = INT32_MAX, yMin = INT32_MAX, xMax = INT32_MIN, yMax = INT32_MIN;
    for (const TerritoryItem& t : tiles) {
        xMin = std::min(xMin, t.startPosX);
        yMin = std::min(yMin, t.startPosY);
        xMax = std::max(xMax, t.endPosX);
        yMax = std::max(yMax, t.endPosY);
    }
    TerritoryMapItem item(xMax - xMin, yMax - yMin, xMin, yMin);
    for (const TerritoryItem& t : tiles) item.addTerritoryItem(t);
    return item.getPosList().size();
}

void UseBitmap(int cells) {
    if (TerritoryMapItem::MapColumns() != cells) TerritoryMapItem::SetMap(cells, cells);
}

void BM_FullBuild(benchmark::State& state) {
    UseBitmap(kCells);
    static const std::vector<TerritoryItem> tiles = Tiles(0, kCells);
    std::size_t loops = 0;
    for (auto _ : state) benchmark::DoNotOptimize(loops = Build(tiles));
    state.counters["loops"] = static_cast<double>(loops);
    state.counters["tiles"] = static_cast<double>(tiles.size());
}
BENCHMARK(BM_FullBuild)->Apply(kez_bench::Repeated);

void BM_PlainBorderScan(benchmark::State& state) {
    UseBitmap(kCells);
    static const std::vector<TerritoryItem> tiles = Tiles(0, kCells);
    TerritoryMapItem item(kCells * kCell, kCells * kCell, 0, 0);
    for (const TerritoryItem& t : tiles) item.addTerritoryItem(t);
    std::size_t sides = 0;
    for (auto _ : state) {
        sides = 0;
        for (int r = 0; r < kCells; ++r)
            for (int c = 0; c < kCells; ++c) {
                if (!TerritoryMapItem::isInside(r, c)) continue;
                sides += !item.CheckInside(r, c, r + 1, c);
                sides += !item.CheckInside(r + 1, c, r + 1, c + 1);
                sides += !item.CheckInside(r + 1, c + 1, r, c + 1);
                sides += !item.CheckInside(r, c + 1, r, c);
            }
        benchmark::DoNotOptimize(sides);
    }
    state.counters["border_sides"] = static_cast<double>(sides);
}
BENCHMARK(BM_PlainBorderScan)->Apply(kez_bench::Repeated);

// The 40 x 40 window in the middle of the map.
const std::vector<TerritoryItem>& WindowTiles() {
    static const std::vector<TerritoryItem> tiles = Tiles(600, kWindow);
    return tiles;
}

void WindowBuild(benchmark::State& state, int bitmapCells) {
    UseBitmap(bitmapCells);
    const auto& tiles = WindowTiles();
    Build(tiles);  // warm
    g_largestAllocation = 0;
    for (auto _ : state) benchmark::DoNotOptimize(Build(tiles));
    state.counters["largest_alloc_bytes"] = static_cast<double>(g_largestAllocation.load());
}
void BM_WindowInBigBitmap(benchmark::State& state) { WindowBuild(state, kCells); }
void BM_WindowInSmallBitmap(benchmark::State& state) { WindowBuild(state, kWindow); }
BENCHMARK(BM_WindowInBigBitmap)->Apply(kez_bench::Repeated);
BENCHMARK(BM_WindowInSmallBitmap)->Apply(kez_bench::Repeated);

// The tests' territory bundle in the package, the resource module and a line root.
void SetUpScene() {
    static const bool ready = [] {
        kez_bench::InstallFixturePackage("territory", "TerritoryBundles");
        kez::TerritoryManager::SetLineRoot(engine::GameObject::Create("TerritoryRoot")->transform());
        return true;
    }();
    (void)ready;
}

// 10,000 tiles as the scripts send them to a pooled update.
class PooledTiles : public kez::TerritoryManager::EntrySource {
public:
    PooledTiles() {
        for (int r = 0; r < 100; ++r)
            for (int c = 0; c < 100; ++c) {
                kez::TerritoryManager::TileInfo t;
                t.gridPosX = c;
                t.gridPosY = r;
                tiles_.push_back(t);
            }
    }
    int Count() override { return 1; }
    void Read(int, bool, kez::TerritoryManager::EntryInfo& entry) override {
        entry.list.assign(tiles_.begin(), tiles_.end());
        entry.uvStep = 0;
        entry.width = 2;
        entry.allianceId = "a";
        entry.lineColor = engine::Color::red();
    }

private:
    std::vector<kez::TerritoryManager::TileInfo> tiles_;
};

void BM_PooledResend(benchmark::State& state) {
    SetUpScene();
    UseBitmap(kCells);
    kez::TerritoryManager manager;
    PooledTiles tiles;
    manager.UpdateTerritoryPromote(&tiles);  // warm
    const std::size_t warm = manager.pooledRecordsFree();
    for (auto _ : state) {
        manager.UpdateTerritoryPromote(&tiles);
        state.PauseTiming();
        manager.ClealAllLine();
        engine::PlayerLoop::Step(0.02);
        state.ResumeTiming();
    }
    state.counters["records_made"] = static_cast<double>(manager.pooledRecordsFree() - warm);
    state.counters["records"] = static_cast<double>(manager.pooledRecordsFree());
}
BENCHMARK(BM_PooledResend)->Apply(kez_bench::Repeated);

// 1,000 lines of one cell each, registered with the level-of-detail updates;
// their curve is evaluated inside a segment at the LOD distance (0 without a
// running map).
std::vector<kez::LodTerritoryLine*>& Lines() {
    static std::vector<kez::LodTerritoryLine*> lines = [] {
        SetUpScene();
        std::vector<kez::LodTerritoryLine*> out;
        const std::vector<engine::Vector2> loop{{0, 9}, {0, 0}, {18, 0}, {18, 18}, {0, 18}, {0, 9}};
        for (int i = 0; i < kLines; ++i) {
            engine::GameObject* go = engine::GameObject::Create("line");
            go->AddComponent<engine::MeshFilter>();
            go->AddComponent<engine::MeshRenderer>();
            auto* line = go->AddComponent<kez::LodTerritoryLine>();
            line->scaleCurve.AddKey(-1000, 1.5f);
            line->scaleCurve.AddKey(1000, 4.5f);
            line->Init(loop, engine::Color::red(), 0, 2);
            line->DoRegister();
            out.push_back(line);
        }
        return out;
    }();
    return lines;
}

void BM_DispatchOverLines(benchmark::State& state) {
    Lines();
    kez::LodManager* manager = kez::LodManager::GetInstance().get();
    for (auto _ : state) {
        manager->UpdateLod();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DispatchOverLines)->Apply(kez_bench::Repeated);

void BM_PlainCurveEvaluations(benchmark::State& state) {
    const auto& lines = Lines();
    for (auto _ : state) {
        // At the LOD distance as the lines read it, not at a constant the
        // compiler could fold into the evaluation.
        float distance = kez::WorldCameraImpl::GetLodDistance();
        benchmark::DoNotOptimize(distance);
        float sum = 0;
        for (kez::LodTerritoryLine* line : lines) sum += line->scaleCurve.Evaluate(distance);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_PlainCurveEvaluations)->Apply(kez_bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    kez_bench::FastestReporter reporter;
    kez_bench::RunInterleaved(argc, argv, reporter);
    reporter.PrintRatio("BM_FullBuild", "BM_PlainBorderScan", "full build / plain border scan", 5.0);
    reporter.PrintRatio("BM_WindowInBigBitmap", "BM_WindowInSmallBitmap",
                        "40 x 40 alliance, bitmap 1200 x 1200 / 40 x 40", 1.2);
    auto counter = [&](const char* bench, const char* name) {
        auto it = reporter.counters.find(bench);
        return it != reporter.counters.end() && it->second.count(name) ? it->second.at(name) : -1.0;
    };
    std::printf("largest allocation in a 40 x 40 build: %.0f bytes (a 1200 x 1200 bitmap is %d bytes)\n",
                counter("BM_WindowInBigBitmap", "largest_alloc_bytes"), kCells * kCells);
    std::printf("tile records made by warm pooled re-sends: %.0f of %.0f (goal 0)\n",
                counter("BM_PooledResend", "records_made"), counter("BM_PooledResend", "records"));
    reporter.PrintRatio("BM_DispatchOverLines", "BM_PlainCurveEvaluations",
                        "dispatch over 1,000 lines / 1,000 curve evaluations", 2.0);
    benchmark::Shutdown();
    return 0;
}

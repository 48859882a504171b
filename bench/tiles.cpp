// City tiles: a level-of-detail dispatch over 10,000 castles with 6
// decorations each at an unchanged scale, beside 10,000 plain evaluations of
// the same castles' curves and comparisons with their last scales (goal: at
// most 2 times, no allocation), and the
// evaluation after a scale change on a tile of 8 decorations (goal: at most
// one allocation).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/CountingNew.h"
#include "bench/FastestRatio.h"
#include "bench/LodDispatchLoop.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "worldmap/LodCastle.h"
#include "worldmap/LodManager.h"
#include "worldmap/TileCollideItem.h"
#include "worldmap/TileCollideManager.h"
#include "worldmap/WorldCameraImpl.h"

namespace {

constexpr int kTiles = 10000;
constexpr int kDecorations = 6;

engine::AnimationCurve ScaleCurve() { return engine::AnimationCurve({{0, 2}, {1000, 3}, {3000, 4}}); }

// A tile with a declutter manager, its castle reactor and `decorations`
// decorations in a row.
kez::LodCastle* MakeTile(int decorations) {
    engine::GameObject* tile = engine::GameObject::Create("tile");
    auto* manager = tile->AddComponent<kez::TileCollideManager>();
    manager->SetSize({6, 6});
    auto* castle = tile->AddComponent<kez::LodCastle>();
    castle->lod_array = std::vector<float>{1000, 3000};
    castle->mScaleCurve = ScaleCurve();
    for (int i = 0; i < decorations; ++i) {
        engine::GameObject* go = engine::GameObject::Create("deco");
        go->SetActive(false);
        go->transform()->SetParent(tile->transform(), false);
        go->transform()->SetLocalPosition({-2.5f + float(i) * 0.7f, 0, 0});
        auto* item = go->AddComponent<kez::TileCollideItem>();
        item->size = {0.3f, 0.3f};
        item->SetPriority(decorations - i);
        go->SetActive(true);
    }
    return castle;
}

// The castles on a fresh scene, started (registered, judged once) by one frame.
const std::vector<kez::LodCastle*>& Castles() {
    static std::vector<kez::LodCastle*> castles = [] {
        engine::PlayerLoop::Reset();
        std::vector<kez::LodCastle*> out;
        out.reserve(kTiles);
        for (int i = 0; i < kTiles; ++i) out.push_back(MakeTile(kDecorations));
        engine::PlayerLoop::Step(0.02);
        kez::LodManager::GetInstance()->UpdateLod();
        return out;
    }();
    return castles;
}

void BM_CastleDispatchUnchangedScale(benchmark::State& state) {
    Castles();
    kez_bench::TimeLodDispatch(state);
}
BENCHMARK(BM_CastleDispatchUnchangedScale)->Apply(kez_bench::Repeated);

// The least a dispatch must do per tile, on the same tiles: evaluate the
// castle's curve at the distance and compare with its manager's last scale.
void BM_PlainCurveAndCompare(benchmark::State& state) {
    struct Tile {
        const engine::AnimationCurve* curve;
        const float* lastScale;
    };
    std::vector<Tile> tiles;
    tiles.reserve(kTiles);
    for (kez::LodCastle* c : Castles()) tiles.push_back({&c->mScaleCurve, &c->mTileCollide->lastScale});
    for (auto _ : state) {
        const float d = kez::WorldCameraImpl::GetLodDistance();
        int changed = 0;
        for (const Tile& t : tiles) changed += t.curve->Evaluate(d) != *t.lastScale;
        benchmark::DoNotOptimize(changed);
    }
}
BENCHMARK(BM_PlainCurveAndCompare)->Apply(kez_bench::Repeated);

// Alternating scales: every evaluation follows a change. Between `low` and
// `high` the same decorations stay shown, or (toggling) some are hidden and
// shown again, which adds the engine's cost of (de)activating objects.
void EvaluateAfterScaleChange(benchmark::State& state, float low, float high) {
    kez::TileCollideManager* manager = MakeTile(8)->mTileCollide.get();
    manager->SetScale(low, false);
    manager->SetScale(high, false);
    std::uint64_t allocations = 0;
    bool up = false;
    for (auto _ : state) {
        up = !up;
        const std::uint64_t before = g_allocations.load();
        manager->SetScale(up ? low : high, false);
        allocations += g_allocations.load() - before;
        benchmark::ClobberMemory();
    }
    state.counters["allocs_per_evaluation"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
void BM_EvaluateAfterScaleChange(benchmark::State& state) { EvaluateAfterScaleChange(state, 1.5f, 2.0f); }
BENCHMARK(BM_EvaluateAfterScaleChange)->Apply(kez_bench::Repeated);
void BM_EvaluateAfterScaleChangeToggling(benchmark::State& state) { EvaluateAfterScaleChange(state, 1.5f, 2.5f); }
BENCHMARK(BM_EvaluateAfterScaleChangeToggling)->Apply(kez_bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    kez_bench::FastestReporter reporter;
    kez_bench::RunInterleaved(argc, argv, reporter);
    reporter.PrintRatio("BM_CastleDispatchUnchangedScale", "BM_PlainCurveAndCompare",
                        "castle dispatch at an unchanged scale / plain curve and compare", 2.0);
    auto counter = [&](const char* bench, const char* name) {
        auto it = reporter.counters.find(bench);
        return it != reporter.counters.end() && it->second.count(name) ? it->second.at(name) : -1.0;
    };
    std::printf("allocations per dispatch: %.3f (goal 0)\n",
                counter("BM_CastleDispatchUnchangedScale", "allocs_per_dispatch"));
    std::printf("allocations per evaluation after a scale change (8 decorations): %.3f (goal at most 1)\n",
                counter("BM_EvaluateAfterScaleChange", "allocs_per_evaluation"));
    std::printf("  with decorations hidden and shown again: %.3f (the engine's object activation)\n",
                counter("BM_EvaluateAfterScaleChangeToggling", "allocs_per_evaluation"));
    benchmark::Shutdown();
    return 0;
}

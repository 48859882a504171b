#pragma once
// The level-of-detail manager's dispatch as a timed loop, counting what it
// allocates per dispatch; shared by the benchmarks of the reactor kinds.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/CountingNew.h"
#include "worldmap/LodManager.h"

namespace kez_bench {

inline void TimeLodDispatch(benchmark::State& state) {
    kez::LodManager* manager = kez::LodManager::GetInstance().get();
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state) {
        manager->UpdateLod();
        benchmark::ClobberMemory();
    }
    state.counters["allocs_per_dispatch"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
}

}  // namespace kez_bench

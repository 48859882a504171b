#pragma once
// Replaces the global operator new of the benchmark program that includes
// this header (include it from one source only) so that it counts every
// allocation: benchmarks show with it that a steady state allocates nothing.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

inline std::atomic<std::uint64_t> g_allocations{0};

// The replaced pair is malloc/free based throughout, which GCC cannot see.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

// The benchmark's timed loop over `step`, with the allocations of its last
// iteration as the "allocs" counter.
template <class Step>
void TimeCountingAllocations(benchmark::State& state, Step&& step) {
    std::uint64_t allocs = 0;
    for (auto _ : state) {
        const auto before = g_allocations.load();
        step();
        allocs = g_allocations.load() - before;
    }
    state.counters["allocs"] = double(allocs);
}

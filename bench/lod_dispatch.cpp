// The level-of-detail fan-out: one dispatch over 10,000 registered reactors
// with an empty UpdateLod beside a plain loop of virtual calls over the same
// objects (goal: at most 2 times, and no allocation during a dispatch), and
// registering ids that are already registered beside
// std::unordered_set::contains on the same ids (goal: at most 1.5 times).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <unordered_set>
#include <vector>

#include "bench/CountingNew.h"
#include "bench/FastestRatio.h"
#include "bench/LodDispatchLoop.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "worldmap/LodBase.h"
#include "worldmap/LodManager.h"

namespace {

constexpr int kReactors = 10000;
constexpr int kLookups = 1000000;

class EmptyReactor : public kez::LodBase {
public:
    ENGINE_COMPONENT(EmptyReactor)
    void UpdateLod() override {}
};

// The reactors on a fresh scene, registered in creation order once all exist
// (as a map scene's objects register when they start).
std::vector<kez::LodBase*>& Reactors() {
    static std::vector<kez::LodBase*> reactors = [] {
        engine::PlayerLoop::Reset();
        std::vector<kez::LodBase*> out;
        out.reserve(kReactors);
        for (int i = 0; i < kReactors; ++i)
            out.push_back(engine::GameObject::Create("r")->AddComponent<EmptyReactor>());
        for (kez::LodBase* r : out) r->DoRegister();
        return out;
    }();
    return reactors;
}

void BM_LodDispatch(benchmark::State& state) {
    Reactors();
    kez_bench::TimeLodDispatch(state);
}
BENCHMARK(BM_LodDispatch)->Apply(kez_bench::Repeated);

void BM_PlainVirtualLoop(benchmark::State& state) {
    const std::vector<kez::LodBase*>& reactors = Reactors();
    for (auto _ : state) {
        for (kez::LodBase* r : reactors) r->UpdateLod();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainVirtualLoop)->Apply(kez_bench::Repeated);

// The ids of every reactor, cycled through.
std::vector<int> Ids() {
    std::vector<int> ids;
    for (kez::LodBase* r : Reactors()) ids.push_back(r->GetInstanceID());
    return ids;
}

void BM_AddRegisteredHandler(benchmark::State& state) {
    const std::vector<int> ids = Ids();
    kez::EventDispatcher& dispatcher = *kez::LodManager::GetInstance()->eventDispatcher;
    const kez::EventDispatcher::EventHandler& handler = Reactors().front()->update_lod;
    for (auto _ : state) {
        for (int i = 0; i < kLookups; ++i) dispatcher.AddHandler(handler, ids[static_cast<size_t>(i % kReactors)]);
        benchmark::ClobberMemory();
    }
    if (dispatcher.count() != static_cast<size_t>(kReactors)) state.SkipWithError("a registered id was added again");
}
BENCHMARK(BM_AddRegisteredHandler)->Apply(kez_bench::Repeated);

void BM_UnorderedSetContains(benchmark::State& state) {
    const std::vector<int> ids = Ids();
    std::unordered_set<int> set(ids.begin(), ids.end());
    for (auto _ : state) {
        int found = 0;
        for (int i = 0; i < kLookups; ++i) found += set.contains(ids[static_cast<size_t>(i % kReactors)]);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_UnorderedSetContains)->Apply(kez_bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    kez_bench::FastestReporter reporter;
    kez_bench::RunInterleaved(argc, argv, reporter);
    reporter.PrintRatio("BM_LodDispatch", "BM_PlainVirtualLoop", "dispatch / plain virtual loop", 2.0);
    reporter.PrintRatio("BM_AddRegisteredHandler", "BM_UnorderedSetContains",
                        "AddHandler of a registered id / unordered_set::contains", 1.5);
    auto it = reporter.counters.find("BM_LodDispatch");
    if (it != reporter.counters.end() && it->second.count("allocs_per_dispatch"))
        std::printf("allocations per dispatch: %.3f (goal 0)\n", it->second.at("allocs_per_dispatch"));
    benchmark::Shutdown();
    return 0;
}

// Getting an already loaded loader from the loader pools (AutoNew: cache
// table lookup, one reference, revive; then the reference given back),
// against one lookup in a std::unordered_map keyed by the url. Prints the
// time ratio (goal: at most 3x).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <unordered_map>

#include "platform/assets/TextAsset.h"
#include "resources/AbstractLoader.h"

namespace {

// Load calls OnFinish at once with a newly made asset and reads no file, so the setup needs no
// real files behind the urls.
class BenchLoader : public kez::AbstractLoader {
public:
    kez::LoaderClass GetLoaderClass() const override { return kez::LoaderClassOf<BenchLoader>(); }
    std::string_view ClassName() const override { return "BenchLoader"; }
    void Load() override { OnFinish(std::make_shared<engine::TextAsset>()); }
};

constexpr int kUrls = 1000;
constexpr int kLookups = 1000000;
double g_poolSeconds = 0, g_mapSeconds = 0;

std::vector<std::string> Urls() {
    std::vector<std::string> urls;
    for (int i = 0; i < kUrls; ++i) urls.push_back("UI/Atlas/Common/icon_" + std::to_string(i) + ".png");
    return urls;
}

void BM_LoaderPool(benchmark::State& state) {
    const auto urls = Urls();
    const kez::AssetType type = &engine::TextAsset::StaticType();
    // These pointers stay in scope through the timed loop, so the loaders started below stay owned
    // for the whole measurement.
    std::vector<std::shared_ptr<BenchLoader>> held;
    for (const auto& u : urls) {
        // The setup never calls Release, so the reference each AutoNew takes here is still out
        // while the timed loop takes and returns its own.
        auto l = kez::AbstractLoader::AutoNew<BenchLoader>(u, type, kez::LoaderMode::Sync);
        l->Start();
        held.push_back(l);
    }
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kLookups; ++i) {
            // Cycling through the urls asks for each of the 1,000 keys 1,000 times per iteration.
            auto l = kez::AbstractLoader::AutoNew<BenchLoader>(urls[i % kUrls], type, kez::LoaderMode::Sync);
            benchmark::DoNotOptimize(l.get());
            // Pairs with the AutoNew above. Without it the outstanding references would grow by a
            // million per iteration.
            l->Release();
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        // Zero means no sample yet. After that the smaller time wins, so samples of 0.09 and then
        // 0.08 leave 0.08.
        g_poolSeconds = g_poolSeconds == 0 ? s : std::min(g_poolSeconds, s);
    }
    kez::AbstractLoader::ReleaseAll();
}

void BM_UnorderedMap(benchmark::State& state) {
    const auto urls = Urls();
    std::unordered_map<std::string, std::shared_ptr<BenchLoader>> map;
    // These loaders are never started, since the loop only fetches their pointers.
    for (const auto& u : urls) map.emplace(u, std::make_shared<BenchLoader>());
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kLookups; ++i) {
            // The result is used without comparing it to end(), which holds only because the map
            // was filled from this same url list.
            auto it = map.find(urls[i % kUrls]);
            benchmark::DoNotOptimize(it->second.get());
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        g_mapSeconds = g_mapSeconds == 0 ? s : std::min(g_mapSeconds, s);
    }
}

// One iteration is already a million lookups, so five are enough. UseManualTime makes the library
// report the seconds given to SetIterationTime.
BENCHMARK(BM_UnorderedMap)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoaderPool)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A command-line filter can leave out either benchmark and its time at zero, so the ratio is
    // printed only when both have run.
    if (g_poolSeconds > 0 && g_mapSeconds > 0)
        std::printf("loader pool / unordered_map lookup time ratio: %.2f (goal <= 3)\n", g_poolSeconds / g_mapSeconds);
    return 0;
}

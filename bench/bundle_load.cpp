// Opening a bundle of 1,000 small assets and loading them all, against
// reading the same bytes with plain file reads. Prints the time ratio
// (goal: at most 2x).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/assets/AssetBundle.h"
#include "platform/assets/TextAsset.h"

namespace {

namespace bf = engine::bundle_format;
// BundlePath writes one bundle file on its first call, and both benchmarks read that same file:
// one as plain bytes, the other through AssetBundle. Each times its own iterations and keeps its
// fastest in a global. main removes the temporary directory and then divides the two fastest
// times.
constexpr int kAssets = 1000;
constexpr std::size_t kAssetSize = 2048;
double g_bundleSeconds = 0, g_readSeconds = 0;

// Both benchmarks call this before their loops, so writing the file is not timed.
std::string BundlePath() {
    static const std::string path = [] {
        // The process id in the name keeps two runs at the same time out of each other's
        // directory.
        auto dir = std::filesystem::temp_directory_path() / ("kez_bench_bundle_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        bf::Writer w("bench/small.bytes");
        std::string text(kAssetSize, 'x');
        for (int i = 0; i < kAssets; ++i) {
            const std::string name = "asset_" + std::to_string(i);
            // The buffer is reused and stays 2048 bytes long; only its start changes. Names never
            // get shorter as i rises, so each one fully covers the name before it.
            std::copy(name.begin(), name.end(), text.begin());
            w.AddEntry("Bench/Small/" + name + ".txt", name, "TextAsset",
                       bf::MakePayload("", {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
        }
        auto bytes = w.Finish();
        const auto file = (dir / "small.bytes").string();
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before its path is returned.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return file;
    }();
    return path;
}

void BM_PlainRead(benchmark::State& state) {
    const auto path = BundlePath();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        std::ifstream in(path, std::ios::binary);
        in.seekg(0, std::ios::end);
        // At the end of the file the position equals its size. The stream must then go back to 0,
        // or the read would find nothing.
        std::vector<char> bytes(std::size_t(in.tellg()));
        in.seekg(0);
        in.read(bytes.data(), std::streamsize(bytes.size()));
        benchmark::DoNotOptimize(bytes.data());
        // Taken while the buffer is still alive, so the time includes allocating it but not
        // freeing it.
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        // Zero means nothing has been measured yet; without that case the minimum would stay at
        // zero.
        g_readSeconds = g_readSeconds == 0 ? s : std::min(g_readSeconds, s);
    }
}

void BM_OpenAndLoadAll(benchmark::State& state) {
    const auto path = BundlePath();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto bundle = engine::AssetBundle::LoadFromFile(path);
        auto all = bundle->LoadAllAssets(engine::TextAsset::StaticType());
        benchmark::DoNotOptimize(all.data());
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (all.size() != std::size_t(kAssets)) state.SkipWithError("wrong asset count");
        // Runs after the time is taken, so unloading is not measured, and before the next
        // iteration opens the same file again.
        bundle->Unload(true);
        state.SetIterationTime(s);
        g_bundleSeconds = g_bundleSeconds == 0 ? s : std::min(g_bundleSeconds, s);
    }
}

BENCHMARK(BM_PlainRead)->UseManualTime()->Iterations(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenAndLoadAll)->UseManualTime()->Iterations(50)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(BundlePath()).parent_path(), ec);
    // A benchmark that did not run leaves its time at zero, so this also prevents a division by
    // zero.
    if (g_bundleSeconds > 0 && g_readSeconds > 0)
        std::printf("bundle open + load all / plain file read time ratio: %.2f (goal <= 2)\n",
                    g_bundleSeconds / g_readSeconds);
    return 0;
}

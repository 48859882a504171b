// Loading 1,000 assets out of 50 bundles (in dependency chains of five)
// through the asset and bundle loaders, synchronously and asynchronously,
// against plain file reads of the same bundle files, for small and for
// larger assets. Prints the time ratios (goal: at most 2x) and the
// allocations per asset of the synchronous path.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/CountingNew.h"
#include "bench/FastestRatio.h"
#include "core/KEZConf.h"
#include "core/KEZDef.h"
#include "platform/app/Application.h"
#include "platform/assets/AssetBundle.h"
#include "platform/assets/TextAsset.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "resources/AbstractLoader.h"
#include "resources/AssetBundleLoader.h"
#include "resources/AssetLoader.h"
#include "resources/ResModule.h"

namespace {

namespace fs = std::filesystem;
namespace bf = engine::bundle_format;
constexpr int kBundles = 50;
constexpr int kAssetsPerBundle = 20;
constexpr int kChain = 5;  // bundle i depends on bundle i-1 within a chain of five
// Small assets show the loaders' own cost per asset; larger ones are closer
// to the textures and templates of a game.
constexpr std::size_t kSmall = 2048, kLarge = 16384;

struct Set {
    std::vector<std::string> bundleFiles;
    std::vector<std::string> assetPaths;
};
struct Fixture {
    fs::path root;
    std::map<std::size_t, Set> sets;  // by asset size
};

std::string Dir(std::size_t size) { return "S" + std::to_string(size); }
std::string BundleUrl(std::size_t size, int i) {
    return "bench/s" + std::to_string(size) + "/b" + std::to_string(i) + ".bytes";
}

void Write(const fs::path& path, const bf::Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The bundles and the manifest in the data directory's bundle root, the
// client's paths laid out over it, the resource module on a scene object.
Fixture& Setup() {
    static Fixture f = [] {
        Fixture fx;
        fx.root = fs::temp_directory_path() / ("kez_bench_loaders_" + std::to_string(::getpid()));
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        engine::Application::SetPlatform(engine::RuntimePlatform::Android);
        engine::Application::SetPersistentDataPath((fx.root / "data").string());
        engine::Application::SetPackagePath((fx.root / "pkg").string());
        kez::KEZDef::InitResSetting();
        kez::KEZConf::InitConfig(R"({"ab_dirs": ["Bench"]})");
        const fs::path res = kez::KEZDef::DataResPathNoFileProtocol();
        nlohmann::json records = nlohmann::json::array();
        for (std::size_t size : {kSmall, kLarge}) {
            Set& set = fx.sets[size];
            std::string text(size, 'x');
            for (int i = 0; i < kBundles; ++i) {
                bf::Writer w(BundleUrl(size, i));
                std::vector<std::string> deps;
                if (i % kChain != 0) deps.push_back(BundleUrl(size, i - 1));
                for (const auto& d : deps) w.AddDependency(d);
                const std::string dir = "Bench/" + Dir(size) + "/B" + std::to_string(i) + "/";
                for (int j = 0; j < kAssetsPerBundle; ++j) {
                    const std::string name = "asset_" + std::to_string(j);
                    std::copy(name.begin(), name.end(), text.begin());
                    w.AddEntry(dir + name + ".txt", name, "TextAsset",
                               bf::MakePayload("", {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
                    set.assetPaths.push_back(dir + name);
                }
                std::vector<std::string> all;
                for (int k = i - 1; k >= i - i % kChain; --k) all.push_back(BundleUrl(size, k));
                records.push_back({{"name", BundleUrl(size, i)}, {"dependencies", deps}, {"allDependencies", all}});
                Write(res / BundleUrl(size, i), w.Finish());
                set.bundleFiles.push_back((res / BundleUrl(size, i)).string());
            }
        }
        bf::Writer manifest("Android");
        manifest.AddEntry("AssetBundleManifest", "assetbundlemanifest", "AssetBundleManifest",
                          bf::MakePayload(nlohmann::json{{"bundles", records}}.dump(), {}));
        Write(res / "Android", manifest.Finish());
        engine::GameObject::Create("AppRoot")->AddComponent<kez::ResModule>();
        return fx;
    }();
    return f;
}

// Each file into a buffer of its own (left uninitialised, as the bundles'
// are), kept to the end of the iteration as the bundles keep theirs.
template <std::size_t Size>
void BM_PlainReads(benchmark::State& state) {
    const Set& f = Setup().sets.at(Size);
    std::vector<std::unique_ptr<char[]>> files;
    files.reserve(f.bundleFiles.size());
    for (auto _ : state) {
        for (const auto& file : f.bundleFiles) {
            std::FILE* in = std::fopen(file.c_str(), "rb");
            if (in == nullptr) {
                state.SkipWithError("cannot open a bundle file");
                break;
            }
            std::fseek(in, 0, SEEK_END);
            const long size = std::ftell(in);
            std::fseek(in, 0, SEEK_SET);
            auto& bytes = files.emplace_back(new char[std::size_t(size)]);
            if (std::fread(bytes.get(), 1, std::size_t(size), in) != std::size_t(size))
                state.SkipWithError("short read");
            std::fclose(in);
            benchmark::DoNotOptimize(bytes.get());
        }
        state.PauseTiming();
        files.clear();
        state.ResumeTiming();
    }
}

// Everything back to closed and empty between iterations (not timed).
void ReleaseEverything() {
    kez::AbstractLoader::ReleaseAll();
    kez::AbstractLoader::ResetStatics();
    if (!kez::AssetBundleLoader::ReloadManifest()) std::abort();
}

void CheckAndRelease(benchmark::State& state, std::vector<std::shared_ptr<kez::AssetLoader>>& loaders) {
    state.PauseTiming();
    for (const auto& l : loaders)
        if (!l->IsSuccess()) state.SkipWithError("a load failed");
    loaders.clear();
    ReleaseEverything();
    state.ResumeTiming();
}

template <std::size_t Size>
void BM_LoadersSync(benchmark::State& state) {
    const Set& f = Setup().sets.at(Size);
    ReleaseEverything();
    std::vector<std::shared_ptr<kez::AssetLoader>> loaders;
    loaders.reserve(f.assetPaths.size());
    std::uint64_t allocations = 0, rounds = 0;
    for (auto _ : state) {
        const std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
        for (const auto& path : f.assetPaths) {
            auto loader = kez::AssetLoader::Loader(path, &engine::TextAsset::StaticType(), kez::LoaderMode::Sync);
            loader->Start();
            loaders.push_back(std::move(loader));
        }
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        ++rounds;
        CheckAndRelease(state, loaders);
    }
    state.counters["allocs/asset"] = double(allocations) / double(rounds * f.assetPaths.size());
}

// All requests first, then frames of the player loop until every load has
// finished (the loop's own work in those frames included).
template <std::size_t Size>
void BM_LoadersAsync(benchmark::State& state) {
    const Set& f = Setup().sets.at(Size);
    ReleaseEverything();
    std::vector<std::shared_ptr<kez::AssetLoader>> loaders;
    loaders.reserve(f.assetPaths.size());
    int frames = 0;
    for (auto _ : state) {
        for (const auto& path : f.assetPaths) {
            auto loader = kez::AssetLoader::Loader(path, &engine::TextAsset::StaticType(), kez::LoaderMode::Async);
            loader->Start();
            loaders.push_back(std::move(loader));
        }
        std::size_t done = 0;  // finished in chain order, not in list order
        frames = 0;
        for (;;) {
            while (done < loaders.size() && loaders[done]->IsCompleted) ++done;
            if (done == loaders.size() || ++frames > 1000) break;
            engine::PlayerLoop::Step(1.0 / 30);
        }
        CheckAndRelease(state, loaders);
    }
    state.counters["frames"] = frames;
}

BENCHMARK_TEMPLATE(BM_PlainReads, kSmall)->Apply(kez_bench::Repeated);
BENCHMARK_TEMPLATE(BM_LoadersSync, kSmall)->Apply(kez_bench::Repeated);
BENCHMARK_TEMPLATE(BM_LoadersAsync, kSmall)->Apply(kez_bench::Repeated);
BENCHMARK_TEMPLATE(BM_PlainReads, kLarge)->Apply(kez_bench::Repeated);
BENCHMARK_TEMPLATE(BM_LoadersSync, kLarge)->Apply(kez_bench::Repeated);
BENCHMARK_TEMPLATE(BM_LoadersAsync, kLarge)->Apply(kez_bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    kez_bench::FastestReporter reporter;
    kez_bench::RunInterleaved(argc, argv, reporter);
    benchmark::Shutdown();
    const fs::path root = Setup().root;
    engine::PlayerLoop::Reset();
    std::error_code ec;
    fs::remove_all(root, ec);
    for (const char* size : {"kSmall", "kLarge"}) {
        const std::string label = std::string(size) == "kSmall" ? "2 KB assets" : "16 KB assets";
        const std::string suffix = std::string("<") + size + ">";
        reporter.PrintRatio("BM_LoadersSync" + suffix, "BM_PlainReads" + suffix,
                            ("1,000 " + label + " from 50 bundles, synchronous loaders / plain reads").c_str(), 2.0);
        reporter.PrintRatio("BM_LoadersAsync" + suffix, "BM_PlainReads" + suffix,
                            ("1,000 " + label + " from 50 bundles, asynchronous loaders / plain reads").c_str(), 2.0);
    }
    return 0;
}

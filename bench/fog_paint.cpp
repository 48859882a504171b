// The map's fog painters:
// - the bit-packed fog on 256 x 256 pixels (fogWidth 128, ratio 2) beside the
//   plain loop written from its rules over the same pixels, both setting the
//   texture's pixels (goal: at most 1.5 times, and no allocation per call
//   once the colour array fits);
// - DoDualFiltering of 3 steps on 512 x 512 beside the reference loop with
//   the same CPU kernels (goal: at most 1.5 times).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "bench/CountingNew.h"
#include "bench/FastestRatio.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/render/BlitKernels.h"
#include "rendering/blur/DualFiltering.h"
#include "rendering/blur/FogPainter.h"
#include "tests/rendering/blur/BlurReference.h"
#include "tests/rendering/blur/FogReference.h"

namespace {

// Two pairs of benchmarks share inputs made from fixed seeds. The fog pair paints the same words
// into a 256 x 256 texture, once through FogPainter and once through the reference painter. The
// blur pair filters equal noise images, and BlurShader must run first there, since it registers
// the CPU kernel for the shader. main pairs the results by benchmark name and reads the allocation
// count from the reporter's counters.
constexpr int kFogWidth = 128;
constexpr int kRatio = 2;
// Each cell covers kRatio x kRatio pixels: 128 cells at ratio 2 make 256 pixels a side.
constexpr int kSide = kFogWidth * kRatio;
const engine::Color kClosed(0, 0, 0, 1), kTemporary(1, 0, 0, 1), kOpen(0, 0, 1, 1);

// 31 cells a word, 5 words a line (the last with 4): 128 cells a row.
const std::vector<int>& Words() {
    static const std::vector<int> words = [] {
        std::mt19937 rng(3);
        // 5 words for each of 128 rows make 640. The rows are read as 4 x 31 + 4 = 128 cells,
        // matching the 31, 5, 4 passed to both painters.
        std::vector<int> w(5 * kFogWidth);
        for (int& x : w) x = static_cast<int>(rng());
        return w;
    }();
    return words;
}

std::shared_ptr<engine::Texture2D> FogTexture() {
    return std::make_shared<engine::Texture2D>(kSide, kSide, engine::TextureFormat::RGBA32, false);
}

void BM_BitPackedFog(benchmark::State& state) {
    auto texture = FogTexture();
    const auto& words = Words();
    // An untimed first call lets the painter grow its colour storage before the counter is read;
    // otherwise that growth would show up as allocations per call.
    kez::FogPainter::SetFogColor(texture.get(), words, nullptr, kFogWidth, kRatio, 31, 5, 4, kClosed, kTemporary,
                                 kOpen);
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state) {
        kez::FogPainter::SetFogColor(texture.get(), words, nullptr, kFogWidth, kRatio, 31, 5, 4, kClosed, kTemporary,
                                     kOpen);
        benchmark::ClobberMemory();
    }
    // Spreads every allocation since the snapshot over the iterations, so a single stray one in
    // 1,000 calls reads 0.001.
    state.counters["allocs_per_call"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BitPackedFog)->Apply(kez_bench::Repeated);

void BM_PlainFogLoop(benchmark::State& state) {
    auto texture = FogTexture();
    // Lives outside the loop, so the reference painter's colour buffer carries over between
    // iterations as well.
    kez::test::ReferenceFog fog;
    for (auto _ : state) {
        fog.Paint(Words(), nullptr, kFogWidth, kRatio, 31, 5, 4, kClosed, kTemporary, kOpen);
        // Upload is part of the timed work here because SetFogColor writes to its texture too.
        texture->SetPixels(fog.colors);
        texture->Apply();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainFogLoop)->Apply(kez_bench::Repeated);

// The static initializer does the setup once, however many benchmarks call this. Resetting the
// player loop comes before the shader is created and its kernel registered, so the reset cannot
// affect either.
std::shared_ptr<engine::Shader>& BlurShader() {
    static std::shared_ptr<engine::Shader> shader = [] {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        auto s = engine::Shader::Create(kez::DualFiltering::kShaderName);
        // Blits with this shader run the reference's own kernel, so the blur ratio compares the
        // code around the kernels rather than two different filters.
        engine::BlitKernels::Register(kez::DualFiltering::kShaderName, -1, [](const engine::BlitKernelArgs& a) {
            kez::test::DualFilterKernel(*a.source, a.dest, a.pass);
        });
        return s;
    }();
    return shader;
}

std::shared_ptr<engine::Texture2D> Noise() {
    auto t = std::make_shared<engine::Texture2D>(512, 512, engine::TextureFormat::RGBA32, false);
    std::mt19937 rng(5);
    std::vector<engine::Color> pixels(512 * 512);
    // Random red levels in 256 steps from 0 to 1, for example 51 / 255 = 0.2. The seed is set on
    // each call, so both blur benchmarks start from the same image.
    for (auto& c : pixels) c = engine::Color(float(rng() % 256) / 255, 0, 0, 1);
    t->SetPixels(pixels);
    t->Apply();
    return t;
}

void BM_DualFiltering(benchmark::State& state) {
    BlurShader();
    auto texture = Noise();
    for (auto _ : state) {
        kez::DualFiltering::DoDualFiltering(texture.get(), 3, 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DualFiltering)->Apply(kez_bench::Repeated);

void BM_ReferenceDualFiltering(benchmark::State& state) {
    BlurShader();
    auto texture = Noise();
    for (auto _ : state) {
        const engine::TexelImage out = kez::test::DualFilterReference(texture->image(), 3, 0, nullptr);
        std::vector<engine::Color> colors(static_cast<std::size_t>(out.width()) * out.height());
        // Flattens the image row by row: at width 512, pixel x = 3, y = 2 goes to index 2 x 512 +
        // 3 = 1027.
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                colors[static_cast<std::size_t>(y * out.width() + x)] = out.Read(x, y);
        // The result replaces the source, so the next iteration filters pixels that are already
        // blurred; the size and amount of work stay the same.
        texture->SetPixels(colors);
        texture->Apply();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ReferenceDualFiltering)->Apply(kez_bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    kez_bench::FastestReporter reporter;
    kez_bench::RunInterleaved(argc, argv, reporter);
    reporter.PrintRatio("BM_BitPackedFog", "BM_PlainFogLoop", "bit-packed fog / plain loop", 1.5);
    auto it = reporter.counters.find("BM_BitPackedFog");
    // The counter is missing when the fog benchmark did not run, for example because of a filter
    // on the command line, and at() would then throw.
    if (it != reporter.counters.end() && it->second.count("allocs_per_call"))
        std::printf("allocations per fog call: %.3f (goal 0)\n", it->second.at("allocs_per_call"));
    reporter.PrintRatio("BM_DualFiltering", "BM_ReferenceDualFiltering", "DoDualFiltering 3 steps / reference", 1.5);
    benchmark::Shutdown();
    return 0;
}

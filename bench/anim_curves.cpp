// One frame of 10,000 animation curves of 8 keys each, every curve evaluated
// once at its own time, against the baseline: a plain loop over the same
// Hermite segments stored in one flat array. Prints the ratio (goal: at most
// 1.5) and the allocations per evaluation (goal: none).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/CountingNew.h"
#include "bench/FastestRatio.h"
#include "platform/anim/AnimationCurve.h"

namespace {

constexpr int kCurves = 10000;
constexpr int kKeys = 8;
constexpr float kSpan = 7.0f;

struct Key {
    float time, value, inTangent, outTangent;
};

// The same keys for both sides: times 0..7 with jitter, random values and slopes.
std::vector<Key> makeKeys() {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f), value(-10, 10), slope(-5, 5);
    std::vector<Key> keys;
    keys.reserve(kCurves * kKeys);
    for (int c = 0; c < kCurves; ++c)
        for (int k = 0; k < kKeys; ++k)
            keys.push_back(
                {float(k) + (k > 0 && k < kKeys - 1 ? jitter(rng) : 0.0f), value(rng), slope(rng), slope(rng)});
    return keys;
}

// Each curve at its own time, so that every segment (and both ends) is hit;
// every frame moves them all on, wrapping within -0.5 .. 7.5.
std::vector<float> startTimes() {
    std::vector<float> t(kCurves);
    for (int c = 0; c < kCurves; ++c) t[size_t(c)] = std::fmod(float(c) * 0.37f, kSpan + 1.0f) - 0.5f;
    return t;
}

void advance(std::vector<float>& times) {
    for (float& t : times) {
        t += 0.016f;
        if (t > kSpan + 0.5f) t -= kSpan + 1.0f;
    }
}

void BM_AnimationCurveEvaluate(benchmark::State& state) {
    std::vector<Key> keys = makeKeys();
    std::vector<engine::AnimationCurve> curves;
    curves.reserve(kCurves);
    for (int c = 0; c < kCurves; ++c) {
        std::vector<engine::Keyframe> k;
        for (int i = 0; i < kKeys; ++i) {
            const Key& x = keys[size_t(c * kKeys + i)];
            k.emplace_back(x.time, x.value, x.inTangent, x.outTangent);
        }
        curves.emplace_back(std::move(k));
    }
    std::vector<float> times = startTimes();
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
        float sum = 0;
        for (int c = 0; c < kCurves; ++c) sum += curves[size_t(c)].Evaluate(times[size_t(c)]);
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(sum);
        advance(times);
    }
    state.counters["allocs_per_eval"] = double(allocations) / (double(state.iterations()) * double(kCurves));
}

// The baseline: the segment found by a forward scan over the curve's keys in
// the flat array, then the Hermite basis, with the same clamped ends.
void BM_PlainHermiteLoop(benchmark::State& state) {
    const std::vector<Key> keys = makeKeys();
    std::vector<float> times = startTimes();
    for (auto _ : state) {
        float sum = 0;
        for (int c = 0; c < kCurves; ++c) {
            const Key* k = keys.data() + c * kKeys;
            const float t = times[size_t(c)];
            float v;
            if (t < k[0].time) {
                v = k[0].value;
            } else if (t >= k[kKeys - 1].time) {
                v = k[kKeys - 1].value;
            } else {
                int i = 1;
                while (!(t < k[i].time)) ++i;
                const Key& a = k[i - 1];
                const Key& b = k[i];
                const float dt = b.time - a.time;
                const float s = (t - a.time) / dt, s2 = s * s, s3 = s2 * s;
                v = (2 * s3 - 3 * s2 + 1) * a.value + (s3 - 2 * s2 + s) * a.outTangent * dt +
                    (3 * s2 - 2 * s3) * b.value + (s3 - s2) * b.inTangent * dt;
            }
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
        advance(times);
    }
}

BENCHMARK(BM_AnimationCurveEvaluate)->Apply(kez_bench::Repeated);
BENCHMARK(BM_PlainHermiteLoop)->Apply(kez_bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    kez_bench::FastestReporter reporter;
    kez_bench::RunInterleaved(argc, argv, reporter);
    reporter.PrintRatio("BM_AnimationCurveEvaluate", "BM_PlainHermiteLoop", "curve evaluation / plain Hermite loop",
                        1.5);
    auto it = reporter.counters.find("BM_AnimationCurveEvaluate");
    if (it != reporter.counters.end() && it->second.count("allocs_per_eval"))
        std::printf("allocations per evaluation: %.3f (goal 0)\n", it->second.at("allocs_per_eval"));
    benchmark::Shutdown();
    return 0;
}

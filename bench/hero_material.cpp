// Hero material curves: 200 controllers with 4 curve entries each (two float
// curves, two colour gradients over two material slots) run one frame step
// per frame, beside a plain loop that evaluates the same curves and
// gradients into flat arrays. Prints the ratio (goal: at most 3x) and the
// allocations per frame (goal: 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/CountingNew.h"
#include "bench/FastestRatio.h"
#include "characters/effects/HeroMaterialController.h"
#include "platform/assets/Material.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/GameObject.h"

namespace {

using namespace kez;

// One iteration plays 600 frames of 1/60 s, about 10 s, which outlasts the longest entry (6 s, see
// Entry). The end of every iteration therefore covers entries that have already run out.
constexpr int kControllers = 200, kEntries = 4, kFrames = 600;
constexpr float kDt = 1.0f / 60;

engine::AnimationCurve Curve(int i) {
    // Five variants: the middle key's value goes from 0.3 at i % 5 == 0 to 0.34 at i % 5 == 4, so
    // neighbouring entries do not share one curve.
    return engine::AnimationCurve({{0, 0, 0, 2}, {0.5f, 0.3f + 0.01f * float(i % 5), 1, 1}, {1, 1, 0, 0}});
}

engine::Gradient Ramp(int i) {
    engine::Gradient g;
    // Three colour keys followed by two alpha keys. The blue of the middle key is 0, 0.1 or 0.2
    // depending on i % 3.
    g.SetKeys({{engine::Color(0, 0, 0, 1), 0},
               {engine::Color(1, 0.5f, 0.1f * float(i % 3), 1), 0.6f},
               {engine::Color(1, 1, 1, 1), 1}},
              {{1, 0}, {0.5f, 1}});
    return g;
}

// The four values of k cover each pairing of slot and property once: k = 0 and 1 drive the float
// on Material1 and Material2, k = 2 and 3 the colour on Material1 and Material2. Curve and
// gradient are both filled in, whichever of them the property uses.
Material2Curve Entry(int i, int k) {
    Material2Curve e;
    e.state = AnimationStateType::Start;
    e.matType = k % 2 == 0 ? MaterialType::Material1 : MaterialType::Material2;
    e.shaderProperty = k < 2 ? ShaderProperty::_FloatTest : ShaderProperty::_EmissionColor;
    e.curve = Curve(i + k);
    e.gradient = Ramp(i + k);
    // Entries last 3, 4, 5 and 6 s, so they run out at different frames.
    e.time = 3 + float(k);
    return e;
}

// Written at the end of each run of BM_HeroMaterialControllers and printed by main, so the printed
// figure is that of the last run.
double g_allocationsPerFrame = 0;

void BM_HeroMaterialControllers(benchmark::State& state) {
    engine::PlayerLoop::Reset();
    std::vector<HeroMaterialController*> controllers;
    for (int i = 0; i < kControllers; ++i) {
        auto* hero = engine::GameObject::Create("Hero");
        // Kept inactive until fbx and mat2Curves are set, so the activation below meets a fully
        // configured controller.
        hero->SetActive(false);
        auto* body = engine::GameObject::Create("Body");
        body->transform()->SetParent(hero->transform(), false);
        // Two materials, because the entries address both Material1 and Material2.
        body->AddComponent<engine::SkinnedMeshRenderer>()->SetSharedMaterials(
            {std::make_shared<engine::Material>(), std::make_shared<engine::Material>()});
        auto* c = hero->AddComponent<HeroMaterialController>();
        c->fbx = body;
        for (int k = 0; k < kEntries; ++k) c->mat2Curves.push_back(Entry(i, k));
        hero->SetActive(true);
        controllers.push_back(c);
    }
    // Started, and every property written once.
    engine::PlayerLoop::Step(kDt);
    std::uint64_t allocations = 0, frames = 0;
    for (auto _ : state) {
        // Rewinds the controllers so that each iteration replays the curves from their start;
        // without this, later iterations would measure entries that are long finished.
        for (auto* c : controllers) c->lifeTime = 0;
        // Counting brackets the stepping alone. StepCurves is called directly, which keeps the
        // player loop's own work out of the figure.
        const std::uint64_t before = g_allocations.load();
        for (int f = 0; f < kFrames; ++f)
            for (auto* c : controllers) c->StepCurves(kDt);
        allocations += g_allocations.load() - before;
        frames += kFrames;
        benchmark::DoNotOptimize(controllers.front()->lifeTime);
    }
    // A frame here means one step of all 200 controllers, not of a single one.
    g_allocationsPerFrame = double(allocations) / double(frames);
    engine::PlayerLoop::Reset();
}

void BM_PlainArrays(benchmark::State& state) {
    std::vector<Material2Curve> entries;
    for (int i = 0; i < kControllers; ++i)
        for (int k = 0; k < kEntries; ++k) entries.push_back(Entry(i, k));
    std::vector<float> floats(entries.size());
    std::vector<engine::Color> colours(entries.size());
    std::vector<float> lifeTimes(kControllers);
    for (auto _ : state) {
        std::fill(lifeTimes.begin(), lifeTimes.end(), 0.0f);
        for (int f = 0; f < kFrames; ++f) {
            for (int i = 0; i < kControllers; ++i) {
                // Time advances before it is used, so the first frame evaluates at 1/60 s, not at
                // 0.
                const float life = lifeTimes[std::size_t(i)] += kDt;
                for (int k = 0; k < kEntries; ++k) {
                    // Flat index in the order the entries were pushed: controller 2, entry 3 is 2
                    // * 4 + 3 = 11.
                    const std::size_t n = std::size_t(i * kEntries + k);
                    const Material2Curve& e = entries[n];
                    // Normalised time, held at 1 once the entry is over: the 3 s entry gets there
                    // after about 180 of the 600 frames and evaluates its end from then on.
                    const float t = std::min(life / e.time, 1.0f);
                    // Must follow the property choice in Entry, where k < 2 means the float
                    // property.
                    if (k < 2) floats[n] = e.curve.Evaluate(t);
                    else colours[n] = e.gradient.Evaluate(t);
                }
            }
            // Makes each frame's writes count as observed; otherwise the compiler could keep just
            // the last frame's results.
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(floats.data());
        benchmark::DoNotOptimize(colours.data());
    }
}

BENCHMARK(BM_HeroMaterialControllers)->Apply(kez_bench::Repeated);
BENCHMARK(BM_PlainArrays)->Apply(kez_bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    kez_bench::FastestReporter reporter;
    kez_bench::RunInterleaved(argc, argv, reporter);
    // The first two strings must match the registered function names, since they pick the results
    // to compare.
    reporter.PrintRatio("BM_HeroMaterialControllers", "BM_PlainArrays", "hero material controllers / flat arrays", 3);
    std::printf("allocations per frame: %.3f (goal 0)\n", g_allocationsPerFrame);
}

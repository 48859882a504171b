// Widget behaviours: 1,000 alpha relations over fading widgets for 1,000
// frames, beside a plain loop that reads the same final alphas and compares
// them. Prints the ratio (goal: at most 2x) and the allocations per frame
// (goal: 0).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench/CountingNew.h"
#include "bench/FastestRatio.h"
#include "platform/app/Screen.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "ui/behaviours/UIAlphaRelation.h"
#include "ui/toolkit/UIPanel.h"
#include "ui/toolkit/UIRoot.h"
#include "ui/toolkit/UIWidget.h"

namespace {

using namespace kez;

constexpr int kWidgets = 1000, kFrames = 1000;

double g_allocationsPerFrame = 0;

struct Scene {
    std::vector<UIWidget*> widgets;
    std::vector<UIAlphaRelation*> relations;
};

Scene BuildScene() {
    engine::PlayerLoop::Reset();
    engine::Screen::SetResolution(1080, 1920, true);
    auto* root = engine::GameObject::Create("UI Root");
    root->AddComponent<UIRoot>();
    root->AddComponent<UIPanel>();
    Scene s;
    for (int i = 0; i < kWidgets; ++i) {
        auto* go = engine::GameObject::Create("w");
        go->transform()->SetParent(root->transform(), false);
        auto* w = go->AddComponent<UIWidget>();
        w->SetAlpha(float(i % 10) / 9);
        auto* shown = engine::GameObject::Create("shown");
        shown->transform()->SetParent(go->transform(), false);
        auto* r = go->AddComponent<UIAlphaRelation>();
        r->targetWidget = w;
        r->targetAlpha = 0.5f;
        r->objects = {engine::Ref<engine::GameObject>(shown)};
        s.widgets.push_back(w);
        s.relations.push_back(r);
    }
    engine::PlayerLoop::Run(2, 1.0 / 60);
    return s;
}

void BM_AlphaRelations(benchmark::State& state) {
    Scene s = BuildScene();
    std::uint64_t allocations = 0, frames = 0;
    for (auto _ : state) {
        const std::uint64_t before = g_allocations.load();
        for (int f = 0; f < kFrames; ++f) {
            for (UIAlphaRelation* r : s.relations) r->Evaluate();
            benchmark::ClobberMemory();
        }
        allocations += g_allocations.load() - before;
        frames += kFrames;
    }
    g_allocationsPerFrame = double(allocations) / double(frames);
    engine::PlayerLoop::Reset();
}

void BM_PlainAlphas(benchmark::State& state) {
    Scene s = BuildScene();
    float target = 0.5f;
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f) {
            benchmark::DoNotOptimize(target);
            int shown = 0;
            for (UIWidget* w : s.widgets) shown += w->finalAlpha() >= target;
            benchmark::DoNotOptimize(shown);
        }
    }
    engine::PlayerLoop::Reset();
}

BENCHMARK(BM_AlphaRelations)->Apply(kez_bench::Repeated);
BENCHMARK(BM_PlainAlphas)->Apply(kez_bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    kez_bench::FastestReporter reporter;
    kez_bench::RunInterleaved(argc, argv, reporter);
    reporter.PrintRatio("BM_AlphaRelations", "BM_PlainAlphas", "alpha relations / plain alphas", 2);
    std::printf("allocations per frame: %.3f (goal 0)\n", g_allocationsPerFrame);
}

// Character dissolves: 500 controllers with 3 materials each send their
// per-frame values (colour with alpha, bounds centre, inverse extents) for
// 600 frames, beside a plain loop that computes the same vectors from the
// same bounds into flat arrays. Prints the ratio (goal: at most 3x) and the
// allocations per frame (goal: 0).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "bench/CountingNew.h"
#include "bench/FastestRatio.h"
#include "characters/model/CharaDissolveController.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/math/Vector4.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/GameObject.h"

namespace {

using namespace kez;

// Both benchmarks take their bounds from BoundsOf and step the same alpha through 600 frames per
// iteration. BM_DissolveControllers builds real objects with renderers and materials and calls
// UpdatePerFrameParams on each controller; BM_PlainArrays computes the vectors and stores them in
// three arrays. The controller side also counts allocations around its frames and hands the
// average to main through a global. Building the objects and the first update stay outside the
// timed loop.
constexpr int kControllers = 500, kMaterials = 3, kFrames = 600;

// Bounds differ between controllers: i = 8 gives a centre x of 8 and 1.01 as the first number of
// the second vector. No number in that vector is zero, so the plain side can divide by the
// extents.
engine::Bounds BoundsOf(int i) { return engine::Bounds({float(i), 1, 0.5f}, {1 + 0.01f * float(i % 7), 2, 0.5f}); }

double g_allocationsPerFrame = 0;

void BM_DissolveControllers(benchmark::State& state) {
    engine::PlayerLoop::Reset();
    std::vector<CharaDissolveController*> controllers;
    for (int i = 0; i < kControllers; ++i) {
        auto* go = engine::GameObject::Create("Body");
        // The object stays inactive until its materials, bounds and modelType are set, so
        // activation finds the controller fully configured.
        go->SetActive(false);
        auto* r = go->AddComponent<engine::MeshRenderer>();
        std::vector<std::shared_ptr<engine::Material>> mats;
        // Each controller gets its own three materials, 1,500 in all, so no write is shared
        // between controllers.
        for (int m = 0; m < kMaterials; ++m) mats.push_back(std::make_shared<engine::Material>());
        r->SetSharedMaterials(mats);
        r->SetBounds(BoundsOf(i));
        auto* c = go->AddComponent<CharaDissolveController>();
        c->modelType = ModelType::LowModelCPUSkinned;
        go->SetActive(true);
        controllers.push_back(c);
    }
    // Every property exists once the first frame wrote it.
    for (auto* c : controllers) c->UpdatePerFrameParams();
    std::uint64_t allocations = 0, frames = 0;
    for (auto _ : state) {
        const std::uint64_t before = g_allocations.load();
        for (int f = 0; f < kFrames; ++f) {
            // Falls from 1 at frame 0 through 0.5 at frame 300 to 1/600 at frame 599. The value
            // changes every frame, so no frame repeats the one before it.
            const float alpha = 1 - float(f) / kFrames;
            for (auto* c : controllers) {
                // Alpha has to be set before the update for this frame's vectors to carry it.
                c->Alpha = alpha;
                c->UpdatePerFrameParams();
            }
        }
        // Read once per iteration, around all 600 frames, so the atomic load adds almost nothing
        // to the time.
        allocations += g_allocations.load() - before;
        frames += kFrames;
        // Reads one property back, so the result of the updates is used.
        benchmark::DoNotOptimize(controllers.front()->Materials().front()->GetVector("_CharaDissolveColor"));
    }
    g_allocationsPerFrame = double(allocations) / double(frames);
    engine::PlayerLoop::Reset();
}

void BM_PlainArrays(benchmark::State& state) {
    std::vector<engine::Bounds> bounds;
    for (int i = 0; i < kControllers; ++i) bounds.push_back(BoundsOf(i));
    std::vector<engine::Vector4> colours(kControllers * kMaterials), centres(kControllers * kMaterials),
        inverse(kControllers * kMaterials);
    const engine::Color base(0, 1, 1, 1);
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f) {
            const float alpha = 1 - float(f) / kFrames;
            for (int i = 0; i < kControllers; ++i) {
                const engine::Bounds& b = bounds[std::size_t(i)];
                // The three vectors are computed once per controller and then stored once for each
                // material.
                const engine::Vector4 colour(base.r, base.g, base.b, alpha);
                const engine::Vector4 centre(b.center.x, b.center.y, b.center.z, 0);
                const engine::Vector4 inv(1 / b.extents.x, 1 / b.extents.y, 1 / b.extents.z, 0);
                for (int m = 0; m < kMaterials; ++m) {
                    // The materials of one controller lie side by side: controller 2, material 1
                    // is entry 7.
                    const std::size_t k = std::size_t(i * kMaterials + m);
                    colours[k] = colour;
                    centres[k] = centre;
                    inverse[k] = inv;
                }
            }
            // Makes the compiler assume that memory is read here. Otherwise it could drop a
            // frame's stores because the next frame overwrites them.
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(colours.data());
    }
}

BENCHMARK(BM_DissolveControllers)->Apply(kez_bench::Repeated);
BENCHMARK(BM_PlainArrays)->Apply(kez_bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    kez_bench::FastestReporter reporter;
    kez_bench::RunInterleaved(argc, argv, reporter);
    reporter.PrintRatio("BM_DissolveControllers", "BM_PlainArrays", "dissolve controllers / flat arrays", 3);
    // Stays at 0 if the controller benchmark did not run, since only that benchmark sets it.
    std::printf("allocations per frame: %.3f (goal 0)\n", g_allocationsPerFrame);
}

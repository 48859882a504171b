// Effect layering: 500 settled layerings (4 renderers with 2 materials each)
// re-sort against their widget's draw call every frame, beside a plain loop
// that compares the same 4,000 material queues with the target queue. Prints
// the ratio (goal: at most 4x) and the allocations per frame (goal: 0).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "bench/CountingNew.h"
#include "bench/FastestRatio.h"
#include "characters/effects/ParticleLayer.h"
#include "platform/app/Screen.h"
#include "platform/assets/Material.h"
#include "platform/assets/Texture.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/particles/ParticleSystem.h"
#include "platform/scene/GameObject.h"
#include "ui/toolkit/UIAtlas.h"
#include "ui/toolkit/UIPanel.h"
#include "ui/toolkit/UIRoot.h"
#include "ui/toolkit/UISprite.h"

namespace {

using namespace kez;

// BuildScene sets up one sprite widget and 500 effects that target it, lets the player loop settle
// them, and returns their 500 x 4 x 2 = 4,000 materials. Both benchmarks build this scene afresh:
// one calls the panel's particle update, the other only reads each material's queue. Each
// iteration covers 100 frames, so the two times compare directly. The allocation figure travels to
// main through a global, while the times go through the reporter.
constexpr int kLayerings = 500, kRenderers = 4, kMaterials = 2, kFrames = 100;

// Each run of BM_SettledLayerings overwrites this, so main prints the last run's value, or 0 if
// that benchmark did not run.
double g_allocationsPerFrame = 0;

engine::GameObject* Child(engine::GameObject* parent, const char* name) {
    auto* go = engine::GameObject::Create(name);
    // Passing false keeps the child's local transform instead of preserving its world position.
    go->transform()->SetParent(parent->transform(), false);
    return go;
}

// An interface with one drawn widget and the layerings sorting in front of it.
std::vector<std::shared_ptr<engine::Material>> BuildScene() {
    // Clears what an earlier benchmark left in the engine, since both build the scene in the same
    // process.
    engine::PlayerLoop::Reset();
    engine::Screen::SetResolution(1080, 1920, true);
    auto* rootObject = engine::GameObject::Create("UI Root");
    rootObject->AddComponent<UIRoot>();
    rootObject->AddComponent<UIPanel>();
    auto atlasMaterial =
        std::make_shared<engine::Material>(std::make_shared<engine::Shader>("Unlit/Transparent Colored"));
    atlasMaterial->SetMainTexture(std::make_shared<engine::Texture2D>(64, 64, engine::TextureFormat::RGBA32, false));
    auto* atlas = engine::GameObject::Create("atlas")->AddComponent<UIAtlas>();
    atlas->spriteMaterial = atlasMaterial;
    UISpriteData icon;
    // This name has to match the one given to SetSpriteName below, by which the widget refers to
    // its sprite.
    icon.name = "icon";
    icon.SetRect(0, 0, 32, 16);
    atlas->AddSprite(icon);
    auto* widget = Child(rootObject, "widget")->AddComponent<UISprite>();
    widget->SetAtlas(atlas);
    widget->SetSpriteName("icon");
    std::vector<std::shared_ptr<engine::Material>> all;
    auto shader = std::make_shared<engine::Shader>("Particles/Additive");
    for (int i = 0; i < kLayerings; ++i) {
        auto* effect = Child(rootObject, "effect");
        for (int r = 0; r < kRenderers; ++r) {
            auto* go = Child(effect, "ps");
            go->AddComponent<engine::ParticleSystem>();
            auto* renderer = go->AddComponent<engine::ParticleSystemRenderer>();
            std::vector<std::shared_ptr<engine::Material>> mats;
            // Every renderer gets its own two material objects on one common shader, so no queue
            // value is shared between layerings.
            for (int m = 0; m < kMaterials; ++m) mats.push_back(std::make_shared<engine::Material>(shader));
            renderer->SetSharedMaterials(mats);
            all.insert(all.end(), mats.begin(), mats.end());
        }
        auto* layer = effect->AddComponent<ParticleLayer>();
        layer->mTarget = widget;
        layer->mType = ParticleLayer::RenderType::FRONT;
        layer->useSharedMatrl = true;
    }
    engine::PlayerLoop::Run(3, 1.0 / 60);  // started, drawn and settled
    return all;
}

void BM_SettledLayerings(benchmark::State& state) {
    const auto materials = BuildScene();
    std::uint64_t allocations = 0, frames = 0;
    for (auto _ : state) {
        // The counter is read right around the frame loop, so allocations made by the benchmark
        // library between iterations stay out of the figure.
        const std::uint64_t before = g_allocations.load();
        for (int f = 0; f < kFrames; ++f) {
            UIPanel::UpdateUIParticles();
            benchmark::ClobberMemory();
        }
        allocations += g_allocations.load() - before;
        frames += kFrames;
    }
    g_allocationsPerFrame = double(allocations) / double(frames);
    // Guards the meaning of the measurement: 3001 is also the target in BM_PlainCompare, and a
    // first material with another queue would mean the scene is not in the state being compared.
    if (materials.front()->renderQueue() != 3001) state.SkipWithError("the layerings did not settle");
    engine::PlayerLoop::Reset();
}

void BM_PlainCompare(benchmark::State& state) {
    const auto materials = BuildScene();
    std::vector<const engine::Material*> flat;
    // The raw pointers stay valid because the materials vector holds the owners until the function
    // ends.
    for (const auto& m : materials) flat.push_back(m.get());
    int target = 3001;
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f) {
            // Makes the compiler assume that target may have changed, so it cannot fold the
            // comparison or move it out of the frame loop.
            benchmark::DoNotOptimize(target);
            bool differs = false;
            // The || stops reading queues after the first difference. With every queue at 3001
            // nothing differs, and all 4,000 are read each frame.
            for (const engine::Material* m : flat) differs = differs || m->renderQueue() != target;
            benchmark::DoNotOptimize(differs);
        }
    }
    engine::PlayerLoop::Reset();
}

BENCHMARK(BM_SettledLayerings)->Apply(kez_bench::Repeated);
BENCHMARK(BM_PlainCompare)->Apply(kez_bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    kez_bench::FastestReporter reporter;
    kez_bench::RunInterleaved(argc, argv, reporter);
    // The names are lookup keys and must match the registered function names; 4 is the goal for
    // the ratio.
    reporter.PrintRatio("BM_SettledLayerings", "BM_PlainCompare", "settled layerings / plain compare", 4);
    std::printf("allocations per frame: %.3f (goal 0)\n", g_allocationsPerFrame);
}

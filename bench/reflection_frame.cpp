// Reflections. A camera's frame over 5,000 renderers with the screen-space
// reflection (special effects and blur on) and the planar reflection feature
// beside the bare forward frame of the same scene (goal: at most 2.5x; the
// passes add six scene draws and a second cull), with the allocations of a
// steady frame counted.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "bench/CountingNew.h"
#include "bench/FastestRatio.h"
#include "platform/app/Screen.h"
#include "platform/assets/Mesh.h"
#include "platform/assets/Shader.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/math/Quaternion.h"
#include "platform/render/Camera.h"
#include "platform/render/ForwardRenderer.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/RenderRecorder.h"
#include "platform/scene/GameObject.h"
#include "rendering/KezRenderPipelineAsset.h"
#include "rendering/reflection/FPR.h"

using namespace engine;

namespace {

constexpr int kRenderers = 5000;

// Builds the whole scene anew on each call and times its steady frames. The two benchmarks share
// all of this setup except the block under reflections, so that block accounts for what the ratio
// measures.
void Frames(benchmark::State& state, bool reflections) {
    Debug::SetConsoleOutput(false);
    PlayerLoop::Reset();
    Screen::SetResolution(1920, 1080, true);
    RenderRecorder::Enable(false);
    auto lit = Shader::Create("Bench/Lit", {{"Forward", {{"LightMode", "UniversalForward"}}}});
    auto material = std::make_shared<Material>(lit);
    auto mesh = std::make_shared<Mesh>();
    // A single triangle, yet its corners span the unit cube, so each prop has a full-sized
    // bounding box at little mesh cost.
    mesh->SetVertices({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}});
    mesh->SetTriangles({0, 1, 2});
    for (int i = 0; i < kRenderers; ++i) {
        auto* go = GameObject::Create("Prop");
        // A grid of 100 columns by 50 rows: prop 0 at x -100, z 5, and prop 4999 at x 98, z 103.
        // The camera's far plane of 400 lies beyond all of it.
        go->transform()->SetPosition({float(i % 100) * 2 - 100, 0, float(i / 100) * 2 + 5});
        go->AddComponent<MeshFilter>()->SetSharedMesh(mesh);
        go->AddComponent<MeshRenderer>()->SetSharedMaterial(material);
    }
    auto* cam = GameObject::Create("Main Camera")->AddComponent<Camera>();
    cam->transform()->SetPositionAndRotation({0, 20, -20}, Quaternion::Euler(35, 0, 0));
    cam->farClipPlane = 400;
    // Made in both runs, so the scenes hold the same objects; its transform goes to the asset only
    // when reflections are on.
    auto* water = GameObject::Create("Water");

    auto asset = std::make_shared<kez::KezRenderPipelineAsset>();
    asset->SetSupportsHDR(false);
    auto data = std::make_shared<ForwardRendererData>();
    if (reflections) {
        auto fpr = std::make_shared<kez::FPR>();
        data->rendererFeatures().push_back(fpr);
        data->CreateFeatures();
        Shader::EnableKeyword("_DYNAMIC_PLANAR_REFLECTION");
        asset->m_EnableSSFPR = true;
        asset->m_EnableSpecialEffect = true;
        asset->m_EnableBlurEffect = true;
        asset->m_QuadStencil = Shader::Create("Bench/QuadStencil");
        asset->m_SSFPR = Shader::Create("Bench/SSFPR");
        asset->reflTransform = water->transform();
    }
    asset->rendererDataList.push_back(data);
    GraphicsSettings::SetRenderPipelineAsset(asset);
    // Untimed frames first, so that buffers and caches filled on first use count neither as time
    // nor as allocations.
    for (int i = 0; i < 3; ++i) PlayerLoop::Step(0.02);
    TimeCountingAllocations(state, [] { PlayerLoop::Step(0.02); });
    // The asset is detached before the reset, because with reflections on it still refers to the
    // water's transform.
    GraphicsSettings::SetRenderPipelineAsset(nullptr);
    PlayerLoop::Reset();
}

void BM_ReflectionFrame(benchmark::State& state) { Frames(state, true); }
void BM_BareFrame(benchmark::State& state) { Frames(state, false); }

BENCHMARK(BM_ReflectionFrame)->Apply(kez_bench::Repeated);
BENCHMARK(BM_BareFrame)->Apply(kez_bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    kez_bench::FastestReporter r;
    kez_bench::RunInterleaved(argc, argv, r);
    r.PrintRatio("BM_ReflectionFrame", "BM_BareFrame", "frame with reflections / bare frame", 2.5);
    const auto& c = r.counters;
    // A filter on the command line can leave a benchmark out, and at() throws on a missing name,
    // so the line is printed only when both have run.
    if (c.count("BM_ReflectionFrame") && c.count("BM_BareFrame"))
        std::printf("allocations per steady frame: with reflections %.0f, bare %.0f\n",
                    c.at("BM_ReflectionFrame").at("allocs"), c.at("BM_BareFrame").at("allocs"));
}

// The client's render features against the work they add.
//
// Terrain: a still main camera's frame through the forward renderer with the
// terrain blend feature beside the same frame without it (goal: at most 1.05,
// a skipped redraw is nearly free).
//
// Mountains: 20 mesh kinds of 1,000 instances through the three mountain
// passes beside a plain loop that fills the same instanced draw commands into
// one command buffer per pass and executes it (goal: at most 1.2), with the
// allocations of a steady frame (goal: 0).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/CountingNew.h"
#include "bench/FastestRatio.h"
#include "platform/app/Screen.h"
#include "platform/assets/Shader.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/render/ForwardRenderer.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/RenderContext.h"
#include "platform/render/RenderPipelineAsset.h"
#include "platform/scene/GameObject.h"
#include "rendering/KezRenderPipelineAsset.h"
#include "rendering/features/ClusteredMountainRenderFeature.h"
#include "rendering/features/TerrainBlendRendering.h"

using namespace engine;
using kez::ClusteredMountainRenderFeature;

namespace {

constexpr int kRenderers = 2000;
constexpr int kTerrainLayer = 8;
constexpr int kKinds = 20;
constexpr int kInstances = 1000;

struct TerrainScene {
    std::shared_ptr<kez::KezRenderPipelineAsset> bare, terrain;
};

std::shared_ptr<kez::KezRenderPipelineAsset> MakeAsset(bool withTerrain) {
    auto data = std::make_shared<ForwardRendererData>();
    if (withTerrain) {
        auto feature = std::make_shared<kez::TerrainBlendRendering>();
        // A layer mask has one bit per layer: 1 << 8 = 256 selects layer 8 alone, where
        // terrainScene() puts the ground objects.
        feature->settings.layerMask = 1 << kTerrainLayer;
        data->rendererFeatures().push_back(feature);
    }
    auto asset = std::make_shared<kez::KezRenderPipelineAsset>();
    // Both assets leave out HDR and main-light shadows, so a frame has less other work to hide the
    // cost of the feature.
    asset->SetSupportsHDR(false);
    asset->supportsMainLightShadows = false;
    asset->rendererDataList.push_back(data);
    return asset;
}

// Builds the scene on the first call only: a set bare means it is done. A second build would reset
// the loop under the benchmarks that already use the scene.
TerrainScene& terrainScene() {
    static TerrainScene s;
    if (s.bare) return s;
    Debug::SetConsoleOutput(false);
    PlayerLoop::Reset();
    Screen::SetResolution(1920, 1080, true);
    auto lit = Shader::Create("Bench/Lit", {{"Forward", {{"LightMode", "UniversalForward"}}}});
    // The ground shader has a forward pass besides its Terrain pass, so it still has a pass to
    // draw with when the blend feature is absent.
    auto ground = Shader::Create(
        "Bench/Ground", {{"Terrain", {{"LightMode", "Terrain"}}}, {"Forward", {{"LightMode", "UniversalForward"}}}});
    auto litMat = std::make_shared<Material>(lit);
    auto groundMat = std::make_shared<Material>(ground);
    auto mesh = std::make_shared<Mesh>();
    mesh->SetVertices({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}});
    mesh->SetTriangles({0, 1, 2});
    for (int i = 0; i < kRenderers; ++i) {
        auto* go = GameObject::Create("R" + std::to_string(i));
        // Every fourth object is ground, 500 of the 2,000. The rest stay off the terrain layer and
        // use the lit material.
        const bool isGround = i % 4 == 0;
        if (isGround) go->SetLayer(kTerrainLayer);
        go->transform()->SetPosition({float(i % 50 - 25) * 3.f, 0, float(i / 50) * 4.f});
        go->AddComponent<MeshFilter>()->SetSharedMesh(mesh);
        go->AddComponent<MeshRenderer>()->SetSharedMaterial(isGround ? groundMat : litMat);
    }
    auto* cam = GameObject::Create("Main Camera");
    cam->SetTag("MainCamera");
    cam->transform()->SetPosition({0, 10, -20});
    cam->transform()->SetRotation(Quaternion::Euler(20, 0, 0));
    cam->AddComponent<Camera>()->farClipPlane = 400;
    s.bare = MakeAsset(false);
    s.terrain = MakeAsset(true);
    return s;
}

// The asset chosen here is the only difference between the two still-frame benchmarks. Nothing in
// the scene moves between steps, and the untimed frames take in the cost of switching assets.
void StillFrames(benchmark::State& state, bool withTerrain) {
    TerrainScene& s = terrainScene();
    GraphicsSettings::SetRenderPipelineAsset(withTerrain ? s.terrain : s.bare);
    for (int i = 0; i < 3; ++i) PlayerLoop::Step(1.0 / 60);  // the first frame draws the terrain
    for (auto _ : state) PlayerLoop::Step(1.0 / 60);
}

void BM_StillFrameBare(benchmark::State& state) { StillFrames(state, false); }
void BM_StillFrameTerrain(benchmark::State& state) { StillFrames(state, true); }

struct Mountains {
    std::shared_ptr<ClusteredMountainRenderFeature> feature;
};

// Fills the feature's static lists once for both mountain benchmarks. The lists run in parallel:
// entry k of each describes kind k, so they must keep the same length. terrainScene() comes first,
// so its loop reset is over before anything here is made.
Mountains& mountains() {
    static Mountains m;
    if (m.feature) return m;
    terrainScene();
    using F = ClusteredMountainRenderFeature;
    F::TargetMeshes = std::make_shared<F::MeshList>();
    F::TargetTransforms = std::make_shared<F::TransformList>();
    F::TargetMats = std::make_shared<F::MaterialList>();
    F::Count = std::make_shared<F::CountList>();
    auto shader = Shader::Create("Bench/Mountain");
    for (int k = 0; k < kKinds; ++k) {
        F::TargetMeshes->push_back(std::make_shared<Mesh>());
        auto material = std::make_shared<Material>(shader);
        material->enableInstancing = true;
        F::TargetMats->push_back(material);
        std::vector<Matrix4x4> matrices;
        // Instances of a kind stand in a row along x, with one row per kind along z: instance 3 of
        // kind 2 is at (3, 0, 2).
        for (int i = 0; i < kInstances; ++i) matrices.push_back(Matrix4x4::Translate({float(i), 0, float(k)}));
        F::TargetTransforms->push_back(std::move(matrices));
        // The constant, not matrices.size(), because the vector has just been moved from.
        F::Count->push_back(kInstances);
    }
    m.feature = std::make_shared<F>();
    m.feature->Create();
    return m;
}

// Drives the three passes by hand, without stepping the loop or going through a camera, so only
// their own work is timed.
void BM_MountainPasses(benchmark::State& state) {
    Mountains& m = mountains();
    ScriptableRenderContext& context = MainRenderContext();
    RenderingData rd;
    CommandBuffer setup;
    ScriptableRenderPass* passes[] = {m.feature->m_forwardPass.get(), m.feature->m_depthOnlyPass.get(),
                                      m.feature->m_shadowPass.get()};
    // The phases run across all passes in turn: every setup, then every execute, then every
    // cleanup, so no pass is cleaned up before the others have drawn.
    auto frame = [&] {
        for (ScriptableRenderPass* p : passes) p->OnCameraSetup(setup, rd);
        for (ScriptableRenderPass* p : passes) p->Execute(context, rd);
        for (ScriptableRenderPass* p : passes) p->OnCameraCleanup(setup);
    };
    for (int i = 0; i < 3; ++i) frame();
    // Read only after the three warm-up frames, so that what is allocated once on first use stays
    // out of the per-frame figure.
    const auto before = g_allocations.load();
    for (auto _ : state) frame();
    state.counters["allocs/frame"] = double(g_allocations.load() - before) / double(state.iterations());
}

void BM_PlainInstancedCommands(benchmark::State& state) {
    mountains();
    using F = ClusteredMountainRenderFeature;
    ScriptableRenderContext& context = MainRenderContext();
    // Kept across iterations and cleared before refilling. Without the Clear, the second iteration
    // would execute 40 draws per buffer and the third 60.
    CommandBuffer buffers[3] = {CommandBuffer("A"), CommandBuffer("B"), CommandBuffer("C")};
    for (auto _ : state) {
        for (int pass = 0; pass < 3; ++pass) {
            CommandBuffer& cmd = buffers[pass];
            cmd.Clear();
            // This gives 20 draws per buffer and 60 per iteration, each of 1,000 instances. The
            // lists are the feature's own, so both sides work from the same data.
            for (int k = 0; k < kKinds; ++k)
                cmd.DrawMeshInstanced((*F::TargetMeshes)[std::size_t(k)], 0, (*F::TargetMats)[std::size_t(k)], pass,
                                      (*F::TargetTransforms)[std::size_t(k)], kInstances);
            context.ExecuteCommandBuffer(cmd);
        }
    }
}

}  // namespace

BENCHMARK(BM_StillFrameBare)->Apply(kez_bench::Repeated);
BENCHMARK(BM_StillFrameTerrain)->Apply(kez_bench::Repeated);
BENCHMARK(BM_MountainPasses)->Apply(kez_bench::Repeated);
BENCHMARK(BM_PlainInstancedCommands)->Apply(kez_bench::Repeated);

int main(int argc, char** argv) {
    kez_bench::FastestReporter r;
    kez_bench::RunInterleaved(argc, argv, r);
    r.PrintRatio("BM_StillFrameTerrain", "BM_StillFrameBare", "still frame with terrain / bare", 1.05);
    r.PrintRatio("BM_MountainPasses", "BM_PlainInstancedCommands", "mountain passes / plain commands", 1.2);
    auto c = r.counters.find("BM_MountainPasses");
    // Uses find because a filter may have left the benchmark out; then nothing is printed.
    if (c != r.counters.end())
        std::printf("mountain passes: %.1f allocations per frame (goal 0)\n", c->second["allocs/frame"]);
    return 0;
}

// One frame of a game camera and an interface camera over 5,000 renderers,
// through the client's renderers (the forward renderer with its additions,
// its pass slots empty; the interface renderer with the blurred backdrop
// recorded, no kernels) beside the same cameras through the stand-in's bare
// forward renderer. Prints the ratio (goal: at most 1.3) and the allocations
// of a steady frame (goal: 0).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/CountingNew.h"
#include "bench/FastestRatio.h"
#include "platform/app/Screen.h"
#include "platform/assets/Shader.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/render/ForwardRenderer.h"
#include "platform/render/Light.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/RenderPipeline.h"
#include "platform/render/RenderPipelineAsset.h"
#include "platform/render/RenderRecorder.h"
#include "platform/scene/GameObject.h"
#include "rendering/KezRenderPipelineAsset.h"
#include "rendering/pipeline/PipelineHooks.h"
#include "rendering/pipeline/RenderResultGather.h"

using namespace engine;

namespace {

// They fill a grid of 100 columns by 50 rows, of which 625 (every eighth) go to the interface
// camera and 4,375 to the game camera.
constexpr int kRenderers = 5000;
constexpr int kUILayer = 5;

// The interface's composite material, as its holder gives it.
class CompositeHolder : public Behaviour, public kez::IBeforeOpaquePassStub {
public:
    ENGINE_COMPONENT(CompositeHolder)
    std::shared_ptr<Material> material;
    // The interface camera carries this component beside RenderResultGather, so the material has
    // to be set before the first frame is rendered.
    std::shared_ptr<Material> GetProperMaterial() override { return material; }
};

// Both assets render the one set of scene objects, so the two benchmarks differ only in the asset
// that is active.
struct Scene {
    std::shared_ptr<UniversalRenderPipelineAsset> client, bare;
    std::shared_ptr<Mesh> mesh;
};

// Index 0 of the list serves the game camera and index 1 the interface camera, which selects it
// with SetRenderer(1). Only the second one narrows its transparent layers, to the interface
// layer's bit: 1 << 5 = 32.
std::shared_ptr<UniversalRenderPipelineAsset> withTwoRenderers(std::shared_ptr<UniversalRenderPipelineAsset> asset) {
    asset->SetSupportsHDR(false);
    for (int i = 0; i < 2; ++i) {
        auto data = std::make_shared<ForwardRendererData>();
        if (i == 1) data->transparentLayerMask = 1 << kUILayer;
        asset->rendererDataList.push_back(data);
    }
    return asset;
}

// Builds everything on the first call and returns the same scene afterwards. The client asset
// doubles as the "already built" mark, so the loop reset below cannot run again and drop the
// objects between benchmarks.
Scene& scene() {
    static Scene s;
    if (s.client) return s;
    PlayerLoop::Reset();
    Screen::SetResolution(1920, 1080, true);
    s.client = withTwoRenderers(std::make_shared<kez::KezRenderPipelineAsset>());
    s.bare = withTwoRenderers(std::make_shared<UniversalRenderPipelineAsset>());
    auto lit = Shader::Create("Bench/Lit", {{"Forward", {{"LightMode", "UniversalForward"}}},
                                            {"ShadowCaster", {{"LightMode", "ShadowCaster"}}}});
    auto unlit = Shader::Create("Bench/UI", {{"Unlit", {{"LightMode", "SRPDefaultUnlit"}}}});
    Shader::Create("NF/Mobile RapidBlur");
    std::vector<std::shared_ptr<Material>> materials;
    // Materials 0 to 5 are lit in their default queue, 6 is lit in queue 3000 and 7 is unlit in
    // queue 3000. The order matters: renderers take material i % 8, and those with remainder 7 are
    // the interface objects, so these alone get the unlit one.
    for (int i = 0; i < 8; ++i) {
        auto m = std::make_shared<Material>(i < 7 ? lit : unlit);
        m->SetName("Mat" + std::to_string(i));
        if (i >= 6) m->SetRenderQueue(3000);
        materials.push_back(m);
    }
    auto* sun = GameObject::Create("Sun")->AddComponent<Light>();
    sun->type = LightType::Directional;
    sun->shadows = LightShadows::Hard;
    sun->transform()->SetRotation(Quaternion::Euler(50, 30, 0));

    auto* game = GameObject::Create("Main Camera")->AddComponent<Camera>();
    game->farClipPlane = 400;
    // This mask and the interface camera's are complements, so no renderer is drawn by both
    // cameras.
    game->cullingMask = ~(1 << kUILayer);
    game->transform()->SetPosition({0, 10, -20});
    game->transform()->SetRotation(Quaternion::Euler(20, 0, 0));
    auto* ui = GameObject::Create("UICamera")->AddComponent<Camera>();
    ui->depth = 10;
    ui->SetRenderer(1);
    ui->clearFlags = CameraClearFlags::Depth;
    ui->cullingMask = 1 << kUILayer;
    ui->farClipPlane = 400;
    // The same pose and far plane as the game camera, so both look at the same part of the field.
    ui->transform()->SetPosition({0, 10, -20});
    ui->transform()->SetRotation(Quaternion::Euler(20, 0, 0));
    auto composite = std::make_shared<Material>(Shader::Create("Bench/Composite"));
    ui->gameObject()->AddComponent<CompositeHolder>()->material = composite;
    ui->gameObject()->AddComponent<kez::RenderResultGather>();

    s.mesh = std::make_shared<Mesh>();
    // A single triangle whose corners still span a full unit cube, which gives the bounds depth on
    // all three axes for culling.
    s.mesh->SetVertices({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}});
    s.mesh->SetTriangles({0, 1, 2});
    // A field of objects, every eighth one an interface object.
    for (int i = 0; i < kRenderers; ++i) {
        auto* go = GameObject::Create("R" + std::to_string(i));
        // Renderer 250 has x = 50 and z = 2 and so stands at (0, 0, 12). The farthest one is about
        // 348 units from the cameras, inside their far plane of 400.
        const int x = i % 100, z = i / 100;
        if (i % 8 == 7) go->SetLayer(kUILayer);
        go->transform()->SetPosition({float(x - 50) * 3.f, 0, float(z) * 6.f});
        go->AddComponent<MeshFilter>()->SetSharedMesh(s.mesh);
        go->AddComponent<MeshRenderer>()->SetSharedMaterial(materials[std::size_t(i % 8)]);
    }
    return s;
}

void RunFrames(benchmark::State& state, const std::shared_ptr<UniversalRenderPipelineAsset>& asset) {
    // The asset is a global setting that the other benchmark also changes, so each run sets its
    // own again and then warms up before counting.
    GraphicsSettings::SetRenderPipelineAsset(asset);
    RenderRecorder::Enable(false);
    for (int i = 0; i < 3; ++i) RenderPipeline::RenderFrame();  // warm: pools, textures, caches
    // Read after the warm frames, so that what they allocate is not charged to the steady ones.
    // The difference is averaged over the iterations: 5 allocations in 1,000 frames give 0.005.
    const auto before = g_allocations.load();
    for (auto _ : state) RenderPipeline::RenderFrame();
    state.counters["allocs/frame"] = double(g_allocations.load() - before) / double(state.iterations());
    // What drew the interface camera, to show the comparison is the intended one.
    state.counters["interface renderer is UIRenderer"] = asset->GetRenderer(1)->TypeName() == "UIRenderer";
}

// The scene is built while the argument is evaluated, before the timed loop starts.
void BM_ClientRenderers(benchmark::State& state) { RunFrames(state, scene().client); }
void BM_BareForwardRenderer(benchmark::State& state) { RunFrames(state, scene().bare); }

BENCHMARK(BM_ClientRenderers)->Apply(kez_bench::Repeated);
BENCHMARK(BM_BareForwardRenderer)->Apply(kez_bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    Debug::SetConsoleOutput(false);
    kez_bench::FastestReporter reporter;
    kez_bench::RunInterleaved(argc, argv, reporter);
    reporter.PrintRatio("BM_ClientRenderers", "BM_BareForwardRenderer",
                        "client renderers / bare forward renderer, one frame of two cameras", 1.3);
    // The names must match the benchmark functions, as they are the keys of the counters. A
    // benchmark that recorded none prints nothing here.
    for (const char* name : {"BM_ClientRenderers", "BM_BareForwardRenderer"}) {
        const auto& c = reporter.counters[name];
        if (auto it = c.find("allocs/frame"); it != c.end())
            std::printf("%s: allocations per steady frame %.2f (goal 0)\n", name, it->second);
        if (auto it = c.find("interface renderer is UIRenderer"); it != c.end())
            std::printf("%s: interface camera through %s\n", name, it->second > 0 ? "UIRenderer" : "ForwardRenderer");
    }
    return 0;
}

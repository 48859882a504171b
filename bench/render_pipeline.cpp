// One frame of the stand-in's render pipeline beside a plain loop of the
// same culling and sorting. The frame: two cameras through the forward
// renderer (main-light shadows, opaques, transparents, final blit) with a
// feature of eight passes (temporaries, blits, globals, keywords), so twelve
// passes per camera, over 5,000 mesh renderers, with the recorder on. The
// plain loop tests the same world boxes against the same frustum planes
// and sorts the same keys (shadow casters, opaques front to back,
// transparents back to front) per camera. Prints the ratio (goal: at most 2)
// and the allocations of a steady frame (goal: 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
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

using namespace engine;

namespace {

constexpr int kRenderers = 5000;

// A feature pass that takes a temporary, blits through it and sets a global
// and a keyword, as the system's passes do.
class WorkPass : public ScriptableRenderPass {
public:
    // The target's name and the property id are made here, once, rather than in the per-frame
    // methods, so that a steady frame builds no strings for them.
    WorkPass(int i, std::shared_ptr<Material> m)
        : ScriptableRenderPass("Work " + std::to_string(i)), material_(std::move(m)) {
        // Spreads the eight passes over six points of the frame: i = 0 to 5 give 250, 300, 350,
        // 400, 450 and 500, then 6 and 7 share 250 and 300 with the first two.
        renderPassEvent = RenderPassEvent(250 + 50 * (i % 6));
        target_.Init("_Work" + std::to_string(i));
        value_ = PropertyToID("_WorkValue" + std::to_string(i));
    }
    // Takes the pass's own temporary, a quarter of the 1920 x 1080 screen each way. FrameCleanup
    // gives it back under the same id, so every setup needs its cleanup.
    void OnCameraSetup(CommandBuffer& cmd, RenderingData&) override {
        cmd.GetTemporaryRT(target_.id, RenderTextureDescriptor(480, 270, RenderTextureFormat::ARGB32),
                           FilterMode::Bilinear);
    }
    void Execute(ScriptableRenderContext& ctx, RenderingData&) override {
        // A pooled buffer must go back with Release, after the context has executed it; one that
        // is not returned would have to be replaced by a new one next frame.
        CommandBuffer* cmd = CommandBufferPool::Get(passName());
        cmd->BeginSample(passName());
        cmd->SetGlobalFloat(value_, 0.5f);
        cmd->EnableShaderKeyword("_WORK_PASS_KEYWORD");
        // There and back: camera to temporary with material pass 1, then temporary to camera with
        // pass 2. The second blit reads what the first wrote, so the order matters.
        cmd->Blit(RenderTargetIdentifier::CameraTarget(), target_.Identifier(), material_, 1);
        cmd->Blit(target_.Identifier(), RenderTargetIdentifier::CameraTarget(), material_, 2);
        cmd->EndSample(passName());
        ctx.ExecuteCommandBuffer(*cmd);
        CommandBufferPool::Release(cmd);
    }
    void FrameCleanup(CommandBuffer& cmd) override { cmd.ReleaseTemporaryRT(target_.id); }

private:
    std::shared_ptr<Material> material_;
    RenderTargetHandle target_;
    int value_;
};

// Owns the eight passes for its whole life and enqueues raw pointers to them on each
// AddRenderPasses call, so it must outlive any frame that uses them. They are made in the
// constructor, which leaves Create with nothing to do.
class WorkFeature : public ScriptableRendererFeature {
public:
    explicit WorkFeature(std::shared_ptr<Material> m) {
        for (int i = 0; i < 8; ++i) passes_.push_back(std::make_unique<WorkPass>(i, m));
    }
    void Create() override {}
    void AddRenderPasses(ScriptableRenderer& r, RenderingData&) override {
        for (auto& p : passes_) r.EnqueuePass(p.get());
    }

private:
    std::vector<std::unique_ptr<WorkPass>> passes_;
};

struct Scene {
    std::shared_ptr<UniversalRenderPipelineAsset> asset;
    std::vector<Camera*> cameras;
    std::vector<Renderer*> renderers;
    std::shared_ptr<Mesh> mesh;
    std::vector<std::shared_ptr<Material>> materials;
};

// Builds the shared scene on the first call; a set asset means it exists. All three benchmarks use
// it, so the plain loop culls and sorts the very renderers that the pipeline draws.
Scene& scene() {
    static Scene s;
    if (s.asset) return s;
    PlayerLoop::Reset();
    Screen::SetResolution(1920, 1080, true);
    auto lit = Shader::Create("Bench/Lit", {{"Forward", {{"LightMode", "UniversalForward"}}},
                                            {"ShadowCaster", {{"LightMode", "ShadowCaster"}}}});
    for (int i = 0; i < 8; ++i) {
        auto m = std::make_shared<Material>(lit);
        m->SetName("Mat" + std::to_string(i));
        // Materials 6 and 7 are transparent, at queue 3000. As the objects take the eight
        // materials in turn, 1,250 of the 5,000 are transparent and 3,750 opaque.
        if (i >= 6) m->SetRenderQueue(3000);
        s.materials.push_back(m);
    }
    auto data = std::make_shared<ForwardRendererData>();
    data->rendererFeatures().push_back(
        std::make_shared<WorkFeature>(std::make_shared<Material>(Shader::Create("Bench/Blur"))));
    s.asset = std::make_shared<UniversalRenderPipelineAsset>();
    s.asset->SetSupportsHDR(false);
    s.asset->rendererDataList.push_back(data);
    GraphicsSettings::SetRenderPipelineAsset(s.asset);
    auto* sun = GameObject::Create("Sun")->AddComponent<Light>();
    sun->type = LightType::Directional;
    sun->shadows = LightShadows::Hard;
    sun->transform()->SetRotation(Quaternion::Euler(50, 30, 0));
    for (int c = 0; c < 2; ++c) {
        auto* cam = GameObject::Create(c ? "Second Camera" : "Main Camera")->AddComponent<Camera>();
        cam->depth = float(c);
        cam->farClipPlane = 400;
        cam->transform()->SetPosition({float(c) * 5, 10, -20});
        cam->transform()->SetRotation(Quaternion::Euler(20, 0, 0));
        s.cameras.push_back(cam);
    }
    s.mesh = std::make_shared<Mesh>();
    s.mesh->SetVertices({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}});
    s.mesh->SetTriangles({0, 1, 2});
    // A field of objects, about a third of them outside the views.
    for (int i = 0; i < kRenderers; ++i) {
        auto* go = GameObject::Create("R" + std::to_string(i));
        const int x = i % 100, z = i / 100;
        go->transform()->SetPosition({float(x - 50) * 3.f, 0, float(z) * 6.f});
        go->AddComponent<MeshFilter>()->SetSharedMesh(s.mesh);
        auto* r = go->AddComponent<MeshRenderer>();
        r->SetSharedMaterial(s.materials[std::size_t(i % 8)]);
        s.renderers.push_back(r);
    }
    return s;
}

void RunFrames(benchmark::State& state, bool recorded) {
    Scene& s = scene();
    RenderRecorder::Enable(recorded, 1);
    for (int i = 0; i < 3; ++i) PlayerLoop::Step(1.0 / 60);  // warm: pools, records, caches
    const auto before = g_allocations.load();
    for (auto _ : state) PlayerLoop::Step(1.0 / 60);
    // The loop's own step copies its system list (two allocations a frame);
    // the frame driver is counted alone too.
    state.counters["allocs/frame"] = double(g_allocations.load() - before) / double(state.iterations());
    // Ten frames of the driver alone, after the timed loop so they add nothing to its time, and
    // only with the recorder off, so that recording cannot blur the count.
    if (!recorded) {
        const auto start = g_allocations.load();
        for (int i = 0; i < 10; ++i) RenderPipeline::RenderFrame();
        state.counters["driver allocs/frame"] = double(g_allocations.load() - start) / 10.0;
    }
    // The record may be null, so these counters appear only when there is one. The passes figure
    // is the first camera's alone, while draws covers the whole record.
    const FrameRecord* f = RenderRecorder::last();
    if (f) {
        state.counters["passes"] = double(f->cameras[0].passesCount);
        state.counters["draws"] = double(f->draws.size());
    }
    (void)s;
}

void BM_PipelineFrameRecorded(benchmark::State& state) { RunFrames(state, true); }
void BM_PipelineFrame(benchmark::State& state) { RunFrames(state, false); }

// The same culling and sorting over plain arrays.
void BM_PlainCullAndSort(benchmark::State& state) {
    Scene& s = scene();
    // Everything a sort key needs is copied to flat arrays before timing, with index i the same
    // object in each. Nothing moves during the benchmark, so the copies stay valid.
    std::vector<Bounds> boxes;
    std::vector<int> layers, queues;
    for (Renderer* r : s.renderers) {
        boxes.push_back(r->bounds());
        layers.push_back(r->gameObject()->layer());
        queues.push_back(r->sharedMaterial()->renderQueue());
    }
    struct Key {
        int queue;
        float distance;
        int id;
    };
    std::vector<Key> shadow, opaques, transparents;
    std::vector<std::array<Plane, 6>> planes;
    std::vector<Vector3> positions;
    for (Camera* c : s.cameras) {
        planes.push_back(GeometryUtility::CalculateFrustumPlanes(*c));
        positions.push_back(c->transform()->position());
    }
    for (auto _ : state) {
        for (std::size_t c = 0; c < s.cameras.size(); ++c) {
            // clear() keeps the capacity, so once the lists have grown to size, later iterations
            // allocate nothing for them.
            shadow.clear();
            opaques.clear();
            transparents.clear();
            for (int i = 0; i < kRenderers; ++i) {
                if (!GeometryUtility::TestPlanesAABB(planes[c], boxes[std::size_t(i)])) continue;
                const Vector3 d = boxes[std::size_t(i)].center - positions[c];
                // The squared distance sorts the same as the distance and spares a square root: an
                // offset of (3, 0, 4) gives 25.
                const Key k{queues[std::size_t(i)], Vector3::Dot(d, d), i};
                (k.queue <= 2500 ? opaques : transparents).push_back(k);
                // Opaque objects are sorted a second time as shadow casters; transparents are left
                // out of that list.
                if (k.queue <= 2500) shadow.push_back(k);
            }
            // By queue, then nearest first. The id settles ties, because std::sort does not keep
            // equal elements in order: of two keys at queue 2000 and distance 25, id 7 comes
            // before id 9.
            auto frontToBack = [](const Key& a, const Key& b) {
                if (a.queue != b.queue) return a.queue < b.queue;
                if (a.distance != b.distance) return a.distance < b.distance;
                return a.id < b.id;
            };
            std::sort(shadow.begin(), shadow.end(), frontToBack);
            std::sort(opaques.begin(), opaques.end(), frontToBack);
            // The queue still ascends; only the distance is turned round, so at queue 3000 a
            // distance of 100 comes before 25, the order blending needs.
            std::sort(transparents.begin(), transparents.end(), [](const Key& a, const Key& b) {
                if (a.queue != b.queue) return a.queue < b.queue;
                if (a.distance != b.distance) return a.distance > b.distance;
                return a.id < b.id;
            });
            // Marks the results as used, so the compiler cannot drop the work that made them.
            benchmark::DoNotOptimize(opaques.data());
            benchmark::DoNotOptimize(transparents.data());
            benchmark::DoNotOptimize(shadow.data());
        }
    }
}

BENCHMARK(BM_PipelineFrameRecorded)->Apply(kez_bench::Repeated);
BENCHMARK(BM_PipelineFrame)->Apply(kez_bench::Repeated);
BENCHMARK(BM_PlainCullAndSort)->Apply(kez_bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    Debug::SetConsoleOutput(false);
    kez_bench::FastestReporter reporter;
    kez_bench::RunInterleaved(argc, argv, reporter);
    reporter.PrintRatio("BM_PipelineFrame", "BM_PlainCullAndSort", "pipeline frame / plain cull and sort", 2.0);
    reporter.PrintRatio("BM_PipelineFrameRecorded", "BM_PlainCullAndSort",
                        "pipeline frame with the recorder on / plain cull and sort", 0);
    for (const char* name : {"BM_PipelineFrame", "BM_PipelineFrameRecorded"}) {
        // A name left out by a filter gets an empty entry from [], in which neither counter is
        // found. The driver figure exists only for BM_PipelineFrame, as RunFrames skips it when
        // recording.
        const auto& c = reporter.counters[name];
        if (auto it = c.find("allocs/frame"); it != c.end())
            std::printf("%s: allocations per steady loop step %.2f\n", name, it->second);
        if (auto it = c.find("driver allocs/frame"); it != c.end())
            std::printf("%s: allocations per steady frame of the pipeline %.2f (goal 0)\n", name, it->second);
    }
    return 0;
}

// Day/night and projected shadows. A day/night switch over 10,000
// registered night objects beside a plain loop of the same virtual calls
// over a vector of the objects (goal: at most 2x); and the shadow camera's
// frame step with 500 receivers beside a plain loop computing the same
// matrices and queuing the same draws (goal: at most 1.5x, and nothing
// allocated by the step beyond what the queue itself takes).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "bench/CountingNew.h"
#include "bench/FastestRatio.h"
#include "platform/assets/Mesh.h"
#include "platform/assets/Shader.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/math/Quaternion.h"
#include "platform/render/Camera.h"
#include "platform/render/Graphics.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/LayerMask.h"
#include "rendering/lighting/LightingManager.h"
#include "rendering/lighting/NightObject.h"
#include "rendering/projector/ShadowCameraCtrl.h"

using namespace engine;

namespace {

// Measures two unrelated pieces of scene code, each against a hand-written loop doing the same
// work. Each benchmark builds its own scene after resetting the player loop and resets it again at
// the end, so interleaved runs do not see each other's objects. The night pair flips a flag on
// each pass, through the manager or straight on the objects. The shadow pair empties the draw
// queue, fills it for the receivers and notes the allocations made on the way. main prints the two
// ratios and then the allocation counts gathered as counters.
constexpr int kNightObjects = 10000;
constexpr int kReceivers = 500;

// Disabled night objects: each switch reaches them at once, as one virtual call.
std::vector<kez::NightObject*> MakeNightObjects() {
    Debug::SetConsoleOutput(false);
    PlayerLoop::Reset();
    std::vector<kez::NightObject*> objects;
    objects.reserve(kNightObjects);
    for (int i = 0; i < kNightObjects; ++i) {
        auto* o = GameObject::Create("Night")->AddComponent<kez::NightObject>();
        o->SetEnabled(false);
        objects.push_back(o);
    }
    return objects;
}

void BM_SetIsNight(benchmark::State& state) {
    // The returned list is dropped: the manager reaches the objects through its own registration.
    MakeNightObjects();
    kez::LightingManager& m = kez::LightingManager::INSTANCE;
    bool night = false;
    for (auto _ : state) {
        // Flipped before use, so within a run each call is a real change of state and not a repeat
        // the manager could skip.
        night = !night;
        m.SetIsNight(night);
    }
    benchmark::DoNotOptimize(m.NightObjectCount());
    PlayerLoop::Reset();
}

void BM_PlainVirtualCalls(benchmark::State& state) {
    const std::vector<kez::NightObject*> objects = MakeNightObjects();
    bool night = false;
    for (auto _ : state) {
        night = !night;
        for (kez::NightObject* o : objects) o->DoSetLightOnNow(night);
        // Makes the compiler treat the objects' memory as read, so the calls' writes cannot be
        // dropped.
        benchmark::ClobberMemory();
    }
    PlayerLoop::Reset();
}

// Besides the controller and receivers it holds the two shaders. They are not read again here, but
// the shared pointers keep them alive while the benchmark runs.
struct ShadowScene {
    kez::ShadowCameraCtrl* ctrl = nullptr;
    std::vector<MeshFilter*> receivers;
    std::shared_ptr<Shader> multiply, caster;
};

ShadowScene MakeShadowScene() {
    Debug::SetConsoleOutput(false);
    PlayerLoop::Reset();
    // The plain loop looks this layer up by name, so the name has to be set first.
    LayerMask::SetLayerName(9, "Scene");
    ShadowScene s;
    s.multiply = Shader::Create("Fast Shadow Projector/Multiply");
    s.caster = Shader::Create("Hidden/Shadow");
    // One empty mesh serves all objects. The draws are only queued, so its content does not
    // matter.
    auto mesh = std::make_shared<Mesh>();
    auto add = [&](const char* tag, Vector3 p) {
        auto* go = GameObject::Create(tag);
        go->SetTag(tag);
        // The turn about the y axis equals the x position in degrees, so receivers in different
        // columns have different matrices.
        go->transform()->SetPositionAndRotation(p, Quaternion::Euler(0, p.x, 0));
        auto* f = go->AddComponent<MeshFilter>();
        f->SetSharedMesh(mesh);
        return f;
    };
    add("ShadowProjector", {0, 1, 0});
    // Lays the receivers out in 20 rows of 25. Number 137 lands at x = 12, z = 5; the integer
    // division comes before the conversion to float.
    for (int i = 0; i < kReceivers; ++i) s.receivers.push_back(add("ShadowReciver", {float(i % 25), 0, float(i / 25)}));
    auto* go = GameObject::Create("ShadowCamera");
    go->transform()->SetPositionAndRotation({10, 30, 10}, Quaternion::Euler(80, 10, 0));
    auto* cam = go->AddComponent<Camera>();
    cam->orthographicSize = 20;
    cam->nearClipPlane = 0.5f;
    cam->farClipPlane = 80;
    // Added last. No frame runs before the benchmarks use its camera, projectors and material, so
    // the shaders, layer, tagged objects and camera must already exist when it sets itself up.
    s.ctrl = go->AddComponent<kez::ShadowCameraCtrl>();
    return s;
}

void BM_ProjectorStep(benchmark::State& state) {
    ShadowScene s = MakeShadowScene();
    kez::ShadowCameraCtrl* c = s.ctrl;
    std::uint64_t allocs = 0;
    for (auto _ : state) {
        // Without this the queue would grow by one step's draws on each pass. Both loops do it
        // inside the timing, so its cost falls on both sides.
        Graphics::ClearQueuedDrawMeshes();
        const auto before = g_allocations.load();
        c->RenderProjectors(c->_ProjectorCamera.get(), c->_ShadowProjectors, c->_ProjectorMaterialShadow);
        // Overwritten, not summed: the counter shows the last pass alone, so buffers grown on
        // earlier passes do not weigh on it.
        allocs = g_allocations.load() - before;
    }
    state.counters["allocs"] = double(allocs);
    // Read before the reset, while the queue still holds the last pass. Equal counts in both
    // benchmarks show that they queued the same number of draws.
    state.counters["draws"] = double(Graphics::QueuedDrawMeshes().size());
    PlayerLoop::Reset();
}

// The same product and the same queued draws, written out plainly.
void BM_PlainProjector(benchmark::State& state) {
    ShadowScene s = MakeShadowScene();
    Camera* cam = s.ctrl->_ProjectorCamera.get();
    const auto material = s.ctrl->_ProjectorMaterialShadow;
    const int layer = LayerMask::NameToLayer("Scene");
    // Looked up once outside the loop, so no name lookup is timed per draw.
    const PropertyId projectorId = Shader::PropertyToID("_GlobalProjector");
    MaterialPropertyBlock block;
    Matrix4x4 bias = Matrix4x4::identity(), proj = Matrix4x4::identity();
    // Half scale and half offset map the range -1 to 1 onto 0 to 1: -1 becomes 0, 0 becomes 0.5
    // and 1 stays 1.
    bias(0, 0) = bias(1, 1) = bias(2, 2) = 0.5f;
    bias(0, 3) = bias(1, 3) = bias(2, 3) = 0.5f;
    std::uint64_t allocs = 0;
    for (auto _ : state) {
        Graphics::ClearQueuedDrawMeshes();
        const auto before = g_allocations.load();
        // Both axes use the same size, so the projected area is square. With a size of 20 the
        // scale is 0.05, and a point 20 units off the axis lands on the edge at 1.
        proj(0, 0) = proj(1, 1) = 1 / cam->orthographicSize;
        // With planes at 0.5 and 80 this is -2 / 79.5, about -0.025. Only the diagonal is
        // rewritten on each pass; the other entries keep their identity values.
        proj(2, 2) = -2 / (cam->farClipPlane - cam->nearClipPlane);
        // Read from right to left: world to camera space, then projection, then the shift to 0 to
        // 1. It does not depend on the receiver, so it is computed once per pass.
        const Matrix4x4 bpv = bias * proj * cam->transform()->localToWorldMatrix().inverse();
        for (MeshFilter* f : s.receivers) {
            const Matrix4x4 model = f->transform()->localToWorldMatrix();
            block.Clear();
            // Multiplying by the model matrix lets the result apply directly to the mesh's own
            // coordinates.
            block.SetMatrix(projectorId, bpv * model);
            Graphics::DrawMesh(f->sharedMesh(), model, material, layer, nullptr, 0, &block);
        }
        allocs = g_allocations.load() - before;
    }
    state.counters["allocs"] = double(allocs);
    state.counters["draws"] = double(Graphics::QueuedDrawMeshes().size());
    PlayerLoop::Reset();
}

BENCHMARK(BM_SetIsNight)->Apply(kez_bench::Repeated);
BENCHMARK(BM_PlainVirtualCalls)->Apply(kez_bench::Repeated);
BENCHMARK(BM_ProjectorStep)->Apply(kez_bench::Repeated);
BENCHMARK(BM_PlainProjector)->Apply(kez_bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    kez_bench::FastestReporter r;
    kez_bench::RunInterleaved(argc, argv, r);
    r.PrintRatio("BM_SetIsNight", "BM_PlainVirtualCalls", "day/night switch / plain virtual calls", 2.0);
    r.PrintRatio("BM_ProjectorStep", "BM_PlainProjector", "projector step / plain loop", 1.5);
    const auto& c = r.counters;
    // A benchmark filter on the command line can leave either one out, and at() would then throw,
    // so both are looked up first.
    if (c.count("BM_ProjectorStep") && c.count("BM_PlainProjector"))
        std::printf("allocations per step: projector %.0f, plain loop %.0f\n", c.at("BM_ProjectorStep").at("allocs"),
                    c.at("BM_PlainProjector").at("allocs"));
}

// Shadow camera fitting. 100,000 refits of a moving map camera through the
// fitter beside a plain float function of the same formulas over arrays of
// poses (goal: at most 1.5x, no allocation: the point lists are reused); and
// a map camera's frame through the forward renderer with the fitter beside
// the same frame with the stand-in's standard single-cascade fit (goal: at
// most 1.2x).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/CountingNew.h"
#include "bench/FastestRatio.h"
#include "platform/app/Screen.h"
#include "platform/assets/Shader.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/math/Quaternion.h"
#include "platform/render/ForwardRenderer.h"
#include "platform/render/Light.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/RenderPipelineAsset.h"
#include "platform/render/RenderRecorder.h"
#include "platform/scene/GameObject.h"
#include "rendering/shadows/KezShadowFitter.h"

using namespace engine;

namespace {

// Times two pairs of benchmarks over the same map scene. The first pair refits the shadow area for
// 100,000 camera poses, once through the fitter component and once by plain arithmetic on arrays;
// the second steps whole frames with a render pipeline installed and changes only the fitting
// method. Every benchmark builds its scene with MakeMap and ends by resetting the player loop,
// since the scene is state shared by the process.
constexpr int kRefits = 100000;
constexpr float kPitch = 50, kYaw = 20, kFov = 40, kAspect = 16.f / 9, kNear = 0.3f;

// Sweeps x over 1,000 steps, then moves z on by one step through integer division, while the
// height cycles from 40 to 46. Pose 2003 is (1.11, 41, 1.06). The height stays above the upper
// cutting plane at 28 in PlainFit.
Vector3 PoseAt(int i) { return {float(i % 1000) * 0.37f, 40 + float(i % 7), float(i / 1000) * 0.53f}; }

// The center lies on the ground, y = 0. w and h are half extents with a 15 percent margin, rounded
// down to multiples of 1/32: w along the light's ground direction as the light sees it, h across
// it.
struct Fitted {
    Vector3 center;
    float w, h;
};

// The corner point centre fit written out plainly on float arrays.
void PlainFit(const std::vector<Vector3>& poses, Vector3 camF, Vector3 camR, Vector3 camU, Vector3 f, Vector3 r,
              Vector3 u, std::vector<Fitted>& out) {
    // Half the view's height at distance 1, about 0.364 for 40 degrees; the half width is that
    // times the aspect.
    const float t = std::tan(kFov * 0.5f * 3.14159265f / 180);
    std::array<Vector3, 4> dirs, offsets;
    int k = 0;
    for (const float vx : {-1.f, 1.f})
        for (const float vy : {-1.f, 1.f}) {
            const Vector3 local = camR * (vx * t * kAspect) + camU * (vy * t) + camF;
            // local has a forward part of exactly 1, so scaling it by kNear lands on the near
            // plane. This has to use the vector before it is normalized. Corners are computed
            // once, because the poses differ in position only.
            offsets[k] = local * kNear;
            dirs[k++] = local.normalized();
        }
    // The light's direction flattened onto the ground, with across at a right angle to it. A light
    // pointing straight down would leave nothing to normalize.
    Vector3 d = Vector3(f.x, 0, f.z).normalized();
    const Vector3 across(-d.z, 0, d.x);
    for (std::size_t p = 0; p < poses.size(); ++p) {
        float amin = 1e30f, amax = -1e30f, bmin = 1e30f, bmax = -1e30f;
        // Four corner rays cut at two heights give eight points, which bound the visible space
        // between those heights.
        for (const float height : {28.f, -2.f})
            for (int i = 0; i < 4; ++i) {
                const Vector3 o = poses[p] + offsets[i];
                // The quotient is the distance along the ray: from y = 40 down to 28 with a slope
                // of -0.5 it is 24. With this pitch and field of view even the upper rays point
                // downwards, so the divisor is not zero.
                Vector3 q = o + dirs[i] * ((height - o.y) / dirs[i].y);
                // Slides the point along the light to the ground, where its shadow would fall. A
                // point at height 28 with f.y = -0.8 moves 35 units.
                q = q + f * ((0 - q.y) / f.y);
                const float a = Vector3::Dot(q, across), b = Vector3::Dot(q, d);
                amin = std::min(amin, a), amax = std::max(amax, a), bmin = std::min(bmin, b), bmax = std::max(bmax, b);
            }
        Vector3 c = d * ((bmin + bmax) / 2) + across * ((amin + amax) / 2);
        c.y = 0;
        // The light sees a ground length along d shortened by |f.y|, while the length across keeps
        // its size. Rounding down hides tiny changes between poses: 71 across gives 40.825, which
        // becomes 40.8125.
        const float w = std::floor((bmax - bmin) * std::fabs(f.y) * 1.15f / 2 * 32) / 32;
        const float h = std::floor((amax - amin) * 1.15f / 2 * 32) / 32;
        // Moves the center in whole steps of 1/1024 of the half extents along the light's right
        // and up axes, so small camera moves do not shift it. With h = 32 the step is 0.03125, and
        // 10.05 becomes 10.03125.
        const Vector3 s = r * (h / 1024 * std::floor(Vector3::Dot(c, r) / (h / 1024))) +
                          u * (w / 1024 * std::floor(Vector3::Dot(c, u) / (w / 1024)));
        // The snapped point has lost its part along f. Sliding it along f to the ground restores
        // that without changing the snapped coordinates, as f is perpendicular to r and u.
        out[p] = {s + f * ((0 - s.y) / f.y), w, h};
    }
}

struct MapScene {
    Camera* camera;
    Light* light;
    kez::KezShadowFitter* fitter;
};

MapScene MakeMap() {
    PlayerLoop::Reset();
    Debug::SetConsoleOutput(false);
    MapScene s;
    auto* lg = GameObject::Create("Sun");
    lg->transform()->SetRotation(Quaternion::Euler(50, -30, 0));
    s.light = lg->AddComponent<Light>();
    s.light->type = LightType::Directional;
    s.light->shadows = LightShadows::Hard;
    auto* cg = GameObject::Create("Main Camera");
    cg->transform()->SetPositionAndRotation(PoseAt(0), Quaternion::Euler(kPitch, kYaw, 0));
    s.camera = cg->AddComponent<Camera>();
    s.camera->fieldOfView = kFov;
    s.camera->SetAspect(kAspect);
    s.fitter = cg->AddComponent<kez::KezShadowFitter>();
    s.fitter->dirLight = s.light;
    // Runs one frame after all fields are set, so the components' first update already sees the
    // light and the camera's settings.
    PlayerLoop::Step(0.02);
    return s;
}

void BM_FitterRefits(benchmark::State& state) {
    MapScene s = MakeMap();
    // A first fit outside the timing, so that first-use allocations are not counted.
    s.fitter->CalcMatrix();
    std::uint64_t allocs = 0;
    for (auto _ : state) {
        const auto before = g_allocations.load();
        for (int i = 0; i < kRefits; ++i) {
            s.camera->transform()->SetPosition(PoseAt(i));
            s.fitter->CalcMatrix();
        }
        // Overwritten on each pass, so the counter shows the last 100,000 refits and not a sum.
        allocs = g_allocations.load() - before;
        benchmark::DoNotOptimize(s.fitter->shadowCam->orthographicSize);
    }
    state.counters["allocs"] = double(allocs);
    PlayerLoop::Reset();
}

void BM_PlainFit(benchmark::State& state) {
    MapScene s = MakeMap();
    s.fitter->CalcMatrix();  // the light without roll
    Transform* ct = s.camera->transform();
    Transform* lt = s.light->transform();
    std::vector<Vector3> poses(kRefits);
    std::vector<Fitted> out(kRefits);
    for (auto _ : state) {
        // Filled inside the timed loop, because the fitter's loop computes its poses there too.
        for (int i = 0; i < kRefits; ++i) poses[std::size_t(i)] = PoseAt(i);
        PlainFit(poses, ct->forward(), ct->right(), ct->up(), lt->forward(), lt->right(), lt->up(), out);
        benchmark::DoNotOptimize(out.data());
    }
    PlayerLoop::Reset();
}

// A map camera's frame: 500 renderers on the ground, one cascade.
void MapFrame(benchmark::State& state, bool withFitter) {
    MapScene s = MakeMap();
    Screen::SetResolution(1920, 1080, true);
    RenderRecorder::Enable(false);
    // One pass for the lit drawing and one for the shadow map, so the trees take part in both.
    auto lit = Shader::Create("Bench/Lit", {{"Forward", {{"LightMode", "UniversalForward"}}},
                                            {"ShadowCaster", {{"LightMode", "ShadowCaster"}}}});
    auto material = std::make_shared<Material>(lit);
    auto mesh = std::make_shared<Mesh>();
    // Two opposite corners of a unit cube give the bounds of a full cube at the cost of one
    // triangle.
    mesh->SetVertices({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}});
    mesh->SetTriangles({0, 1, 2});
    for (int i = 0; i < 500; ++i) {
        auto* go = GameObject::Create("Tree");
        // A grid of 25 by 20 with a spacing of 4: tree 26 stands at x = 4, z = 34.
        go->transform()->SetPosition({float(i % 25) * 4, 0, float(i / 25) * 4 + 30});
        go->AddComponent<MeshFilter>()->SetSharedMesh(mesh);
        go->AddComponent<MeshRenderer>()->SetSharedMaterial(material);
    }
    auto asset = std::make_shared<UniversalRenderPipelineAsset>();
    asset->SetSupportsHDR(false);
    asset->rendererDataList.push_back(std::make_shared<ForwardRendererData>());
    GraphicsSettings::SetRenderPipelineAsset(asset);
    // The fitter component stays in the scene either way, so the two frames differ in the method
    // alone.
    if (!withFitter) s.fitter->fitMethod = kez::FittingMethod::Default;
    int i = 0;
    for (auto _ : state) {
        // Starts at pose 1, as MakeMap already placed the camera at pose 0; the first timed frame
        // thus has a move as well.
        s.camera->transform()->SetPosition(PoseAt(++i));
        PlayerLoop::Step(0.02);
    }
    // The pipeline asset is a global setting and would otherwise stay in force for the next
    // benchmark.
    GraphicsSettings::SetRenderPipelineAsset(nullptr);
    PlayerLoop::Reset();
}

void BM_MapFrameFitted(benchmark::State& state) { MapFrame(state, true); }
void BM_MapFrameStandard(benchmark::State& state) { MapFrame(state, false); }

BENCHMARK(BM_FitterRefits)->Apply(kez_bench::Repeated);
BENCHMARK(BM_PlainFit)->Apply(kez_bench::Repeated);
BENCHMARK(BM_MapFrameFitted)->Apply(kez_bench::Repeated);
BENCHMARK(BM_MapFrameStandard)->Apply(kez_bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    kez_bench::FastestReporter r;
    kez_bench::RunInterleaved(argc, argv, r);
    r.PrintRatio("BM_FitterRefits", "BM_PlainFit", "fitter refits / plain fit", 1.5);
    r.PrintRatio("BM_MapFrameFitted", "BM_MapFrameStandard", "map frame with fitter / standard", 1.2);
}

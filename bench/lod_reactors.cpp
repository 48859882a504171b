// The level-of-detail reactors on the fan-out.
//
// Scale readers: one dispatch over a LodScaleManager and 10,000 LodUnits
// beside a plain loop writing one cached float to the same 10,000 local
// scales (goal: at most 1.3 times; the readers evaluate no curve).
//
// Formations: a dispatch without a level change over 1,000 LodFormations of
// 10 units each beside the same dispatch with a level change (goal: at most
// 0.2 times; formations touch the scene only on level changes).
//
// Both dispatches allocate nothing (goal: 0 per dispatch).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/CountingNew.h"
#include "bench/FastestRatio.h"
#include "bench/LodDispatchLoop.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/render/Camera.h"
#include "platform/scene/GameObject.h"
#include "worldmap/CSWorldCamera.h"
#include "worldmap/LodFormation.h"
#include "worldmap/LodManager.h"
#include "worldmap/LodScaleManager.h"
#include "worldmap/LodScaleReactors.h"
#include "worldmap/WorldCameraImpl.h"

namespace {

constexpr int kUnits = 10000;
constexpr int kFormations = 1000;
constexpr int kUnitsPerFormation = 10;

struct Scene {
    std::vector<engine::Transform*> unitTransforms;
    std::vector<kez::LodFormation*> formations;
};

// Two separate dispatch lists would need two managers: the scale readers
// and the formations are registered one kind at a time instead.
Scene& scene() {
    static Scene s;
    if (!s.unitTransforms.empty()) return s;
    engine::Debug::SetConsoleOutput(false);
    engine::PlayerLoop::Reset();
    engine::GameObject* camera = engine::GameObject::Create("WorldCamera");
    camera->AddComponent<engine::Camera>();
    camera->AddComponent<kez::CSWorldCamera>()->SetShowLayer(9);
    kez::CSWorldCamera::Instance()->SetHideLayer(10);
    auto* scales = engine::GameObject::Create("Scales")->AddComponent<kez::LodScaleManager>();
    scales->unitScaleCurve = engine::AnimationCurve({{0, 0.75f}});
    for (int i = 0; i < kUnits; ++i) {
        auto* u = engine::GameObject::Create("u")->AddComponent<kez::LodUnit>();
        s.unitTransforms.push_back(u->transform());
    }
    for (int f = 0; f < kFormations; ++f) {
        engine::GameObject* root = engine::GameObject::Create("f");
        for (int i = 0; i < kUnitsPerFormation; ++i) {
            engine::GameObject* unit = engine::GameObject::Create("unit");
            unit->transform()->SetParent(root->transform());
            unit->AddComponent<kez::FormationUnit>()->lodActive = {true, false};
        }
        auto* formation = root->AddComponent<kez::LodFormation>();
        formation->lod_array = std::vector<float>{100};
        s.formations.push_back(formation);
    }
    engine::PlayerLoop::Step(0.02);  // every reactor starts and registers
    return s;
}

// Only the scale readers (and their manager) registered.
void RegisterUnits() {
    Scene& s = scene();
    for (kez::LodFormation* f : s.formations) f->releaseRegister();
    kez::LodScaleManager::instance()->DoRegister();
    for (engine::Transform* t : s.unitTransforms) t->gameObject()->GetComponent<kez::LodUnit>()->DoRegister();
}

void RegisterFormations() {
    Scene& s = scene();
    kez::LodScaleManager::instance()->releaseRegister();
    for (engine::Transform* t : s.unitTransforms) t->gameObject()->GetComponent<kez::LodUnit>()->releaseRegister();
    for (kez::LodFormation* f : s.formations) f->DoRegister();
}

void Dispatch(benchmark::State& state) {
    kez::LodManager::GetInstance()->UpdateLod();
    kez_bench::TimeLodDispatch(state);
}

void BM_ScaleReaders(benchmark::State& state) {
    RegisterUnits();
    Dispatch(state);
}

void BM_PlainCachedScales(benchmark::State& state) {
    Scene& s = scene();
    const float cached = kez::LodScaleManager::instance()->unitScale();
    for (auto _ : state) {
        for (engine::Transform* t : s.unitTransforms) t->SetLocalScale(engine::Vector3(cached, cached, cached));
        benchmark::ClobberMemory();
    }
}

// The LOD distance is 0 without a script state; the previous one decides
// whether the threshold at 100 lies between them.
void BM_FormationsStill(benchmark::State& state) {
    RegisterFormations();
    kez::WorldCameraImpl::previous_lod_Distance = 0;
    Dispatch(state);
}

void BM_FormationsLevelChange(benchmark::State& state) {
    RegisterFormations();
    kez::WorldCameraImpl::previous_lod_Distance = 200;
    Dispatch(state);
    kez::WorldCameraImpl::previous_lod_Distance = 0;
}

}  // namespace

BENCHMARK(BM_ScaleReaders)->Apply(kez_bench::Repeated);
BENCHMARK(BM_PlainCachedScales)->Apply(kez_bench::Repeated);
BENCHMARK(BM_FormationsStill)->Apply(kez_bench::Repeated);
BENCHMARK(BM_FormationsLevelChange)->Apply(kez_bench::Repeated);

int main(int argc, char** argv) {
    kez_bench::FastestReporter r;
    kez_bench::RunInterleaved(argc, argv, r);
    r.PrintRatio("BM_ScaleReaders", "BM_PlainCachedScales", "scale readers / plain cached scales", 1.3);
    r.PrintRatio("BM_FormationsStill", "BM_FormationsLevelChange", "formations without / with a level change", 0.2);
    for (const char* name : {"BM_ScaleReaders", "BM_FormationsStill", "BM_FormationsLevelChange"}) {
        auto c = r.counters.find(name);
        if (c != r.counters.end())
            std::printf("%s: %.1f allocations per dispatch (goal 0)\n", name, c->second["allocs_per_dispatch"]);
    }
    return 0;
}

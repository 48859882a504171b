// Cost of one player-loop frame with 10,000 behaviours that each do a trivial
// Update (and FixedUpdate, LateUpdate: one fixed step per frame), against the
// baseline: a plain loop making the same virtual calls on the same 10,000
// behaviours. Prints the ratio (goal: at most 1.3).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/FastestRatio.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/loop/Time.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"

namespace {

constexpr int kCount = 10000;
constexpr double kFrame = 0.02;  // with fixedDeltaTime 0.02: one fixed step per frame

// The callbacks made public, so that the baseline can call the same
// virtual functions on the same objects.
class Exposed : public engine::Behaviour {
public:
    using engine::Behaviour::FixedUpdate;
    using engine::Behaviour::LateUpdate;
    using engine::Behaviour::Update;
};

// Three behaviour types, as a scene mixes several: neither loop can then turn
// the virtual call into a direct one. Not inlined: a game's behaviours live in
// other files.
template <int Step>
class Ticker final : public Exposed {
public:
    ENGINE_COMPONENT_NOCOPY(Ticker)
    long long ticks = 0;
    [[gnu::noinline]] void FixedUpdate() override { ticks += Step; }
    [[gnu::noinline]] void Update() override { ticks += Step * 2; }
    [[gnu::noinline]] void LateUpdate() override { ticks += Step * 3; }
};

// 10,000 behaviours, ten per scene object, the three types in turn.
std::vector<Exposed*> makeBehaviours() {
    std::vector<Exposed*> list;
    for (int i = 0; i < kCount / 10; ++i) {
        engine::GameObject* go = engine::GameObject::Create("obj" + std::to_string(i));
        for (int j = 0; j < 10; ++j) {
            int k = (i * 10 + j) % 3;
            if (k == 0) list.push_back(go->AddComponent<Ticker<1>>());
            else if (k == 1) list.push_back(go->AddComponent<Ticker<2>>());
            else list.push_back(go->AddComponent<Ticker<3>>());
        }
    }
    return list;
}

long long ticksOf(const std::vector<Exposed*>& list) {
    long long total = 0;
    for (Exposed* e : list) {
        // Each call adds Step, 2 Step or 3 Step: 6 Step per frame for 3 calls.
        if (auto* a = dynamic_cast<Ticker<1>*>(e)) total += a->ticks / 2;
        else if (auto* b = dynamic_cast<Ticker<2>*>(e)) total += b->ticks / 4;
        else if (auto* c = dynamic_cast<Ticker<3>*>(e)) total += c->ticks / 6;
    }
    return total;
}

struct PlainBase {
    virtual ~PlainBase() = default;
    virtual void FixedUpdate() = 0;
    virtual void Update() = 0;
    virtual void LateUpdate() = 0;
};

template <int Step>
struct PlainTicker final : PlainBase {
    long long ticks = 0;
    [[gnu::noinline]] void FixedUpdate() override { ticks += Step; }
    [[gnu::noinline]] void Update() override { ticks += Step * 2; }
    [[gnu::noinline]] void LateUpdate() override { ticks += Step * 3; }
};

void BM_PlayerLoopFrame(benchmark::State& state) {
    engine::PlayerLoop::Reset(true);
    engine::Time::SetFixedDeltaTime(static_cast<float>(kFrame));
    std::vector<Exposed*> list = makeBehaviours();
    engine::PlayerLoop::Step(kFrame);  // runs every Start
    for (auto _ : state) engine::PlayerLoop::Step(kFrame);
    // Each behaviour: FixedUpdate, Update and LateUpdate once per frame.
    state.counters["calls_per_frame"] =
        static_cast<double>(ticksOf(list)) / static_cast<double>(state.iterations() + 1);
    engine::PlayerLoop::Reset(true);
}

// The baseline: the same virtual calls on the same behaviours, in a plain loop.
void BM_PlainVirtualLoop(benchmark::State& state) {
    engine::PlayerLoop::Reset(true);
    std::vector<Exposed*> list = makeBehaviours();
    for (auto _ : state) {
        for (Exposed* p : list) p->FixedUpdate();
        for (Exposed* p : list) p->Update();
        for (Exposed* p : list) p->LateUpdate();
        benchmark::ClobberMemory();
    }
    engine::PlayerLoop::Reset(true);
}

// For reference: the same calls on small, densely packed objects.
void BM_PlainVirtualLoopSmallObjects(benchmark::State& state) {
    std::vector<std::unique_ptr<PlainBase>> owned;
    std::vector<PlainBase*> list;
    for (int i = 0; i < kCount; ++i) {
        int k = i % 3;
        if (k == 0) owned.push_back(std::make_unique<PlainTicker<1>>());
        else if (k == 1) owned.push_back(std::make_unique<PlainTicker<2>>());
        else owned.push_back(std::make_unique<PlainTicker<3>>());
        list.push_back(owned.back().get());
    }
    for (auto _ : state) {
        for (PlainBase* p : list) p->FixedUpdate();
        for (PlainBase* p : list) p->Update();
        for (PlainBase* p : list) p->LateUpdate();
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_PlayerLoopFrame)->Apply(kez_bench::Repeated);
BENCHMARK(BM_PlainVirtualLoop)->Apply(kez_bench::Repeated);
BENCHMARK(BM_PlainVirtualLoopSmallObjects)->Apply(kez_bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    kez_bench::FastestReporter reporter;
    kez_bench::RunInterleaved(argc, argv, reporter);
    reporter.PrintRatio("BM_PlayerLoopFrame", "BM_PlainVirtualLoop", "player loop frame / plain virtual loop", 1.3);
    reporter.PrintRatio("BM_PlayerLoopFrame", "BM_PlainVirtualLoopSmallObjects",
                        "player loop frame / plain loop on small objects", 0);
    benchmark::Shutdown();
    return 0;
}

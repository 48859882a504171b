// Animation triggers and orderly lists.
//
// 1. PlayAll on 100 triggers of 10 group items each (every second item
//    delayed), stepped until every delayed group has played, beside the
//    groups' own PlayAll called directly and named waits of the application
//    core for the delayed ones (goal: at most 1.5 times; no allocation for an
//    undelayed item beyond the direct call, none for a delayed one beyond the
//    direct wait).
// 2. initializeAll over 500 children sorted by y, beside a plain walk with
//    the same resets and std::stable_sort (goal: at most 2 times).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/CountingNew.h"
#include "bench/FastestRatio.h"
#include "core/KEZCo.h"
#include "core/KEZScheduler.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"
#include "ui/anim/KezAnimationCommonTrigger.h"
#include "ui/anim/KezAnimationOrderlyExecute.h"
#include "ui/anim/KezAnimatorKinds.h"
#include "ui/anim/KezAnimatorTotalCommander.h"

namespace {

using KezAnimation::CommonTriggerType;
using KezAnimation::KezAnimationCommonTrigger;
using KezAnimation::KezAnimationOrderlyExecute;
using KezAnimation::KezAnimatorMovement;
using KezAnimation::KezAnimatorTotalCommander;
using Trigger = KezAnimationCommonTrigger;

// Together 1,000 groups per round, half of them delayed.
constexpr int kTriggers = 100;
constexpr int kItems = 10;
constexpr float kDelay = 0.05f;
constexpr double kFrame = 1.0 / 60;
// Tied to kDelay and kFrame: three frames add up to 0.05 s, right on the delay, so the fourth
// gives the margin. A longer delay needs more frames, or waits would spill over into the next
// round.
constexpr int kFramesToPlay = 4;  // past the 0.05 s delay
constexpr int kChildren = 500;

// A group of two movers on a new object below `parent`.
KezAnimatorTotalCommander* MakeGroup(engine::GameObject* parent, float x, float y) {
    // The movers run for 10 s, far longer than the four frames of a round, so none of them reaches
    // its end between two plays.
    engine::GameObject* go = engine::GameObject::Create("group");
    go->transform()->SetParent(parent->transform(), false);
    go->transform()->SetLocalPosition({x, y, 0});
    for (int k = 0; k < 2; ++k) {
        auto* move = go->AddComponent<KezAnimatorMovement>();
        move->AnimationLength = 10;
        move->TargetPosition = {1, 2, 3};
    }
    return go->AddComponent<KezAnimatorTotalCommander>();
}

// groups, delays and names are parallel: item k of trigger i sits at i * kItems + k in each of
// them.
struct Triggers {
    std::vector<Trigger*> triggers;
    // The same groups, delays and wait names, for the direct calls.
    std::vector<KezAnimatorTotalCommander*> groups;
    std::vector<float> delays;
    std::vector<std::string> names;
};

// Builds the same scene for the trigger benchmarks and their direct counterparts, so a pair
// differs just in the calls it times. Console output is switched off first so that logging does
// not weigh on the timing, and the scheduler object is created after both resets.
Triggers MakeTriggers() {
    engine::Debug::SetConsoleOutput(false);
    engine::PlayerLoop::Reset();
    kez::KEZCo::Reset();
    engine::GameObject::Create("Scheduler")->AddComponent<kez::KEZScheduler>();
    Triggers t;
    for (int i = 0; i < kTriggers; ++i) {
        engine::GameObject* window = engine::GameObject::Create("window");
        auto* trigger = window->AddComponent<Trigger>();
        auto entry = std::make_shared<Trigger::KezAnimTrigger>();
        entry->triggerType = CommonTriggerType::CustomEvent1;
        for (int k = 0; k < kItems; ++k) {
            auto item = std::make_shared<Trigger::KezAnimTrigger_KezAnim>();
            item->kezTotalCommander = MakeGroup(window, 0, 0);
            // Odd items are delayed: 1, 3, 5, 7 and 9, five out of ten. The delayedItems figure in
            // main depends on this half.
            item->delay = k % 2 == 1 ? kDelay : 0;
            entry->kezTotalCommanderList.push_back(item);
        }
        trigger->TriggerList = {entry};
        // Comes before the loop that copies the names: no name is assigned here, so the copies
        // have to show what the items hold once they are initialised.
        trigger->InitTypeAnims(CommonTriggerType::CustomEvent1);
        for (const auto& item : entry->kezTotalCommanderList) {
            t.groups.push_back(item->kezTotalCommander.get());
            t.delays.push_back(item->delay);
            t.names.push_back(item->name);
        }
        t.triggers.push_back(trigger);
    }
    // Past the triggers' start routines.
    for (int f = 0; f < 3; ++f) engine::PlayerLoop::Step(kFrame);
    return t;
}

// Totals over all timed rounds: allocations during the play calls, allocations during the frames
// after them, and the number of rounds.
struct Counts {
    std::uint64_t play = 0, step = 0, rounds = 0;
};

// Runs one round per iteration: playRound starts the groups, then kFramesToPlay frames let the
// delayed ones start as well. Taking the play calls as a callable gives the triggers and the
// direct calls the same warm-up, frames and counting.
template <class PlayRound>
Counts Measure(benchmark::State& state, PlayRound playRound) {
    Counts c;
    // One round first: each group's first play allocates its handle once.
    playRound();
    // The delayed groups get their first play in these frames, so the warm-up has to include them
    // too.
    for (int f = 0; f < kFramesToPlay; ++f) engine::PlayerLoop::Step(kFrame);
    for (auto _ : state) {
        const std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
        playRound();
        // This middle reading separates the cost of starting a round from that of the frames that
        // carry it out.
        const std::uint64_t played = g_allocations.load(std::memory_order_relaxed);
        for (int f = 0; f < kFramesToPlay; ++f) engine::PlayerLoop::Step(kFrame);
        c.play += played - before;
        c.step += g_allocations.load(std::memory_order_relaxed) - played;
        ++c.rounds;
    }
    // Averages per round, that is per 1,000 items; main divides them further to get a figure per
    // item.
    state.counters["play_allocs"] = double(c.play) / double(c.rounds);
    state.counters["step_allocs"] = double(c.step) / double(c.rounds);
    return c;
}

void BM_TriggersPlayAll(benchmark::State& state) {
    Triggers t = MakeTriggers();
    Measure(state, [&] {
        for (Trigger* trigger : t.triggers) trigger->PlayAll(CommonTriggerType::CustomEvent1);
    });
    engine::PlayerLoop::Reset();
    kez::KEZCo::Reset();
}

// Does by hand what the triggers are asked to do: groups without a delay play at once, the others
// through a wait with the item's own delay and name.
void BM_DirectPlayAndWaits(benchmark::State& state) {
    Triggers t = MakeTriggers();
    Measure(state, [&] {
        for (size_t i = 0; i < t.groups.size(); ++i) {
            if (t.delays[i] > 0) {
                // The callback holds an engine::Ref and not the raw pointer, since it runs some
                // frames after this loop has moved on.
                kez::KEZCo::WaitForTime(
                    t.delays[i], [g = engine::Ref<KezAnimatorTotalCommander>(t.groups[i])] { g->PlayAll(); },
                    t.names[i]);
            } else {
                t.groups[i]->PlayAll();
            }
        }
    });
    engine::PlayerLoop::Reset();
    kez::KEZCo::Reset();
}

// The same triggers with no delayed item: what an undelayed item costs.
void BM_TriggersPlayUndelayed(benchmark::State& state) {
    Triggers t = MakeTriggers();
    // The items are held by shared_ptr, so writing through the trigger's list changes the very
    // items built in MakeTriggers. The copies in t.delays keep their old values and are not read
    // in this benchmark.
    for (Trigger* trigger : t.triggers)
        for (const auto& item : trigger->TriggerList[0]->kezTotalCommanderList) item->delay = 0;
    Measure(state, [&] {
        for (Trigger* trigger : t.triggers) trigger->PlayAll(CommonTriggerType::CustomEvent1);
    });
    engine::PlayerLoop::Reset();
}

// Leaves t.delays aside and plays all 1,000 groups at once, the counterpart of the triggers whose
// delays were set to 0.
void BM_DirectPlayUndelayed(benchmark::State& state) {
    Triggers t = MakeTriggers();
    Measure(state, [&] {
        for (KezAnimatorTotalCommander* g : t.groups) g->PlayAll();
    });
    engine::PlayerLoop::Reset();
}

// ---------------------------------------------------------------- orderly lists

struct List {
    engine::GameObject* root = nullptr;
    KezAnimationOrderlyExecute* orderly = nullptr;
};

// Used by both list benchmarks, so the plain walk also has the trigger and the orderly component
// on its root, though it does not call them.
List MakeList() {
    engine::Debug::SetConsoleOutput(false);
    engine::PlayerLoop::Reset();
    List l;
    l.root = engine::GameObject::Create("list");
    l.root->AddComponent<Trigger>();
    l.orderly = l.root->AddComponent<KezAnimationOrderlyExecute>();
    l.orderly->sortY = true;
    l.orderly->delay = 0.05f;
    // The fixed seed gives both benchmarks the same layout. There are 64 possible heights for 500
    // children, so many share a y and the order among equals matters; x takes one of 8 values from
    // 0 to 700.
    std::mt19937 random(7);
    for (int i = 0; i < kChildren; ++i)
        MakeGroup(l.root, static_cast<float>(random() % 8) * 100, static_cast<float>(random() % 64) * 50);
    return l;
}

void BM_OrderlyInitializeAll(benchmark::State& state) {
    List l = MakeList();
    for (auto _ : state) {
        // Runs on the same list every time, so after the first iteration it sorts children that
        // have not moved.
        l.orderly->initializeAll(0);
        benchmark::DoNotOptimize(l.orderly->mChildren.data());
    }
    engine::PlayerLoop::Reset();
}

void BM_PlainWalkAndStableSort(benchmark::State& state) {
    List l = MakeList();
    struct Placed {
        float x, y;
        KezAnimatorTotalCommander* group;
    };
    // Lives outside the loop so that clear() keeps its capacity and later iterations fill it
    // without growing it again.
    std::vector<Placed> placed;
    for (auto _ : state) {
        placed.clear();
        engine::Transform* t = l.root->transform();
        for (int i = 0; i < t->childCount(); ++i) {
            auto* g = t->GetChild(i)->gameObject()->GetComponent<KezAnimatorTotalCommander>();
            // Children without a group, or with a disabled one, are neither reset nor sorted.
            if (g == nullptr || !g->enabled()) continue;
            g->ResetAll();
            // Positions are read once per child and stored beside the group, so the comparisons in
            // the sort do not go back to the transforms.
            const engine::Vector3 p = g->transform()->position();
            placed.push_back({p.x, p.y, g});
        }
        // Highest y first, and smaller x first within a row: (100, 50), (0, 50), (300, 100) become
        // (300, 100), (0, 50), (100, 50). Children equal in both keep their child order, which is
        // what the stable sort is for.
        std::stable_sort(placed.begin(), placed.end(),
                         [](const Placed& a, const Placed& b) { return a.y != b.y ? a.y > b.y : a.x < b.x; });
        benchmark::DoNotOptimize(placed.data());
    }
    engine::PlayerLoop::Reset();
}

BENCHMARK(BM_TriggersPlayAll)->Apply(kez_bench::Repeated);
BENCHMARK(BM_DirectPlayAndWaits)->Apply(kez_bench::Repeated);
BENCHMARK(BM_TriggersPlayUndelayed)->Apply(kez_bench::Repeated);
BENCHMARK(BM_DirectPlayUndelayed)->Apply(kez_bench::Repeated);
BENCHMARK(BM_OrderlyInitializeAll)->Apply(kez_bench::Repeated);
BENCHMARK(BM_PlainWalkAndStableSort)->Apply(kez_bench::Repeated);

// Returns -1 when the benchmark or its counter was not recorded, a value that no real average of
// allocations can take.
double Counter(const kez_bench::FastestReporter& r, const char* bench, const char* name) {
    auto it = r.counters.find(bench);
    if (it == r.counters.end() || !it->second.count(name)) return -1;
    return it->second.at(name);
}

}  // namespace

int main(int argc, char** argv) {
    kez_bench::FastestReporter reporter;
    kez_bench::RunInterleaved(argc, argv, reporter);
    reporter.PrintRatio("BM_TriggersPlayAll", "BM_DirectPlayAndWaits", "triggers / direct plays and waits", 1.5);
    reporter.PrintRatio("BM_OrderlyInitializeAll", "BM_PlainWalkAndStableSort",
                        "orderly initializeAll / plain walk and stable sort", 2);
    // 500 delayed items out of 1,000. Dividing by 2.0 holds as long as MakeTriggers delays every
    // second item.
    const double delayedItems = kTriggers * kItems / 2.0, items = kTriggers * kItems;
    // Both benchmarks play the same 500 undelayed groups, so the difference per round is spread
    // over the delayed items alone. It uses play_allocs, which leaves out the frames stepped
    // afterwards.
    std::printf("allocations beyond the direct calls, per delayed item: %.3f (goal <= 0)\n",
                (Counter(reporter, "BM_TriggersPlayAll", "play_allocs") -
                 Counter(reporter, "BM_DirectPlayAndWaits", "play_allocs")) /
                    delayedItems);
    // Taken from the pair without delays, where all 1,000 items play at once, hence the division
    // by the full count.
    std::printf("allocations beyond the direct calls, per undelayed item: %.3f (goal 0)\n",
                (Counter(reporter, "BM_TriggersPlayUndelayed", "play_allocs") -
                 Counter(reporter, "BM_DirectPlayUndelayed", "play_allocs")) /
                    items);
    benchmark::Shutdown();
    return 0;
}

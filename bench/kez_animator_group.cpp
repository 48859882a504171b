// Animator groups: 1,000 groups of five movement animators stepped for 1,000
// frames by their groups' frame update, beside a plain loop that advances
// each progress and writes the lerped local position of the same 5,000
// transforms (goal: at most 3 times, no allocation per frame).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench/CountingNew.h"
#include "bench/FastestRatio.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/loop/Time.h"
#include "platform/scene/GameObject.h"
#include "ui/anim/KezAnimatorKinds.h"
#include "ui/anim/KezAnimatorTotalCommander.h"

namespace {

using KezAnimation::KezAnimator;
using KezAnimation::KezAnimatorMovement;
using KezAnimation::KezAnimatorTotalCommander;

constexpr int kGroups = 1000;
constexpr int kPerGroup = 5;
constexpr int kFrames = 1000;
constexpr double kFrame = 1.0 / 60;

float LengthOf(int i) { return 0.5f + 0.25f * static_cast<float>(i % 7); }

struct Scene {
    std::vector<KezAnimatorTotalCommander*> groups;
    std::vector<engine::Transform*> targets;
};

// Each group's object holds five looping movers, each moving a target of its own.
Scene MakeScene() {
    engine::PlayerLoop::Reset();
    Scene scene;
    for (int g = 0; g < kGroups; ++g) {
        engine::GameObject* window = engine::GameObject::Create("window");
        for (int k = 0; k < kPerGroup; ++k) {
            const int i = g * kPerGroup + k;
            engine::GameObject* target = engine::GameObject::Create("target");
            auto* move = window->AddComponent<KezAnimatorMovement>();
            move->SetTarget(target);
            move->LoopMode = KezAnimator::ELoopMode::LOOP;
            move->AnimationLength = LengthOf(i);
            move->IncludeZ = true;
            move->InitialPosition = {0, 0, 0};
            move->TargetPosition = {10, 20, 30};
            scene.targets.push_back(target->transform());
        }
        auto* group = window->AddComponent<KezAnimatorTotalCommander>();
        group->PlayAll();
        scene.groups.push_back(group);
    }
    // Past every first pass: what happens once per group (its first handle,
    // the finish of its critical animator) is behind.
    for (int f = 0; f < 300; ++f) engine::PlayerLoop::Step(kFrame);
    return scene;
}

void BM_GroupsStep(benchmark::State& state) {
    Scene scene = MakeScene();
    std::uint64_t allocations = 0, frames = 0;
    for (auto _ : state) {
        const std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
        for (int f = 0; f < kFrames; ++f) engine::PlayerLoop::Step(kFrame);
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        frames += kFrames;
    }
    state.counters["allocs_per_frame"] = double(allocations) / double(frames);
    engine::PlayerLoop::Reset();
}

// The baseline: the same frames of the loop, and the same progress, looping
// and lerp written to the same transforms from flat arrays.
void BM_PlainLerpLoop(benchmark::State& state) {
    Scene scene = MakeScene();
    for (KezAnimatorTotalCommander* g : scene.groups) g->StopAll();
    const size_t n = scene.targets.size();
    std::vector<float> progress(n, 0.0f), length(n);
    for (size_t i = 0; i < n; ++i) length[i] = LengthOf(int(i));
    const engine::Vector3 from{0, 0, 0}, to{10, 20, 30};
    std::uint64_t allocations = 0, frames = 0;
    for (auto _ : state) {
        const std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
        for (int f = 0; f < kFrames; ++f) {
            engine::PlayerLoop::Step(kFrame);
            const float dt = engine::Time::deltaTime();
            for (size_t i = 0; i < n; ++i) {
                float t = progress[i] + dt / length[i];
                if (t >= 1) t = 0;
                progress[i] = t;
                scene.targets[i]->SetLocalPosition(from + (to - from) * t);
            }
        }
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        frames += kFrames;
    }
    state.counters["allocs_per_frame"] = double(allocations) / double(frames);
    engine::PlayerLoop::Reset();
}

BENCHMARK(BM_GroupsStep)->Apply(kez_bench::Repeated);
BENCHMARK(BM_PlainLerpLoop)->Apply(kez_bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    kez_bench::FastestReporter reporter;
    kez_bench::RunInterleaved(argc, argv, reporter);
    reporter.PrintRatio("BM_GroupsStep", "BM_PlainLerpLoop", "groups stepping movers / plain lerp loop", 3);
    auto it = reporter.counters.find("BM_GroupsStep");
    if (it != reporter.counters.end() && it->second.count("allocs_per_frame"))
        std::printf("allocations per frame: %.3f (goal 0)\n", it->second.at("allocs_per_frame"));
    it = reporter.counters.find("BM_PlainLerpLoop");
    if (it != reporter.counters.end() && it->second.count("allocs_per_frame"))
        std::printf("  the player loop's own frame, without animators: %.3f\n", it->second.at("allocs_per_frame"));
    benchmark::Shutdown();
    return 0;
}

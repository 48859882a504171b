// The window animators' hot paths against their plain equivalents:
// - EaseManager::Evaluate (a table lookup and a call per value) over the 31
//   ease types at 1,000,000 points, beside the same equations called inline
//   through a switch (goal: at most 1.5 times);
// - 10,000 animators of the test kind stepped for 1,000 frames, as their
//   groups step them, beside a plain loop that advances each progress and
//   writes lerp(ease(t)) into a float array (goal: at most 3 times, with no
//   allocation per step).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench/CountingNew.h"
#include "bench/FastestRatio.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/loop/Time.h"
#include "platform/scene/GameObject.h"
#include "tests/ui/anim/RecordingAnimator.h"
#include "ui/anim/EaseManager.h"

namespace {

using KezAnimation::EaseManager;
using KezAnimation::KezAnimator;
using Type = EaseManager::EaseType;

constexpr int kPoints = 1000000;
// Rounded up by one so the total does not fall short of kPoints: 1,000,000 / 31 + 1 = 32,259
// points per type, 1,000,029 in all.
constexpr int kPerType = kPoints / EaseManager::kEaseTypeCount + 1;

// Spreads the points evenly over 0 to 1 with both ends included: k = 0 gives 0 and k = kPerType -
// 1 gives 1.
float PointAt(int k) { return static_cast<float>(k) / static_cast<float>(kPerType - 1); }

// Types form the outer loop and points the inner one, in the same order as BM_EaseInline, so the
// two differ in how the equation is reached and not in the work they ask for. The sum gives every
// result a use, which stops the compiler from dropping the calls.
void BM_EaseManagerEvaluate(benchmark::State& state) {
    for (auto _ : state) {
        float sum = 0;
        for (int e = 0; e < EaseManager::kEaseTypeCount; ++e) {
            // The cast relies on the ease types being numbered from 0 without gaps up to
            // kEaseTypeCount.
            const Type type = static_cast<Type>(e);
            for (int k = 0; k < kPerType; ++k) sum += EaseManager::Evaluate(type, PointAt(k), 1, 0, 0);
        }
        benchmark::DoNotOptimize(sum);
    }
}

// The equations as a caller who knows the type writes them: inline, no table.
inline float EaseInline(Type type, float t) {
    using M = EaseManager;
    // A new ease type needs its own case here. Without one it would fall through to the plain
    // return below, and the baseline would time a cheaper function than the table does.
    switch (type) {
        case Type::Linear: return M::Linear(t, 1, 0, 0);
        case Type::InSine: return M::InSine(t, 1, 0, 0);
        case Type::OutSine: return M::OutSine(t, 1, 0, 0);
        case Type::InOutSine: return M::InOutSine(t, 1, 0, 0);
        case Type::InQuad: return M::InQuad(t, 1, 0, 0);
        case Type::OutQuad: return M::OutQuad(t, 1, 0, 0);
        case Type::InOutQuad: return M::InOutQuad(t, 1, 0, 0);
        case Type::InCubic: return M::InCubic(t, 1, 0, 0);
        case Type::OutCubic: return M::OutCubic(t, 1, 0, 0);
        case Type::InOutCubic: return M::InOutCubic(t, 1, 0, 0);
        case Type::InQuart: return M::InQuart(t, 1, 0, 0);
        case Type::OutQuart: return M::OutQuart(t, 1, 0, 0);
        case Type::InOutQuart: return M::InOutQuart(t, 1, 0, 0);
        case Type::InQuint: return M::InQuint(t, 1, 0, 0);
        case Type::OutQuint: return M::OutQuint(t, 1, 0, 0);
        case Type::InOutQuint: return M::InOutQuint(t, 1, 0, 0);
        case Type::InExpo: return M::InExpo(t, 1, 0, 0);
        case Type::OutExpo: return M::OutExpo(t, 1, 0, 0);
        case Type::InOutExpo: return M::InOutExpo(t, 1, 0, 0);
        case Type::InCirc: return M::InCirc(t, 1, 0, 0);
        case Type::OutCirc: return M::OutCirc(t, 1, 0, 0);
        case Type::InOutCirc: return M::InOutCirc(t, 1, 0, 0);
        case Type::InElastic: return M::InElastic(t, 1, 0, 0);
        case Type::OutElastic: return M::OutElastic(t, 1, 0, 0);
        case Type::InOutElastic: return M::InOutElastic(t, 1, 0, 0);
        case Type::InBack: return M::InBack(t, 1, 0, 0);
        case Type::OutBack: return M::OutBack(t, 1, 0, 0);
        case Type::InOutBack: return M::InOutBack(t, 1, 0, 0);
        case Type::InBounce: return M::InBounce(t, 1, 0, 0);
        case Type::OutBounce: return M::OutBounce(t, 1, 0, 0);
        case Type::InOutBounce: return M::InOutBounce(t, 1, 0, 0);
    }
    return t;
}

// The type stays fixed during the inner loop, so the compiler is free to resolve the switch once
// per type and inline the equation. That is the cost the table lookup is held against.
void BM_EaseInline(benchmark::State& state) {
    for (auto _ : state) {
        float sum = 0;
        for (int e = 0; e < EaseManager::kEaseTypeCount; ++e) {
            const Type type = static_cast<Type>(e);
            for (int k = 0; k < kPerType; ++k) sum += EaseInline(type, PointAt(k));
        }
        benchmark::DoNotOptimize(sum);
    }
}

// With ten animators per object this makes 1,000 objects.
constexpr int kAnimators = 10000;
constexpr int kPerObject = 10;
constexpr int kFrames = 1000;
constexpr double kFrame = 1.0 / 60;

// Each animator loops over its own length with its own ease, from 10 to 110.
float LengthOf(int i) { return 0.5f + 0.25f * static_cast<float>(i % 7); }
// Cycles through the types by index. Lengths repeat every 7 animators and eases every 31, so a
// pairing of the two comes back after 217.
Type EaseOf(int i) { return static_cast<Type>(i % EaseManager::kEaseTypeCount); }

void BM_AnimatorsStep(benchmark::State& state) {
    engine::PlayerLoop::Reset();
    // Sized in full before the animators are made, because each keeps a pointer to its element;
    // growing the vector later would leave those pointers dangling.
    std::vector<float> out(kAnimators);
    std::vector<KezAnimator*> animators;
    animators.reserve(kAnimators);
    engine::GameObject* object = nullptr;
    for (int i = 0; i < kAnimators; ++i) {
        // A new object starts at i = 0, 10, 20 and so on, so object is set before its first use.
        if (i % kPerObject == 0) object = engine::GameObject::Create("Window");
        auto* a = object->AddComponent<KezAnimation::test::RecordingAnimator>(1);
        a->record = false;
        a->out = &out[static_cast<size_t>(i)];
        a->from = 10;
        a->to = 110;
        // Looping keeps the animators busy for the whole run: the longest length is 2 s, while one
        // iteration lasts 1,000 / 60, about 16.7 s.
        a->LoopMode = KezAnimator::ELoopMode::LOOP;
        a->AnimationLength = LengthOf(i);
        a->EaseTypes = {EaseOf(i)};
        a->Play();
        animators.push_back(a);
    }
    // Summed over all iterations and divided once after the loop, so the counter is an average
    // over the whole run.
    std::uint64_t allocations = 0, steps = 0;
    for (auto _ : state) {
        const std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
        for (int f = 0; f < kFrames; ++f) {
            // Moves the clock on without running the player loop. The animators are then stepped
            // by hand, so the loop's own per-frame work stays out of the timing.
            engine::Time::BeginFrame(kFrame);
            for (KezAnimator* a : animators)
                if (a->IsPlaying()) a->UpdateSelf();
        }
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        // Counts one step per animator and frame, 10,000,000 per iteration.
        steps += std::uint64_t(kFrames) * kAnimators;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["allocs_per_step"] = double(allocations) / double(steps);
    engine::PlayerLoop::Reset();
}

// The baseline: the same progress, looping and eased lerp, in flat arrays.
void BM_PlainProgressLoop(benchmark::State& state) {
    // Progress is kept across iterations, as the animators' state is in BM_AnimatorsStep, so a
    // later iteration goes on from where the previous one stopped.
    std::vector<float> out(kAnimators), progress(kAnimators, 0.0f), length(kAnimators);
    std::vector<Type> ease(kAnimators);
    for (int i = 0; i < kAnimators; ++i) {
        length[size_t(i)] = LengthOf(i);
        ease[size_t(i)] = EaseOf(i);
    }
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f) {
            // The clock is advanced inside the timed part here too, so its cost falls on both
            // sides of the ratio.
            engine::Time::BeginFrame(kFrame);
            const float dt = engine::Time::deltaTime();
            for (size_t i = 0; i < size_t(kAnimators); ++i) {
                // Progress is a fraction of the length: at 0.5 s a frame adds about 0.033, so a
                // pass takes about 30 frames.
                float t = progress[i] + dt / length[i];
                // Starts over from exactly 0 and drops the overshoot, so the ease is not evaluated
                // at 1 or beyond.
                if (t >= 1) t = 0;
                progress[i] = t;
                // The lerp from 10 to 110 written out: 10 plus the eased value times 100. It must
                // match from and to in BM_AnimatorsStep. The ease goes through the same table
                // call, so this ratio shows the cost of the animator around it and not that of the
                // equations.
                out[i] = 10 + EaseManager::Evaluate(ease[i], t, 1, 0, 0) * 100;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(BM_EaseManagerEvaluate)->Apply(kez_bench::Repeated);
BENCHMARK(BM_EaseInline)->Apply(kez_bench::Repeated);
BENCHMARK(BM_AnimatorsStep)->Apply(kez_bench::Repeated);
BENCHMARK(BM_PlainProgressLoop)->Apply(kez_bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    kez_bench::FastestReporter reporter;
    kez_bench::RunInterleaved(argc, argv, reporter);
    // The names must equal the registered benchmark functions, and the last argument is the goal
    // as a ratio.
    reporter.PrintRatio("BM_EaseManagerEvaluate", "BM_EaseInline", "EaseManager::Evaluate / inline equations", 1.5);
    reporter.PrintRatio("BM_AnimatorsStep", "BM_PlainProgressLoop", "animator steps / plain progress loop", 3);
    // Both checks come before at(), which throws on a missing key; the line is left out when this
    // benchmark has no recorded counter.
    auto it = reporter.counters.find("BM_AnimatorsStep");
    if (it != reporter.counters.end() && it->second.count("allocs_per_step"))
        std::printf("allocations per animator step: %.3f (goal 0)\n", it->second.at("allocs_per_step"));
    benchmark::Shutdown();
    return 0;
}

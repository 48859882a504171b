// The sprite frame animators and the on-screen limiter's registrations:
// - 2,000 animators (20 frames per second, 10 sprites) stepped for 600
//   frames of 1/60 s, as the engine's update steps them, beside a plain loop
//   that computes each frame index in flat arrays and writes the sprite to
//   the renderer on change (goal: at most 3 times, with no allocation per
//   frame); the whole player loop over the same scene is printed for
//   reference;
// - 1,000 units leaving and 1,000 joining per frame among 10,000 registered,
//   with the frame's evaluation, beside the same churn among 1,000 (goal: at
//   most 1.5 times: joining and leaving search no list).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/CountingNew.h"
#include "bench/FastestRatio.h"
#include "characters/limiter/ScreenLimitManager.h"
#include "characters/limiter/ScreenLimitUnitBase.h"
#include "characters/sprites/Sprite2DAnimation.h"
#include "characters/sprites/Sprite2DAnimator.h"
#include "core/KEZCo.h"
#include "core/KEZScheduler.h"
#include "platform/assets/Material.h"
#include "platform/assets/Sprite.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/loop/Time.h"
#include "platform/render/SpriteRenderer.h"
#include "platform/scene/GameObject.h"
#include "resources/MulSpriteAtlas.h"

namespace {

using engine::GameObject;

constexpr int kAnimators = 2000;
constexpr int kSprites = 10;
constexpr int kFrames = 600;
constexpr float kFrame = 1.0f / 60;

std::string SpriteName(int i) { return "s" + std::to_string(i); }

// A sprite set of ten sprites sharing one material.
kez::MulSpriteAtlas* MakeAtlas() {
    auto* set = GameObject::Create("Atlas")->AddComponent<kez::MulSpriteAtlas>();
    kez::SpriteAtlas atlas;
    atlas.material = std::make_shared<engine::Material>();
    for (int i = 0; i < kSprites; ++i) {
        auto sprite = std::make_shared<engine::Sprite>();
        sprite->SetName(SpriteName(i));
        atlas.mSprites.push_back(sprite);
    }
    set->mAtlases.push_back(std::move(atlas));
    return set;
}

// Each animator starts at its own time, so that frame changes spread over
// the frames.
std::vector<kez::Sprite2DAnimator*> MakeAnimators() {
    kez::MulSpriteAtlas* atlas = MakeAtlas();
    std::vector<kez::Sprite2DAnimator*> animators;
    for (int i = 0; i < kAnimators; ++i) {
        GameObject* go = GameObject::Create("Unit");
        auto* animation = go->AddComponent<kez::Sprite2DAnimation>();
        for (int s = 0; s < kSprites; ++s) animation->sprites.push_back(SpriteName(s));
        auto* animator = go->AddComponent<kez::Sprite2DAnimator>();
        animator->spRenderer = go->AddComponent<engine::SpriteRenderer>();
        animator->animations = {animation};
        animator->autoPlay = false;
        animator->Play(0, float(i % 20) / 19);
        animator->_mulSpriteAtlas = atlas;
        animators.push_back(animator);
    }
    return animators;
}

void BM_SpriteAnimators(benchmark::State& state) {
    engine::PlayerLoop::Reset();
    const auto animators = MakeAnimators();
    engine::PlayerLoop::Step(kFrame);
    // Every frame of every animation once, so that the steady state is measured.
    for (int f = 0; f < 60; ++f) {
        engine::Time::BeginFrame(kFrame);
        for (kez::Sprite2DAnimator* a : animators) a->FrameStep();
    }
    std::uint64_t allocations = 0, frames = 0;
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f) {
            engine::Time::BeginFrame(kFrame);
            const std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
            for (kez::Sprite2DAnimator* a : animators) a->FrameStep();
            allocations += g_allocations.load(std::memory_order_relaxed) - before;
        }
        frames += kFrames;
    }
    state.counters["allocs_per_frame"] = double(allocations) / double(frames);
    engine::PlayerLoop::Reset();
}

// The same scene stepped by the whole player loop (its update of every
// behaviour, renderers and animations included), for reference.
void BM_SpriteAnimatorsPlayerLoop(benchmark::State& state) {
    engine::PlayerLoop::Reset();
    const auto animators = MakeAnimators();
    engine::PlayerLoop::Step(kFrame);
    for (auto _ : state)
        for (int f = 0; f < kFrames; ++f) engine::PlayerLoop::Step(kFrame);
    benchmark::DoNotOptimize(animators.data());
    engine::PlayerLoop::Reset();
}

// The baseline: a timer and a frame index per animation in flat arrays, and
// the frame's sprite written to the animation's renderer on change, in a
// scene of the same objects.
void BM_PlainFrameLoop(benchmark::State& state) {
    engine::PlayerLoop::Reset();
    const auto animators = MakeAnimators();
    std::vector<engine::SpriteRenderer*> renderers;
    for (kez::Sprite2DAnimator* a : animators) renderers.push_back(a->spRenderer.get());
    std::vector<std::shared_ptr<engine::Sprite>> sprites;
    for (const auto& s : animators.front()->_mulSpriteAtlas->mAtlases.front().mSprites) sprites.push_back(s);
    struct Slot {
        float timer;
        int index = -1;
    };
    std::vector<Slot> slots(kAnimators);
    for (int i = 0; i < kAnimators; ++i) slots[std::size_t(i)].timer = float(i % 20) / 19;
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f) {
            engine::Time::BeginFrame(kFrame);
            const float dt = engine::Time::deltaTime();
            for (std::size_t k = 0; k < slots.size(); ++k) {
                Slot& s = slots[k];
                int i = int(s.timer * 20);
                if (i != s.index) {
                    if (i >= kSprites) {
                        s.timer = 0;
                        i = 0;
                    }
                    s.index = i;
                    renderers[k]->SetSprite(sprites[std::size_t(i)]);
                }
                s.timer += dt;
            }
        }
        benchmark::DoNotOptimize(slots.data());
    }
    engine::PlayerLoop::Reset();
}

// ---------------------------------------------------------------- limiter

constexpr int kChurn = 1000;

// `registered` sprite-animation units with a limit no count reaches, so
// that the mode never changes; per frame the next kChurn leave and join
// again, then the frame's evaluation runs.
void Churn(benchmark::State& state, int registered) {
    engine::PlayerLoop::Reset();
    GameObject::Create("App")->AddComponent<kez::KEZScheduler>();
    std::vector<kez::ScreenLimitUnitBase*> units;
    for (int i = 0; i < registered; ++i) {
        auto* unit = GameObject::Create("Unit")->AddComponent<kez::ScreenLimitUnitSpriteAnimation>();
        unit->SetLimitNum(1 << 30);
        unit->DoRegister();
        units.push_back(unit);
    }
    kez::ScreenLimitManager* manager = kez::ScreenLimitManager::GetInstance();
    std::size_t next = 0;
    for (auto _ : state) {
        for (int i = 0; i < kChurn; ++i) units[(next + std::size_t(i)) % units.size()]->ReleaseRegister();
        for (int i = 0; i < kChurn; ++i) units[(next + std::size_t(i)) % units.size()]->DoRegister();
        next = (next + kChurn) % units.size();
        // The end of the frame: the wait ends and the evaluation runs.
        kez::KEZCo::StopWait(kez::ScreenLimitManager::kWaitName);
        manager->doUpdate();
    }
    benchmark::DoNotOptimize(manager->UnitCount(kez::ScreenLimitManager::ResourceType::SpriteAnimation));
    engine::PlayerLoop::Reset();
}

void BM_LimiterChurnAmong10000(benchmark::State& state) { Churn(state, 10000); }
void BM_LimiterChurnAmong1000(benchmark::State& state) { Churn(state, 1000); }

BENCHMARK(BM_SpriteAnimators)->Apply(kez_bench::Repeated);
BENCHMARK(BM_SpriteAnimatorsPlayerLoop)->Apply(kez_bench::Repeated);
BENCHMARK(BM_PlainFrameLoop)->Apply(kez_bench::Repeated);
BENCHMARK(BM_LimiterChurnAmong10000)->Apply(kez_bench::Repeated);
BENCHMARK(BM_LimiterChurnAmong1000)->Apply(kez_bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    engine::Debug::SetConsoleOutput(false);
    kez_bench::FastestReporter reporter;
    kez_bench::RunInterleaved(argc, argv, reporter);
    reporter.PrintRatio("BM_SpriteAnimators", "BM_PlainFrameLoop", "sprite animator steps / plain frame loop", 3);
    reporter.PrintRatio("BM_SpriteAnimatorsPlayerLoop", "BM_PlainFrameLoop", "whole player loop / plain frame loop", 0);
    auto it = reporter.counters.find("BM_SpriteAnimators");
    if (it != reporter.counters.end() && it->second.count("allocs_per_frame"))
        std::printf("allocations per frame of 2,000 animators: %.3f (goal 0)\n", it->second.at("allocs_per_frame"));
    reporter.PrintRatio("BM_LimiterChurnAmong10000", "BM_LimiterChurnAmong1000",
                        "limiter churn among 10,000 / among 1,000", 1.5);
    benchmark::Shutdown();
    return 0;
}

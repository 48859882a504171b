// Text input: 10,000 frames of host composition (compose 1 to 3 units, then
// commit, then the host deletes what it committed) into a 1,000-unit value,
// beside the same edits through the input's own insert and backspace in the
// same frames; the diagnostic warnings are filtered out by level.
// Widget behaviours: 1,000 alpha relations over fading widgets for 1,000
// frames, beside a plain loop that reads the same final alphas and compares
// them. Prints the ratios (goal: at most 2x each) and the allocations per
// frame (goal: 0).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/CountingNew.h"
#include "bench/FastestRatio.h"
#include "core/KEZLog.h"
#include "platform/app/Screen.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "services/KEZSDK.h"
#include "services/KeyboardWrapper.h"
#include "ui/behaviours/UIAlphaRelation.h"
#include "ui/input/UIInputKeyboard.h"
#include "ui/toolkit/UICamera.h"
#include "ui/toolkit/UIInput.h"
#include "ui/toolkit/UIPanel.h"
#include "ui/toolkit/UIRoot.h"
#include "ui/toolkit/UIWidget.h"

namespace {

using namespace kez;

constexpr int kWidgets = 1000, kFrames = 1000;
constexpr int kTypingFrames = 10000, kValueUnits = 1000;

double g_allocationsPerFrame = 0;
double g_typingAllocationsPerFrame = 0;

// One frame of the host's input method: the event of that frame.
struct HostStep {
    enum Kind { Compose, Commit, Delete } kind;
    const char* text;
};
// Compose "a", "ab", "abc", commit "abc", delete the 3 units again.
constexpr HostStep kCycle[] = {{HostStep::Compose, "a"},
                               {HostStep::Compose, "ab"},
                               {HostStep::Compose, "abc"},
                               {HostStep::Commit, "abc"},
                               {HostStep::Delete, nullptr}};
constexpr int kCycleLength = 5;

UIInput* BuildInput(bool keyboard) {
    engine::PlayerLoop::Reset();
    // Warnings are dropped by the level filter.
    LogFrontEnd::SetLogger(std::make_shared<CustomLogger>(KEZLogLevel::Error));
    LogFrontEnd::SetUseLogger(true);
    engine::Debug::SetConsoleOutput(false);
    if (keyboard) UIInputKeyboard::Install();
    else UIInputKeyboard::Uninstall();
    engine::GameObject::Create("KEZApp")->AddComponent<KEZSDK>();
    auto* go = engine::GameObject::Create("field");
    auto* input = go->AddComponent<UIInput>();
    input->selectAllTextOnFocus = false;
    engine::PlayerLoop::Run(1, 1.0 / 60);
    input->SetValue(std::string(kValueUnits, 'x'));
    UICamera::SetSelectedObject(go);
    engine::PlayerLoop::Run(3, 1.0 / 60);
    return input;
}

template <class Edit>
void RunTyping(benchmark::State& state, bool keyboard, Edit edit) {
    UIInput* input = BuildInput(keyboard);
    std::uint64_t allocations = 0, frames = 0;
    const std::string initial = input->value();
    // Warm: the buffers have grown to the value.
    for (int f = 0; f < 10 * kCycleLength; ++f) {
        edit(*input, kCycle[f % kCycleLength]);
        engine::PlayerLoop::Step(1.0 / 60);
    }
    for (auto _ : state) {
        const std::uint64_t before = g_allocations.load();
        for (int f = 0; f < kTypingFrames; ++f) {
            edit(*input, kCycle[f % kCycleLength]);
            engine::PlayerLoop::Step(1.0 / 60);
        }
        allocations += g_allocations.load() - before;
        frames += kTypingFrames;
        if (input->value() != initial) state.SkipWithError("the edits did not come back to the value");
    }
    if (keyboard) g_typingAllocationsPerFrame = double(allocations) / double(frames);
    UIInputKeyboard::Uninstall();
    engine::PlayerLoop::Reset();
}

// The events as the SDK bridge forwards the host's messages.
void BM_HostComposition(benchmark::State& state) {
    static const std::string texts[] = {"a", "ab", "abc"}, deletion = "3:0";
    RunTyping(state, true, [](UIInput&, const HostStep& s) {
        switch (s.kind) {
            case HostStep::Compose: KEZSDK::ComposingTextEvent(texts[std::string_view(s.text).size() - 1]); break;
            case HostStep::Commit: KEZSDK::KeyboardCommitText(texts[2]); break;
            case HostStep::Delete: KEZSDK::DeleteSurroundingText(deletion); break;
        }
    });
}

// The same value changes: a recomposition backspaces the shown composition
// before inserting the new one.
void BM_ToolkitEdits(benchmark::State& state) {
    int shown = 0;
    RunTyping(state, false, [&shown](UIInput& input, const HostStep& s) {
        const int erase = s.kind == HostStep::Delete ? 3 : shown;
        for (int i = 0; i < erase; ++i) input.DoBackspace();
        shown = 0;
        if (s.kind == HostStep::Delete) return;
        input.Insert(s.text);
        if (s.kind == HostStep::Compose) shown = int(std::string_view(s.text).size());
    });
}

struct Scene {
    std::vector<UIWidget*> widgets;
    std::vector<UIAlphaRelation*> relations;
};

Scene BuildScene() {
    engine::PlayerLoop::Reset();
    engine::Screen::SetResolution(1080, 1920, true);
    auto* root = engine::GameObject::Create("UI Root");
    root->AddComponent<UIRoot>();
    root->AddComponent<UIPanel>();
    Scene s;
    for (int i = 0; i < kWidgets; ++i) {
        auto* go = engine::GameObject::Create("w");
        go->transform()->SetParent(root->transform(), false);
        auto* w = go->AddComponent<UIWidget>();
        w->SetAlpha(float(i % 10) / 9);
        auto* shown = engine::GameObject::Create("shown");
        shown->transform()->SetParent(go->transform(), false);
        auto* r = go->AddComponent<UIAlphaRelation>();
        r->targetWidget = w;
        r->targetAlpha = 0.5f;
        r->objects = {engine::Ref<engine::GameObject>(shown)};
        s.widgets.push_back(w);
        s.relations.push_back(r);
    }
    engine::PlayerLoop::Run(2, 1.0 / 60);
    return s;
}

void BM_AlphaRelations(benchmark::State& state) {
    Scene s = BuildScene();
    std::uint64_t allocations = 0, frames = 0;
    for (auto _ : state) {
        const std::uint64_t before = g_allocations.load();
        for (int f = 0; f < kFrames; ++f) {
            for (UIAlphaRelation* r : s.relations) r->Evaluate();
            benchmark::ClobberMemory();
        }
        allocations += g_allocations.load() - before;
        frames += kFrames;
    }
    g_allocationsPerFrame = double(allocations) / double(frames);
    engine::PlayerLoop::Reset();
}

void BM_PlainAlphas(benchmark::State& state) {
    Scene s = BuildScene();
    float target = 0.5f;
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f) {
            benchmark::DoNotOptimize(target);
            int shown = 0;
            for (UIWidget* w : s.widgets) shown += w->finalAlpha() >= target;
            benchmark::DoNotOptimize(shown);
        }
    }
    engine::PlayerLoop::Reset();
}

BENCHMARK(BM_HostComposition)->Apply(kez_bench::Repeated);
BENCHMARK(BM_ToolkitEdits)->Apply(kez_bench::Repeated);
BENCHMARK(BM_AlphaRelations)->Apply(kez_bench::Repeated);
BENCHMARK(BM_PlainAlphas)->Apply(kez_bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    kez_bench::FastestReporter reporter;
    kez_bench::RunInterleaved(argc, argv, reporter);
    reporter.PrintRatio("BM_HostComposition", "BM_ToolkitEdits", "host composition / toolkit edits", 2);
    std::printf("host composition allocations per frame: %.3f (goal 0)\n", g_typingAllocationsPerFrame);
    reporter.PrintRatio("BM_AlphaRelations", "BM_PlainAlphas", "alpha relations / plain alphas", 2);
    std::printf("allocations per frame: %.3f (goal 0)\n", g_allocationsPerFrame);
}

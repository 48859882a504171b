// The widget toolkit's panel frame: a panel of 2,000 sprites from 4 atlases
// (500 each, in depth order, so 4 draw calls) rebuilds its draw calls after
// one widget changes, beside building the same vertex arrays (positions in
// the panel's space, texture coordinates, colours of all 2,000 quads) in a
// plain loop. The change is a colour: the panel looks at every widget, that
// widget refills and its batch is written again (goal: at most 2 times the
// plain loop). For reference, a depth change: the panel re-sorts and writes
// every batch again. Prints the ratios and the allocations per frame (goal:
// 0 for both).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/CountingNew.h"
#include "bench/FastestRatio.h"
#include "platform/app/Screen.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/loop/Time.h"
#include "platform/scene/BehaviourAccess.h"
#include "platform/scene/GameObject.h"
#include "ui/toolkit/UIPanel.h"
#include "ui/toolkit/UIRoot.h"
#include "ui/toolkit/UISprite.h"

namespace {

using namespace kez;
using engine::Color;
using engine::Vector2;
using engine::Vector3;

constexpr int kSprites = 2000;
constexpr int kAtlases = 4;
constexpr int kSpritesPerAtlas = 16;

struct PanelScene {
    UIPanel* panel = nullptr;
    std::vector<UISprite*> sprites;
};

PanelScene& Scene() {
    static PanelScene s = [] {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        engine::Screen::SetResolution(1080, 1920, true);
        PanelScene scene;
        engine::GameObject* rootObject = engine::GameObject::Create("UI Root");
        UIRoot* root = rootObject->AddComponent<UIRoot>();
        root->manualWidth = 1080;
        root->manualHeight = 1920;
        root->fitWidth = true;
        root->fitHeight = false;
        scene.panel = rootObject->AddComponent<UIPanel>();
        std::vector<UIAtlas*> atlases;
        for (int a = 0; a < kAtlases; ++a) {
            auto material =
                std::make_shared<engine::Material>(std::make_shared<engine::Shader>("Unlit/Transparent Colored"));
            material->SetMainTexture(
                std::make_shared<engine::Texture2D>(256, 256, engine::TextureFormat::RGBA32, false));
            UIAtlas* atlas = engine::GameObject::Create("Atlas" + std::to_string(a))->AddComponent<UIAtlas>();
            atlas->spriteMaterial = material;
            for (int s = 0; s < kSpritesPerAtlas; ++s) {
                UISpriteData d;
                d.name = "s" + std::to_string(s);
                d.SetRect((s % 8) * 32, (s / 8) * 32, 32, 32);
                atlas->AddSprite(d);
            }
            atlases.push_back(atlas);
        }
        for (int i = 0; i < kSprites; ++i) {
            engine::GameObject* go = engine::GameObject::Create("sprite");
            go->transform()->SetParent(rootObject->transform(), false);
            go->transform()->SetLocalPosition({float(i % 40) * 26 - 520, float(i / 40) * 18 - 450, 0});
            UISprite* sprite = go->AddComponent<UISprite>();
            sprite->SetAtlas(atlases[std::size_t(i / (kSprites / kAtlases))]);
            sprite->SetSpriteName("s" + std::to_string(i % kSpritesPerAtlas));
            sprite->SetDimensions(24, 16);
            sprite->SetDepth(i);
            scene.sprites.push_back(sprite);
        }
        engine::PlayerLoop::Run(3, 1.0 / 60);
        return scene;
    }();
    return s;
}

// One frame of the panels' work, as the first panel's late update runs it.
void PanelFrame(PanelScene& s) {
    engine::Time::BeginFrame(1.0 / 60);
    engine::detail::BehaviourAccess::LateUpdate(s.panel);
}

void Report(benchmark::State& state, std::uint64_t allocations) {
    state.counters["allocations_per_frame"] = double(allocations) / double(state.iterations());
}

void BM_PanelAfterColourChange(benchmark::State& state) {
    PanelScene& s = Scene();
    int frame = 0;
    PanelFrame(s);
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state) {
        UISprite* w = s.sprites[std::size_t(frame * 7 % kSprites)];
        w->SetColor((frame & 1) ? Color(1, 0.5f, 0.5f, 1) : Color::white());
        PanelFrame(s);
        ++frame;
    }
    Report(state, g_allocations.load() - before);
    if (s.panel->drawCalls().size() != std::size_t(kAtlases)) state.SkipWithError("the batches split");
}

void BM_PanelAfterDepthChange(benchmark::State& state) {
    PanelScene& s = Scene();
    int frame = 0;
    PanelFrame(s);
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state) {
        // Two neighbours of one atlas trade depths: every batch is built again.
        UISprite* a = s.sprites[std::size_t(frame % 499)];
        UISprite* b = s.sprites[std::size_t(frame % 499 + 1)];
        const int da = a->depth();
        a->SetDepth(b->depth());
        b->SetDepth(da);
        PanelFrame(s);
        ++frame;
    }
    Report(state, g_allocations.load() - before);
    if (s.panel->drawCalls().size() != std::size_t(kAtlases)) state.SkipWithError("the batches split");
}

// The same arrays from plain data: each sprite's rectangle, texture
// rectangle, colour and place, into preallocated arrays.
struct PlainSprite {
    float x, y, width, height;
    float u0, v0, u1, v1;
    Color color;
};

void BM_PlainVertexArrays(benchmark::State& state) {
    std::vector<PlainSprite> sprites;
    for (int i = 0; i < kSprites; ++i) {
        const int s = i % kSpritesPerAtlas;
        const float u0 = float((s % 8) * 32) / 256, v0 = 1 - float((s / 8) * 32 + 32) / 256;
        sprites.push_back({float(i % 40) * 26 - 520, float(i / 40) * 18 - 450, 24, 16, u0, v0, u0 + 0.125f, v0 + 0.125f,
                           Color::white()});
    }
    std::vector<Vector3> verts(kSprites * 4);
    std::vector<Vector2> uvs(kSprites * 4);
    std::vector<Color> cols(kSprites * 4);
    const engine::Matrix4x4 toPanel = engine::Matrix4x4::identity();
    int frame = 0;
    for (auto _ : state) {
        sprites[std::size_t(frame * 7 % kSprites)].color = (frame & 1) ? Color(1, 0.5f, 0.5f, 1) : Color::white();
        std::size_t v = 0;
        for (const PlainSprite& p : sprites) {
            const float x0 = p.x - p.width * 0.5f, y0 = p.y - p.height * 0.5f;
            const float x1 = x0 + p.width, y1 = y0 + p.height;
            verts[v] = toPanel.MultiplyPoint3x4({x0, y0, 0});
            verts[v + 1] = toPanel.MultiplyPoint3x4({x0, y1, 0});
            verts[v + 2] = toPanel.MultiplyPoint3x4({x1, y1, 0});
            verts[v + 3] = toPanel.MultiplyPoint3x4({x1, y0, 0});
            uvs[v] = {p.u0, p.v0};
            uvs[v + 1] = {p.u0, p.v1};
            uvs[v + 2] = {p.u1, p.v1};
            uvs[v + 3] = {p.u1, p.v0};
            for (int k = 0; k < 4; ++k) cols[v + std::size_t(k)] = p.color;
            v += 4;
        }
        benchmark::DoNotOptimize(verts.data());
        benchmark::DoNotOptimize(uvs.data());
        benchmark::DoNotOptimize(cols.data());
        ++frame;
    }
    state.counters["allocations_per_frame"] = 0;
}

BENCHMARK(BM_PanelAfterColourChange)->Apply(kez_bench::Repeated);
BENCHMARK(BM_PanelAfterDepthChange)->Apply(kez_bench::Repeated);
BENCHMARK(BM_PlainVertexArrays)->Apply(kez_bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    kez_bench::FastestReporter reporter;
    kez_bench::RunInterleaved(argc, argv, reporter);
    reporter.PrintRatio("BM_PanelAfterColourChange", "BM_PlainVertexArrays", "after one widget changed / plain arrays",
                        2.0);
    reporter.PrintRatio("BM_PanelAfterDepthChange", "BM_PlainVertexArrays", "every batch rebuilt / plain arrays", 0);
    for (const char* name : {"BM_PanelAfterColourChange", "BM_PanelAfterDepthChange"}) {
        const auto it = reporter.counters.find(name);
        if (it != reporter.counters.end())
            std::printf("%s: %.2f allocations per frame (goal 0)\n", name, it->second.at("allocations_per_frame"));
    }
    return 0;
}

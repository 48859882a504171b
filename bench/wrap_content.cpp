// The virtualised lists scrolling end to end and back in 10-unit moves of
// their scroll view (each move one wrap pass): a vertical list of 100,000
// records on 14 items, and a grid of 100,000 records three to a row on 14
// rows of items. Beside each, a plain loop moves the same items of its own
// copy to the slots of a ring of 14 slots (rows) that follows the view and
// calls the same initialiser for each item that changed slot, after the
// same move of its scroll view. Goals: at most 3 times the plain loop, no
// allocation per pass.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "bench/CountingNew.h"
#include "bench/FastestRatio.h"
#include "platform/app/Screen.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/scene/GameObject.h"
#include "ui/lists/MultiRowWrapContent.h"
#include "ui/toolkit/UIPanel.h"
#include "ui/toolkit/UIRoot.h"
#include "ui/toolkit/UIScrollView.h"
#include "ui/toolkit/UIWidget.h"
#include "ui/toolkit/UIWrapContent.h"

namespace {

using namespace kez;

constexpr int kRecords = 100000;
constexpr int kRows = 14;  // of items, in both lists
constexpr int kRowNum = 3;
constexpr int kPitch = 100;
constexpr float kMove = 10;
constexpr float kViewHeight = 1000;

// What the initialiser writes: the last real index of each wrap index.
struct Sink {
    std::vector<int> last = std::vector<int>(kRows * kRowNum);
    long calls = 0;
};

UIWrapContent::OnInitializeItem Initialiser(Sink* sink) {
    return [sink](engine::GameObject* go, int wrapIndex, int realIndex) {
        benchmark::DoNotOptimize(go);
        sink->last[std::size_t(wrapIndex)] = realIndex;
        ++sink->calls;
    };
}

engine::GameObject* Root() {
    static engine::GameObject* root = [] {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        engine::Screen::SetResolution(1080, 1920, true);
        engine::GameObject* go = engine::GameObject::Create("UI Root");
        UIRoot* r = go->AddComponent<UIRoot>();
        r->manualWidth = 1080;
        r->manualHeight = 1920;
        go->AddComponent<UIPanel>();
        return go;
    }();
    return root;
}

engine::GameObject* Child(engine::GameObject* parent, const std::string& name) {
    engine::GameObject* go = engine::GameObject::Create(name);
    go->transform()->SetParent(parent->transform(), false);
    return go;
}

// A clipped vertical scroll view with `items` children of 100 x 100 on its
// content node.
struct ListScene {
    UIScrollView* view = nullptr;
    engine::GameObject* content = nullptr;
    UIWrapContent* list = nullptr;
    Sink sink;
    float direction = 1;
};

template <class List>
ListScene* MakeScene(int items, int across) {
    auto* s = new ListScene;  // lives as long as the program
    engine::GameObject* go = Child(Root(), "list");
    auto* panel = go->AddComponent<UIPanel>();
    panel->SetClipping(UIPanel::Clipping::SoftClip);
    panel->SetBaseClipRegion({0, 0, float(kPitch * across), kViewHeight});
    s->view = go->AddComponent<UIScrollView>();
    s->view->movement = UIScrollView::Movement::Vertical;
    s->content = Child(go, "content");
    for (int i = 0; i < items; ++i) Child(s->content, "item")->AddComponent<UIWidget>()->SetDimensions(kPitch, kPitch);
    List* list = s->content->AddComponent<List>();
    // Records 0 .. 99,999 run down the list.
    list->minIndex = -(kRecords - 1);
    list->maxIndex = 0;
    list->onInitializeItem = Initialiser(&s->sink);
    if constexpr (std::is_same_v<List, MultiRowWrapContent>) list->rowNum = across;
    s->list = list;
    engine::PlayerLoop::Run(2, 1.0 / 60);
    list->SortBasedOnScrollMovement();
    return s;
}

// The view's travel: from the first record to the last, and back.
float Travel(int across) { return float(kRecords / across) * kPitch - kViewHeight; }

void Scroll(benchmark::State& state, ListScene& s, int across) {
    const std::uint64_t before = g_allocations.load();
    const long calls = s.sink.calls;
    for (auto _ : state) {
        const float y = s.view->transform()->localPosition().y;
        if (y >= Travel(across)) s.direction = -1;
        if (y <= 0) s.direction = 1;
        s.view->MoveRelative({0, kMove * s.direction, 0});
    }
    state.counters["allocations_per_pass"] = double(g_allocations.load() - before) / double(state.iterations());
    state.counters["initialised_per_pass"] = double(s.sink.calls - calls) / double(state.iterations());
}

// The plain loop's copy: the same scroll view and items, no list, and the
// ring of slots the items hold.
struct PlainScene {
    UIScrollView* view = nullptr;
    std::vector<engine::Transform*> items;
    std::vector<int> row;
    Sink sink;
    UIWrapContent::OnInitializeItem initialise = Initialiser(&sink);
    float direction = 1;
};

PlainScene* MakePlain(int across) {
    auto* s = new PlainScene;
    engine::GameObject* go = Child(Root(), "plain");
    auto* panel = go->AddComponent<UIPanel>();
    panel->SetClipping(UIPanel::Clipping::SoftClip);
    panel->SetBaseClipRegion({0, 0, float(kPitch * across), kViewHeight});
    s->view = go->AddComponent<UIScrollView>();
    s->view->movement = UIScrollView::Movement::Vertical;
    engine::GameObject* content = Child(go, "content");
    for (int i = 0; i < kRows * across; ++i) {
        engine::GameObject* item = Child(content, "item");
        item->AddComponent<UIWidget>()->SetDimensions(kPitch, kPitch);
        s->items.push_back(item->transform());
        s->row.push_back(1);  // no slot yet
    }
    return s;
}

void PlainScroll(benchmark::State& state, PlainScene& s, int across) {
    const int rows = kRecords / across;
    for (auto _ : state) {
        engine::Transform* t = s.view->transform();
        const float y = t->localPosition().y;
        if (y >= Travel(across)) s.direction = -1;
        if (y <= 0) s.direction = 1;
        s.view->MoveRelative({0, kMove * s.direction, 0});
        // The ring's top row: the view's centre (content y = -y) a half ring
        // below it, kept within the records.
        const float centre = -t->localPosition().y;
        const int top = std::clamp(int(std::floor((centre + kRows * kPitch * 0.5f) / kPitch)), -(rows - kRows), 0);
        for (std::size_t i = 0; i < s.items.size(); ++i) {
            const int ring = int(i) / across;
            // The row of the ring that this item's row stands for.
            const int r = top - ((top - ring) % kRows + kRows) % kRows;
            if (s.row[i] == r) continue;
            s.row[i] = r;
            const int place = int(i) % across;
            s.items[i]->SetLocalPosition({float(place * kPitch), float(r * kPitch), 0});
            s.initialise(s.items[i]->gameObject(), int(i), across == 1 ? r : -r * across + place);
        }
    }
}

void BM_WrapContent(benchmark::State& state) {
    static ListScene* s = MakeScene<UIWrapContent>(kRows, 1);
    Scroll(state, *s, 1);
}

void BM_PlainList(benchmark::State& state) {
    static PlainScene* s = MakePlain(1);
    PlainScroll(state, *s, 1);
}

void BM_MultiRowWrapContent(benchmark::State& state) {
    static ListScene* s = MakeScene<MultiRowWrapContent>(kRows * kRowNum, kRowNum);
    Scroll(state, *s, kRowNum);
}

void BM_PlainGrid(benchmark::State& state) {
    static PlainScene* s = MakePlain(kRowNum);
    PlainScroll(state, *s, kRowNum);
}

BENCHMARK(BM_WrapContent)->Apply(kez_bench::Repeated);
BENCHMARK(BM_PlainList)->Apply(kez_bench::Repeated);
BENCHMARK(BM_MultiRowWrapContent)->Apply(kez_bench::Repeated);
BENCHMARK(BM_PlainGrid)->Apply(kez_bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    kez_bench::FastestReporter reporter;
    kez_bench::RunInterleaved(argc, argv, reporter);
    reporter.PrintRatio("BM_WrapContent", "BM_PlainList", "wrap list pass / plain loop", 3.0);
    reporter.PrintRatio("BM_MultiRowWrapContent", "BM_PlainGrid", "grid pass / plain loop", 3.0);
    for (const char* name : {"BM_WrapContent", "BM_MultiRowWrapContent"}) {
        const auto it = reporter.counters.find(name);
        if (it != reporter.counters.end())
            std::printf("%s: %.2f allocations per pass (goal 0)\n", name, it->second.at("allocations_per_pass"));
    }
    return 0;
}

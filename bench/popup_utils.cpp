// The drop-down list and the ellipsis cut:
// - Show() and CloseSelf() of a 50-item list without animation, beside
//   making the same list object, labels, sprites and colliders through the
//   toolkit directly (goal: at most 1.5 times);
// - CutTextWithEllipsis of a 2,000-character text into a two-line label,
//   beside one Wrap of that text (goal: at most 5 times).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/FastestRatio.h"
#include "platform/assets/Material.h"
#include "platform/assets/Texture.h"
#include "platform/log/Debug.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/GameObject.h"
#include "tests/ui/toolkit/FixedFont.h"
#include "ui/KEZUIUtils.h"
#include "ui/popup/UIPopupListAdvanced.h"
#include "ui/toolkit/UIAtlas.h"
#include "ui/toolkit/UIFont.h"
#include "ui/toolkit/UILabel.h"
#include "ui/toolkit/UIPanel.h"
#include "ui/toolkit/UIRoot.h"
#include "ui/toolkit/UISprite.h"
#include "ui/toolkit/UiTools.h"

namespace {

using namespace kez;

// Rows in the list. Scene() gives the popup this many items and the direct benchmark walks the
// popup's own item list, so a change here resizes both sides of the ratio together.
constexpr int kItems = 50;

struct PopupScene {
    UIPanel* panel = nullptr;
    UIAtlas* atlas = nullptr;
    UIFont* font = nullptr;
    UIPopupListAdvanced* popup = nullptr;
};

// Builds the panel, atlas, font and a configured popup once, in the initializer of a
// function-local static; later calls return the same scene. Both list benchmarks run on it, and
// Cut() borrows its font. The loop reset has to stay ahead of the first object created here.
PopupScene& Scene() {
    static PopupScene s = [] {
        engine::Debug::SetConsoleOutput(false);
        engine::PlayerLoop::Reset();
        PopupScene scene;
        engine::GameObject* root = engine::GameObject::Create("UI Root");
        root->AddComponent<UIRoot>();
        scene.panel = root->AddComponent<UIPanel>();
        auto material =
            std::make_shared<engine::Material>(std::make_shared<engine::Shader>("Unlit/Transparent Colored"));
        material->SetMainTexture(std::make_shared<engine::Texture2D>(64, 64, engine::TextureFormat::RGBA32, false));
        scene.atlas = engine::GameObject::Create("Atlas")->AddComponent<UIAtlas>();
        scene.atlas->spriteMaterial = material;
        for (const char* name : {"bg", "hl", "item"}) {
            UISpriteData d;
            d.name = name;
            d.SetRect(0, 0, 16, 16);
            scene.atlas->AddSprite(d);
        }
        scene.font = testing::MakeFixedFont();
        engine::GameObject* source = engine::GameObject::Create("Source");
        source->transform()->SetParent(root->transform(), false);
        source->AddComponent<UIWidget>()->SetDimensions(200, 60);
        source->AddComponent<engine::BoxCollider>()->SetSize({200, 60, 1});
        UIPopupListAdvanced* p = source->AddComponent<UIPopupListAdvanced>();
        p->atlas = scene.atlas;
        p->bitmapFont = scene.font;
        p->backgroundSprite = "bg";
        p->highlightSprite = "hl";
        p->labelSprite = "item";
        p->backgroundWidth = 300;
        p->labelWidth = 280;
        p->labelSpriteWidth = 290;
        p->labelSpriteHeight = 30;
        p->highlightWidth = 296;
        p->highlightHeight = 44;
        // Without animation, because the benchmark calls Show and CloseSelf back to back with no
        // frame stepped between them, and the direct side animates nothing either.
        p->isAnimated = false;
        for (int i = 0; i < kItems; ++i) p->AddItem("item " + std::to_string(i));
        scene.popup = p;
        // One frame passes here so that the first-frame work of the new components is done before
        // any timing starts.
        engine::PlayerLoop::Step(1.0 / 60);
        return scene;
    }();
    return s;
}

void BM_PopupShowClose(benchmark::State& state) {
    PopupScene& s = Scene();
    for (auto _ : state) {
        s.popup->Show();
        // Fetched while the list is open, because the object is still needed after CloseSelf, for
        // the destroy below. Without that destroy the closed lists would pile up, as no frame ends
        // inside this loop.
        engine::Ref<engine::GameObject> list = UIPopupListAdvanced::openList();
        s.popup->CloseSelf();
        // The list goes at the frame's end; both sides free it here.
        engine::Object::DestroyImmediate(list.get());
    }
}

// The same objects made directly: the list with its panel and body, the
// background and highlight, and per item a label with its sprite and collider.
void BM_ToolkitListDirect(benchmark::State& state) {
    PopupScene& s = Scene();
    const UIPopupListAdvanced& p = *s.popup;
    for (auto _ : state) {
        engine::GameObject* list = engine::GameObject::Create("Drop-down List");
        list->AddComponent<engine::Rigidbody>()->isKinematic = true;
        list->AddComponent<UIPanel>()->SetDepth(1000000);
        list->transform()->SetParent(s.panel->transform(), false);
        UISprite* bg = UiTools::AddSprite(list, s.atlas, "bg", 0);
        UISprite* hl = UiTools::AddSprite(list, s.atlas, "hl", 1);
        // Labels sit 48 units apart, the first one half a row below the top: item 0 at -24, item 1
        // at -72, item 49 at -2376.
        int y = -24;
        int i = 0;
        for (const std::string& text : p.items) {
            UILabel* label = UiTools::AddWidget<UILabel>(list, 3);
            label->gameObject()->SetName(std::to_string(i++));
            label->SetRawPivot(UIWidget::Pivot::Center);
            label->SetBitmapFont(s.font);
            label->SetTrueTypeFont(nullptr);
            label->SetFontSize(p.fontSize);
            label->SetFontStyle(p.fontStyle);
            label->SetDimensions(p.labelWidth, p.labelHeight);
            label->SetText(text);
            label->SetModifier(p.textModifier);
            label->SetColor(p.textColor);
            label->transform()->SetLocalPosition({0, float(y), -1});
            label->SetOverflowMethod(UILabel::Overflow::ShrinkContent);
            label->SetAlignment(p.alignment);
            label->SetSymbolStyle(UISymbolStyle::Colored);
            UISprite* item = UiTools::AddSprite(label->gameObject(), s.atlas, "item", 1);
            item->SetDimensions(p.labelSpriteWidth, p.labelSpriteHeight);
            // A height of 40 in a step of 48 leaves 8 units between the colliders of neighbouring
            // rows.
            label->gameObject()->AddComponent<engine::BoxCollider>()->SetSize({290, 40, 1});
            y -= 48;
        }
        // Sized after the loop, when y has moved past the last row: 50 rows leave y at -24 - 50 *
        // 48 = -2424, so the background becomes 2424 high.
        bg->SetDimensions(p.backgroundWidth, -y);
        hl->SetDimensions(p.highlightWidth, p.highlightHeight);
        engine::Object::DestroyImmediate(list);
    }
}

struct CutScene {
    UILabel* label = nullptr;
    std::string text;
};

// Makes the label and text for the two text benchmarks once. Calling Scene() first means its loop
// reset happens before this label exists, whichever benchmark runs first.
CutScene& Cut() {
    static CutScene s = [] {
        PopupScene& scene = Scene();
        CutScene c;
        c.label = engine::GameObject::Create("Label")->AddComponent<UILabel>();
        c.label->SetBitmapFont(scene.font);
        c.label->SetFontSize(20);
        c.label->SetDimensions(300, 40);
        const char* words[] = {"gold", "iron", "wall", "march", "army", "troop", "city", "map", "level", "max"};
        // A step of 7 modulo 10 visits each of the ten words once per round: gold, map, army,
        // iron, level and so on. A round is 51 characters with its spaces, so 39 rounds give 1989;
        // three more words reach 2003, and the resize trims that to exactly 2,000, ending in the
        // middle of "army".
        for (int w = 0; c.text.size() < 2000; ++w) c.text += std::string(words[(w * 7) % 10]) + " ";
        c.text.resize(2000);
        return c;
    }();
    return s;
}

void BM_CutTextWithEllipsis(benchmark::State& state) {
    CutScene& c = Cut();
    for (auto _ : state) {
        // The full text goes in every time, not the label's current text, which an earlier
        // iteration has already shortened.
        KEZUIUtils::CutTextWithEllipsis(c.label, c.text, "...");
        benchmark::DoNotOptimize(c.label->text().data());
    }
}

void BM_WrapOnce(benchmark::State& state) {
    CutScene& c = Cut();
    std::string out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.label->Wrap(c.text, out, c.label->height()));
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(BM_PopupShowClose)->Apply(kez_bench::Repeated);
BENCHMARK(BM_ToolkitListDirect)->Apply(kez_bench::Repeated);
BENCHMARK(BM_CutTextWithEllipsis)->Apply(kez_bench::Repeated);
BENCHMARK(BM_WrapOnce)->Apply(kez_bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    kez_bench::FastestReporter reporter;
    kez_bench::RunInterleaved(argc, argv, reporter);
    // Each ratio is the first benchmark's time over the second's, and the last argument is the
    // goal from the top of the file.
    reporter.PrintRatio("BM_PopupShowClose", "BM_ToolkitListDirect", "Show + CloseSelf / toolkit directly", 1.5);
    reporter.PrintRatio("BM_CutTextWithEllipsis", "BM_WrapOnce", "CutTextWithEllipsis / one Wrap", 5.0);
    return 0;
}

// Setting the markup of a rich-text view (compile, destroy the old children,
// draw the new ones) for a 40-chunk markup of words, links and pictures,
// against making the same labels and sprites with the same settings directly
// through the toolkit. Prints the time ratio (goal: at most 2x).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/FastestRatio.h"
#include "bench/FixturePackage.h"
#include "platform/app/Screen.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/physics/Collider.h"
#include "platform/scene/GameObject.h"
#include "resources/ResCache.h"
#include "ui/richtext/QsEngine.h"
#include "ui/richtextview/RichTextDemo.h"
#include "ui/richtextview/RichTextLink.h"
#include "ui/richtextview/RichTextView.h"
#include "ui/richtextview/ToolkitFont.h"
#include "ui/toolkit/UIButtonColor.h"
#include "ui/toolkit/UIButtonMessage.h"
#include "ui/toolkit/UILabel.h"
#include "ui/toolkit/UIPanel.h"
#include "ui/toolkit/UIRoot.h"
#include "ui/toolkit/UISprite.h"

namespace {

// Times a markup update of the view against hand-made widgets copied from what the view produced.
// Both benchmarks share one interface scene, built on the first Setup call and kept for the whole
// process. The hand-made side first lets the view lay the markup out, records text, place, size
// and kind from its children, and then rebuilds widgets from those records in the timed loop. Each
// timed pass ends with a frame step, so work put off to the frame counts on both sides. The scene
// must outlive the runs, so main resets the player loop last.
constexpr double kDt = 1.0 / 60;

// 40 chunks: 30 words, 5 linked words, 5 pictures.
std::string Markup(int variant) {
    // The variant shifts the word numbers: 0 gives word0 to word29, 1 gives word1 to word30. The
    // chunk count stays the same while the text differs.
    std::string m = "<p>";
    for (int i = 0; i < 30; ++i) m += "word" + std::to_string(i + variant) + " ";
    for (int i = 0; i < 5; ++i) m += "<a href=\"l" + std::to_string(i) + "\">link</a> <img src=\"Emoji/smile\"/> ";
    return m + "</p>";
}

// Plain pointers into the scene. They hold until main's final Reset, so no benchmark may destroy
// these two objects.
struct Fixture {
    engine::GameObject* root = nullptr;
    kez::RichTextView* view = nullptr;
};

// The client's paths over a temporary directory holding the tests' rich-text
// bundles, the resource module, an interface root and a started view host.
Fixture& Setup() {
    // A static local, because the library calls each benchmark function several times and the
    // scene must be built only once.
    static Fixture f = [] {
        Fixture fx;
        kez_bench::InstallFixturePackage("richtext", "RichTextBundles");
        engine::Screen::SetResolution(1080, 1920, true);
        fx.root = engine::GameObject::Create("UI Root");
        fx.root->AddComponent<kez::UIRoot>();
        fx.root->AddComponent<kez::UIPanel>();
        engine::GameObject* go = engine::GameObject::Create("rich");
        go->transform()->SetParent(fx.root->transform(), false);
        fx.view = go->AddComponent<kez::RichTextView>();
        fx.view->maxLineWidth = 800;
        go->AddComponent<kez::RichTextDemo>();
        // One frame after the components are added, so that the view has started before the first
        // SetHtml.
        engine::PlayerLoop::Step(kDt);
        return fx;
    }();
    return f;
}

void BM_ViewSetHtml(benchmark::State& state) {
    Fixture& f = Setup();
    const std::string markups[2] = {Markup(0), Markup(1)};
    int i = 0;
    for (auto _ : state) {
        // The index flips before use, giving 1, 0, 1 and so on. Within a run no call gets the
        // markup of the call before it.
        f.view->SetHtml(markups[i ^= 1]);
        engine::PlayerLoop::Step(kDt);
    }
    state.counters["children"] = f.view->transform()->childCount();
}

// What the view's children are, made by hand with the same settings.
struct Made {
    // Stays empty for a child without a label.
    std::string text;
    engine::Vector3 position;
    int width = 0, height = 0;
    bool link = false;
    bool sprite = false;
};

void BM_DirectWidgets(benchmark::State& state) {
    Fixture& f = Setup();
    f.view->SetHtml(Markup(0));
    std::vector<Made> made;
    engine::Transform* t = f.view->transform();
    for (int c = 0; c < t->childCount(); ++c) {
        engine::GameObject* go = t->GetChild(c)->gameObject();
        Made m;
        m.position = go->transform()->localPosition();
        m.link = go->GetComponent<kez::RichTextLink>() != nullptr;
        if (auto* l = go->GetComponent<kez::UILabel>()) m.text = l->text();
        // Fetched by the base type, so one lookup serves labels and sprites. There is no null
        // check: each child of the view must carry a widget.
        auto* w = go->GetComponent<kez::UIWidget>();
        m.width = w->width();
        m.height = w->height();
        m.sprite = go->GetComponent<kez::UISprite>() != nullptr;
        made.push_back(m);
    }
    // Empties the view and lets a frame pass before timing, so that its own widgets do not add to
    // the frame steps measured below.
    f.view->SetHtml("");
    engine::PlayerLoop::Step(kDt);
    engine::GameObject* holder = engine::GameObject::Create("direct");
    holder->transform()->SetParent(f.root->transform(), false);
    const auto font = kez::ToolkitFont::SharedFont();
    for (auto _ : state) {
        // Counting upward relies on Destroy leaving a child in the list until the frame step. If
        // children left at once, the rest would move down and every second one would be skipped.
        for (int c = 0; c < holder->transform()->childCount(); ++c)
            engine::Object::Destroy(holder->transform()->GetChild(c)->gameObject());
        for (const Made& m : made) {
            engine::GameObject* go = engine::GameObject::Create(m.sprite ? "image" : "label");
            go->transform()->SetParent(holder->transform(), false);
            // The recorded position is local. It fits here because the holder has the same parent
            // as the view.
            go->transform()->SetLocalPosition(m.position);
            kez::UIWidget* widget = nullptr;
            if (m.sprite) {
                auto* s = go->AddComponent<kez::UISprite>();
                s->SetPivot(kez::UIPivot::Center);
                kez::ResCache::SetUISprite(s, "Atlases/Emoji/Emoji", "smile");
                // One below the labels' 500, so pictures sort under text.
                s->SetDepth(499);
                s->SetDimensions(m.width, m.height);
                widget = s;
            } else {
                auto* l = go->AddComponent<kez::UILabel>();
                l->AutoFixArabic = false;
                l->SetOverflowMethod(kez::UILabel::Overflow::ResizeFreely);
                l->SetPivot(kez::UIPivot::Center);
                l->SetSupportEncoding(false);
                l->SetTrueTypeFont(font);
                l->SetText(m.text);
                l->SetFontSize(34);
                l->SetDepth(500);
                // Comes after font, text and size are set. The recorded width and height are not
                // applied to labels, which size themselves.
                l->MakePixelPerfect();
                widget = l;
            }
            if (m.link) {
                auto* box = go->AddComponent<engine::BoxCollider>();
                box->isTrigger = true;
                // With a depth of 1 around -0.25 the box reaches from -0.75 to 0.25 in z. Width
                // and height come from the finished widget, so this block must follow the sizing
                // above.
                box->SetCenter({0, 0, -0.25f});
                box->SetSize({float(widget->width()), float(widget->height()), 1});
                go->AddComponent<kez::RichTextLink>()->linkText = "l";
                go->AddComponent<kez::UIButtonColor>()->duration = 0;
                auto* message = go->AddComponent<kez::UIButtonMessage>();
                message->target = f.view->gameObject();
                message->functionName = "onLinkClicked";
            }
        }
        engine::PlayerLoop::Step(kDt);
    }
    // Removes the holder with its last set of widgets at once, without needing another frame, so
    // the next run starts with none left over.
    engine::Object::DestroyImmediate(holder);
}

BENCHMARK(BM_ViewSetHtml)->Apply(kez_bench::Repeated);
BENCHMARK(BM_DirectWidgets)->Apply(kez_bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    kez_bench::FastestReporter reporter;
    kez_bench::RunInterleaved(argc, argv, reporter);
    // The names must match the registered functions. The ratio is only printed: a missed goal does
    // not change the exit code.
    reporter.PrintRatio("BM_ViewSetHtml", "BM_DirectWidgets", "rich-text view set html / direct widgets", 2);
    engine::PlayerLoop::Reset();
    return 0;
}

/*
 * Measures and draws text with the toolkit's labels, and holds the helpers that images and fills
 * use too. One font asset, loaded on first demand, serves every face and size. Measure and
 * WhiteSize lay text out without a widget; Draw creates a label below the root transform passed as
 * user data. Measuring and drawing must keep the same font, size and encoding setting, or the
 * laid-out rectangles no longer fit the labels.
 */
#include "ui/richtextview/ToolkitFont.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "core/KEZCore.h"
#include "platform/assets/Font.h"
#include "platform/log/Debug.h"
#include "platform/loop/ResetList.h"
#include "platform/physics/Collider.h"
#include "platform/scene/GameObject.h"
#include "resources/AbstractLoader.h"
#include "resources/ResManager.h"
#include "ui/richtext/QsEngine.h"
#include "ui/richtextview/RichTextLink.h"
#include "ui/richtextview/RichTextView.h"
#include "ui/toolkit/UIButtonColor.h"
#include "ui/toolkit/UIButtonMessage.h"
#include "ui/toolkit/UILabel.h"
#include "ui/toolkit/UiText.h"

namespace kez {

using quillset::QsColor;
using quillset::QsEngine;
using quillset::QsLogLevel;
using quillset::QsRect;
using quillset::QsSize;

namespace {

// The font, the loader reference that came with it, and whether a load was attempted. A failed
// load leaves tried set and font null, so it isn't repeated.
struct SharedFontState {
    std::shared_ptr<engine::Font> font;
    std::shared_ptr<AbstractLoader> loader;
    bool tried = false;
};
SharedFontState& Shared() {
    static SharedFontState state;
    return state;
}
// Clears tried as well, so the next SharedFont call loads afresh. Moving the loader out leaves the
// field null, so a second reset doesn't release it twice.
const bool kResetRegistered = engine::ResetList::Add("ToolkitFont", [] {
    auto& s = Shared();
    s.font.reset();
    s.tried = false;
    if (auto loader = std::move(s.loader)) loader->Release();
});

engine::Color ToColor(QsColor c) { return engine::Color(engine::Color32(c.R, c.G, c.B, c.A)); }

// The toolkit's printed size of a text in the shared font at a size.
engine::Vector2 PrintedSize(std::string_view text, int size) {
    UiText layout;
    // Wide enough that ordinary text isn't wrapped, so the result is the width of the unbroken
    // line.
    layout.regionWidth = 1000000;
    layout.fontSize = size;
    layout.bitmapFont = nullptr;
    layout.dynamicFont = ToolkitFont::SharedFont();
    // Markup codes in the text count as plain characters, matching SetSupportEncoding(false) in
    // Draw.
    layout.encoding = false;
    layout.fontScale = 1;
    layout.symbolStyle = UISymbolStyle::None;
    return layout.CalculatePrintedSize(text);
}

}  // namespace

std::shared_ptr<engine::Font> ToolkitFont::SharedFont() {
    auto& s = Shared();
    if (s.font || s.tried) return s.font;
    s.tried = true;
    ResManager::LoadAsset(
        kFontPath, engine::Font::StaticType(),
        [&](bool ok, const std::shared_ptr<engine::Object>& obj, const std::shared_ptr<AbstractLoader>& loader) {
            // An object of another type casts to null and is treated like a failed load: its
            // loader is released at once.
            auto font = ok ? std::dynamic_pointer_cast<engine::Font>(obj) : nullptr;
            if (font) {
                s.font = std::move(font);
                s.loader = loader;
            } else if (loader) {
                loader->Release();
            }
        });
    if (!s.font) engine::Debug::LogError("true font is null");
    return s.font;
}

int ToolkitFont::WhiteSize() const {
    if (whiteSize_ < 0) {
        // A space's width is the growth it gives a word, so that the
        // measure does not depend on how a lone space prints.
        const float one = PrintedSize("x", Size).x;
        const float spaced = PrintedSize("x x", Size).x;
        // With 8 for "x" and 20.6 for "x x", the space is 4.6, rounded to 5. The lower limit of 0
        // also keeps the cached value apart from -1, which means not measured yet.
        whiteSize_ = std::max(0, int(std::lround(spaced - 2 * one)));
    }
    return whiteSize_;
}

QsSize ToolkitFont::Measure(std::string_view text) const {
    const engine::Vector2 printed = PrintedSize(text, Size);
    // Cuts the fraction, then makes the width even: 13.2 becomes 13, then 14. Half an even width
    // is whole, so centring a label doesn't put it between two units.
    int width = int(printed.x);
    if (width % 2 != 0) ++width;
    return QsSize{width, int(printed.y)};
}

void ToolkitFont::Draw(const std::string& id, const QsRect& rect, QsColor color, const std::string& text, bool isEffect,
                       quillset::DrawTextEffect effect, QsColor effectColor, int effectAmount,
                       const std::string* linkText, const std::any& userData) {
    // The label's own effect style stands for the copies.
    if (isEffect) return;
    engine::Transform* root = richtext_draw::RootOf(userData);
    if (!root) return;
    // Converts the top-left, y-down rectangle to a centre with y up: X 10, Y 20, Width 40, Height
    // 16 give (30, -28).
    engine::GameObject* go = richtext_draw::MakeChild(root, id.empty() ? "label" : id, rect.X + rect.Width / 2.0f,
                                                      -rect.Y - rect.Height / 2.0f, 0);
    auto* label = go->AddComponent<UILabel>();
    richtext_draw::MarkArabicFlip(*label, root);
    label->AutoFixArabic = false;
    label->SetOverflowMethod(UILabel::Overflow::ResizeFreely);
    label->SetPivot(UIPivot::Center);
    label->SetSupportEncoding(false);
    label->SetTrueTypeFont(SharedFont());
    label->SetText(text);
    label->SetFontSize(Size);
    label->SetColor(ToColor(color));
    label->SetDepth(500);
    label->SetFontStyle(Bold && Italic
                            ? UIFontStyle::BoldAndItalic
                            : (Bold ? UIFontStyle::Bold : (Italic ? UIFontStyle::Italic : UIFontStyle::Normal)));
    if (effect == quillset::DrawTextEffect::Shadow || effect == quillset::DrawTextEffect::Outline) {
        label->SetEffectStyle(effect == quillset::DrawTextEffect::Shadow ? UILabel::Effect::Shadow
                                                                         : UILabel::Effect::Outline);
        label->SetEffectColor(ToColor(effectColor));
        label->SetEffectDistance({float(effectAmount), float(effectAmount)});
    }
    label->MakePixelPerfect();
    // Comes last because MakeLink reads the label's colour, and the collider takes the size the
    // label has once its text and style are set.
    if (linkText) richtext_draw::MakeLink(*label, label->width(), label->height(), *linkText, root);
}

namespace richtext_draw {

engine::Transform* RootOf(const std::any& userData) {
    // Matches only an any that holds exactly an engine::Transform*, as RichTextView::Redraw
    // passes; a pointer of another type counts as no root.
    auto* const* root = std::any_cast<engine::Transform*>(&userData);
    if (root == nullptr || *root == nullptr) {
        QsEngine::Log(QsLogLevel::Error, "Can't draw without root.");
        return nullptr;
    }
    return *root;
}

engine::GameObject* MakeChild(engine::Transform* root, const std::string& name, float x, float y, float z) {
    engine::GameObject* go = engine::GameObject::Create(name);
    go->SetLayer(root->gameObject()->layer());
    go->transform()->SetParent(root, false);
    // Position and scale are set after the parent, so they are relative to the root.
    go->transform()->SetLocalPosition({x, y, z});
    go->transform()->SetLocalScale(engine::Vector3::one());
    return go;
}

void UnflattenY(engine::GameObject* go) {
    engine::Vector3 s = go->transform()->localScale();
    if (s.y != 0) return;
    s.y = 1;
    go->transform()->SetLocalScale(s);
}

void MarkArabicFlip(UIWidget& widget, engine::Transform* root) {
    if (!KEZCore::IsArabic) return;
    const auto* view = root->gameObject()->GetComponent<RichTextView>();
    if (view && view->isArabicFlip) widget.isflipVert = true;
}

void MakeLink(UIWidget& widget, int width, int height, const std::string& linkText, engine::Transform* root) {
    engine::GameObject* go = widget.gameObject();
    auto* collider = go->AddComponent<engine::BoxCollider>();
    collider->isTrigger = true;
    collider->SetCenter({0, 0, -0.25f});
    collider->SetSize({float(width), float(height), 1});
    go->AddComponent<RichTextLink>()->linkText = linkText;
    auto* tint = go->AddComponent<UIButtonColor>();
    tint->tweenTarget = engine::Ref<engine::GameObject>(go);
    tint->hover = ToColor(QsEngine::LinkHoverColor);
    const engine::Color own = widget.color();
    const float f = QsEngine::LinkPressedFactor;
    // Darkens the widget's own colour and keeps its alpha: with a factor of 0.5, red 0.8 becomes
    // 0.4.
    tint->pressed = engine::Color(own.r * f, own.g * f, own.b * f, own.a);
    tint->duration = 0;
    auto* message = go->AddComponent<UIButtonMessage>();
    // Clicks go to the object that holds the root, so the handler named by LinkFunctionName has to
    // be registered there.
    message->target = engine::Ref<engine::GameObject>(root->gameObject());
    message->functionName = QsEngine::LinkFunctionName;
}

std::string ClockText() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    // The milliseconds within the current second: 5123 % 1000 = 123. Time zone offsets are whole
    // seconds, so this fits local time too.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return fmt::format("{:02}:{:02}:{:02}.{:03}", local.tm_hour, local.tm_min, local.tm_sec, int(ms));
}

}  // namespace richtext_draw

}  // namespace kez

/*
 * Sizes, draws and resets the pieces a line is made of. The layout takes a piece from its pool,
 * fills in its font and its text or picture, calls MeasureSize, and gives Rect its position before
 * the piece is drawn; OnRelease lets go of what the piece referred to. Text pieces can also make
 * style copies of themselves for splitting and compare styles for merging. A nested block passes
 * measuring and drawing on to a compiler of its own.
 */
#include "ui/richtext/DeviceChunk.h"

#include <climits>

#include "ui/richtext/QsCompiler.h"

namespace kez::quillset {

void DeviceChunk::OnRelease() {
    Rect = {};
    Font = nullptr;
    ExtraSpace = 0;
    LinkIndex = -1;
}

void DeviceChunkDrawText::OnRelease() {
    DeviceChunk::OnRelease();
    Deco = DrawTextDeco::None;
    DecoStop = PrevIsWord = false;
    Color = {};
    Text.clear();
    Id.clear();
}

// Text, Rect, ExtraSpace and LinkIndex stay out: a split piece gets its own text and size, and its
// link is recorded separately.
void DeviceChunkDrawText::CopyStyleTo(DeviceChunkDrawText& piece) const {
    piece.Font = Font;
    piece.Deco = Deco;
    piece.DecoStop = DecoStop;
    piece.Color = Color;
    piece.Id = Id;
    piece.PrevIsWord = PrevIsWord;
}

DeviceChunkDrawText* DeviceChunkDrawText::NewPiece() const {
    auto* piece = OP<DeviceChunkDrawText>::Shared().Acquire();
    CopyStyleTo(*piece);
    return piece;
}

bool DeviceChunkDrawText::SameStyle(const DeviceChunkDrawText& other) const {
    return GetKind() == other.GetKind() && Font && other.Font && Font->SameStyle(*other.Font) && Deco == other.Deco &&
           Color == other.Color;
}

void DeviceChunkDrawText::MeasureSize() {
    Rect.Width = Font->Measure(Text).Width;
    Rect.Height = Font->LineSpacing();
}

void DeviceChunkDrawText::DrawDecorations(QsDevice& device, const std::any& userData) {
    // A decoration covers ExtraSpace too unless DecoStop ends it at the text: width 30 and space 5
    // give 35 or 30.
    const int w = DecoStop ? Rect.Width : Rect.Width + ExtraSpace;
    if (HasDeco(Deco, DrawTextDeco::Underline)) device.FillRect({Rect.X, Rect.Bottom() - 2, w, 1}, Color, userData);
    if (HasDeco(Deco, DrawTextDeco::Strike)) {
        device.FillRect({Rect.X, Rect.Bottom() - Rect.Height / 2 - 1, w, 1}, Color, userData);
    }
}

void DeviceChunkDrawText::Draw(QsDevice& device, float, const std::string* linkText, const std::any& userData) {
    DrawDecorations(device, userData);
    Font->Draw(Id, Rect, Color, Text, false, DrawTextEffect::None, QsColor::White, 0, linkText, userData);
}

// Releasing an effect chunk does not reset its three effect fields, so whoever acquires one sets
// them all, as here.
DeviceChunkDrawText* DeviceChunkDrawTextEffect::NewPiece() const {
    auto* piece = OP<DeviceChunkDrawTextEffect>::Shared().Acquire();
    CopyStyleTo(*piece);
    piece->Effect = Effect;
    piece->EffectColor = EffectColor;
    piece->EffectAmount = EffectAmount;
    return piece;
}

bool DeviceChunkDrawTextEffect::SameStyle(const DeviceChunkDrawText& other) const {
    // The base check compares kinds first, so the cast below is reached only for another effect
    // chunk.
    if (!DeviceChunkDrawText::SameStyle(other)) return false;
    const auto& o = static_cast<const DeviceChunkDrawTextEffect&>(other);
    return Effect == o.Effect && EffectColor == o.EffectColor && EffectAmount == o.EffectAmount;
}

void DeviceChunkDrawTextEffect::Draw(QsDevice& device, float, const std::string* linkText, const std::any& userData) {
    const bool blank = Text.size() == 1 && static_cast<unsigned char>(Text[0]) <= 32;
    if (!blank) {
        const int a = EffectAmount;
        // The copies are drawn before the text so that it covers them, and carry neither id nor
        // link.
        const auto copy = [&](int dx, int dy) {
            Font->Draw("", Rect.Offset(dx, dy), EffectColor, Text, true, Effect, EffectColor, EffectAmount, nullptr,
                       userData);
        };
        if (Effect == DrawTextEffect::Outline) {
            copy(a, 0), copy(-a, 0), copy(0, a), copy(0, -a);
        } else if (Effect == DrawTextEffect::Shadow) {
            copy(a, a);
        }
    }
    DrawDecorations(device, userData);
    Font->Draw(Id, Rect, Color, Text, false, Effect, EffectColor, EffectAmount, linkText, userData);
}

void DeviceChunkDrawImage::Draw(QsDevice&, float, const std::string* linkText, const std::any& userData) {
    Image->Draw(Id, Rect, Color, linkText, userData);
}

void DeviceChunkDrawImage::MeasureSize() {
    Rect.Width = Image->Width();
    Rect.Height = Image->Height();
}

void DeviceChunkDrawImage::OnRelease() {
    DeviceChunk::OnRelease();
    Image.reset();
    Color = QsColor::White;
    Id.clear();
}

void DeviceChunkDrawCompiled::OnAcquire() { compiled = OP<QsCompiler>::Shared().Acquire(); }

void DeviceChunkDrawCompiled::OnRelease() {
    DeviceChunk::OnRelease();
    if (compiled) compiled->Dispose();
    compiled = nullptr;
    offsetApplied = false;
}

void DeviceChunkDrawCompiled::MeasureSize() {
    Rect.Width = compiled->CompiledWidth();
    Rect.Height = compiled->CompiledHeight();
}

void DeviceChunkDrawCompiled::Draw(QsDevice&, float deltaTime, const std::string*, const std::any& userData) {
    // Offset moves the nested layout to this chunk's place, so it runs once, at the first draw,
    // when Rect must be final.
    if (!offsetApplied) {
        compiled->Offset(Rect.X, Rect.Y);
        offsetApplied = true;
    }
    compiled->Draw(deltaTime, userData, INT_MAX);
}

}  // namespace kez::quillset

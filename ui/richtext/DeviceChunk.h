#pragma once

#include <any>
#include <memory>
#include <string>

#include "ui/richtext/Pool.h"
#include "ui/richtext/QsDevice.h"

namespace kez::quillset {

class QsCompiler;

// One laid-out piece of a line: a text run, a picture or a nested block.
class DeviceChunk : public PoolableObject {
public:
    enum class Kind { Text, TextEffect, Image, Compiled };
    virtual Kind GetKind() const = 0;

    QsRect Rect;
    // Kept alive by the chunk's collection until its layout is cleared.
    QsFont* Font = nullptr;
    // The space that belongs to this chunk in its line: the gap after it in a
    // left-to-right line, the gap to its left in a right-to-left one.
    int ExtraSpace = 0;

    int TotalWidth() const { return Rect.Width + ExtraSpace; }
    int TotalHeight() const { return Rect.Height; }
    bool Contains(int x, int y) const {
        return Rect.X <= x && x < Rect.Right() + ExtraSpace && Rect.Y <= y && y < Rect.Bottom();
    }

    // `device` serves the fills of decorations.
    virtual void Draw(QsDevice& device, float deltaTime, const std::string* linkText, const std::any& userData) = 0;
    virtual void MeasureSize() = 0;

    // The chunk's entry in its collection's link list, or -1.
    int LinkIndex = -1;

    void OnAcquire() override {}
    void OnRelease() override;
};

class DeviceChunkDrawText : public DeviceChunk {
public:
    Kind GetKind() const override { return Kind::Text; }

    DrawTextDeco Deco = DrawTextDeco::None;
    bool DecoStop = false;
    QsColor Color;
    std::string Text;
    std::string Id;
    bool PrevIsWord = false;

    // A new chunk of the same kind and style, without text.
    virtual DeviceChunkDrawText* NewPiece() const;
    // Same kind, font, link-independent style: what merging asks for.
    virtual bool SameStyle(const DeviceChunkDrawText& other) const;

    void Draw(QsDevice& device, float deltaTime, const std::string* linkText, const std::any& userData) override;
    void MeasureSize() override;
    void OnRelease() override;

protected:
    void CopyStyleTo(DeviceChunkDrawText& piece) const;
    void DrawDecorations(QsDevice& device, const std::any& userData);
};

class DeviceChunkDrawTextEffect : public DeviceChunkDrawText {
public:
    Kind GetKind() const override { return Kind::TextEffect; }

    DrawTextEffect Effect = DrawTextEffect::None;
    QsColor EffectColor;
    int EffectAmount = 0;

    DeviceChunkDrawText* NewPiece() const override;
    bool SameStyle(const DeviceChunkDrawText& other) const override;
    void Draw(QsDevice& device, float deltaTime, const std::string* linkText, const std::any& userData) override;
};

class DeviceChunkDrawImage : public DeviceChunk {
public:
    Kind GetKind() const override { return Kind::Image; }

    std::shared_ptr<QsImage> Image;
    QsColor Color = QsColor::White;
    std::string Id;

    void Draw(QsDevice& device, float deltaTime, const std::string* linkText, const std::any& userData) override;
    void MeasureSize() override;
    void OnRelease() override;
};

// A nested block: its own compiler, laid out at the block's width.
class DeviceChunkDrawCompiled : public DeviceChunk {
public:
    Kind GetKind() const override { return Kind::Compiled; }

    QsCompiler* compiled = nullptr;
    bool offsetApplied = false;

    void Draw(QsDevice& device, float deltaTime, const std::string* linkText, const std::any& userData) override;
    void MeasureSize() override;
    void OnAcquire() override;
    void OnRelease() override;
};

}  // namespace kez::quillset

#pragma once

#include <any>
#include <memory>
#include <string>
#include <string_view>

#include "ui/richtext/QsTypes.h"

namespace kez::quillset {

// The drawing interface the layout measures and draws through. `linkText` is
// null for a chunk without a link; `userData` is whatever the caller of
// drawing passes through (the view's own transform).

class QsFont {
public:
    QsFont(std::string face, int size, bool bold, bool italic)
        : Face(std::move(face)), Size(size), Bold(bold), Italic(italic) {}
    virtual ~QsFont() = default;

    const std::string Face;
    const int Size;
    const bool Bold;
    const bool Italic;

    // The height of one line.
    virtual int LineSpacing() const = 0;
    // The gap the layout puts between two chunks.
    virtual int WhiteSize() const = 0;
    virtual QsSize Measure(std::string_view text) const = 0;
    virtual void Draw(const std::string& id, const QsRect& rect, QsColor color, const std::string& text, bool isEffect,
                      DrawTextEffect effect, QsColor effectColor, int effectAmount, const std::string* linkText,
                      const std::any& userData) = 0;

    // Face, size, "b" when bold, "i" when italic.
    std::string ToString() const;
    bool SameStyle(const QsFont& other) const {
        return Face == other.Face && Size == other.Size && Bold == other.Bold && Italic == other.Italic;
    }
};

class QsImage {
public:
    virtual ~QsImage() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void Draw(const std::string& id, const QsRect& rect, QsColor color, const std::string* linkText,
                      const std::any& userData) = 0;
};

class QsDevice {
public:
    virtual ~QsDevice() = default;
    virtual std::shared_ptr<QsFont> LoadFont(const std::string& face, int size, bool bold, bool italic) = 0;
    virtual std::shared_ptr<QsImage> LoadImage(const std::string& src, int fps) = 0;
    virtual void FillRect(const QsRect& rect, QsColor color, const std::any& userData) = 0;
    // The device stops being the registered one: it gives back what it holds.
    virtual void OnRelease() = 0;
};

class QsLogger {
public:
    virtual ~QsLogger() = default;
    virtual void Log(QsLogLevel level, const std::string& message) = 0;
};

}  // namespace kez::quillset

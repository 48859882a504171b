#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/richtext/QsDevice.h"
#include "ui/richtext/QsEngine.h"
#include "ui/richtext/Utf8.h"

namespace kez::quillset::testing {

// What a device was asked to draw, in order.
struct DrawRecord {
    std::string kind;  // "text", "effect", "image" or "fill"
    std::string id;
    std::string text;
    QsRect rect;
    QsColor color;
    std::string link;  // "" when none
};

// A device whose glyphs are all size / 2 wide (a space too, so the gap
// between chunks is a real one), lines `size` high, pictures sized by their
// source "W x H" (e.g. "20x10"; 32 x 32 otherwise). Fonts are cached by
// style; releasing the device clears its caches.
class FixedAdvanceDevice : public QsDevice {
public:
    class Font : public QsFont {
    public:
        Font(FixedAdvanceDevice* device, const std::string& face, int size, bool bold, bool italic)
            : QsFont(face, size, bold, italic), records_(device->records_) {}
        int LineSpacing() const override { return Size; }
        int WhiteSize() const override { return Size / 2; }
        QsSize Measure(std::string_view text) const override {
            return {static_cast<int>(CountUtf8(text)) * (Size / 2), Size};
        }
        void Draw(const std::string& id, const QsRect& rect, QsColor color, const std::string& text, bool isEffect,
                  DrawTextEffect, QsColor, int, const std::string* linkText, const std::any&) override {
            records_->push_back({isEffect ? "effect" : "text", id, text, rect, color, linkText ? *linkText : ""});
        }

    private:
        std::shared_ptr<std::vector<DrawRecord>> records_;
    };

    class Image : public QsImage {
    public:
        Image(std::shared_ptr<std::vector<DrawRecord>> records, int width, int height)
            : records_(std::move(records)), width_(width), height_(height) {}
        int Width() const override { return width_; }
        int Height() const override { return height_; }
        void Draw(const std::string& id, const QsRect& rect, QsColor color, const std::string* linkText,
                  const std::any&) override {
            records_->push_back({"image", id, "", rect, color, linkText ? *linkText : ""});
        }

    private:
        std::shared_ptr<std::vector<DrawRecord>> records_;
        int width_, height_;
    };

    std::shared_ptr<QsFont> LoadFont(const std::string& face, int size, bool bold, bool italic) override {
        auto& font = fonts_[face + "|" + std::to_string(size) + (bold ? "b" : "") + (italic ? "i" : "")];
        if (!font) font = std::make_shared<Font>(this, face, size, bold, italic);
        return font;
    }
    std::shared_ptr<QsImage> LoadImage(const std::string& src, int) override {
        int w = 32, h = 32;
        if (const auto x = src.find('x'); x != std::string::npos && x > 0) {
            try {
                w = std::stoi(src.substr(0, x));
                h = std::stoi(src.substr(x + 1));
            } catch (...) {
                w = h = 32;
            }
        }
        return std::make_shared<Image>(records_, w, h);
    }
    void FillRect(const QsRect& rect, QsColor color, const std::any&) override {
        records_->push_back({"fill", "", "", rect, color, ""});
    }
    void OnRelease() override {
        ++releases;
        fonts_.clear();
    }

    const std::vector<DrawRecord>& Records() const { return *records_; }
    void ClearRecords() { records_->clear(); }
    int releases = 0;

private:
    std::shared_ptr<std::vector<DrawRecord>> records_ = std::make_shared<std::vector<DrawRecord>>();
    std::map<std::string, std::shared_ptr<Font>> fonts_;
};

// Keeps every log line.
class RecordingLogger : public QsLogger {
public:
    void Log(QsLogLevel level, const std::string& message) override { lines.push_back({level, message}); }
    bool Has(QsLogLevel level, const std::string& message) const {
        for (const auto& [l, m] : lines) {
            if (l == level && m == message) return true;
        }
        return false;
    }
    std::vector<std::pair<QsLogLevel, std::string>> lines;
};

// Start values again, but with no registered device: the default one would
// write its release to the console.
inline void ResetEngine() {
    QsEngine::Device = nullptr;
    QsEngine::ResetToDefaults();
    QsEngine::Device = nullptr;
}

}  // namespace kez::quillset::testing

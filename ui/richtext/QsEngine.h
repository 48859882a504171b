#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "platform/loop/Seam.h"
#include "ui/richtext/Pool.h"
#include "ui/richtext/QsDevice.h"

namespace kez::quillset {

class QsCompiler;

// The rich-text engine's static entry: the registered drawing device, the
// logger and the engine-wide defaults.
class QsEngine {
public:
    static std::shared_ptr<QsDevice> Device;
    static std::shared_ptr<QsLogger> Logger;
    static QsLogLevel LogLevel;  // filters nothing
    static QsColor DefaultColor;
    static QsColor LinkHoverColor;
    static float LinkPressedFactor;
    static std::string LinkFunctionName;
    static std::string DefaultFontFace;
    static int DefaultFontSize;
    static QsColor DefaultLinkColor;
    // Makes the device of each top-level compile: a seam that the rich-text
    // view fills with the toolkit device; by default a GenericDevice.
    static engine::Seam<std::shared_ptr<QsDevice>()> DeviceFactory;

    // Releases the registered device first, when there is one.
    static void RegisterDevice(std::shared_ptr<QsDevice> device);
    // Releases the registered device and leaves the reference empty.
    static void ReleaseDevice();
    static void RegisterLogger(std::shared_ptr<QsLogger> logger);
    // A new device from DeviceFactory (a GenericDevice when it gives none).
    static std::shared_ptr<QsDevice> MakeDevice();

    // A compiler from its pool; dropping the pointer disposes it.
    static PoolPtr<QsCompiler> GetCompiler();

    // Formats `format` ("{0}" style) with `args` and hands it to the logger;
    // a malformed format is logged as it stands.
    template <typename... A>
    static void Log(QsLogLevel level, std::string_view format, const A&... args) {
        if (!Logger) return;
        std::string text;
        try {
            text = fmt::vformat(format, fmt::make_format_args(args...));
        } catch (const fmt::format_error&) {
            text.assign(format);
        }
        Logger->Log(level, text);
    }

    // Back to the start values (the registered device is released first).
    static void ResetToDefaults();

    class ConsoleLogger : public QsLogger {
    public:
        void Log(QsLogLevel level, const std::string& message) override;
    };

    // A device that draws nothing and writes one console line per call.
    class GenericDevice : public QsDevice {
    public:
        std::shared_ptr<QsFont> LoadFont(const std::string& face, int size, bool bold, bool italic) override;
        std::shared_ptr<QsImage> LoadImage(const std::string& src, int fps) override;
        void FillRect(const QsRect& rect, QsColor color, const std::any& userData) override;
        void OnRelease() override;
    };

    class GenericFont : public QsFont {
    public:
        using QsFont::QsFont;
        int LineSpacing() const override { return Size; }
        int WhiteSize() const override { return Size / 2; }
        QsSize Measure(std::string_view text) const override;
        void Draw(const std::string& id, const QsRect& rect, QsColor color, const std::string& text, bool isEffect,
                  DrawTextEffect effect, QsColor effectColor, int effectAmount, const std::string* linkText,
                  const std::any& userData) override;
    };

    class GenericImage : public QsImage {
    public:
        int Width() const override { return 32; }
        int Height() const override { return 32; }
        void Draw(const std::string& id, const QsRect& rect, QsColor color, const std::string* linkText,
                  const std::any& userData) override;
    };
};

// The text form of a pass-through drawing argument, for console lines.
std::string UserDataText(const std::any& userData);

}  // namespace kez::quillset

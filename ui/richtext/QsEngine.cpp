#include "ui/richtext/QsEngine.h"

#include <algorithm>
#include <climits>
#include <iostream>

#include "platform/loop/ResetList.h"
#include "ui/richtext/QsCompiler.h"
#include "ui/richtext/Utf8.h"

namespace kez::quillset {

// ResetToDefaults repeats the start values set from here on, so a changed default has to be
// changed in both places.
std::shared_ptr<QsDevice> QsEngine::Device = std::make_shared<QsEngine::GenericDevice>();
std::shared_ptr<QsLogger> QsEngine::Logger = std::make_shared<QsEngine::ConsoleLogger>();
QsLogLevel QsEngine::LogLevel = QsLogLevel::Debug;
QsColor QsEngine::DefaultColor = QsColor::White;
QsColor QsEngine::LinkHoverColor = QsColor::Blue;
float QsEngine::LinkPressedFactor = 0.6f;
std::string QsEngine::LinkFunctionName = "onLinkClicked";
std::string QsEngine::DefaultFontFace = "code";
int QsEngine::DefaultFontSize = 34;
QsColor QsEngine::DefaultLinkColor = QsColor::Yellow;
engine::Seam<std::shared_ptr<QsDevice>()> QsEngine::DeviceFactory{
    [] { return std::static_pointer_cast<QsDevice>(std::make_shared<QsEngine::GenericDevice>()); }};

namespace {
// The engine's statics and the kept-together characters start fresh; the
// pools keep their objects for the whole run.
const bool kResetRegistered = engine::ResetList::Add("QsEngine", [] {
    QsEngine::ResetToDefaults();
    SharedUnicodeDictionary().clear();
});
}  // namespace

void QsEngine::RegisterDevice(std::shared_ptr<QsDevice> device) {
    // The old device is still the registered one while its OnRelease runs, unlike in
    // ReleaseDevice. Whatever that call registers is then replaced by the new device. A null
    // device leaves none registered.
    if (Device) Device->OnRelease();
    Device = std::move(device);
}

void QsEngine::ReleaseDevice() {
    if (!Device) return;
    // Cleared first, so that a release that registers again is not undone.
    auto released = std::move(Device);
    Device.reset();
    released->OnRelease();
}

// A null logger is allowed and turns logging off, since Log returns early without one.
void QsEngine::RegisterLogger(std::shared_ptr<QsLogger> logger) { Logger = std::move(logger); }

std::shared_ptr<QsDevice> QsEngine::MakeDevice() {
    std::shared_ptr<QsDevice> device = DeviceFactory();
    // A factory that returns null still yields a usable device, so callers need no null check.
    return device ? device : std::make_shared<GenericDevice>();
}

PoolPtr<QsCompiler> QsEngine::GetCompiler() { return PoolPtr<QsCompiler>(OP<QsCompiler>::Shared().Acquire()); }

void QsEngine::ResetToDefaults() {
    // The release comes before the other resets, so a device or default that OnRelease sets is
    // overwritten by the start values below.
    ReleaseDevice();
    Device = std::make_shared<GenericDevice>();
    Logger = std::make_shared<ConsoleLogger>();
    LogLevel = QsLogLevel::Debug;
    DefaultColor = QsColor::White;
    LinkHoverColor = QsColor::Blue;
    LinkPressedFactor = 0.6f;
    LinkFunctionName = "onLinkClicked";
    DefaultFontFace = "code";
    DefaultFontSize = 34;
    DefaultLinkColor = QsColor::Yellow;
    DeviceFactory.Install(nullptr, nullptr);
}

// Gives the name of the held type, not its value, in whatever form the compiler's type_info uses;
// an empty any gives empty text.
std::string UserDataText(const std::any& userData) { return userData.has_value() ? userData.type().name() : ""; }

void QsEngine::ConsoleLogger::Log(QsLogLevel level, const std::string& message) {
    std::cout << QsLogLevelName(level) << " : " << message << '\n';
}

std::shared_ptr<QsFont> QsEngine::GenericDevice::LoadFont(const std::string& face, int size, bool bold, bool italic) {
    return std::make_shared<GenericFont>(face, size, bold, italic);
}

std::shared_ptr<QsImage> QsEngine::GenericDevice::LoadImage(const std::string&, int) {
    // The source and frame rate are ignored; each image reports the same fixed size.
    return std::make_shared<GenericImage>();
}

void QsEngine::GenericDevice::FillRect(const QsRect& rect, QsColor color, const std::any& userData) {
    std::cout << fmt::format("FillRect {} {} {}", rect.ToString(), color.ToString(), UserDataText(userData)) << '\n';
}

void QsEngine::GenericDevice::OnRelease() { std::cout << "OnRelease\n"; }

QsSize QsEngine::GenericFont::Measure(std::string_view text) const {
    // Every counted character is half the font size wide: at size 34, a count of 5 gives 5 * 17 =
    // 85 wide and 34 high. The product is formed in 64 bits and then clamped, so a very long text
    // ends at INT_MAX instead of overflowing int.
    const long long width = static_cast<long long>(WhiteSize()) * static_cast<long long>(CountUtf8(text));
    return {static_cast<int>(std::clamp<long long>(width, INT_MIN, INT_MAX)), Size};
}

void QsEngine::GenericFont::Draw(const std::string& id, const QsRect& rect, QsColor color, const std::string& text,
                                 bool isEffect, DrawTextEffect effect, QsColor effectColor, int effectAmount,
                                 const std::string* linkText, const std::any& userData) {
    // A null link is written as empty text, so the console line does not tell a missing link from
    // an empty one.
    std::cout << fmt::format("DrawText: {} {} {} {} {} {} {} {} {} {} {}", ToString(), id, rect.ToString(),
                             color.ToString(), text, isEffect ? "True" : "False", DrawTextEffectName(effect),
                             effectColor.ToString(), effectAmount, linkText ? *linkText : std::string(),
                             UserDataText(userData))
              << '\n';
}

void QsEngine::GenericImage::Draw(const std::string& id, const QsRect& rect, QsColor color, const std::string* linkText,
                                  const std::any& userData) {
    std::cout << fmt::format("DrawImage {} {} {} {} {} {}", "GenericImage", id, rect.ToString(), color.ToString(),
                             linkText ? *linkText : std::string(), UserDataText(userData))
              << '\n';
}

// Face "code" at size 34, bold and italic, gives "code34bi". Nothing separates the parts, so a
// face ending in a digit can give the same text as another font; SameStyle compares the fields
// themselves.
std::string QsFont::ToString() const { return Face + std::to_string(Size) + (Bold ? "b" : "") + (Italic ? "i" : ""); }

}  // namespace kez::quillset

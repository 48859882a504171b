/*
 * Serves the toolkit's text inputs from one slot that holds either the shared host keyboard or a
 * wrapper made for one engine keyboard. The pair host_ and wrapped_ decides what Current()
 * returns, and the state queries, text access and activation go through it. Both ways of opening
 * empty the slot first, so the two are not set together. While the slot is empty, the queries
 * answer false or 0 and the forwarded commands do nothing. Install has to run before the toolkit
 * can reach the slot through its hooks.
 */
#include "ui/input/UIInputKeyboard.h"

#include <exception>

#include "core/KEZLog.h"
#include "platform/app/TouchScreenKeyboard.h"
#include "platform/loop/ResetList.h"
#include "services/KEZSDK.h"
#include "services/KeyboardWrapper.h"
#include "ui/toolkit/ToolkitHooks.h"

namespace kez {
namespace {

constexpr const char* kTag = "UIInput";

// Runs during static initialisation, but the lambda calls Get() only when a reset happens, so
// registering doesn't construct the keyboard.
const bool kResetRegistered = engine::ResetList::Add("UIInputKeyboard", [] { UIInputKeyboard::Get().Clear(); });

// A host call that fails is logged; the caller sees false.
template <class F>
bool HostCall(const char* what, F&& call) {
    // Only exceptions derived from std::exception are turned into false; others pass through to
    // the caller.
    try {
        call();
        return true;
    } catch (const std::exception& e) {
        KEZLog::Error(kTag, "{0} failed: {1}", {FormatArg(what), FormatArg(e.what())});
        return false;
    }
}

}  // namespace

UIInputKeyboard& UIInputKeyboard::Get() {
    // Built on first use and kept until the process ends, so the pointer captured by the hooks in
    // Install stays valid.
    static UIInputKeyboard keyboard;
    return keyboard;
}

void UIInputKeyboard::Install() {
    UIInputKeyboard* keyboard = &Get();
    ToolkitHooks& hooks = ToolkitHooks::Get();
    // The instance's address also identifies the owner of the hook; Uninstall has to pass the same
    // pointer to remove it.
    hooks.Keyboard.Install(keyboard, [keyboard]() -> InputKeyboard* { return keyboard; });
    hooks.InputKeyboardActive.Install(keyboard, [keyboard] { return keyboard->isOpen() && keyboard->active(); });
}

void UIInputKeyboard::Uninstall() {
    ToolkitHooks& hooks = ToolkitHooks::Get();
    hooks.Keyboard.Remove(&Get());
    hooks.InputKeyboardActive.Remove(&Get());
}

KeyboardWrapper* UIInputKeyboard::Current() const {
    // The host flag takes precedence. Without it the result is the engine wrapper, or null when
    // there is none.
    if (host_) return &KeyboardWrapper::Instance();
    return wrapped_.get();
}

void UIInputKeyboard::Clear() {
    host_ = false;
    wrapped_.reset();
}

bool UIInputKeyboard::OpenHost(const Options& o) {
    // Emptied before the attempt, so a failed Open leaves no earlier engine keyboard behind in the
    // slot.
    Clear();
    // This flag is static and shared by both kinds of keyboard, so each opening sets its own value
    // before Open.
    engine::TouchScreenKeyboard::hideInput = true;
    // The placeholder is passed on only for input that isn't secure. Neither call reads
    // o.autocorrection or o.multiline.
    if (o.secure) host_ = HostCall("Open", [&] { KeyboardWrapper::Open("", o.keyboardType, false, false, true); });
    else
        host_ = HostCall("Open",
                         [&] { KeyboardWrapper::Open("", o.keyboardType, false, false, false, false, o.placeholder); });
    return host_;
}

// Unlike OpenHost this passes on the starting text and all the options. It doesn't go through
// HostCall: an exception from Open reaches the caller, with the slot already emptied.
bool UIInputKeyboard::OpenEngine(std::string_view text, const Options& o) {
    Clear();
    engine::TouchScreenKeyboard::hideInput = false;
    engine::TouchScreenKeyboard::Options options;
    options.keyboardType = o.keyboardType;
    options.autocorrection = o.autocorrection;
    options.multiline = o.multiline;
    options.secure = o.secure;
    options.textPlaceholder = std::string(o.placeholder);
    wrapped_ = std::make_shared<KeyboardWrapper>(engine::TouchScreenKeyboard::Open(std::string(text), options));
    return true;
}

// Drops the slot's hold without sending SetActive(false); that call has to come first, while
// Current() still finds the keyboard.
void UIInputKeyboard::Release() { Clear(); }

bool UIInputKeyboard::active() const { return Current() && Current()->active(); }

void UIInputKeyboard::SetActive(bool value) {
    if (KeyboardWrapper* k = Current()) HostCall("active", [&] { k->SetActive(value); });
}

bool UIInputKeyboard::done() const { return Current() && Current()->done(); }
bool UIInputKeyboard::wasCanceled() const { return Current() && Current()->wasCanceled(); }

void UIInputKeyboard::ReadText(std::string& out) const {
    // Cleared up front so that an empty slot yields no text instead of what the caller's buffer
    // held before.
    out.clear();
    if (KeyboardWrapper* k = Current()) k->ReadText(out);
}

void UIInputKeyboard::SetText(std::string_view text) {
    if (KeyboardWrapper* k = Current()) k->SetText(text);
}

int UIInputKeyboard::composingLen() const { return Current() ? Current()->composingLen() : 0; }
int UIInputKeyboard::leftMoveLen() const { return Current() ? Current()->leftMoveLen() : 0; }
bool UIInputKeyboard::isComposingBeforeInput() const { return Current() && Current()->isComposingBeforeInput(); }

void UIInputKeyboard::Reset() {
    if (KeyboardWrapper* k = Current()) k->Reset();
}

void UIInputKeyboard::ForceFinishComposing() {
    // Goes straight to the SDK, whichever keyboard is in the slot and even when there is none.
    HostCall("ForceFinishComposing", [] { KEZSDK::ForceFinishComposing(); });
}

bool UIInputKeyboard::WarningsShown() const { return LogFrontEnd::Accepts(engine::LogType::Warning); }

void UIInputKeyboard::Warning(std::string_view text) { LogFrontEnd::Warning(text); }

}  // namespace kez

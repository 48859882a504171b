#pragma once

#include <string>
#include <string_view>

namespace kez {

// The soft keyboard of the text inputs on touch platforms, as UIInput uses
// it: one process-wide keyboard slot, opened either as the host's own
// keyboard (which reports committed text, compositions and deletions as one
// batch per frame) or as the engine's touch-screen keyboard with its edit
// line (whose whole text the input copies). The interface installs it in
// ToolkitHooks::Keyboard; without it the inputs take typed characters only.
//
// Lengths count UTF-16 code units, as the host's input method does.
class InputKeyboard {
public:
    struct Options {
        int keyboardType = 0;
        bool autocorrection = false;
        bool multiline = false;
        bool secure = false;
        std::string_view placeholder;
    };

    virtual ~InputKeyboard() = default;

    // Fills the slot; false (and the slot empty) when no keyboard could be
    // shown. The host keyboard always starts from an empty text.
    virtual bool OpenHost(const Options& options) = 0;
    virtual bool OpenEngine(std::string_view text, const Options& options) = 0;
    // Whether the slot holds a keyboard; Release empties it.
    virtual bool isOpen() const = 0;
    virtual void Release() = 0;

    // The slot's keyboard (only while open).
    virtual bool active() const = 0;
    virtual void SetActive(bool value) = 0;
    virtual bool done() const = 0;
    virtual bool wasCanceled() const = 0;
    // The keyboard's text (on the host keyboard, what arrived since Reset).
    virtual void ReadText(std::string& out) const = 0;
    virtual void SetText(std::string_view text) = 0;
    virtual int composingLen() const = 0;
    virtual int leftMoveLen() const = 0;
    virtual bool isComposingBeforeInput() const = 0;
    virtual void Reset() = 0;

    // Asks the host to end its running composition.
    virtual void ForceFinishComposing() = 0;
    // Diagnostic warnings; Warning is called only while WarningsShown.
    virtual bool WarningsShown() const = 0;
    virtual void Warning(std::string_view text) = 0;
};

}  // namespace kez

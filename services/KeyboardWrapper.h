#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace engine {
class TouchScreenKeyboard;
}

namespace kez {

// The soft keyboard that the interface's text inputs hold instead of the
// engine's touch-screen keyboard. Wrapping an engine keyboard, it passes
// every property through. Standing alone (the host keyboard), it shows and
// hides the host's keyboard through the SDK bridge and turns the host's
// input-method events into one batch of changes for the input: characters to
// erase left of the input's caret (`leftMoveLen`), then the text to insert
// there (`text`), whose last `composingLen` characters may still be an
// unfinished composition. The input applies the batch once per frame and
// calls Reset.
//
// Lengths count UTF-16 code units, as the host's input method does; texts
// are UTF-8. The host's counts are clamped to the text it has typed since
// the keyboard was opened, and no edit leaves half of a surrogate pair.
class KeyboardWrapper {
public:
    // The stand-alone keyboard, made on first use.
    static KeyboardWrapper& Instance();
    // Stored only.
    static inline bool hideInput = false;

    KeyboardWrapper();
    explicit KeyboardWrapper(std::shared_ptr<engine::TouchScreenKeyboard> keyboard);

    // Opens the host keyboard on the stand-alone keyboard with a fresh batch
    // holding `text`: the bridge's ShowKeyboard with the options, then
    // active = true (ShowKeyboard once more, without them).
    static KeyboardWrapper& Open(std::string_view text, int keyboardType = 0, bool autocorrection = false,
                                 bool multiline = false, bool secure = false);
    // The alert flag and the placeholder are not used.
    static KeyboardWrapper& Open(std::string_view text, int keyboardType, bool autocorrection, bool multiline,
                                 bool secure, bool alert, std::string_view textPlaceholder = {});

    const std::shared_ptr<engine::TouchScreenKeyboard>& Keyboard() const { return mKeyboard; }
    void SetKeyboard(std::shared_ptr<engine::TouchScreenKeyboard> keyboard) { mKeyboard = std::move(keyboard); }

    std::string text() const;
    // Appends text() to `out` (no allocation once `out` has room).
    void ReadText(std::string& out) const;
    // Standing alone: the batch's text becomes `value` (none: empty).
    void SetText(std::optional<std::string_view> value);
    bool active() const;
    // Standing alone, every write asks the host to show (true) or hide
    // (false) its keyboard.
    void SetActive(bool value);
    bool done() const;
    void SetDone(bool value);
    bool visible() const { return _visible; }
    // What the host reports: active follows, and a hidden stand-alone
    // keyboard is done. No host call.
    void SetVisible(bool value);
    bool wasCanceled() const;
    int targetDisplay = 0;  // stored only

    bool isComposing() const { return _composingLen > 0; }
    int composingLen() const { return _composingLen; }
    int leftMoveLen() const { return _leftMoveLen; }
    bool isComposingBeforeInput() const { return _isComposingBeforeInput; }

    // The input took the batch.
    void Reset();

    // Input-method events, forwarded by the SDK bridge.
    void commitText(std::string_view text);
    void ComposingTextEvent(std::string_view text);
    void FinishComposingTextEvent() { _composingLen = 0; }
    void ComposingRegionEvent(int length);
    // Characters after the caret are never deleted.
    void DeleteSurroundingText(int beforeLen, int afterLen);

    // Forgets the stand-alone keyboard (the process-wide reset).
    static void ResetInstance();

private:
    // The length of the host's text once the input applied this batch.
    int TextLength() const;
    void RemoveLast(int count);
    void RemoveComposingTail(int length);
    void Append(std::string_view text);

    int _leftMoveLen = 0;
    int _composingLen = 0;
    bool _isComposingBeforeInput = false;
    bool _active = false;
    bool _visible = false;
    std::u16string _buffSB;
    std::shared_ptr<engine::TouchScreenKeyboard> mKeyboard;
    bool _done = false;
    // The host's text handed to the input in earlier batches.
    int handedLen_ = 0;
};

}  // namespace kez

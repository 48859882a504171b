/*
 * Turns the host keyboard's input-method events into a batch of edits, or passes through to an
 * engine keyboard when one is held. Incoming UTF-8 is decoded into a UTF-16 buffer; an erase takes
 * units from that buffer first, and what the buffer does not hold is added to _leftMoveLen,
 * against text handed over earlier. The input reads the batch and then calls Reset, which folds it
 * into handedLen_ and starts an empty one. Open and the reset hook both work on one shared
 * instance.
 */
#include "services/KeyboardWrapper.h"

#include <algorithm>
#include <climits>

#include "platform/app/TouchScreenKeyboard.h"
#include "platform/loop/ResetList.h"
#include "services/KEZSDK.h"

namespace kez {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// UTF-8 to UTF-16; a byte that starts no well-formed sequence becomes U+FFFD.
void AppendUtf16(std::u16string& out, std::string_view s) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const auto cont = [&](size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = byte(i);
        // A failed match keeps this default and a length of 1, so the following bytes are examined
        // again: a truncated E2 82 gives two replacement characters, while the overlong E0 80 80
        // matches the three-byte form and gives one.
        char32_t cp = kReplacement;
        size_t len = 1;
        if (b < 0x80) {
            cp = b;
        } else if (b >= 0xC2 && b <= 0xDF && cont(i + 1)) {
            cp = (char32_t(b & 0x1F) << 6) | (byte(i + 1) & 0x3F);
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF && cont(i + 1) && cont(i + 2)) {
            cp = (char32_t(b & 0x0F) << 12) | (char32_t(byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
            len = 3;
            // Overlong forms and encoded surrogates are not characters.
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
        } else if (b >= 0xF0 && b <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            cp = (char32_t(b & 0x07) << 18) | (char32_t(byte(i + 1) & 0x3F) << 12) |
                 (char32_t(byte(i + 2) & 0x3F) << 6) | (byte(i + 3) & 0x3F);
            len = 4;
            if (cp < 0x10000 || cp > 0x10FFFF) cp = kReplacement;
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 here: the upper ten bits 0x3D give D83D, the lower ten 0x200
            // give DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += len;
    }
}

void AppendUtf8(std::string& out, std::u16string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (IsHighSurrogate(s[i]) && i + 1 < s.size() && IsLowSurrogate(s[i + 1])) {
            // The reverse of the split in AppendUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // U+1F600. The extra step of i skips the low half, which would otherwise be written
            // again as a replacement.
            cp = 0x10000 + ((char32_t(s[i]) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(s[i]) || IsLowSurrogate(s[i])) {
            cp = kReplacement;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
}

std::shared_ptr<KeyboardWrapper>& Singleton() {
    // A function-local static is built on first use, so it does not depend on the initialization
    // order of other source files.
    static std::shared_ptr<KeyboardWrapper> instance;
    return instance;
}

// The constant exists for its initializer, which registers the reset hook during static
// initialization.
const bool kResetRegistered = engine::ResetList::Add("KeyboardWrapper", &KeyboardWrapper::ResetInstance);

}  // namespace

// The reference stays valid until ResetInstance drops the object; the next call then makes a new
// one with all counts at zero.
KeyboardWrapper& KeyboardWrapper::Instance() {
    auto& instance = Singleton();
    if (!instance) instance = std::make_shared<KeyboardWrapper>();
    return *instance;
}

void KeyboardWrapper::ResetInstance() {
    Singleton().reset();
    hideInput = false;
}

KeyboardWrapper::KeyboardWrapper() { _buffSB.reserve(1024); }

KeyboardWrapper::KeyboardWrapper(std::shared_ptr<engine::TouchScreenKeyboard> keyboard) : KeyboardWrapper() {
    mKeyboard = std::move(keyboard);
}

KeyboardWrapper& KeyboardWrapper::Open(std::string_view text, int keyboardType, bool autocorrection, bool multiline,
                                       bool secure) {
    KeyboardWrapper& k = Instance();
    // With handedLen_ at zero, later deletions cannot reach text from before this opening. The
    // counts are cleared before SetText because it clamps through TextLength.
    k._leftMoveLen = 0;
    k._composingLen = 0;
    k._isComposingBeforeInput = false;
    k.handedLen_ = 0;
    k.SetText(text);
    KEZSDK::ShowKeyboard(keyboardType, autocorrection, multiline, secure);
    if (!k.mKeyboard) k._done = false;
    k.SetActive(true);
    return k;
}

KeyboardWrapper& KeyboardWrapper::Open(std::string_view text, int keyboardType, bool autocorrection, bool multiline,
                                       bool secure, bool, std::string_view) {
    return Open(text, keyboardType, autocorrection, multiline, secure);
}

std::string KeyboardWrapper::text() const {
    std::string out;
    ReadText(out);
    return out;
}

void KeyboardWrapper::ReadText(std::string& out) const {
    if (mKeyboard) {
        out += mKeyboard->text;
        return;
    }
    // A lower bound: each unit needs at least one byte, but one outside ASCII takes two or three,
    // so the string may still grow.
    out.reserve(out.size() + _buffSB.size());
    AppendUtf8(out, _buffSB);
}

void KeyboardWrapper::SetText(std::optional<std::string_view> value) {
    if (mKeyboard) {
        mKeyboard->text = std::string(value.value_or(""));
        return;
    }
    _buffSB.clear();
    if (value) AppendUtf16(_buffSB, *value);
    // A shorter text may no longer cover the old composition, and RemoveComposingTail relies on
    // _composingLen never exceeding TextLength.
    _composingLen = std::min(_composingLen, TextLength());
}

bool KeyboardWrapper::active() const { return mKeyboard ? mKeyboard->active : _active; }

void KeyboardWrapper::SetActive(bool value) {
    if (mKeyboard) {
        mKeyboard->active = value;
        return;
    }
    _active = value;
    if (value) KEZSDK::ShowKeyboard();
    else KEZSDK::HideKeyboard();
}

bool KeyboardWrapper::done() const { return mKeyboard ? mKeyboard->done : _done; }

void KeyboardWrapper::SetDone(bool value) {
    if (!mKeyboard) _done = value;
}

void KeyboardWrapper::SetVisible(bool value) {
    _active = _visible = value;
    if (!mKeyboard) _done = !value;
}

bool KeyboardWrapper::wasCanceled() const { return mKeyboard ? mKeyboard->wasCanceled : false; }

void KeyboardWrapper::Reset() {
    // Must come first, as TextLength reads the two values cleared below. With 4 units handed over,
    // 1 to erase and 3 buffered, the new total is 6. _composingLen is kept, so a composition can
    // continue across batches.
    handedLen_ = TextLength();
    _leftMoveLen = 0;
    _isComposingBeforeInput = _composingLen > 0;
    _buffSB.clear();
}

int KeyboardWrapper::TextLength() const {
    // The invariant _leftMoveLen <= handedLen_ keeps this from going negative.
    return handedLen_ - _leftMoveLen + static_cast<int>(_buffSB.size());
}

void KeyboardWrapper::RemoveLast(int count) {
    _buffSB.resize(_buffSB.size() - static_cast<size_t>(count));
    // Half of a surrogate pair would be no character: the pair goes whole.
    if (!_buffSB.empty() && IsHighSurrogate(_buffSB.back())) _buffSB.pop_back();
}

// Expects length to be at most _composingLen. If "abc" is composing but was already handed over,
// the buffer is empty, so removing 3 adds 3 to _leftMoveLen and the input erases them.
void KeyboardWrapper::RemoveComposingTail(int length) {
    const int inBuffer = std::min(length, static_cast<int>(_buffSB.size()));
    RemoveLast(inBuffer);
    if (length > inBuffer) _leftMoveLen += length - inBuffer;
    // The second bound matters when RemoveLast takes a whole surrogate pair and so removes one
    // unit more than asked.
    _composingLen = std::min(_composingLen - length, TextLength());
}

void KeyboardWrapper::Append(std::string_view text) {
    // A text that would make the counts overflow is not the host's typing.
    std::u16string units;
    AppendUtf16(units, text);
    if (units.size() > static_cast<size_t>(INT_MAX - TextLength())) return;
    _buffSB += units;
}

void KeyboardWrapper::commitText(std::string_view text) {
    RemoveComposingTail(_composingLen);
    Append(text);
    _composingLen = 0;
}

void KeyboardWrapper::ComposingTextEvent(std::string_view text) {
    RemoveComposingTail(_composingLen);
    const int before = static_cast<int>(_buffSB.size());
    Append(text);
    // Measured from the buffer's growth, so it counts UTF-16 units rather than bytes and is zero
    // when Append drops the text.
    _composingLen = static_cast<int>(_buffSB.size()) - before;
}

// Marks existing text as the composition, possibly reaching into earlier batches; the next commit
// or composing event replaces it.
void KeyboardWrapper::ComposingRegionEvent(int length) { _composingLen = std::clamp(length, 0, TextLength()); }

void KeyboardWrapper::DeleteSurroundingText(int beforeLen, int afterLen) {
    (void)afterLen;
    beforeLen = std::clamp(beforeLen, 0, TextLength());
    const int inComposition = std::min(beforeLen, _composingLen);
    if (inComposition > 0) {
        RemoveComposingTail(inComposition);
        // Clamped again because a surrogate pair may have gone whole: with only one pair buffered,
        // a composition of 1 and a request for 2, the first step empties the text and nothing is
        // left to delete.
        beforeLen = std::min(beforeLen - inComposition, TextLength());
    }
    if (beforeLen <= 0) return;
    const int buffered = static_cast<int>(_buffSB.size());
    if (buffered >= beforeLen) {
        RemoveLast(beforeLen);
    } else {
        // With 5 units handed over, "ab" buffered and 4 to delete, the buffer is emptied and
        // _leftMoveLen grows by 2, leaving a length of 3. The clamps above keep _leftMoveLen
        // within handedLen_.
        _leftMoveLen += beforeLen - buffered;
        _buffSB.clear();
    }
}

}  // namespace kez

/*
 * Keeps the text and caret of an editable field and shows the text in a label. Text arrives from
 * an engine keyboard that holds the whole text, a host keyboard that hands over batches of edits,
 * or the frame's key presses. Selecting only records the input; a later update opens the keyboard
 * or reads keys. New text is validated, stored, shown and reported through `onChange`. The
 * selected input and the one running callbacks are state shared by all inputs. Caret positions
 * count decoded characters, while host keyboard lengths count UTF-16 units.
 */
#include "ui/toolkit/UIInput.h"

#include <algorithm>

#include "platform/app/Application.h"
#include "platform/app/Input.h"
#include "platform/app/Preferences.h"
#include "platform/log/Debug.h"
#include "platform/loop/ResetList.h"
#include "platform/loop/Time.h"
#include "platform/scene/GameObject.h"
#include "ui/bidi/ArabicFixer.h"
#include "ui/bidi/Utf8Text.h"
#include "ui/toolkit/InputKeyboard.h"
#include "ui/toolkit/ToolkitHooks.h"
#include "ui/toolkit/UICamera.h"
#include "ui/toolkit/UILabel.h"

namespace kez {
namespace {

// Shared by all inputs, so at most one is selected and at most one runs its callbacks. `current`
// is set only while a callback runs and doubles as the guard against nested ones.
struct State {
    UIInput* current = nullptr;
    UIInput* selection = nullptr;
    // A keyboard was opened and has not reported active yet.
    bool waitForKeyboard = false;
};

State& S() {
    static State s;
    return s;
}

const bool kResetRegistered = engine::ResetList::Add("UIInput", [] { S() = State(); });

std::u32string Decode(std::string_view text) {
    std::u32string out;
    Bidi::DecodeUtf8(text, out);
    return out;
}

std::string Encode(std::u32string_view text) {
    std::string out;
    Bidi::AppendUtf8(out, text);
    return out;
}

// UTF-16 units of a decoded character (a raw byte counts as one).
int Units(char32_t c) { return c >= 0x10000 && c < Bidi::kRawByteBase ? 2 : 1; }

// For example "a" followed by one character above U+FFFF is two characters but three units.
int Units(const std::u32string& text) {
    int n = 0;
    for (char32_t c : text) n += Units(c);
    return n;
}

const char* TrueFalse(bool b) { return b ? "True" : "False"; }

bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool IsLower(char32_t c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char32_t c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

UIInput::UIInput() {
    RegisterMessage("OnSelect", [](Component& self, const std::any& a) {
        static_cast<UIInput&>(self).OnSelect(EventArgument(a, false));
    });
    RegisterMessage("OnPress", [](Component& self, const std::any& a) {
        static_cast<UIInput&>(self).OnPress(EventArgument(a, false));
    });
}

UIInput* UIInput::current() { return S().current; }
UIInput* UIInput::selection() { return S().selection; }

// Takes the label's own text and colour as the defaults, once. It has to run before `UpdateLabel`
// first overwrites them, which is why so many methods begin with it. Without a label it stays
// pending and tries again at the next call.
void UIInput::Init() {
    if (!mDoInit || !label) return;
    mDoInit = false;
    mDefaultText = label->text();
    mDefaultColor = label->color();
}

const std::string& UIInput::defaultText() {
    Init();
    return mDefaultText;
}

void UIInput::SetDefaultText(std::string text) {
    // Without this, a later first `Init` would replace the new default with the label's text.
    Init();
    mDefaultText = std::move(text);
    UpdateLabel();
}

engine::Color UIInput::defaultColor() {
    Init();
    return mDefaultColor;
}

void UIInput::SetDefaultColor(engine::Color c) {
    Init();
    mDefaultColor = c;
    UpdateLabel();
}

// Counts decoded characters, not bytes: "é" as one code point is 1, though it takes two bytes. The
// call overwrites `mScratch`, so nothing still needed may be left there.
int UIInput::length() const {
    Bidi::DecodeUtf8(mValue, mScratch);
    return static_cast<int>(mScratch.size());
}

void UIInput::Set(std::string_view v, bool notify) {
    Init();
    // The comparison uses the text before validation. Text that differs but validates to the
    // present value still goes through `Store` and notifies.
    if (v == mValue) return;
    Store(Validate(v), false, notify);
}

// The host keyboard keeps its own text: handing it the value would insert
// the value again with the next batch, so only the engine keyboard's text
// is rewritten.
void UIInput::SetForce(std::string_view v, bool notify) {
    Init();
    Store(Validate(v), true, notify);
}

void UIInput::Store(std::string validated, bool force, bool notify) {
    // `mCached` is the text the engine keyboard is known to hold. Text just read from it is not
    // written back unless validation changed it: with integer validation, a typed "12a" becomes
    // "12", which differs from the cached "12a", so the keyboard is corrected.
    if (isSelected() && !inputShouldBeHidden() && (force || validated != mCached))
        if (InputKeyboard* keyboard = OpenKeyboard()) {
            keyboard->SetText(validated);
            mCached = validated;
        }
    mValue = std::move(validated);
    // While selected, the value is not saved here, only the caret moves to the end; saving then
    // waits for `Submit`. Unselected, a value set before `Start` is not saved either, so it cannot
    // overwrite the stored one before `LoadValue` reads it.
    if (isSelected()) {
        mSelectionEnd = length();
        mSelectionStart = mSelectionEnd;
    } else if (mStarted) {
        SaveValue();
    }
    UpdateLabel();
    if (notify) ExecuteOnChange();
}

// Rebuilds the text one character at a time, so each is judged against what was already accepted.
// Rejected characters use up none of the limit: "a1b2c3" as an integer with limit 3 gives "123".
std::string UIInput::Validate(std::string_view text) const {
    if (validation == Validation::None && characterLimit <= 0 && !onValidate) return std::string(text);
    std::u32string out;
    for (char32_t ch : Decode(text)) {
        if (characterLimit > 0 && static_cast<int>(out.size()) >= characterLimit) break;
        // A custom function replaces the built-in rules rather than adding to them; a result of 0
        // drops the character.
        if (onValidate) ch = onValidate(Encode(out), static_cast<int>(out.size()), ch);
        else if (validation != Validation::None) ch = ValidateChar(out, static_cast<int>(out.size()), ch);
        if (ch != 0) out.push_back(ch);
    }
    return Encode(out);
}

// Decides on one character about to be inserted at `pos`, returning it, a changed form of it, or 0
// to drop it. `prev` and `next` are 0 at the ends of the text.
char32_t UIInput::ValidateChar(const std::u32string& text, int pos, char32_t ch) const {
    const auto has = [&](char32_t c) { return text.find(c) != std::u32string::npos; };
    const char32_t prev = pos > 0 && pos <= static_cast<int>(text.size()) ? text[std::size_t(pos - 1)] : 0;
    const char32_t next = pos < static_cast<int>(text.size()) ? text[std::size_t(pos)] : 0;
    switch (validation) {
        case Validation::None: return ch;
        case Validation::Integer:
            if (IsDigit(ch)) return ch;
            return ch == '-' && pos == 0 && !has('-') ? ch : 0;
        case Validation::Float:
            if (IsDigit(ch)) return ch;
            if (ch == '-' && pos == 0 && !has('-')) return ch;
            // Only the first point passes, so "1.2.3" becomes "1.23".
            return ch == '.' && !has('.') ? ch : 0;
        case Validation::Alphanumeric: return IsDigit(ch) || IsLower(ch) || IsUpper(ch) ? ch : 0;
        case Validation::Username:
            // Capitals are turned into small letters instead of being refused.
            if (IsUpper(ch)) return ch - 'A' + 'a';
            return IsDigit(ch) || IsLower(ch) ? ch : 0;
        case Validation::Name: {
            const bool wordStart = prev == 0 || prev == ' ';
            if (IsLower(ch) || IsUpper(ch)) {
                // Words start with a capital and go on in small letters, but a capital after an
                // apostrophe is kept: "jOHN o'NEIL" becomes "John O'Neil".
                if (wordStart && IsLower(ch)) return ch - 'a' + 'A';
                if (!wordStart && IsUpper(ch) && prev != '\'') return ch - 'A' + 'a';
                return ch;
            }
            // One space or apostrophe between letters.
            if (ch == ' ' || ch == '\'')
                return prev != 0 && prev != ' ' && prev != '\'' && next != ' ' && next != '\'' &&
                               !(ch == '\'' && has('\''))
                           ? ch
                           : 0;
            // Digits and letters outside a to z and A to Z are dropped too.
            return 0;
        }
        case Validation::Filename:
            if (ch < 0x20) return 0;
            for (char32_t bad : U":/\\<>|*?\"")
                if (ch == bad) return 0;
            return ch;
    }
    return ch;
}

bool UIInput::isSelected() const { return S().selection == this; }

void UIInput::SetSelected(bool selected) {
    // Selection goes through the camera's selected object. If the camera already points elsewhere,
    // that object must not be cleared, so the input only lets go of its own state.
    if (selected == isSelected()) return;
    if (selected) UICamera::SetSelectedObject(gameObject());
    else if (UICamera::selectedObject() == gameObject()) UICamera::SetSelectedObject(nullptr);
    else OnDeselectEvent();
}

void UIInput::SetSelectionStart(int index) {
    mSelectionStart = std::clamp(index, 0, length());
    UpdateLabel();
}

void UIInput::SetSelectionEnd(int index) {
    mSelectionEnd = std::clamp(index, 0, length());
    UpdateLabel();
}

void UIInput::SetCursorPosition(int index) {
    mSelectionStart = mSelectionEnd = std::clamp(index, 0, length());
    UpdateLabel();
}

void UIInput::Insert(std::string_view text) { InsertText(text, 0); }

// Replaces the selection with the text and leaves the caret after it. `tailUnits` marks the last
// units of the text, the part still being composed; the result is how many of those units
// validation and the limit let in.
int UIInput::InsertText(std::string_view text, int tailUnits) {
    Init();
    Bidi::DecodeUtf8(mValue, mEdit);
    const int size = static_cast<int>(mEdit.size());
    // The start may lie after the end, as `DoBackspace` leaves it, so the two are ordered as well
    // as clamped.
    const int start = std::clamp(std::min(mSelectionStart, mSelectionEnd), 0, size);
    const int end = std::clamp(std::max(mSelectionStart, mSelectionEnd), 0, size);
    mEdit.erase(std::size_t(start), std::size_t(end - start));
    std::size_t pos = std::size_t(start);
    Bidi::DecodeUtf8(text, mTyped);
    // Where the tail begins, counted back from the end in units.
    std::size_t tailFrom = mTyped.size();
    // Steps back over whole characters: with "abc" and a tail of 1, `tailFrom` is 2 and only "c"
    // belongs to the tail.
    for (int units = 0; tailFrom > 0 && units < tailUnits;) units += Units(mTyped[--tailFrom]);
    int keptTail = 0;
    for (std::size_t i = 0; i < mTyped.size(); ++i) {
        char32_t ch = mTyped[i];
        if (ch == '\b') {
            // A backspace within the text erases the character before the caret, including one
            // inserted earlier in this same call.
            if (pos > 0) mEdit.erase(--pos, 1);
            continue;
        }
        if (characterLimit > 0 && static_cast<int>(mEdit.size()) >= characterLimit) break;
        if (onValidate) ch = onValidate(Encode(mEdit), static_cast<int>(pos), ch);
        else if (validation != Validation::None) ch = ValidateChar(mEdit, static_cast<int>(pos), ch);
        if (ch == 0) continue;
        mEdit.insert(pos++, 1, ch);
        if (i >= tailFrom) keptTail += Units(ch);
    }
    mSelectionStart = mSelectionEnd = static_cast<int>(pos);
    mValue.clear();
    Bidi::AppendUtf8(mValue, mEdit);
    UpdateLabel();
    ExecuteOnChange();
    return keptTail;
}

void UIInput::DoBackspace() {
    if (mValue.empty()) return;
    // A bare caret is widened to a selection of one character by moving its end back, and the
    // empty insert then erases it. At position 0 there is nothing to erase.
    if (mSelectionStart == mSelectionEnd) {
        if (mSelectionStart < 1) return;
        --mSelectionEnd;
    }
    Insert("");
}

void UIInput::Submit() {
    if (!gameObject()->activeInHierarchy()) return;
    // A submit from within another callback skips the event but still saves the value.
    if (!S().current) {
        S().current = this;
        const bool alive = EventDelegate::Execute(onSubmit, this);
        S().current = nullptr;
        // After a false result no member is touched; the shared state was already cleared, as that
        // does not need this object.
        if (!alive) return;
    }
    SaveValue();
}

void UIInput::ExecuteOnChange() {
    // Since `current` is shared, a value set inside a callback, on this input or another, changes
    // the text without calling `onChange` again. That prevents endless recursion.
    if (S().current || !EventDelegate::IsValid(onChange)) return;
    S().current = this;
    EventDelegate::Execute(onChange, this);
    S().current = nullptr;
}

void UIInput::UpdateLabel() {
    if (!label) return;
    Init();
    const bool selected = isSelected();
    // The default text shows only while the value is empty and the input is not selected;
    // selecting an empty input blanks the label.
    const bool empty = mValue.empty() && !selected;
    std::string_view shown = empty ? std::string_view(mDefaultText) : std::string_view(mValue);
    std::string masked;
    // One asterisk stands for each character, not each byte. `masked` is declared outside because
    // `shown` only refers to its storage. The default text is not masked.
    if (!empty && inputType == InputType::Password) shown = masked = std::string(std::size_t(length()), '*');
    // Arabic typed on the engine keyboard shows shaped, in display order.
    if (!inputShouldBeHidden()) label->SetText(Bidi::ArabicFixer::Fix(shown, true, false, false));
    else label->SetText(shown);
    label->SetColor(empty ? mDefaultColor : activeTextColor);
}

void UIInput::SelectAll() {
    if (!isSelected()) return;
    if (inputShouldBeHidden())
        if (InputKeyboard* keyboard = OpenKeyboard()) keyboard->ForceFinishComposing();
    mSelectionStart = 0;
    mSelectionEnd = length();
    UpdateLabel();
}

void UIInput::SaveValue() {
    if (savedAs.empty()) return;
    // An empty value removes the key, so the next `LoadValue` finds nothing and leaves the value
    // as it is.
    if (mValue.empty()) engine::Preferences::DeleteKey(savedAs);
    else engine::Preferences::SetString(savedAs, mValue);
}

void UIInput::LoadValue() {
    if (savedAs.empty() || !engine::Preferences::HasKey(savedAs)) return;
    Set(engine::Preferences::GetString(savedAs), true);
}

void UIInput::Start() {
    // The order matters: `Init` captures the label's text as the default before loading replaces
    // it. The last `UpdateLabel` covers the case where nothing was loaded.
    mStarted = true;
    Init();
    LoadValue();
    UpdateLabel();
}

// The selection guard: a repeated select of the input that already has
// an open, active keyboard leaves that keyboard alone.
void UIInput::OnSelect(bool isSelected) {
    engine::Debug::LogWarning(std::string("=======OnSelect: ") + (isSelected ? "True" : "False"));
    if (!isSelected) {
        OnDeselectEvent();
        return;
    }
    // A disabled input ignores being selected, but the deselect above is still handled so that its
    // state gets released.
    if (!isActiveAndEnabled()) return;
    if (label) label->SetSupportEncoding(false);
    if (S().selection == this && ToolkitHooks::Get().InputKeyboardActive()) return;
    OnSelectEvent();
}

void UIInput::OnSelectEvent() {
    Init();
    S().selection = this;
    // `mSelectFrame` makes `Update` skip the rest of this frame, and `mSelectMe` asks for the
    // keyboard to be opened once afterwards.
    mSelectFrame = mSelectMe = engine::Time::frameCount();
    mSelectionEnd = length();
    mSelectionStart = selectAllTextOnFocus ? 0 : mSelectionEnd;
    UpdateLabel();
}

void UIInput::OnDeselectEvent() {
    // Repeated deselects end here, so the submit below does not run again for an input already let
    // go.
    if (S().selection != this) return;
    Init();
    mSelectMe = -1;
    if (InputKeyboard* keyboard = OpenKeyboard()) {
        S().waitForKeyboard = false;
        keyboard->SetActive(false);
        keyboard->Release();
    }
    if (submitOnUnselect) Submit();
    // Cleared only after `Submit`, so its callbacks still see the input as selected. `UpdateLabel`
    // must follow, since the default text returns only once the input is no longer selected.
    S().selection = nullptr;
    UpdateLabel();
}

void UIInput::OnDisable() {
    if (!isSelected()) return;
    // Runs before the camera's selection is cleared; a deselect arriving because of that finds
    // nothing left to do.
    OnDeselectEvent();
    if (UICamera::selectedObject() == gameObject()) UICamera::SetSelectedObject(nullptr);
}

void UIInput::OnApplicationPause(bool paused) {
    if (!paused || !isSelected() || !inputShouldBeHidden()) return;
    // The next update finds the keyboard inactive and finishes.
    if (InputKeyboard* keyboard = OpenKeyboard()) keyboard->SetActive(false);
}

// A press inside the selected input puts the caret under the pointer.
void UIInput::OnPress(bool pressed) {
    if (!pressed || !isSelected() || !label || UICamera::currentScheme() == UICamera::ControlScheme::Controller) return;
    const int byte = label->GetCharacterIndexAtPosition(UICamera::lastWorldPosition(), false);
    // The label reports a byte index into its processed text, so the characters before it are
    // counted by decoding that prefix. The count is limited to the value's length, since the
    // processed text can differ from the value.
    if (byte >= 0) {
        const std::string& shown = label->processedText();
        Bidi::DecodeUtf8(std::string_view(shown).substr(0, std::min(std::size_t(byte), shown.size())), mScratch);
        const int chars = static_cast<int>(mScratch.size());
        mSelectionEnd = std::min(chars, length());
    }
    if (inputShouldBeHidden())
        if (InputKeyboard* keyboard = OpenKeyboard()) keyboard->ForceFinishComposing();
    using engine::Input;
    using engine::KeyCode;
    // Holding shift keeps the old start, so the press extends the selection instead of moving a
    // bare caret.
    if (!Input::GetKey(KeyCode::LeftShift) && !Input::GetKey(KeyCode::RightShift)) mSelectionStart = mSelectionEnd;
    UpdateLabel();
}

InputKeyboard* UIInput::TouchKeyboard() {
    // The toolkit's touch platforms that run here.
    const auto platform = engine::Application::platform();
    // On other platforms the null result sends `Update` to `ProcessTyping`.
    if (platform != engine::RuntimePlatform::Android && platform != engine::RuntimePlatform::IPhonePlayer)
        return nullptr;
    return ToolkitHooks::Get().Keyboard();
}

InputKeyboard* UIInput::OpenKeyboard() {
    InputKeyboard* keyboard = TouchKeyboard();
    return keyboard && keyboard->isOpen() ? keyboard : nullptr;
}

void UIInput::Warn(InputKeyboard& keyboard, std::string_view text) {
    if (keyboard.WarningsShown()) keyboard.Warning(text);
}

void UIInput::Update() {
    // Nothing in the frame of the select, on every path.
    if (!isSelected() || engine::Time::frameCount() == mSelectFrame) return;
    InputKeyboard* keyboard = TouchKeyboard();
    // Resetting the mark first makes this a single attempt per selection; if opening fails, later
    // updates fall back to the key presses.
    if (keyboard && mSelectMe != -1) {
        mSelectMe = -1;
        if (!OpenKeyboardFor(*keyboard)) return;
    }
    if (keyboard && keyboard->isOpen()) {
        UpdateKeyboard(*keyboard);
        return;
    }
    ProcessTyping();
}

// Opens the keyboard for the fresh selection. The result tells `Update` whether to go on in the
// same frame, which is worthwhile only when something was already typed.
bool UIInput::OpenKeyboardFor(InputKeyboard& keyboard) {
    Init();
    mSelectionEnd = length();
    mSelectionStart = selectAllTextOnFocus ? 0 : mSelectionEnd;
    if (keyboard.WarningsShown())
        keyboard.Warning("mSelectionEnd: " + std::to_string(mSelectionEnd) +
                         ", mSelectionStart: " + std::to_string(mSelectionStart));
    if (label) label->SetColor(activeTextColor);
    const bool password = inputType == InputType::Password;
    bool opened = false;
    // The engine keyboard receives the whole value and edits it itself, so the caret goes to the
    // end without a selection. The host keyboard is opened without the value and sends only
    // changes.
    if (!inputShouldBeHidden()) {
        mSelectionStart = mSelectionEnd;
        InputKeyboard::Options options{keyboardType, false, false, true, {}};
        if (!password) {
            options = {keyboardType, inputType == InputType::AutoCorrect, label && label->multiLine(), false,
                       mDefaultText};
        }
        opened = keyboard.OpenEngine(mValue, options);
    } else {
        InputKeyboard::Options options{keyboardType, false, false, password, password ? "" : mDefaultText};
        opened = keyboard.OpenHost(options);
    }
    S().waitForKeyboard = opened;
    mComposeRefused = 0;
    // With the cache empty, the first text read from the engine keyboard counts as a change, but
    // `Set` ignores it if it equals the value.
    mCached.clear();
    UpdateLabel();
    if (!opened || engine::Input::inputString().empty()) return false;
    if (!inputShouldBeHidden()) return true;
    keyboard.ReadText(mKeyboardText);
    return !mKeyboardText.empty() || keyboard.composingLen() > 0 || keyboard.leftMoveLen() > 0;
}

void UIInput::UpdateKeyboard(InputKeyboard& keyboard) {
    // Until the new keyboard has reported active once, being inactive does not mean it has
    // finished.
    if (S().waitForKeyboard) {
        if (!keyboard.active()) return;
        S().waitForKeyboard = false;
    }
    const bool typing = keyboard.active() && !keyboard.done();
    if (typing) keyboard.ReadText(mKeyboardText);
    else mKeyboardText = mCached;
    if (!inputShouldBeHidden()) {
        if (mKeyboardText != mCached) {
            // Updated before `Set`, so `Store` compares against what the keyboard really holds. A
            // callback may also let the keyboard go, which the check further down handles.
            mCached = mKeyboardText;
            if (typing) Set(mKeyboardText, true);
        }
    } else if (!ApplyHostBatch(keyboard, mKeyboardText)) {
        return;
    }
    // Callbacks may have let the keyboard go.
    if (!isSelected() || !keyboard.isOpen() || (!keyboard.done() && keyboard.active())) return;
    if (keyboard.WarningsShown())
        keyboard.Warning(std::string("mKeyboard finish with done: ") + TrueFalse(keyboard.done()) + " active: " +
                         TrueFalse(keyboard.active()) + " wasCanceled: " + TrueFalse(keyboard.wasCanceled()));
    // Read before `Release`. Cancelling skips the submit here but does not bring back the earlier
    // value; what was typed stays.
    const bool canceled = keyboard.wasCanceled();
    if (!canceled) Submit();
    keyboard.Release();
    S().waitForKeyboard = false;
    SetSelected(false);
    mCached.clear();
}

// Applies one batch: erase `leftMoveLen` units before the caret, then insert the text, whose end
// may still be under composition. A false result means a callback closed the keyboard and the
// caller must stop.
bool UIInput::ApplyHostBatch(InputKeyboard& keyboard, const std::string& text) {
    const int leftMoveLen = keyboard.leftMoveLen();
    const int composingLen = keyboard.composingLen();
    const bool composing = composingLen > 0;
    const bool composingBefore = keyboard.isComposingBeforeInput();
    // With nothing erased, nothing typed and composition neither begun nor ended, there is nothing
    // to do.
    if (text.empty() && leftMoveLen < 1 && composing == composingBefore) return true;
    if (keyboard.WarningsShown()) {
        std::string logged = text;
        // A password's characters never reach the log.
        if (inputType == InputType::Password) {
            Bidi::DecodeUtf8(text, mScratch);
            logged.assign(std::size_t(Units(mScratch)), '*');
        }
        keyboard.Warning("leftMoveLen:" + std::to_string(leftMoveLen) + ", text:" + logged +
                         ", composingLen:" + std::to_string(composingLen));
    }
    // The composition shown selected last frame goes character by character.
    if (composingBefore) mSelectionStart = mSelectionEnd;
    // What the value never took of the composition is not erased again.
    int erase = std::max(leftMoveLen, 0);
    // The keyboard also counts units the value refused. If it erases 5 units and 2 of them had
    // been refused, only 3 are removed from the value; otherwise text before the composition would
    // be lost.
    const int refused = std::min(erase, mComposeRefused);
    erase -= refused;
    mComposeRefused -= refused;
    BackspaceUnits(erase);
    Bidi::DecodeUtf8(text, mTyped);
    // Counted now because `InsertText` decodes into `mTyped` too. The composition can be longer
    // than this batch's text when part of it came earlier, hence the minimum below.
    const int textUnits = Units(mTyped);
    const int tailUnits = std::min(composingLen, textUnits);
    int keptTail = tailUnits;
    if (!text.empty()) {
        if (text.find('\n') != std::string::npos)
            keptTail = ApplyReturnKey(text, false, engine::KeyCode::None, tailUnits);
        else keptTail = InsertText(text, tailUnits);
    }
    // Checked after inserting, since `onChange` or a submit may have closed the keyboard.
    if (!OpenKeyboard()) {
        mCached.clear();
        Warn(keyboard, "mKeyboard Reset executed1");
        return false;
    }
    if (composing) {
        // Of the composition handed over before, what the value kept of it
        // is what stays refused; of this batch's part, what was let in.
        mComposeRefused = std::min(mComposeRefused, std::max(composingLen - tailUnits, 0)) + (tailUnits - keptTail);
        // Only the part the value took is selected. With a composition of 5, a text of 3 of which
        // 2 were let in, and 1 refused before, the refused count is min(1, 2) + 1 = 2, so 3 units
        // are marked.
        const int kept = std::max(composingLen - mComposeRefused, 0);
        S().selection = this;
        mSelectionStart = mSelectionEnd - CharsBeforeCaret(kept);
        UpdateLabel();
    } else {
        mComposeRefused = 0;
        if (composingBefore) UpdateLabel();
    }
    keyboard.Reset();
    Warn(keyboard, "mKeyboard Reset executed2");
    return true;
}

void UIInput::BackspaceUnits(int units) {
    while (units > 0 && mSelectionEnd > 0 && !mValue.empty()) {
        // Decoded anew on each pass, because every backspace changes the value and can run
        // `onChange`.
        Bidi::DecodeUtf8(mValue, mScratch);
        const int caret = std::min(mSelectionEnd, static_cast<int>(mScratch.size()));
        if (caret < 1) break;
        // A character of two units is erased whole, even if only one unit was left to remove; the
        // count then goes to -1 and the loop ends.
        units -= Units(mScratch[std::size_t(caret - 1)]);
        DoBackspace();
    }
}

// Turns units into whole characters before the caret, rounding up: 3 units covering a two-unit
// character and a letter give 2 characters.
int UIInput::CharsBeforeCaret(int units) const {
    Bidi::DecodeUtf8(mValue, mScratch);
    int caret = std::min(mSelectionEnd, static_cast<int>(mScratch.size()));
    int chars = 0;
    while (units > 0 && caret > 0) {
        units -= Units(mScratch[std::size_t(--caret)]);
        ++chars;
    }
    return chars;
}

void UIInput::CheckReturnKey(std::string_view text, bool ctrlKeyDown, engine::KeyCode currentKey) {
    ApplyReturnKey(text, ctrlKeyDown, currentKey, 0);
}

int UIInput::ApplyReturnKey(std::string_view text, bool ctrlKeyDown, engine::KeyCode currentKey, int tailUnits) {
    const bool multiLine = label && label->multiLine();
    // In a multi-line label, control reverses the setting: with `Submit` it inserts the line
    // break, otherwise it submits. A single-line input always submits.
    const bool newLine = multiLine && (onReturnKey == OnReturnKey::Submit ? ctrlKeyDown : !ctrlKeyDown);
    if (newLine) return InsertText(text, tailUnits);
    std::string kept;
    for (char c : text)
        if (c != '\n') kept.push_back(c);
    int keptTail = 0;
    if (!kept.empty())
        keptTail = InsertText(kept, std::max(tailUnits - static_cast<int>(text.size() - kept.size()), 0));
    UICamera::MouseOrTouch& controller = UICamera::controller();
    if (controller.current) controller.clickNotification = UICamera::ClickNotification::None;
    UICamera::SetCurrentKey(currentKey);
    // Runs after the insert, so the submitted value includes the text that came with the return
    // key.
    Submit();
    return keptTail;
}

void UIInput::ProcessTyping() {
    using engine::Input;
    using engine::KeyCode;
    if (Input::GetKeyDown(KeyCode::Backspace)) DoBackspace();
    std::string typed;
    // Backspace was handled as a key above, and `InsertText` would erase a second time for '\b'.
    // Line breaks are left to the loop below, which decides between inserting and submitting.
    for (char c : Input::inputString())
        if (c != '\b' && c != '\n' && c != '\r') typed.push_back(c);
    if (!typed.empty()) Insert(typed);
    for (KeyCode key : {KeyCode::Return, KeyCode::KeypadEnter}) {
        if (!Input::GetKeyDown(key)) continue;
        const bool control = Input::GetKey(KeyCode::LeftControl) || Input::GetKey(KeyCode::RightControl);
        CheckReturnKey("\n", control, key);
        // Both return keys going down in one frame count once.
        break;
    }
}

}  // namespace kez

#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/app/Input.h"
#include "platform/math/Color.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/Ref.h"
#include "ui/toolkit/EventDelegate.h"

namespace kez {

class InputKeyboard;
class UILabel;

// A text field shown by its label. Selecting it (through the event camera)
// makes it the process-wide `selection`; while selected it takes the typed
// characters at its caret (after the frame it was selected in), with
// validation and the character limit, Backspace deletes before the caret
// (or the selected range) and the return key submits (or, on a multi-line
// label, starts a new line). Unselected and empty it shows its placeholder
// (the label's text when it started) in the placeholder colour.
class UIInput : public engine::Behaviour {
public:
    ENGINE_COMPONENT(UIInput)
    enum class InputType { Standard = 0, AutoCorrect = 1, Password = 2 };
    enum class Validation { None = 0, Integer = 1, Float = 2, Alphanumeric = 3, Username = 4, Name = 5, Filename = 6 };
    enum class OnReturnKey { Default = 0, Submit = 1, NewLine = 2 };
    // A character about to be inserted at a character index of the text:
    // what to insert instead, 0 for nothing.
    using OnValidate = std::function<char32_t(const std::string& text, int charIndex, char32_t addedChar)>;

    UIInput();
    UIInput(const UIInput& other) = default;

    // The input whose submit or change handlers run, and the selected input.
    static UIInput* current();
    static UIInput* selection();

    engine::Ref<UILabel> label;
    InputType inputType = InputType::Standard;
    OnReturnKey onReturnKey = OnReturnKey::Default;
    int keyboardType = 0;
    bool hideInput = false;
    // The input may take Arabic text: typed on the engine keyboard with its
    // edit line, the label showing it shaped.
    bool isSupportArabic = false;
    // The host keyboard's path (hidden edit line) is used.
    bool inputShouldBeHidden() const { return hideInput || !isSupportArabic; }
    bool selectAllTextOnFocus = true;
    bool submitOnUnselect = false;
    Validation validation = Validation::None;
    // Most characters (0: no limit).
    int characterLimit = 0;
    // The preference key the value is saved under ("" for none).
    std::string savedAs;
    engine::Color activeTextColor = engine::Color::white();
    engine::Color caretColor{1, 1, 1, 0.8f};
    engine::Color selectionColor{1, 223.0f / 255, 141.0f / 255, 0.5f};
    EventDelegate::List onSubmit;
    EventDelegate::List onChange;
    OnValidate onValidate;
    // Settable by the scripts; the input never calls them.
    std::function<void()> onUpArrow;
    std::function<void()> onDownArrow;

    const std::string& defaultText();
    void SetDefaultText(std::string text);
    engine::Color defaultColor();
    void SetDefaultColor(engine::Color c);

    const std::string& value() const { return mValue; }
    void SetValue(std::string_view v) { Set(v, true); }
    // A different value is validated and stored; the caret goes to its end
    // when selected, else it is saved; the label shows it and, with notify,
    // the change handlers run.
    void Set(std::string_view value, bool notify = true);
    // Set without the test for a changed value; an open keyboard takes the
    // validated value as its text.
    void SetForce(std::string_view value, bool notify = true);
    // The text as the validation and the character limit let it in.
    std::string Validate(std::string_view text) const;

    bool isSelected() const;
    void SetSelected(bool selected);
    // Character indices into the value; the caret is the selection's end.
    int selectionStart() const { return mSelectionStart; }
    int selectionEnd() const { return mSelectionEnd; }
    void SetSelectionStart(int index);
    void SetSelectionEnd(int index);
    int cursorPosition() const { return mSelectionEnd; }
    void SetCursorPosition(int index);

    // Replaces the selected range by the text at the caret, character by
    // character through the validation, up to the limit.
    void Insert(std::string_view text);
    // Deletes the selected range, else the character before the caret
    // (nothing at the start).
    void DoBackspace();
    // Runs the submit handlers (as `current`) and saves the value.
    void Submit();
    // Received text with a line feed, or a submit key: inserted as it is
    // (a new line) or submitted, by the label's lines, onReturnKey and the
    // Control key.
    void CheckReturnKey(std::string_view text, bool ctrlKeyDown, engine::KeyCode currentKey);
    void OnApplicationFocus(bool focus) { (void)focus; }
    // Pausing hides the host keyboard; the next update then submits.
    void OnApplicationPause(bool paused) override;
    // The label shows the value (masked for passwords), else the placeholder.
    void UpdateLabel();
    void RemoveFocus() { SetSelected(false); }
    void SelectAll();
    void SaveValue();
    void LoadValue();

protected:
    void Start() override;
    void Update() override;
    // The selected input's own handling (the soft keyboard builds on these).
    virtual void OnSelectEvent();
    virtual void OnDeselectEvent();
    // Typed text, Backspace and the return key, once per frame while selected.
    virtual void ProcessTyping();
    // The event camera's select message, through the selection guard.
    void OnSelect(bool isSelected);
    // Disabled or destroyed while selected: let go as a deselect does.
    void OnDisable() override;

private:
    // Stores a validated value; force hands an open keyboard the text even
    // when it already shows it.
    void Store(std::string validated, bool force, bool notify);
    void Init();
    void ExecuteOnChange();
    char32_t ValidateChar(const std::u32string& text, int pos, char32_t ch) const;
    int length() const;
    // Insert, with the count of UTF-16 units of the text's last `tailUnits`
    // units that were let in.
    int InsertText(std::string_view text, int tailUnits);
    int ApplyReturnKey(std::string_view text, bool ctrlKeyDown, engine::KeyCode currentKey, int tailUnits);
    // Backspaces erasing `units` UTF-16 units before the caret, at most to
    // the start of the value.
    void BackspaceUnits(int units);
    // The characters just before the caret that make up `units` units.
    int CharsBeforeCaret(int units) const;
    void OnPress(bool pressed);

    // The soft keyboard, on a touch platform where one is installed.
    static InputKeyboard* TouchKeyboard();
    // The keyboard slot's keyboard while it is open.
    static InputKeyboard* OpenKeyboard();
    // The first update after the select: the keyboard opens. False when the
    // rest of the update is skipped.
    bool OpenKeyboardFor(InputKeyboard& keyboard);
    void UpdateKeyboard(InputKeyboard& keyboard);
    // False when a submit let the keyboard go.
    bool ApplyHostBatch(InputKeyboard& keyboard, const std::string& text);
    void Warn(InputKeyboard& keyboard, std::string_view text);

    std::string mValue;
    std::string mDefaultText;
    engine::Color mDefaultColor = engine::Color::white();
    int mSelectionStart = 0;
    int mSelectionEnd = 0;
    int mSelectFrame = -1;
    // The frame of a select whose keyboard is still to be opened.
    int mSelectMe = -1;
    // The keyboard text seen last (the engine keyboard's path).
    std::string mCached;
    // Units of the host's running composition that validation or the limit
    // kept out of the value: the host's erasures of it are that much shorter.
    int mComposeRefused = 0;
    // Reused buffers, so typing allocates nothing once warm.
    std::u32string mEdit;
    std::u32string mTyped;
    mutable std::u32string mScratch;
    std::string mKeyboardText;
    bool mDoInit = true;
    bool mStarted = false;
};

}  // namespace kez

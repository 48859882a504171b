#include "ui/toolkit/UIInput.h"

#include <algorithm>

#include "platform/app/Input.h"
#include "platform/app/Preferences.h"
#include "platform/log/Debug.h"
#include "platform/loop/ResetList.h"
#include "platform/loop/Time.h"
#include "platform/scene/GameObject.h"
#include "ui/bidi/Utf8Text.h"
#include "ui/toolkit/ToolkitHooks.h"
#include "ui/toolkit/UICamera.h"
#include "ui/toolkit/UILabel.h"

namespace kez {
namespace {

struct State {
    UIInput* current = nullptr;
    UIInput* selection = nullptr;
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

bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool IsLower(char32_t c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char32_t c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

UIInput::UIInput() {
    RegisterMessage("OnSelect", [](Component& self, const std::any& a) {
        static_cast<UIInput&>(self).OnSelect(EventArgument(a, false));
    });
}

UIInput* UIInput::current() { return S().current; }
UIInput* UIInput::selection() { return S().selection; }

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

int UIInput::length() const { return static_cast<int>(Decode(mValue).size()); }

void UIInput::Set(std::string_view v, bool notify) {
    Init();
    if (v == mValue) return;
    mValue = Validate(v);
    if (isSelected()) {
        mSelectionEnd = length();
        mSelectionStart = mSelectionEnd;
    } else if (mStarted) {
        SaveValue();
    }
    UpdateLabel();
    if (notify) ExecuteOnChange();
}

std::string UIInput::Validate(std::string_view text) const {
    if (validation == Validation::None && characterLimit <= 0 && !onValidate) return std::string(text);
    std::u32string out;
    for (char32_t ch : Decode(text)) {
        if (characterLimit > 0 && static_cast<int>(out.size()) >= characterLimit) break;
        if (onValidate) ch = onValidate(Encode(out), static_cast<int>(out.size()), ch);
        else if (validation != Validation::None) ch = ValidateChar(out, static_cast<int>(out.size()), ch);
        if (ch != 0) out.push_back(ch);
    }
    return Encode(out);
}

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
            return ch == '.' && !has('.') ? ch : 0;
        case Validation::Alphanumeric: return IsDigit(ch) || IsLower(ch) || IsUpper(ch) ? ch : 0;
        case Validation::Username:
            if (IsUpper(ch)) return ch - 'A' + 'a';
            return IsDigit(ch) || IsLower(ch) ? ch : 0;
        case Validation::Name: {
            const bool wordStart = prev == 0 || prev == ' ';
            if (IsLower(ch) || IsUpper(ch)) {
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

void UIInput::Insert(std::string_view text) {
    Init();
    std::u32string v = Decode(mValue);
    const int size = static_cast<int>(v.size());
    const int start = std::clamp(std::min(mSelectionStart, mSelectionEnd), 0, size);
    const int end = std::clamp(std::max(mSelectionStart, mSelectionEnd), 0, size);
    std::u32string left = v.substr(0, std::size_t(start));
    const std::u32string right = v.substr(std::size_t(end));
    for (char32_t ch : Decode(text)) {
        if (ch == '\b') {
            if (!left.empty()) left.pop_back();
            continue;
        }
        if (characterLimit > 0 && static_cast<int>(left.size() + right.size()) >= characterLimit) break;
        if (onValidate) ch = onValidate(Encode(left + right), static_cast<int>(left.size()), ch);
        else if (validation != Validation::None) ch = ValidateChar(left + right, static_cast<int>(left.size()), ch);
        if (ch != 0) left.push_back(ch);
    }
    mSelectionStart = mSelectionEnd = static_cast<int>(left.size());
    mValue = Encode(left + right);
    UpdateLabel();
    ExecuteOnChange();
}

void UIInput::DoBackspace() {
    if (mValue.empty()) return;
    if (mSelectionStart == mSelectionEnd) {
        if (mSelectionStart < 1) return;
        --mSelectionEnd;
    }
    Insert("");
}

void UIInput::Submit() {
    if (!gameObject()->activeInHierarchy()) return;
    if (!S().current) {
        S().current = this;
        const bool alive = EventDelegate::Execute(onSubmit, this);
        S().current = nullptr;
        if (!alive) return;
    }
    SaveValue();
}

void UIInput::ExecuteOnChange() {
    if (S().current || !EventDelegate::IsValid(onChange)) return;
    S().current = this;
    EventDelegate::Execute(onChange, this);
    S().current = nullptr;
}

void UIInput::UpdateLabel() {
    if (!label) return;
    Init();
    const bool selected = isSelected();
    if (mValue.empty() && !selected) {
        label->SetText(mDefaultText);
        label->SetColor(mDefaultColor);
        return;
    }
    if (inputType == InputType::Password) label->SetText(std::string(std::size_t(length()), '*'));
    else label->SetText(mValue);
    label->SetColor(activeTextColor);
}

void UIInput::SelectAll() {
    if (!isSelected()) return;
    mSelectionStart = 0;
    mSelectionEnd = length();
    UpdateLabel();
}

void UIInput::SaveValue() {
    if (savedAs.empty()) return;
    if (mValue.empty()) engine::Preferences::DeleteKey(savedAs);
    else engine::Preferences::SetString(savedAs, mValue);
}

void UIInput::LoadValue() {
    if (savedAs.empty() || !engine::Preferences::HasKey(savedAs)) return;
    Set(engine::Preferences::GetString(savedAs), true);
}

void UIInput::Start() {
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
    if (!isActiveAndEnabled()) return;
    if (label) label->SetSupportEncoding(false);
    if (S().selection == this && ToolkitHooks::Get().InputKeyboardActive()) return;
    OnSelectEvent();
}

void UIInput::OnSelectEvent() {
    Init();
    S().selection = this;
    mSelectFrame = engine::Time::frameCount();
    mSelectionEnd = length();
    mSelectionStart = selectAllTextOnFocus ? 0 : mSelectionEnd;
    UpdateLabel();
}

void UIInput::OnDeselectEvent() {
    if (S().selection != this) return;
    Init();
    if (submitOnUnselect) Submit();
    S().selection = nullptr;
    UpdateLabel();
}

void UIInput::Update() {
    if (!isSelected() || engine::Time::frameCount() == mSelectFrame) return;
    ProcessTyping();
}

void UIInput::ProcessTyping() {
    using engine::Input;
    using engine::KeyCode;
    if (Input::GetKeyDown(KeyCode::Backspace)) DoBackspace();
    std::string typed;
    for (char c : Input::inputString())
        if (c != '\b' && c != '\n' && c != '\r') typed.push_back(c);
    if (!typed.empty()) Insert(typed);
    if (Input::GetKeyDown(KeyCode::Return) || Input::GetKeyDown(KeyCode::KeypadEnter)) {
        const bool control = Input::GetKey(KeyCode::LeftControl) || Input::GetKey(KeyCode::RightControl);
        const bool newLine = label && label->multiLine() && (onReturnKey == OnReturnKey::Submit ? control : !control);
        if (newLine) {
            Insert("\n");
        } else {
            UICamera::SetCurrentKey(KeyCode::Return);
            Submit();
        }
    }
}

}  // namespace kez

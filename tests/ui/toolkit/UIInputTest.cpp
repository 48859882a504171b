/*
 * These tests drive a text field through simulated taps, typed text and key presses, one frame at
 * a time, and read the outcome back from the input and its label. Input only reaches the field
 * once it is selected, so the keyboard tests call Select first and then Type or Key, each of which
 * steps one frame. Calls such as Set and Validate need no selection. Hooks and log listeners live
 * outside the fixture and have to be taken off again.
 */
#include <gtest/gtest.h>

#include "platform/app/Preferences.h"
#include "tests/ui/toolkit/EventCameraFixture.h"
#include "ui/toolkit/ToolkitHooks.h"
#include "ui/toolkit/UIInput.h"
#include "ui/toolkit/UILabel.h"

namespace kez::testing {
namespace {

using engine::Input;
using engine::KeyCode;

class UIInputTest : public EventCameraTest {
protected:
    void SetUp() override {
        EventCameraTest::SetUp();
        engine::Debug::SetConsoleOutput(false);
        UIWidget* field = Target("field", 0, 0, 400, 60, 0);
        label = Child(field->gameObject(), "label")->AddComponent<UILabel>();
        label->SetText("Your name");
        label->SetColor(engine::Color::gray());
        input = field->gameObject()->AddComponent<UIInput>();
        input->label = label;
        // The label is filled and coloured before this frame; the tests later read "Your name"
        // back as the placeholder and gray as its colour.
        Step();
    }
    void TearDown() override {
        // SelectGuard installs a lambda here that refers to one of its locals, so the hook must
        // not outlive the test.
        ToolkitHooks::Get().InputKeyboardActive.Remove(this);
        EventCameraTest::TearDown();
    }
    // Selected by a tap; typing starts the frame after.
    void Select() {
        Tap(Screen(0, 0));
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_TRUE(input->isSelected());
    }
    // The whole string is handed over before the frame, so the input meets it as one batch.
    static void Type(const std::string& text) {
        Input::TypeText(text);
        Step();
    }
    // The key is down for one frame. No frame follows the release, so it shows in the next step.
    static void Key(KeyCode k) {
        Input::PressKey(k);
        Step();
        Input::ReleaseKey(k);
    }
    UILabel* label = nullptr;
    UIInput* input = nullptr;
};

TEST_F(UIInputTest, InsertWithValidationAndLimit) {
    input->validation = UIInput::Validation::Integer;
    input->characterLimit = 4;
    int changes = 0;
    EventDelegate::Add(input->onChange, [&] { ++changes; });
    Select();
    // A minus counts only in front, so the second one goes, as do "a" and "x". "-", "1", "2" and
    // "3" fill the limit of four and the last "4" is refused.
    Type("-1a-2x34");
    EXPECT_EQ(input->value(), "-123");
    EXPECT_EQ(input->cursorPosition(), 4);
    EXPECT_EQ(label->text(), "-123");
    // One call for the batch, not one for each character taken.
    EXPECT_EQ(changes, 1);

    struct Case {
        UIInput::Validation validation;
        const char* typed;
        const char* expected;
    } cases[] = {
        {UIInput::Validation::Float, "-1.2.3-", "-1.23"},
        {UIInput::Validation::Alphanumeric, "a_B 9!", "aB9"},
        {UIInput::Validation::Username, "Ab_C1 ", "abc1"},
        {UIInput::Validation::Name, "jOHN  smith", "John Smith"},
        {UIInput::Validation::Filename, "a/b:c?d.txt", "abcd.txt"},
        {UIInput::Validation::None, "é ü", "é ü"},
    };
    // Several expected results are longer than the earlier limit of four, "John Smith" for one.
    input->characterLimit = 0;
    for (const Case& c : cases) {
        input->validation = c.validation;
        EXPECT_EQ(input->Validate(c.typed), c.expected) << c.typed;
    }
}

TEST_F(UIInputTest, BackspaceSelectionAndSubmit) {
    input->selectAllTextOnFocus = false;
    label->SetMultiLine(false);
    std::vector<std::string> submitted;
    // The callback reads the value through current(), so this also checks that current() is set
    // while onSubmit runs.
    EventDelegate::Add(input->onSubmit, [&] { submitted.push_back(UIInput::current()->value()); });
    Select();
    // Nothing before the caret at the start.
    Key(KeyCode::Backspace);
    EXPECT_EQ(input->value(), "");
    Type("héllo");
    // Positions count characters, not bytes: 2 lies after the two-byte "é", and Backspace removes
    // it whole.
    input->SetCursorPosition(2);
    Key(KeyCode::Backspace);
    EXPECT_EQ(input->value(), "hllo");
    EXPECT_EQ(input->cursorPosition(), 1);
    // 0 to 3 covers "hll" of "hllo"; the typed "J" replaces it and "o" remains.
    input->SetSelectionStart(0);
    input->SetSelectionEnd(3);
    Type("J");
    EXPECT_EQ(input->value(), "Jo");
    Key(KeyCode::Return);
    EXPECT_EQ(submitted, std::vector<std::string>{"Jo"});
    EXPECT_EQ(UICamera::currentKey(), KeyCode::Return);
    // A multi-line label takes a line break instead, unless Control is held.
    label->SetMultiLine(true);
    input->SetCursorPosition(2);
    Key(KeyCode::Return);
    EXPECT_EQ(input->value(), "Jo\n");
    // Pressed apart from Key, so Control is still down in the frame that sees Return.
    Input::PressKey(KeyCode::LeftControl);
    Key(KeyCode::Return);
    EXPECT_EQ(submitted.size(), 2u);
}

TEST_F(UIInputTest, PlaceholderPasswordAndSavedValue) {
    EXPECT_EQ(input->defaultText(), "Your name");
    input->inputType = UIInput::InputType::Password;
    // Set before the value, so that Set stores it. The stored text is the plain one; only the
    // label gets the stars.
    input->savedAs = "test.input";
    input->Set("secret");
    EXPECT_EQ(label->text(), "******");
    EXPECT_EQ(label->color(), input->activeTextColor);
    EXPECT_EQ(engine::Preferences::GetString("test.input"), "secret");
    // An empty value removes the key instead of storing an empty string.
    input->Set("");
    EXPECT_EQ(label->text(), "Your name");
    EXPECT_EQ(label->color(), engine::Color::gray());
    EXPECT_FALSE(engine::Preferences::HasKey("test.input"));
    // Selected and empty it shows nothing; deselected the placeholder again.
    Select();
    EXPECT_EQ(label->text(), "");
    Tap(Screen(500, 900));
    EXPECT_FALSE(input->isSelected());
    EXPECT_EQ(label->text(), "Your name");
}

TEST_F(UIInputTest, SelectGuard) {
    std::vector<std::string> warnings;
    const auto id = engine::Debug::AddListener([&](const std::string& m, const std::string&, engine::LogType t) {
        if (t == engine::LogType::Warning) warnings.push_back(m);
    });
    input->Set("abc");
    Select();
    EXPECT_FALSE(label->supportEncoding());
    EXPECT_EQ(input->selectionStart(), 0);
    EXPECT_EQ(input->selectionEnd(), 3);
    // Selected again with the keyboard up: the selection is left alone.
    input->SetSelectionStart(2);
    bool keyboardActive = true;
    // The lambda reads the local by reference, so changing the variable below changes the answer
    // without a new install.
    ToolkitHooks::Get().InputKeyboardActive.Install(this, [&] { return keyboardActive; });
    UICamera::Notify(input->gameObject(), "OnSelect", true);
    EXPECT_EQ(input->selectionStart(), 2);
    keyboardActive = false;
    UICamera::Notify(input->gameObject(), "OnSelect", true);
    EXPECT_EQ(input->selectionStart(), 0);
    input->RemoveFocus();
    EXPECT_FALSE(input->isSelected());
    // The listener writes into a local vector and has to go before that vector does.
    engine::Debug::RemoveListener(id);
    // One entry each for the tap, the two notifications and RemoveFocus. The notification that
    // left the selection alone is logged too.
    EXPECT_EQ(warnings, (std::vector<std::string>{"=======OnSelect: True", "=======OnSelect: True",
                                                  "=======OnSelect: True", "=======OnSelect: False"}));
}

}  // namespace
}  // namespace kez::testing

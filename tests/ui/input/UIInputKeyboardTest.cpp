// Text inputs typing through the soft keyboard on the virtual clock: the
// recorded host sends its input-method messages through the SDK bridge,
// touches go to the event camera.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/KEZLog.h"
#include "platform/app/Application.h"
#include "platform/app/TouchScreenKeyboard.h"
#include "platform/host/HostBridge.h"
#include "services/KEZSDK.h"
#include "services/KeyboardWrapper.h"
#include "tests/ui/toolkit/EventCameraFixture.h"
#include "tests/ui/toolkit/FixedFont.h"
#include "ui/bidi/ArabicFixer.h"
#include "ui/bidi/Utf8Text.h"
#include "ui/input/UIInputKeyboard.h"
#include "ui/toolkit/UIInput.h"
#include "ui/toolkit/UILabel.h"

namespace kez {
namespace {

using engine::HostBridge;
using engine::KeyCode;

// Types into a selected UIInput along two paths: messages sent to the KEZApp object, as the host
// would send them, and an engine keyboard whose text the test assigns directly. The fixture builds
// one field with a label, and Select() must run before typing, since it taps the field and lets a
// frame pass for the keyboard to become active. Input is applied in Step(), after which the tests
// read the value, the selection, the label, the recorded host calls and the submitted values. The
// last test plays random edits on both the input and the small HostEditor model and compares the
// two after each frame.
class UIInputKeyboardTest : public testing::EventCameraTest {
protected:
    void SetUp() override {
        EventCameraTest::SetUp();
        engine::Debug::SetConsoleOutput(false);
        UIInputKeyboard::Install();
        // Host messages are addressed by object name, so this name must match the one in Host().
        engine::GameObject::Create("KEZApp")->AddComponent<KEZSDK>();
        UIWidget* field = Target("field", 0, 0, 400, 60, 0);
        label = Child(field->gameObject(), "label")->AddComponent<UILabel>();
        label->SetBitmapFont(testing::MakeFixedFont());
        label->SetFontSize(20);
        label->SetRawPivot(UIWidget::Pivot::Left);
        label->SetOverflowMethod(UILabel::Overflow::ResizeFreely);
        // With a left pivot, x = -200 puts the label's left edge on the left edge of the 400 wide
        // field; the caret test measures its tap from there.
        label->transform()->SetLocalPosition({-200, 0, 0});
        // Set before the input is attached; the Arabic test expects this text back as the
        // keyboard's placeholder.
        label->SetText("Say something");
        input = field->gameObject()->AddComponent<UIInput>();
        input->label = label;
        // With everything selected on focus, the first typed text would replace a value set
        // beforehand, such as the "I " of the composition test.
        input->selectAllTextOnFocus = false;
        EventDelegate::Add(input->onSubmit, [this] { submitted.push_back(input->value()); });
        Step();
        // Drops calls recorded during setup, so that each test counts only those it causes.
        HostBridge::ClearCalls();
    }
    void TearDown() override {
        UIInputKeyboard::Uninstall();
        EventCameraTest::TearDown();
    }
    // Selected by a tap; the keyboard opens in the frame after the press.
    void Select() {
        Tap(Screen(0, 0));
        // A failed ASSERT returns from Select() alone; the calling test carries on after it.
        ASSERT_TRUE(input->isSelected());
        ASSERT_NE(UIInputKeyboard::Get().Current(), nullptr);
        Step();  // the keyboard reports active
    }
    // A host message, delivered before the updates of the next frame.
    static void Host(const std::string& method, const std::string& text = "") {
        HostBridge::SendMessage("KEZApp", method, text);
    }
    static void HostFrame(const std::string& method, const std::string& text = "") {
        Host(method, text);
        Step();
    }
    // The selected range of the value.
    std::string Selected() const {
        // The selection counts code points, not bytes, so the value is decoded before cutting; a
        // Cyrillic letter, two bytes in UTF-8, is one position. The start may lie after the end,
        // hence the min and max.
        std::u32string v;
        Bidi::DecodeUtf8(input->value(), v);
        const int a = std::min(input->selectionStart(), input->selectionEnd());
        const int b = std::max(input->selectionStart(), input->selectionEnd());
        std::string out;
        Bidi::AppendUtf8(out, std::u32string_view(v).substr(std::size_t(a), std::size_t(b - a)));
        return out;
    }
    // Null in two cases: no keyboard is open, or the open one is on the host path and has no
    // engine keyboard behind it. After Select() has passed, null means the host path.
    engine::TouchScreenKeyboard* EngineKeyboard() const {
        KeyboardWrapper* k = UIInputKeyboard::Get().Current();
        return k ? k->Keyboard().get() : nullptr;
    }

    UILabel* label = nullptr;
    UIInput* input = nullptr;
    std::vector<std::string> submitted;
};

TEST_F(UIInputKeyboardTest, HostCompositionIsShownSelectedAndReplacedUntilItEnds) {
    input->SetValue("I ");
    Select();
    EXPECT_TRUE(engine::TouchScreenKeyboard::hideInput) << "the host path hides the engine's edit line";
    // One selection produces two showKeyboard calls. The last argument of the first is false here
    // and true for a password input.
    ASSERT_EQ(HostBridge::CallsOf("showKeyboard").size(), 2u);
    EXPECT_EQ(HostBridge::CallsOf("showKeyboard")[0].args, (std::vector<nlohmann::json>{0, false, false, false}));

    HostFrame("ComposingTextEvent", "ni");
    EXPECT_EQ(input->value(), "I ni");
    EXPECT_EQ(Selected(), "ni");
    HostFrame("ComposingTextEvent", "nih");
    EXPECT_EQ(input->value(), "I nih");
    EXPECT_EQ(Selected(), "nih");
    // Finishing keeps the text and only drops the selection, leaving the caret after the fifth
    // character.
    HostFrame("FinishComposingTextEvent");
    EXPECT_EQ(input->value(), "I nih");
    EXPECT_EQ(Selected(), "");
    EXPECT_EQ(input->cursorPosition(), 5);
    EXPECT_EQ(label->text(), "I nih");

    // Deletions reaching before the received text are backspaces at the
    // caret; one that reaches past the start of the value stops there.
    HostFrame("DeleteSurroundingText", "2:4");
    // "2:4" asks for two characters before the caret and four after. The caret is at the end, so
    // only "ih" goes.
    EXPECT_EQ(input->value(), "I n");
    // The largest 32-bit int must neither overflow nor reach the text set before selection. Of the
    // typed "nih" only "n" is left, so one character is erased.
    HostFrame("DeleteSurroundingText", "2147483647:0");
    EXPECT_EQ(input->value(), "I ") << "the host erases only what it typed";
    HostFrame("KeyboardCommitText", "ok");
    EXPECT_EQ(input->value(), "I ok");
    EXPECT_TRUE(submitted.empty());
}

TEST_F(UIInputKeyboardTest, ReceivedLineFeedSubmitsASingleLineInput) {
    label->SetMultiLine(false);
    Select();
    // The text ahead of the line feed is inserted first, so the submit handler already sees "abc";
    // the line feed itself is not stored.
    HostFrame("KeyboardCommitText", "abc\n");
    EXPECT_EQ(input->value(), "abc");
    EXPECT_EQ(submitted, std::vector<std::string>{"abc"});
    EXPECT_TRUE(input->isSelected());

    // A submit handler that lets go of the input ends the frame's handling.
    input->onSubmit.clear();
    // Here the handler releases the keyboard while its received text is still being processed. The
    // "d" is in the value by then, and nothing after the handler may rely on the input still being
    // selected.
    EventDelegate::Add(input->onSubmit, [this] { input->RemoveFocus(); });
    HostFrame("KeyboardCommitText", "d\n");
    EXPECT_EQ(input->value(), "abcd");
    EXPECT_FALSE(input->isSelected());
    EXPECT_EQ(UIInputKeyboard::Get().Current(), nullptr);
    EXPECT_FALSE(KeyboardWrapper::Instance().active()) << "the deselect hid the host keyboard";
}

TEST_F(UIInputKeyboardTest, ReturnKeyTable) {
    // In a multi-line input, control reverses the plain return key: Default and NewLine submit
    // only with control, Submit only without it. The single-line rows submit whatever the mode and
    // control say.
    struct Case {
        bool multiLine;
        UIInput::OnReturnKey onReturnKey;
        bool control;
        bool submits;
    } cases[] = {
        {true, UIInput::OnReturnKey::Default, false, false}, {true, UIInput::OnReturnKey::NewLine, false, false},
        {true, UIInput::OnReturnKey::Submit, true, false},   {true, UIInput::OnReturnKey::Default, true, true},
        {true, UIInput::OnReturnKey::NewLine, true, true},   {true, UIInput::OnReturnKey::Submit, false, true},
        {false, UIInput::OnReturnKey::Default, false, true}, {false, UIInput::OnReturnKey::NewLine, true, true},
    };
    Select();
    for (const Case& c : cases) {
        label->SetMultiLine(c.multiLine);
        input->onReturnKey = c.onReturnKey;
        input->SetForce("", false);
        submitted.clear();
        UICamera::controller().current = input->gameObject();
        // Set to something other than None, so that finding None afterwards proves the submit
        // wrote it.
        UICamera::controller().clickNotification = UICamera::ClickNotification::Always;
        // Called directly, without the keyboard. A submitting case drops the line feed but keeps
        // what follows it, so "a\nb" becomes "ab" with one submit; otherwise the text goes in
        // unchanged.
        input->CheckReturnKey("a\nb", c.control, KeyCode::KeypadEnter);
        const std::string trace =
            std::to_string(c.multiLine) + "/" + std::to_string(int(c.onReturnKey)) + "/" + std::to_string(c.control);
        EXPECT_EQ(input->value(), c.submits ? "ab" : "a\nb") << trace;
        EXPECT_EQ(submitted.size(), c.submits ? 1u : 0u) << trace;
        if (c.submits) {
            EXPECT_EQ(UICamera::currentKey(), KeyCode::KeypadEnter) << trace;
            EXPECT_EQ(UICamera::controller().clickNotification, UICamera::ClickNotification::None) << trace;
        }
    }
}

TEST_F(UIInputKeyboardTest, PasswordStartsEmptyAndNeverReachesTheDailyLog) {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/kez_uiinput_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::filesystem::path data = tmpl;
    engine::Application::SetPersistentDataPath(data.string());
    // Closed before file logging is turned on, so that the log is opened anew under the data path
    // just set.
    KEZLog::CloseLogFile();
    KEZLog::SetIsLogFile(true);

    input->inputType = UIInput::InputType::Password;
    Select();
    EXPECT_EQ(HostBridge::CallsOf("showKeyboard")[0].args, (std::vector<nlohmann::json>{0, false, false, true}));
    HostFrame("ComposingTextEvent", "Жж");
    // The commit replaces the composed "Жж" instead of following it, so the value ends with four
    // characters, not six.
    HostFrame("KeyboardCommitText", "ЖЩ");
    HostFrame("KeyboardCommitText", "Ю😀");
    EXPECT_EQ(input->value(), "ЖЩЮ😀");
    // The label shows one star per code point, so the emoji counts once: four stars.
    EXPECT_EQ(label->text(), "****");

    // The path is taken while file logging is still on, and the file is closed before reading so
    // that buffered lines are on disk.
    const std::string path = KEZLog::LogFullPath();
    KEZLog::SetIsLogFile(false);
    KEZLog::CloseLogFile();
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string log = ss.str();
    // The log masks by UTF-16 unit, unlike the label: "Жж" gives two stars, while "Ю😀" gives three
    // because the emoji is a surrogate pair.
    EXPECT_NE(log.find("leftMoveLen:0, text:**, composingLen:2"), std::string::npos) << log;
    EXPECT_NE(log.find("text:***, composingLen:0"), std::string::npos) << "one star per UTF-16 unit";
    // The small "ж" was only ever composed, never committed, so this covers composing messages as
    // well as commits.
    for (const char* typed : {"Ж", "ж", "Щ", "Ю", "😀"}) EXPECT_EQ(log.find(typed), std::string::npos) << typed;
    std::filesystem::remove_all(data);
}

TEST_F(UIInputKeyboardTest, PauseHidesTheHostKeyboardAndTheNextFrameSubmits) {
    Select();
    HostFrame("KeyboardCommitText", "hi");
    // Removes the calls made by opening the keyboard, so the single hideKeyboard below belongs to
    // the pause.
    HostBridge::ClearCalls();
    engine::Application::Pause(true);
    // Checked without a Step(): the host keyboard is hidden inside the pause call itself, while
    // submit and deselect wait for the first frame after resuming.
    EXPECT_EQ(HostBridge::CallsOf("hideKeyboard").size(), 1u);
    engine::Application::Pause(false);
    Step();
    EXPECT_EQ(submitted, std::vector<std::string>{"hi"});
    EXPECT_FALSE(input->isSelected());
    EXPECT_EQ(UIInputKeyboard::Get().Current(), nullptr);

    // The host hiding its keyboard finishes the same way.
    Select();
    HostFrame("KeyboardVisiabilityChanged", "false");
    EXPECT_EQ(submitted.size(), 2u);
    EXPECT_FALSE(input->isSelected());
}

TEST_F(UIInputKeyboardTest, APressMovesTheCaretAndEndsTheComposition) {
    input->SetValue("hello");
    Select();
    HostFrame("ComposingTextEvent", "ab");
    HostBridge::ClearCalls();
    // 10 pixels a character from the label's left edge.
    Tap(Screen(-200 + 21, 0));
    // The tap lands 21 pixels into the text, at 10 a character, so the caret goes to index 2 of
    // "helloab". Equal start and end mean a bare caret, with the composition no longer selected.
    EXPECT_EQ(input->selectionEnd(), 2);
    EXPECT_EQ(input->selectionStart(), 2);
    EXPECT_EQ(HostBridge::CallsOf("forceFinishComposing").size(), 1u);

    input->SelectAll();
    // The tap had already ended the composition, yet selecting all tells the host again, taking
    // the count from 1 to 2.
    EXPECT_EQ(HostBridge::CallsOf("forceFinishComposing").size(), 2u);
    EXPECT_EQ(Selected(), "helloab");
    // Script indices are clamped to the value.
    input->SetSelectionStart(-5);
    input->SetSelectionEnd(99);
    EXPECT_EQ(Selected(), "helloab");
}

TEST_F(UIInputKeyboardTest, ArabicInputTypesOnTheEngineKeyboardWithItsEditLine) {
    input->isSupportArabic = true;
    input->inputType = UIInput::InputType::AutoCorrect;
    label->SetMultiLine(true);
    input->SetValue("ab");
    int changes = 0;
    EventDelegate::Add(input->onChange, [&] { ++changes; });
    Select();
    engine::TouchScreenKeyboard* keyboard = EngineKeyboard();
    ASSERT_NE(keyboard, nullptr);
    EXPECT_FALSE(keyboard->editLineHidden());
    EXPECT_EQ(keyboard->text, "ab");
    EXPECT_TRUE(keyboard->options().autocorrection);
    EXPECT_TRUE(keyboard->options().multiline);
    EXPECT_FALSE(keyboard->options().secure);
    EXPECT_EQ(keyboard->options().textPlaceholder, "Say something");
    // On this path the host is never asked for its keyboard; the engine's own opens, starting from
    // the current value.
    EXPECT_TRUE(HostBridge::CallsOf("showKeyboard").empty());

    const std::string arabic = "سلام 12";
    // Assigning text stands for the user typing. The input picks the difference up in the next
    // frame and reports it as one change.
    keyboard->text = arabic;
    Step();
    EXPECT_EQ(input->value(), arabic);
    EXPECT_EQ(changes, 1);
    // The value keeps the logical text as typed; only the label gets the output of ArabicFixer.
    EXPECT_EQ(label->text(), Bidi::ArabicFixer::Fix(arabic, true, false, false));
    EXPECT_NE(label->text(), arabic);

    // Set with the same value does nothing; SetForce rewrites the keyboard.
    keyboard->text = "typed meanwhile";
    // No frame may run between these calls, since a Step() would take "typed meanwhile" into the
    // value and the two setters could no longer be told apart.
    input->Set(arabic, true);
    EXPECT_EQ(keyboard->text, "typed meanwhile");
    EXPECT_EQ(changes, 1);
    input->SetForce(arabic, true);
    EXPECT_EQ(keyboard->text, arabic);
    EXPECT_EQ(changes, 2);

    // Done: submitted and deselected; cancelled: only deselected.
    keyboard->done = true;
    Step();
    EXPECT_EQ(submitted, std::vector<std::string>{arabic});
    EXPECT_FALSE(input->isSelected());
    Select();
    ASSERT_NE(EngineKeyboard(), nullptr);
    // The reopened keyboard starts from the value that was submitted, not from an empty line.
    EXPECT_EQ(EngineKeyboard()->text, arabic);
    EngineKeyboard()->active = false;
    EngineKeyboard()->wasCanceled = true;
    Step();
    // Still the one submit from before: cancelling adds none.
    EXPECT_EQ(submitted.size(), 1u);
    EXPECT_FALSE(input->isSelected());
}

TEST_F(UIInputKeyboardTest, WithoutArabicSupportTheHostPathIsUsed) {
    // Neither a visible edit line nor a password type brings up the engine keyboard while
    // isSupportArabic is left unset.
    input->hideInput = false;
    input->inputType = UIInput::InputType::Password;
    Select();
    EXPECT_EQ(EngineKeyboard(), nullptr);
    EXPECT_EQ(HostBridge::CallsOf("showKeyboard").size(), 2u);
    // The host keeps its own text: SetForce does not hand the value back.
    HostFrame("KeyboardCommitText", "ab");
    input->SetForce("xy", true);
    // The frame after SetForce must not bring back the "ab" received earlier.
    Step();
    EXPECT_EQ(input->value(), "xy");
}

TEST_F(UIInputKeyboardTest, DisabledOrDestroyedWhileTypingReleasesTheKeyboard) {
    Select();
    HostFrame("KeyboardCommitText", "a");
    input->SetEnabled(false);
    // Disabling releases the keyboard at once, before any frame runs; the destroyed input below is
    // checked after a Step().
    EXPECT_EQ(UIInputKeyboard::Get().Current(), nullptr);
    EXPECT_FALSE(input->isSelected());
    EXPECT_FALSE(KeyboardWrapper::Instance().active());
    input->SetEnabled(true);
    Select();
    engine::Object::Destroy(input->gameObject());
    Step();
    EXPECT_EQ(UIInputKeyboard::Get().Current(), nullptr);
    EXPECT_EQ(UIInput::selection(), nullptr);
    // A message arriving after the input is gone has no receiver left; the test only needs it to
    // pass without harm.
    HostFrame("KeyboardCommitText", "late");
}

// What the host believes the field holds: its text with the caret at the
// end, a composing tail, and the edits of the input method on it.
struct HostEditor {
    std::u16string text;
    // Length of the tail still being composed, in UTF-16 units, kept between 0 and the text's
    // length.
    int composing = 0;

    static std::u16string U16(const std::string& s) {
        std::u16string out;
        // Widens byte by byte, which is right only for ASCII; the random words use just a to z and
        // the underscore.
        for (char c : s) out.push_back(char16_t(static_cast<unsigned char>(c)));
        return out;
    }
    void Compose(const std::u16string& t) {
        // The old tail goes before the new one is added: "abni" with 2 composing, then "nih",
        // gives "abnih" with 3.
        text.resize(text.size() - std::size_t(composing));
        text += t;
        composing = int(t.size());
    }
    void Commit(const std::u16string& t) {
        Compose(t);
        composing = 0;
    }
    void Delete(int before) {
        // Deletes from the end, so the composition shrinks first: with 3 composing, deleting 2
        // leaves 1. A count beyond the text removes all of it and leaves no composition.
        const int n = std::min(before, int(text.size()));
        text.resize(text.size() - std::size_t(n));
        composing = std::max(0, composing - n);
    }
    // Turns text already present back into a composition by marking its last units, without
    // changing the text.
    void Region(int length) { composing = std::clamp(length, 0, int(text.size())); }
};

std::string Ascii(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out.push_back(char(c));
    return out;
}

// Random input-method sessions: compose, recompose, commit, finish, delete
// and region events, one or two a frame.
TEST_F(UIInputKeyboardTest, RandomTypingFollowsTheHostsText) {
    // The fixed seed makes a failing run repeat; the trace names its run, step and operations.
    std::mt19937 rng(20261228);
    const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const auto word = [&] {
        std::string w;
        for (int i = 0, n = 1 + pick(3); i < n; ++i) w.push_back(char('a' + pick(26)));
        return w;
    };
    for (int run = 0; run < 1000; ++run) {
        // Even runs have no limit and must match the model exactly. Odd runs allow 6 characters,
        // and every second one of those also validates, so there the model may hold more than the
        // input.
        const bool limited = run % 2 == 1;
        input->characterLimit = limited ? 6 : 0;
        input->validation = limited && run % 4 == 3 ? UIInput::Validation::Alphanumeric : UIInput::Validation::None;
        input->SetForce("", false);
        Select();
        HostEditor host;
        std::string committed;  // the value outside the composition
        std::string ops;
        for (int step = 0; step < 12; ++step) {
            // Limited runs draw only compose, commit and finish; deletions and regions count in
            // the host's text, which can differ from the value there.
            const int op = pick(limited ? 4 : 6);
            std::string w = word();
            // Refused only in the runs with Alphanumeric validation; in the other limited runs the
            // underscore goes in like a letter.
            if (limited && pick(4) == 0) w += "_";  // refused by the validation
            const bool recompose = op == 0 || op == 1;
            if (recompose) {
                Host("ComposingTextEvent", w);
                host.Compose(HostEditor::U16(w));
            } else if (op == 2) {
                Host("KeyboardCommitText", w);
                host.Commit(HostEditor::U16(w));
            } else if (op == 3) {
                Host("FinishComposingTextEvent");
                host.composing = 0;
            } else if (op == 4) {
                const int n = pick(4);
                Host("DeleteSurroundingText", std::to_string(n) + ":1");
                host.Delete(n);
            } else {
                const int n = pick(5);
                Host("ComposingRegionEvent", std::to_string(n));
                host.Region(n);
            }
            // Taken before the update at the end of the step, so that recomposing is compared with
            // what stood before it.
            const std::string before = committed;
            ops += std::to_string(op) + ":" + w + " ";
            Step();
            const std::string trace = "run " + std::to_string(run) + " step " + std::to_string(step) + " " + ops;
            if (!limited) {
                ASSERT_EQ(input->value(), Ascii(host.text)) << trace;
                // A composition (re)typed shows selected.
                if (recompose) {
                    ASSERT_EQ(Selected(), Ascii(host.text.substr(host.text.size() - std::size_t(host.composing))))
                        << trace;
                }
            } else {
                // The composition is the selected tail; what precedes it stays.
                const std::string& v = input->value();
                ASSERT_LE(int(v.size()), 6) << trace;
                // The part before the selection. If "ab" is committed and "xyz" composing, the
                // selected tail is "xyz" and this is "ab".
                const std::string outside =
                    v.substr(0, std::size_t(std::min(input->selectionStart(), input->selectionEnd())));
                if (recompose && host.composing > 0) {
                    ASSERT_EQ(outside, before) << trace;
                }
                // While composing, only the part before the selection carries over to the next
                // step; after a commit or finish the whole value does.
                committed = host.composing > 0 ? outside : v;
            }
        }
        // Lets go of the input and its keyboard, so that Select() opens a new one for the next
        // run.
        input->RemoveFocus();
        Step();
    }
}

}  // namespace
}  // namespace kez

// The soft keyboard: the stand-alone text model the host's input-method
// events feed, and the pass-through around an engine keyboard.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "platform/app/TouchScreenKeyboard.h"
#include "platform/host/HostBridge.h"
#include "platform/loop/PlayerLoop.h"
#include "services/KeyboardWrapper.h"

namespace kez {
namespace {

using engine::HostBridge;
using Args = std::vector<nlohmann::json>;

// Resetting the player loop before and after each test keeps loop state from leaking between
// tests, whichever order they run in.
class KeyboardWrapperTest : public ::testing::Test {
protected:
    void SetUp() override { engine::PlayerLoop::Reset(); }
    void TearDown() override { engine::PlayerLoop::Reset(); }
};

// "\xF0\x9F\x98\x80" is U+1F600, two UTF-16 units.
constexpr const char* kSmile = "\xF0\x9F\x98\x80";

TEST_F(KeyboardWrapperTest, TheBatchModel) {
    using Steps = std::function<void(KeyboardWrapper&)>;
    // One script of host events and the state it must leave. leftMoveLen is how many UTF-16 units
    // of text already handed to the input must be erased before text goes in. composingLen is the
    // tail of the text the next composition or commit replaces.
    struct Case {
        const char* name;
        Steps steps;
        std::string text;
        int leftMoveLen;
        int composingLen;
        // True just where a composition was carried over by Reset, so most cases leave it at the
        // default.
        bool composingBefore = false;
    };
    const std::string smile = kSmile;
    const Case cases[] = {
        {"a composition replaced, then committed",
         [](KeyboardWrapper& k) {
             // Each composing event replaces the one before it and the commit replaces the last,
             // so "ni" and "nih" leave no trace and nothing is erased at the input.
             k.ComposingTextEvent("ni");
             k.ComposingTextEvent("nih");
             k.commitText("C");
         },
         "C", 0, 0},
        {"a composition handed over is erased at the input",
         [](KeyboardWrapper& k) {
             k.ComposingTextEvent("ab");
             // Reset empties the batch, but the input already holds "ab". The next composition
             // must replace those two units there, which gives a leftMoveLen of 2 beside the 3 new
             // composing units.
             k.Reset();
             k.ComposingTextEvent("abc");
         },
         "abc", 2, 3, true},
        {"finishing keeps the composed text",
         [](KeyboardWrapper& k) {
             k.ComposingTextEvent("ab");
             // Finishing drops the composing mark and not the text, so the commit appends to "ab"
             // instead of replacing it.
             k.FinishComposingTextEvent();
             k.commitText("c");
         },
         "abc", 0, 0},
        {"deleting within the buffer",
         [](KeyboardWrapper& k) {
             k.commitText("xyz");
             k.DeleteSurroundingText(2, 0);
         },
         "x", 0, 0},
        {"deleting shortens the composition first",
         [](KeyboardWrapper& k) {
             k.ComposingTextEvent("abc");
             // The deleted unit comes off the composition as well: text and composingLen shrink
             // together from 3 to 2, or the next composition would replace too much.
             k.DeleteSurroundingText(1, 0);
         },
         "ab", 0, 2},
        {"deleting past the batch reaches the handed text; the count after is ignored",
         [](KeyboardWrapper& k) {
             k.commitText("abc");
             k.Reset();
             // The batch is empty after Reset, so all 3 units are taken from the handed text
             // through leftMoveLen. The 5 units after the cursor change nothing.
             k.DeleteSurroundingText(3, 5);
         },
         "", 3, 0},
        {"deleting more than the host typed is clamped to its text",
         [](KeyboardWrapper& k) {
             k.commitText("ab");
             k.Reset();
             k.commitText("c");
             // One unit comes from the batch ("c") and the remainder is cut to the 2 units handed
             // over earlier. The extreme count also shows that the arithmetic does not overflow.
             k.DeleteSurroundingText(INT_MAX, 0);
         },
         "", 2, 0},
        {"nothing typed: nothing to delete", [](KeyboardWrapper& k) { k.DeleteSurroundingText(3, 5); }, "", 0, 0},
        {"negative counts delete nothing",
         [](KeyboardWrapper& k) {
             k.commitText("ab");
             k.DeleteSurroundingText(-2, -1);
         },
         "ab", 0, 0},
        {"a region past the end is clamped to the text",
         [](KeyboardWrapper& k) {
             k.commitText("ab");
             // The region of 5 shrinks to the 2 units present, so the commit replaces all of "ab".
             k.ComposingRegionEvent(5);
             k.commitText("c");
         },
         "c", 0, 0},
        {"a region over handed text is erased there",
         [](KeyboardWrapper& k) {
             k.commitText("ab");
             k.Reset();
             // With an empty batch the region falls on handed text: 10 is cut to the 2 units of
             // "ab", which become leftMoveLen. composingBefore stays false because the region was
             // set after Reset, not carried over by it.
             k.ComposingRegionEvent(10);
             k.ComposingTextEvent("x");
         },
         "x", 2, 1, false},
        {"a negative region is no composition",
         [](KeyboardWrapper& k) {
             k.commitText("ab");
             k.ComposingRegionEvent(-3);
             k.commitText("c");
         },
         "abc", 0, 0},
        {"lengths count UTF-16 units", [](KeyboardWrapper& k) { k.ComposingTextEvent("a" + std::string(kSmile)); },
         "a" + smile, 0, 3},
        {"a deletion never leaves half of a pair",
         [](KeyboardWrapper& k) {
             k.commitText("a" + std::string(kSmile));
             // The text is 3 units long, "a" plus a surrogate pair. Removing one unit would split
             // the pair, so both halves go.
             k.DeleteSurroundingText(1, 0);
         },
         "a", 0, 0},
        {"a region ending inside a pair takes the pair",
         [](KeyboardWrapper& k) {
             k.commitText("a" + std::string(kSmile));
             // A region of 1 would begin between the two halves of the pair; it widens to 2, and
             // the commit replaces the whole character.
             k.ComposingRegionEvent(1);
             k.commitText("b");
         },
         "ab", 0, 0},
        {"bad UTF-8 from the host becomes U+FFFD", [](KeyboardWrapper& k) { k.commitText("a\xC0z"); }, "a\xEF\xBF\xBDz",
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh wrapper per case matters because handed-over text is remembered across Reset and
        // would change the clamping in the next case.
        KeyboardWrapper k;
        c.steps(k);
        EXPECT_EQ(k.text(), c.text);
        EXPECT_EQ(k.leftMoveLen(), c.leftMoveLen);
        EXPECT_EQ(k.composingLen(), c.composingLen);
        EXPECT_EQ(k.isComposing(), c.composingLen > 0);
        EXPECT_EQ(k.isComposingBeforeInput(), c.composingBefore);
    }
}

TEST_F(KeyboardWrapperTest, ResetHandsTheBatchOver) {
    KeyboardWrapper k;
    // Only the composed "cd" stays replaceable after Reset. The committed "ab" is final, which is
    // why the later commit of "CD" moves left by 2 and not by 4.
    k.commitText("ab");
    k.ComposingTextEvent("cd");
    k.Reset();
    EXPECT_EQ(k.text(), "");
    EXPECT_EQ(k.leftMoveLen(), 0);
    EXPECT_EQ(k.composingLen(), 2);  // still replaceable
    EXPECT_TRUE(k.isComposingBeforeInput());
    k.commitText("CD");
    EXPECT_EQ(k.text(), "CD");
    EXPECT_EQ(k.leftMoveLen(), 2);
    // Nothing was composing at this point, so this second Reset carries no composition over and
    // clears the flag.
    k.Reset();
    EXPECT_FALSE(k.isComposingBeforeInput());
    // Setting the text replaces the batch; none empties it.
    k.SetText("new");
    EXPECT_EQ(k.text(), "new");
    k.SetText(std::nullopt);
    EXPECT_EQ(k.text(), "");
}

TEST_F(KeyboardWrapperTest, OpenShowsTheHostKeyboardTwice) {
    KeyboardWrapper& k = KeyboardWrapper::Open("hi", 2, true, false, true);
    EXPECT_EQ(&k, &KeyboardWrapper::Instance());
    const auto calls = HostBridge::Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method, "showKeyboard");
    EXPECT_EQ(calls[0].args, (Args{2, true, false, true}));
    EXPECT_EQ(calls[1].method, "showKeyboard");
    EXPECT_TRUE(calls[1].args.empty());
    EXPECT_EQ(k.text(), "hi");
    EXPECT_TRUE(k.active());
    EXPECT_FALSE(k.done());

    // The short and long forms fill in false and ignore alert and placeholder.
    HostBridge::ClearCalls();
    // Leaves text in the shared instance, so that the empty text after the next calls proves Open
    // starts over.
    k.commitText("x");
    KeyboardWrapper::Open("");
    KeyboardWrapper::Open("", 1, false, false, false, true, "placeholder");
    const auto again = HostBridge::CallsOf("showKeyboard");
    ASSERT_EQ(again.size(), 4u);
    // Each Open makes two calls, the first with the arguments and the second without, so indexes 0
    // and 2 hold the arguments of the two calls to Open.
    EXPECT_EQ(again[0].args, (Args{0, false, false, false}));
    EXPECT_EQ(again[2].args, (Args{1, false, false, false}));
    EXPECT_EQ(k.text(), "");  // a fresh batch

    // Every write of active calls the host; visibility from the host does not.
    HostBridge::ClearCalls();
    k.SetActive(true);
    k.SetActive(true);
    k.SetActive(false);
    EXPECT_EQ(HostBridge::CallsOf("showKeyboard").size(), 2u);
    EXPECT_EQ(HostBridge::CallsOf("hideKeyboard").size(), 1u);
    HostBridge::ClearCalls();
    k.SetVisible(true);
    EXPECT_TRUE(k.active());
    EXPECT_FALSE(k.done());
    // The host hiding the keyboard counts as finishing, not as cancelling.
    k.SetVisible(false);
    EXPECT_FALSE(k.active());
    EXPECT_TRUE(k.done());
    EXPECT_FALSE(k.wasCanceled());
    EXPECT_TRUE(HostBridge::Calls().empty());

    // A host failure reaches the input.
    HostBridge::SetResult("showKeyboard", {{"__error__", "no keyboard"}});
    // A result carrying "__error__" makes the bridge call throw, and Open lets the exception
    // through to its caller.
    EXPECT_THROW(KeyboardWrapper::Open("x"), engine::HostCallError);
}

TEST_F(KeyboardWrapperTest, AWrapperPassesTheEngineKeyboardThrough) {
    auto engineKeyboard = engine::TouchScreenKeyboard::Open("typed", {});
    KeyboardWrapper k(engineKeyboard);
    EXPECT_EQ(k.Keyboard(), engineKeyboard);
    EXPECT_EQ(k.text(), "typed");
    EXPECT_TRUE(k.active());
    // Set on the engine object directly: the wrapper must read these flags through on each query
    // and not keep copies from its construction.
    engineKeyboard->done = true;
    engineKeyboard->wasCanceled = true;
    EXPECT_TRUE(k.done());
    EXPECT_TRUE(k.wasCanceled());
    k.SetText("changed");
    k.SetActive(false);
    k.SetDone(false);  // ignored
    EXPECT_EQ(engineKeyboard->text, "changed");
    EXPECT_FALSE(engineKeyboard->active);
    EXPECT_TRUE(k.done());
    // With an engine keyboard inside, SetActive writes to that object, where a stand-alone wrapper
    // would call the host.
    EXPECT_TRUE(HostBridge::Calls().empty());
}

}  // namespace
}  // namespace kez

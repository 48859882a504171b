// The alert, the ban notice, the self-repair window and its result, the tip
// and the update announcement, built from the sample's templates; answers
// and host calls are read back from the toolkit and the recorded host.

#include "core/KEZCo.h"
#include "platform/host/HostBridge.h"
#include "services/KEZSDK.h"
#include "tests/startup/WindowTestScene.h"
#include "ui/toolkit/UIGrid.h"

namespace kez::test {
namespace {

using Journal = std::vector<std::string>;

// Opens the notice windows through UIManager with plain strings or JSON payloads, reads labels,
// buttons and active flags back, then clicks or steps frames to see what follows. Answers are
// gathered in journal_ by the callbacks Note makes, and requests to the host are read from the
// calls HostBridge records. Tests that open a window call Started() first, and Step advances time
// by a quarter second per frame. AutoRepairTest adds the host's side: it feeds op codes back
// through KEZSDK, so a repair runs from request to result.
class NoticeWindowsTest : public WindowTestScene {
protected:
    // Entries keep call order and repeats, so comparing the whole vector also catches a callback
    // that ran twice or not at all.
    Journal journal_;
    // The text is captured by value but the fixture by pointer: a window may keep the callback,
    // yet it must not run after the test object is gone.
    UICallback Note(std::string what) {
        return [this, what] { journal_.push_back(what); };
    }
    static bool Shown(const engine::Component* c) { return c->gameObject()->activeSelf(); }
};

TEST_F(NoticeWindowsTest, AlertAlignsItsMessageByItsLineCount) {
    Started();
    struct Case {
        const char* message;
        UITextAlignment alignment;
        UIWidget::Pivot pivot;
    };
    // The second message holds a backslash and the letter n, not a newline character, and still
    // has to count as two lines. Only the alignment differs between the cases; the pivot is
    // centred in both.
    const Case cases[] = {
        {"One line", UITextAlignment::Center, UIWidget::Pivot::Center},
        {"First line\\nsecond line", UITextAlignment::Left, UIWidget::Pivot::Center},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        UIAlert* alert = UIManager::ShowConfirmAlert("Title", c.message, "OK", {});
        UILabel& label = *alert->MessageLabel;
        // Alignment and pivot are first set to values neither case expects, so the checks can pass
        // only if Init sets both again.
        label.SetAlignment(UITextAlignment::Right);
        label.SetRawPivot(UIWidget::Pivot::TopLeft);
        alert->Init(1, "Title", c.message, "OK", "", {});
        EXPECT_EQ(label.alignment(), c.alignment);
        EXPECT_EQ(label.pivot(), c.pivot);
    }
    // An empty message keeps what it had.
    UIAlert* alert = UIManager::ShowConfirmAlert("Title", "", "OK", {});
    alert->MessageLabel->SetAlignment(UITextAlignment::Right);
    alert->MessageLabel->SetRawPivot(UIWidget::Pivot::TopLeft);
    // The second show passes no message at all, and the checks still read through the first
    // pointer because the open alert is reused. A missing message shows as empty text and leaves
    // Right and TopLeft alone.
    UIManager::ShowConfirmAlert("Title", std::nullopt, "OK", {});
    EXPECT_EQ(alert->MessageLabel->alignment(), UITextAlignment::Right);
    EXPECT_EQ(alert->MessageLabel->pivot(), UIWidget::Pivot::TopLeft);
    EXPECT_EQ(alert->MessageLabel->text(), "");
}

TEST_F(NoticeWindowsTest, AlertShowsOneOrTwoButtonsAndRoutesTheAnswer) {
    Started();
    std::vector<bool> answers;
    UIAlert* alert = UIManager::ShowConfirmAlert("Update", "Restart now?", "OK", [&](bool a) { answers.push_back(a); });
    EXPECT_EQ(alert->TitleLabel->text(), "Update");
    EXPECT_EQ(Caption(alert->YesButton.get()), "OK");
    // With one button the other is given an empty caption and switched off, and the grid's child
    // list leaves it out, hence one child here and two after the next show.
    EXPECT_EQ(Caption(alert->NoButton.get()), "");
    EXPECT_TRUE(Shown(alert->YesButton.get()));
    EXPECT_FALSE(Shown(alert->NoButton.get()));
    EXPECT_EQ(alert->ButtonGrid->GetChildList().size(), 1u);

    // Showing over an open alert returns the same window with its callback replaced; the first
    // show's callback never gets an answer.
    EXPECT_EQ(UIManager::ShowAlert("Quit", "Sure?", "Yes", "No", [&](bool a) { answers.push_back(a); }), alert);
    EXPECT_TRUE(Shown(alert->NoButton.get()));
    EXPECT_EQ(Caption(alert->NoButton.get()), "No");
    EXPECT_EQ(alert->ButtonGrid->GetChildList().size(), 2u);
    Click(alert->NoButton.get());
    EXPECT_FALSE(UIManager::IsOpen("ui_alert"));
    Step();

    alert = UIManager::ShowAlert("Quit", "Sure?", "Yes", "No", [&](bool a) { answers.push_back(a); });
    Click(alert->YesButton.get());
    Step();
    // Any other object answers no.
    alert = UIManager::ShowAlert("Quit", "Sure?", "Yes", "No", [&](bool a) { answers.push_back(a); });
    alert->OnClick(alert->TitleLabel->gameObject());
    // Three clicks, three answers: No, Yes, then the title object. A fourth entry would mean the
    // replaced callback had run as well.
    EXPECT_EQ(answers, (std::vector<bool>{false, true, false}));
}

TEST_F(NoticeWindowsTest, BanCountdownChangesOncePerSecond) {
    Started();
    UIAccountBanned* ban = UIManager::ShowBanned(
        "Banned", R"({"message_top": "Your account is suspended", "ban_until_time": 1700000000, "ban_time": 61,
                      "ban_until_desc": "Ends in {1}{0}", "k1": "Reason", "v1": "Cheating", "k2": "", "v2": "false",
                      "k3": "Id", "text_btn_left": "Appeal", "text_btn_right": "Quit"})",
        Note("left"), Note("right"));
    EXPECT_EQ(ban->LabelTitle->text(), "Banned");
    EXPECT_EQ(ban->LabelTop->text(), "Your account is suspended");
    // The 61 seconds of ban_time fill {1} as 00:01:01, while {0} adds nothing to the text here.
    EXPECT_EQ(ban->LabelBottom->text(), "Ends in 00:01:01");
    // Payload keys count from 1 and the rows from 0, so k1 and v1 land in row 0. The missing k4
    // leaves row 3 hidden.
    EXPECT_TRUE(ban->GoInfo[0]->activeSelf());
    EXPECT_EQ(ban->LabelK[0]->text(), "Reason");
    EXPECT_EQ(ban->LabelV[0]->text(), "Cheating");
    EXPECT_FALSE(ban->GoInfo[1]->activeSelf());  // empty key, value "false"
    EXPECT_TRUE(ban->GoInfo[2]->activeSelf());   // a key alone
    EXPECT_EQ(ban->LabelV[2]->text(), "");
    EXPECT_FALSE(ban->GoInfo[3]->activeSelf());
    EXPECT_EQ(Caption(ban->BtnLeft.get()), "Appeal");
    EXPECT_EQ(Caption(ban->BtnRight.get()), "Quit");
    // No "ban_info": the template's description stays.
    EXPECT_EQ(ban->LableDesc->text(), "Contact support if you think this is a mistake.");

    Step(3);  // 0.75 s
    EXPECT_EQ(ban->LabelBottom->text(), "Ends in 00:01:01");
    Step();  // 1 s
    EXPECT_EQ(ban->LabelBottom->text(), "Ends in 00:01:00");
    // Shown again: one countdown restarts on the new time, at one line a second.
    UIManager::ShowBanned("Banned", R"({"ban_time": 2, "ban_until_desc": "{1}"})", {}, {});
    // A leftover first countdown would tick beside the new one and spoil this sequence: 2 s at
    // once, 1 s after four frames, empty after eight. The end is an empty label, not 00:00:00.
    EXPECT_EQ(ban->LabelBottom->text(), "00:00:02");
    Step(4);
    EXPECT_EQ(ban->LabelBottom->text(), "00:00:01");
    Step(4);
    EXPECT_EQ(ban->LabelBottom->text(), "");  // emptied one second after it showed 1 s

    // The button still closes the window when its callback is empty.
    Click(ban->BtnRight.get());
    EXPECT_FALSE(UIManager::IsOpen("ui_account_banned"));
    EXPECT_EQ(journal_, Journal{});  // the second show took no callbacks
}

TEST_F(NoticeWindowsTest, BanPayloadsWithoutEndOrTimeAndTheirButtons) {
    Started();
    struct Case {
        const char* info;
        const char* bottom;
    };
    // An end time of 2147483647 or beyond selects the ban_forever text, even with a ban_time of
    // 100 beside it. Numbers are accepted as strings and the text as a number, so 7 shows as "7".
    // A ban_time of zero or none at all gives an empty line.
    const Case cases[] = {
        {R"({"ban_until_time": 2147483647, "ban_forever": "Permanent", "ban_time": 100})", "Permanent"},
        {R"({"ban_until_time": 1e12, "ban_forever": "Permanent"})", "Permanent"},
        {R"({"ban_until_time": "2147483647", "ban_forever": 7})", "7"},
        {R"({"ban_time": 0, "ban_until_desc": "{1}"})", ""},
        {R"({})", ""},
        // Server text is no format pattern: only {0} and {1} are replaced.
        {R"({"ban_time": 5, "ban_until_desc": "{2} {0:D3} {1"})", "{2} {0:D3} {1"},
        {R"({"ban_time": "5", "ban_until_desc": "left {1}"})", "left 00:00:05"},
    };
    // The window is not closed between cases, so each payload also has to overwrite what the
    // previous one left: the empty results follow a label that read "7".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info);
        UIAccountBanned* ban = UIManager::ShowBanned("t", c.info, {}, {});
        EXPECT_EQ(ban->LabelBottom->text(), c.bottom);
    }
    UIAccountBanned* ban = UIManager::ShowBanned("t", R"({"ban_info": "Repeated abuse"})", Note("left"), Note("right"));
    EXPECT_EQ(ban->LableDesc->text(), "Repeated abuse");
    Click(ban->BtnLeft.get());
    Step();
    ban = UIManager::ShowBanned("t", "{}", Note("left"), Note("right"));
    ban->OnClick(ban->LabelTop->gameObject());  // any other object: closes, runs nothing
    EXPECT_FALSE(UIManager::IsOpen("ui_account_banned"));
    // Only the click on the left button was recorded; closing through another object adds neither
    // "left" nor "right".
    EXPECT_EQ(journal_, Journal{"left"});
}

TEST_F(NoticeWindowsTest, APayloadThatIsNoObjectFailsAfterTheTitle) {
    Started();
    // An array, text that does not parse and a bare string must all end in std::invalid_argument;
    // EXPECT_THROW fails on the JSON parser's own exception type.
    for (const char* info : {"[1, 2]", "not json", "\"text\""}) {
        SCOPED_TRACE(info);
        EXPECT_THROW(UIManager::ShowBanned("Title A", info, {}, {}), std::invalid_argument);
        EXPECT_THROW(UIManager::ShowAutoRepairRes("Title B", info, {}, {}), std::invalid_argument);
    }
    auto* ban = dynamic_cast<UIAccountBanned*>(UIManager::GetUIComponent("ui_account_banned"));
    // Stops the test here on null, since the next check dereferences the pointer.
    ASSERT_NE(ban, nullptr);  // still registered, with the title set
    EXPECT_EQ(ban->LabelTitle->text(), "Title A");
    EXPECT_TRUE(UIManager::IsOpen("ui_auto_repair_res"));
}

TEST_F(NoticeWindowsTest, RemainingTimeText) {
    // The day part appears from 86400 s on and is not padded. For example 90061 = 86400 + 3600 +
    // 60 + 1 gives 1d:01:01:01, and the largest int is 24855 days plus 11647 s, which is 03:14:07.
    const std::pair<int, const char*> cases[] = {
        {0, "00:00:00"},     {59, "00:00:59"},       {61, "00:01:01"},         {3600, "01:00:00"},
        {86399, "23:59:59"}, {90061, "1d:01:01:01"}, {864000, "10d:00:00:00"}, {2147483647, "24855d:03:14:07"},
    };
    for (const auto& [s, text] : cases) EXPECT_EQ(UIAccountBanned::SecondsToTimeString(s), text) << s;
}

TEST_F(NoticeWindowsTest, RepairResultLeftStaysOpenRightCloses) {
    Started();
    UIAutoRepairRes* res = UIManager::ShowAutoRepairRes(
        "Network", R"({"message_top": "Done", "message_bottom": "All good", "k4": "Ping", "v4": 42,
                       "text_btn_left": "Again", "text_btn_right": "Close"})",
        Note("left"), Note("right"));
    EXPECT_EQ(res->LabelTop->text(), "Done");
    EXPECT_EQ(res->LabelBottom->text(), "All good");
    EXPECT_TRUE(res->GoInfo[3]->activeSelf());
    EXPECT_EQ(res->LabelV[3]->text(), "42");
    EXPECT_EQ(Caption(res->BtnLeft.get()), "Again");
    Click(res->BtnLeft.get());
    // Clicked twice to show that the left answer can be given again and again while the window
    // stays open.
    Click(res->BtnLeft.get());
    EXPECT_TRUE(UIManager::IsOpen("ui_auto_repair_res"));
    Click(res->BtnRight.get());
    EXPECT_FALSE(UIManager::IsOpen("ui_auto_repair_res"));
    Step();
    UIManager::ShowAutoRepairRes("Network", "{}", Note("left"), Note("right"));
    // Closing with true as second argument runs the right callback just as the right button does,
    // which gives the journal its last entry.
    UIManager::Close("ui_auto_repair_res", true);
    EXPECT_EQ(journal_, (Journal{"left", "left", "right", "right"}));
}

class AutoRepairTest : public NoticeWindowsTest {
protected:
    // The arguments are fixed so that the expected host calls can be written out: the address list
    // and the flag come back in getPingRes2, the player and the log path in upLoadGameLogFile2.
    UIAutoRepair* Show() {
        return UIManager::ShowAutoRepair(
            "Repair", "Testing the network", "a.example:80;b.example:80", true, "player-7", "/logs/game.log", "Stop",
            [this](const std::string& answer) { journal_.push_back("done " + answer); }, Note("stopped"));
    }
    // The host's answer for an op code, as the SDK bridge receives it.
    static void Answer(int opCode) { KEZSDK::Instance()->BeCallFunc2(R"({"opCode": )" + std::to_string(opCode) + "}"); }
    // Lists the three repair calls recorded since the last ClearCalls, in order, each as the
    // method name followed by its arguments as a JSON array; other host traffic is dropped so it
    // cannot disturb the comparison.
    static std::vector<std::string> HostCalls() {
        std::vector<std::string> out;
        for (const auto& c : engine::HostBridge::Calls()) {
            if (c.method == "getPingRes2" || c.method == "upLoadGameLogFile2" || c.method == "shutdownPingAction")
                out.push_back(c.method + nlohmann::json(c.args).dump());
        }
        return out;
    }
};

TEST_F(AutoRepairTest, PingsThenUploadsThenHandsTheAnswerOn) {
    Started();
    engine::HostBridge::ClearCalls();
    UIAutoRepair* w = Show();
    EXPECT_EQ(w->TitleLabel->text(), "Repair");
    EXPECT_EQ(w->MessageLabel->text(), "Testing the network");
    EXPECT_EQ(Caption(w->Button.get()), "Stop");
    EXPECT_EQ(HostCalls(), std::vector<std::string>{R"(getPingRes2["a.example:80;b.example:80",true])"});
    // Op code 20 answers the ping and starts the upload with the window still open; 21 answers the
    // upload and closes it.
    Answer(20);
    EXPECT_EQ(HostCalls(), (std::vector<std::string>{R"(getPingRes2["a.example:80;b.example:80",true])",
                                                     R"(upLoadGameLogFile2["player-7","/logs/game.log"])"}));
    EXPECT_TRUE(UIManager::IsOpen("ui_auto_repair"));
    Answer(21);
    EXPECT_FALSE(UIManager::IsOpen("ui_auto_repair"));
    // The callback gets the host's text unchanged: the space after the colon would be lost if the
    // JSON were parsed and dumped again.
    EXPECT_EQ(journal_, Journal{R"(done {"opCode": 21})"});
}

TEST_F(AutoRepairTest, StoppingCancelsThePingOnceAndLateAnswersDoNothing) {
    Started();
    UIAutoRepair* w = Show();
    // Cleared after Show, so the ping request is gone and only what the stop sends remains. The
    // second half clears before Show and therefore sees both calls.
    engine::HostBridge::ClearCalls();
    Click(w->Button.get());
    EXPECT_FALSE(UIManager::IsOpen("ui_auto_repair"));
    EXPECT_EQ(HostCalls(), std::vector<std::string>{"shutdownPingAction[]"});
    EXPECT_EQ(journal_, Journal{"stopped"});
    Answer(20);  // after the stop: no log upload
    EXPECT_EQ(HostCalls(), std::vector<std::string>{"shutdownPingAction[]"});
    Step();

    engine::HostBridge::ClearCalls();
    Show();
    // Closing with true counts as a stop: it cancels the ping and runs the stop callback like the
    // button.
    UIManager::Close("ui_auto_repair", true);
    EXPECT_EQ(HostCalls(),
              (std::vector<std::string>{R"(getPingRes2["a.example:80;b.example:80",true])", "shutdownPingAction[]"}));
    EXPECT_EQ(journal_, (Journal{"stopped", "stopped"}));
}

TEST_F(AutoRepairTest, AnUploadAnswerForAClosedWindowLeavesTheNewerOneOpen) {
    Started();
    Show();
    Answer(20);  // the upload is under way
    // Closed without the second argument, the window does not run its stop callback; no "stopped"
    // appears in the final journal.
    UIManager::Close("ui_auto_repair");
    Step();
    UIAutoRepair* newer =
        UIManager::ShowAutoRepair("Repair", "again", "c.example:80", false, "p", "l", "Stop",
                                  [this](const std::string&) { journal_.push_back("newer done"); }, {});
    // The earlier upload's answer arrives: it reaches the earlier callback,
    // the newer window stays and goes on waiting for its own ping.
    Answer(21);
    EXPECT_TRUE(UIManager::IsOpen("ui_auto_repair"));
    EXPECT_EQ(UIManager::GetUIComponent("ui_auto_repair"), newer);
    // The newer window now goes through its own ping and upload, and only its own upload answer
    // closes it.
    Answer(20);
    Answer(21);
    EXPECT_FALSE(UIManager::IsOpen("ui_auto_repair"));
    EXPECT_EQ(journal_, (Journal{R"(done {"opCode": 21})", "newer done"}));
}

TEST_F(NoticeWindowsTest, TipStaysTwoSecondsAfterItsLastText) {
    Started();
    UITip* tip = UIManager::ShowTip("Saved");
    EXPECT_EQ(tip->MessageLabel->text(), "Saved");
    Step(4);  // 1 s
    EXPECT_EQ(UIManager::ShowTip("Saved again"), tip);
    EXPECT_EQ(tip->MessageLabel->text(), "Saved again");
    // This is 2.75 s after the first text, so a countdown that had not restarted would already
    // have closed the tip.
    Step(7);  // 1.75 s after the second
    EXPECT_TRUE(UIManager::IsOpen("ui_tip"));
    Step();  // 2 s
    EXPECT_FALSE(UIManager::IsOpen("ui_tip"));
    // No countdown may stay registered under this name once the tip is closed.
    EXPECT_FALSE(KEZCo::IsWaitCoroutine("__KEZ_TIP__"));
}

TEST_F(NoticeWindowsTest, UpdateAnnouncementHandsItsObjectToTheScriptsAndClosesOnlyWhenAsked) {
    Started();
    engine::GameObject* given = nullptr;
    UIUpdateAnnounce* w = UIManager::ShowUpdateAnnounce([&](engine::GameObject* go) { given = go; });
    // Checked without a step in between: the callback has to run before ShowUpdateAnnounce
    // returns.
    EXPECT_EQ(given, w->gameObject());
    EXPECT_NE(given->transform()->Find("content"), nullptr);
    // Ten seconds pass without a timeout closing the window.
    Step(40);
    EXPECT_TRUE(UIManager::IsOpen("ui_update_announce"));
    UIManager::CloseUpdateAnnounce();
    EXPECT_FALSE(UIManager::IsOpen("ui_update_announce"));
}

}  // namespace
}  // namespace kez::test

// The window registry from the scripts: the client started on a package whose
// main script opens, drives and closes the framework windows.

#include "scripting/LuaHostBinding.h"
#include "tests/support/AppTestScene.h"
#include "tests/support/LuaEval.h"
#include "ui/toolkit/UIProgressBar.h"

namespace kez::test {
namespace {

// Runs the whole client instead of a bare Lua state: the test supplies the main script of the
// package, and the client's own start calls it.
class UIManagerScriptTest : public AppTestScene {
protected:
    void StartWith(const std::string& main) {
        // The log table and note() are written ahead of the test's script, so its callbacks can
        // record what they hear. The file must exist before the scene is built and stepped.
        WriteFile(root_ / "pkg" / "src" / "main.lua", "log = {}\nfunction note(s) log[#log + 1] = s end\n" + main);
        InstallLuaHostBindings();
        BuildScene();
        Step(4);  // the Lua host starts in frame 3
        ASSERT_NE(LuaManager::Instance()->GetLuaState(), nullptr);
    }
    std::string Eval(const std::string& expr) { return EvalText(*LuaManager::Instance()->GetLuaState(), expr); }
};

// The script has finished by the time StartWith returns. The checks read the globals it left
// behind and the state of the windows.
TEST_F(UIManagerScriptTest, ScriptsOpenDriveAndCloseTheWindows) {
    StartWith(R"(
function main()
    local alert = UIManager.ShowAlert("Quit", "Sure?", "Yes", "No", function(yes) note("alert " .. tostring(yes)) end)
    alertName = alert.UIName
    UIManager.SetLoadingVersion("1.0.7")
    UIManager.SetLoadingMessage(nil)
    UIManager.SetLoadingProgress("50%")
    UIManager.SetLoadingProgress(0.5, false)
    UIManager.SetLoadingProgress(0.9, 0.25, true)
    badCount = pcall(UIManager.SetLoadingProgress, 1, 2, 3, 4)
    badBan, banError = pcall(UIManager.ShowBanned, "Banned", "[1]", nil, nil)
    UIManager.ShowTip("hello")
    UIManager.Close("ui_tip")
    tipOpen = UIManager.IsOpen("ui_tip")
    UIManager.Close("ui_alert", true)
    UIManager.ShowUpdateAnnounce(function(go) note("announce " .. go.name) end)
    UIManager.CloseUpdateAnnounce()
    UIManager.SetLoadingContactCallback(function() note("contact") end)
end
)");
    EXPECT_EQ(Eval("alertName"), "ui_alert");
    // Closing the alert from the script answers its callback with false, as a refusal would.
    // Closing the announcement calls its callback with the window object. The contact callback is
    // not in the log yet, since nothing has clicked.
    EXPECT_EQ(Eval("table.concat(log, ',')"), "alert false,announce ui_update_announce");
    // No form of SetLoadingProgress takes four arguments, so the call raises an error, which pcall
    // turns into false.
    EXPECT_EQ(Eval("badCount"), "false");
    EXPECT_EQ(Eval("badBan"), "false");
    EXPECT_NE(Eval("banError").find("not a JSON object"), std::string::npos) << Eval("banError");
    EXPECT_EQ(Eval("tipOpen"), "false");
    EXPECT_TRUE(UIManager::IsOpen("ui_account_banned"));  // open with its title, as the failure left it

    auto* loading = dynamic_cast<UILoading*>(UIManager::GetUIComponent("ui_loading"));
    ASSERT_NE(loading, nullptr);
    EXPECT_EQ(loading->VersionLabel->text(), "1.0.7");
    EXPECT_EQ(loading->MessageLabel->text(), "");
    // A string goes to the label, a number to the progress. The later numeric calls therefore
    // leave "50%" standing.
    EXPECT_EQ(loading->ProgressLabel->text(), "50%");
    EXPECT_FLOAT_EQ(loading->_progress, 0.9f);
    // In the last call the second argument is a number and is stored as the step; in the call
    // before, that place held a boolean.
    EXPECT_FLOAT_EQ(loading->_progressStep, 0.25f);
    // One frame moves the slider part of the way towards 0.9, which shows that the progress is
    // approached in steps and not set at once.
    Step();
    EXPECT_FLOAT_EQ(loading->ProgressSlider->value(), 0.5625f);
    loading->OnContactClick(nullptr);
    EXPECT_EQ(Eval("log[#log]"), "contact");
}

}  // namespace
}  // namespace kez::test

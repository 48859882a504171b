// The window registry on the start scene with the real templates: open or
// reuse, close, close all, dead entries, a missing template and the loading
// setters.

#include "platform/scene/Transform.h"
#include "tests/startup/WindowTestScene.h"
#include "ui/toolkit/UIPanel.h"
#include "ui/toolkit/UIProgressBar.h"

namespace kez::test {
namespace {

// Drives the window registry through its show, close and setter calls on a started scene.
// Started() leaves the loading window as the one entry, so the expected counts include it. An
// entry and its object have separate lives: closing removes the entry at once but the object at
// the end of the frame, while destroying the object directly leaves a dead entry that still counts
// but is not open. Tests therefore step a frame before checking that a closed window is gone.
class UIManagerTest : public WindowTestScene {};

// Checks what the windows have in common: name, parent, layer, registration and panel anchors. A
// null window ends this helper only, and the calling test goes on; the trace names the window in
// each failure.
template <class T>
void ExpectBuilt(T* window, std::string_view name, engine::GameObject* lui) {
    SCOPED_TRACE(std::string(name));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->UIName(), name);
    EXPECT_EQ(window->gameObject()->name(), name);
    EXPECT_EQ(window->transform()->parent(), lui->transform());
    EXPECT_EQ(window->gameObject()->layer(), lui->layer());
    EXPECT_TRUE(UIManager::IsOpen(name));
    auto* panel = window->gameObject()->template GetComponent<UIPanel>();
    ASSERT_NE(panel, nullptr);
    for (auto* a : {&panel->leftAnchor, &panel->bottomAnchor, &panel->rightAnchor, &panel->topAnchor})
        EXPECT_EQ(a->target.get(), lui->transform());
    // The panel reaches 5 units past the root on each side: on a root 1000 wide, left is 0 - 5 =
    // -5 and right is 1000 + 5 = 1005.
    EXPECT_EQ(panel->leftAnchor.absolute, -5);
    EXPECT_EQ(panel->bottomAnchor.absolute, -5);
    EXPECT_EQ(panel->rightAnchor.absolute, 5);
    EXPECT_EQ(panel->topAnchor.absolute, 5);
    EXPECT_EQ(panel->rightAnchor.relative, 1.0f);
    EXPECT_EQ(panel->leftAnchor.relative, 0.0f);
}

TEST_F(UIManagerTest, EveryWindowIsBuiltFromItsTemplateBelowTheLoadingRoot) {
    Started();
    ExpectBuilt(UIManager::ShowLoading(), "ui_loading", lui_);
    ExpectBuilt(UIManager::ShowSplash({}, 5), "ui_splash", lui_);
    ExpectBuilt(UIManager::ShowKoInform({}), "ui_ko_inform", lui_);
    ExpectBuilt(UIManager::ShowAlert("t", "m", "y", "n", {}), "ui_alert", lui_);
    ExpectBuilt(UIManager::ShowBanned("t", "{}", {}, {}), "ui_account_banned", lui_);
    ExpectBuilt(UIManager::ShowUpdateAnnounce({}), "ui_update_announce", lui_);
    ExpectBuilt(UIManager::ShowAutoRepair("t", "m", "", false, "p", "l", "b", {}, {}), "ui_auto_repair", lui_);
    ExpectBuilt(UIManager::ShowAutoRepairRes("t", "{}", {}, {}), "ui_auto_repair_res", lui_);
    ExpectBuilt(UIManager::ShowTip("tip"), "ui_tip", lui_);
    // Nine names for nine calls: ShowLoading() reused the window left open by Started() and added
    // no entry.
    EXPECT_EQ(UIManager::RegisteredCount(), 9u);
    // No surplus width: the side bars close themselves at once, and the
    // window is handed back all the same.
    UIPillarbox* bars = UIManager::ShowPillarbox();
    ASSERT_NE(bars, nullptr);
    EXPECT_FALSE(UIManager::IsOpen("ui_pillarbox"));
    EXPECT_TRUE(logErrors_.empty()) << logErrors_.front();
}

TEST_F(UIManagerTest, AnOpenWindowIsReusedAndInitialisedAgain) {
    Started();
    auto* a = dynamic_cast<UILoading*>(UIManager::GetUIComponent("ui_loading"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(UIManager::ShowLoading(), a);
    UIAlert* alert = UIManager::ShowConfirmAlert("first", "", "OK", {});
    // Both alert calls use the name "ui_alert", so the second gets the same window back with its
    // texts replaced.
    EXPECT_EQ(UIManager::ShowAlert("second", "", "Yes", "No", {}), alert);
    EXPECT_EQ(alert->TitleLabel->text(), "second");
    // Another class under a registered name: none, and nothing new is built.
    EXPECT_EQ(UIManager::InitUIComponent<UISplash>("ui_loading"), nullptr);
    // The loading window and the alert; the refused splash left no entry.
    EXPECT_EQ(UIManager::RegisteredCount(), 2u);
}

TEST_F(UIManagerTest, CloseUnregistersFirstAndTheObjectGoesAtTheEndOfTheFrame) {
    Started();
    std::vector<std::string> journal;
    UIAlert* alert = UIManager::ShowAlert("t", "m", "y", "n", [&](bool yes) {
        journal.push_back(std::string("answer ") + (yes ? "yes" : "no") + " open " +
                          (UIManager::IsOpen("ui_alert") ? "1" : "0"));
    });
    // The reference turns false once the object is destroyed, which the raw pointer cannot show.
    engine::Ref<UIAlert> ref(alert);
    // Closing a name that is not registered has no effect, and the alert stays open for the next
    // call.
    UIManager::Close("ui_not_open");
    UIManager::Close("ui_alert", true);
    // Closing with esc set answers the callback with false. It already finds the window
    // unregistered, hence "open 0", so a callback may show the same window again.
    EXPECT_EQ(journal, std::vector<std::string>{"answer no open 0"});
    EXPECT_FALSE(UIManager::IsOpen("ui_alert"));
    EXPECT_TRUE(ref);  // the object lives until the end of the frame
    Step();
    EXPECT_FALSE(ref);

    // Without esc no callback runs; the next show builds a new window.
    journal.clear();
    UIAlert* second = UIManager::ShowConfirmAlert("t", "m", "y", [&](bool) { journal.push_back("answer"); });
    engine::Ref<UIAlert> secondRef(second);
    UIManager::Close("ui_alert");
    Step();
    EXPECT_TRUE(journal.empty());
    EXPECT_FALSE(secondRef);
}

TEST_F(UIManagerTest, CloseAllDisposesWithoutCallbacks) {
    Started();
    int answers = 0;
    UIManager::ShowAlert("t", "m", "y", "n", [&](bool) { ++answers; });
    UIManager::ShowAutoRepairRes("t", "{}", {}, [&] { ++answers; });
    engine::Ref<UILoading> loading(static_cast<UILoading*>(UIManager::GetUIComponent("ui_loading")));
    UIManager::CloseAll();
    EXPECT_EQ(UIManager::RegisteredCount(), 0u);
    for (const char* name : {"ui_alert", "ui_auto_repair_res", "ui_loading"}) EXPECT_FALSE(UIManager::IsOpen(name));
    Step();
    // Checked after the frame has ended, so an answer given during the delayed destruction would
    // be counted too.
    EXPECT_EQ(answers, 0);
    EXPECT_FALSE(loading);
    UIManager::CloseAll();  // empty: nothing
    EXPECT_EQ(UIManager::RegisteredCount(), 0u);
}

TEST_F(UIManagerTest, AWindowDestroyedByOtherMeansIsBuiltAgainOnItsNextShow) {
    Started();
    UILoading* dead = static_cast<UILoading*>(UIManager::GetUIComponent("ui_loading"));
    // Destroys the object without going through Close(), so the registry is not told.
    engine::Object::DestroyImmediate(dead->gameObject());
    EXPECT_FALSE(UIManager::IsOpen("ui_loading"));
    EXPECT_EQ(UIManager::RegisteredCount(), 1u);  // still registered, though dead
    UILoading* fresh = UIManager::ShowLoading();
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(UIManager::IsOpen("ui_loading"));
    // The new window took over the dead entry under the same name; a second entry would make the
    // count 2.
    EXPECT_EQ(UIManager::RegisteredCount(), 1u);
    // CloseAll skips a dead entry and removes it.
    engine::Object::DestroyImmediate(fresh->gameObject());
    UIManager::CloseAll();
    EXPECT_EQ(UIManager::RegisteredCount(), 0u);
}

TEST_F(UIManagerTest, AMissingTemplateBuildsAndRegistersNothing) {
    Started();
    logErrors_.clear();
    EXPECT_EQ(UIManager::InitUIComponent<UITip>("ui_no_such_window"), nullptr);
    EXPECT_FALSE(UIManager::IsOpen("ui_no_such_window"));
    EXPECT_EQ(UIManager::RegisteredCount(), 1u);  // the loading window only
    // Stops here if nothing was logged, because back() needs a non-empty vector.
    ASSERT_FALSE(logErrors_.empty());
    EXPECT_NE(logErrors_.back().find("Loading/Asset/ui_no_such_window"), std::string::npos) << logErrors_.back();
}

TEST_F(UIManagerTest, LoadingSettersReachTheOpenWindowOnly) {
    Started();
    auto* loading = static_cast<UILoading*>(UIManager::GetUIComponent("ui_loading"));
    UIManager::SetLoadingVersion("1.2.3");
    // The text holds a backslash and an n as two characters; the setter turns them into a real
    // line break.
    UIManager::SetLoadingMessage("Loading\\nassets");
    UIManager::SetLoadingStatus(std::nullopt);
    // The string_view overload writes the label, while the one taking a float and a bool sets the
    // bar at once.
    UIManager::SetLoadingProgress(std::string_view("42%"));
    UIManager::SetLoadingProgress(0.25f, false);
    EXPECT_EQ(loading->VersionLabel->text(), "1.2.3");
    EXPECT_EQ(loading->MessageLabel->text(), "Loading\nassets");
    EXPECT_EQ(loading->StatusLabel->text(), "");
    EXPECT_EQ(loading->ProgressLabel->text(), "42%");
    EXPECT_FLOAT_EQ(loading->ProgressSlider->value(), 0.25f);
    // With a step given, target, speed and notify flag are stored for later frames. No frame runs
    // here, so the fields are read directly.
    UIManager::SetLoadingProgress(0.8f, 0.5f, true);
    EXPECT_FLOAT_EQ(loading->_progress, 0.8f);
    EXPECT_FLOAT_EQ(loading->_progressStep, 0.5f);
    EXPECT_TRUE(loading->_progressNotify);
    int contacts = 0;
    int repairs = 0;
    UIManager::SetLoadingContactCallback([&] { ++contacts; });
    UIManager::SetLoadingAutoRepairCallback([&] { ++repairs; });
    Click(loading->ContactButton.get());
    Click(loading->AutoRepairButton.get());
    Click(loading->AutoRepairButton.get());
    EXPECT_EQ(contacts, 1);
    // The callback stays set after a click, so two clicks give two calls.
    EXPECT_EQ(repairs, 2);

    // Closed: the setters do nothing, and a new window starts from its template.
    UIManager::Close("ui_loading");
    UIManager::SetLoadingVersion("9.9.9");
    // Adds 100 so that a callback kept by mistake shows up: the last check would then read 101
    // instead of 1.
    UIManager::SetLoadingContactCallback([&] { contacts += 100; });
    // Lets the closed window's object go before a new one is built.
    Step();
    UILoading* fresh = UIManager::ShowLoading();
    EXPECT_EQ(fresh->VersionLabel->text(), "");
    Click(fresh->ContactButton.get());
    // Still 1: the fresh window has neither the old window's callback, which would give 2, nor the
    // one set while none was open.
    EXPECT_EQ(contacts, 1);
}

}  // namespace
}  // namespace kez::test

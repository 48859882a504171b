#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/UIBase.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Ref.h"
#include "startup/SimpleWindows.h"
#include "startup/UIAccountBanned.h"
#include "startup/UIAlert.h"
#include "startup/UIAutoRepair.h"
#include "startup/UILoading.h"
#include "ui/screen/UIPillarbox.h"

namespace kez {

// The static registry of the framework windows: at most one window per name,
// each built from the template "Loading/Asset/<name>" below the
// loading-interface root, handed back while it is open and destroyed when it
// closes. It is UIBase::Close's registry (installed at static
// initialisation). Main thread only.
class UIManager {
public:
    using Text = std::optional<std::string_view>;

    static constexpr std::string_view TemplateFolder = "Loading/Asset/";
    static constexpr std::string_view SplashName = "ui_splash";
    static constexpr std::string_view KoInformName = "ui_ko_inform";
    static constexpr std::string_view LoadingName = "ui_loading";
    static constexpr std::string_view AlertName = "ui_alert";
    static constexpr std::string_view BannedName = "ui_account_banned";
    static constexpr std::string_view UpdateAnnounceName = "ui_update_announce";
    static constexpr std::string_view AutoRepairName = "ui_auto_repair";
    static constexpr std::string_view AutoRepairResName = "ui_auto_repair_res";
    static constexpr std::string_view TipName = "ui_tip";
    static constexpr std::string_view PillarboxName = "ui_pillarbox";

    // Open-or-reuse: the open window as T (null when it is not a T), or a new
    // window from the template. A registered window whose object was
    // destroyed by other means is forgotten and built again. Null, with an
    // error line and nothing registered, when the template cannot be built.
    template <class T>
    static T* InitUIComponent(std::string_view ui);
    static UIBase* GetUIComponent(std::string_view ui);
    // The name is registered and its window object still exists.
    static bool IsOpen(std::string_view ui);
    // Unregisters first, then OnClose (with esc), then Dispose.
    static void Close(std::string_view ui, bool esc = false);
    // Disposes every registered window whose object still exists, then
    // empties the registry; no OnClose is called.
    static void CloseAll();
    static void CloseUpdateAnnounce() { Close(UpdateAnnounceName, false); }

    // Each opens or reuses its window and initialises it (again).
    static UISplash* ShowSplash(UICallback callback, int closeDelayFrame);
    static UIKoInform* ShowKoInform(UICallback callback);
    static UILoading* ShowLoading();
    static UIAlert* ShowConfirmAlert(Text title, Text message, Text yesText, UIAlert::AnswerCallback callback);
    static UIAlert* ShowAlert(Text title, Text message, Text yesText, Text noText, UIAlert::AnswerCallback callback);
    // Throw std::invalid_argument when `info` is not a JSON object; the
    // window stays open with what was set before.
    static UIAccountBanned* ShowBanned(Text title, Text info, UICallback btnLeftCallback, UICallback btnRightCallback);
    static UIAutoRepairRes* ShowAutoRepairRes(Text title, Text info, UICallback btnLeftCallback,
                                              UICallback btnRightCallback);
    static UIUpdateAnnounce* ShowUpdateAnnounce(const UIUpdateAnnounce::InitCallback& uiInitCallback);
    static UIAutoRepair* ShowAutoRepair(Text title, Text message, Text urls, bool inGame, Text playerID, Text logPath,
                                        Text buttonText, UIAutoRepair::AnswerCallback callback, UICallback btnCallback);
    static UITip* ShowTip(Text message);
    // The window, whether or not it closed itself at once.
    static UIPillarbox* ShowPillarbox();

    // The loading window's setters; nothing while it is not open.
    static void SetLoadingVersion(Text version);
    static void SetLoadingMessage(Text message);
    static void SetLoadingStatus(Text status);
    static void SetLoadingProgress(Text progress);
    static void SetLoadingProgress(float progress, bool notify);
    static void SetLoadingProgress(float progress, float step, bool notify);
    static void SetLoadingContactCallback(UICallback callback);
    static void SetLoadingAutoRepairCallback(UICallback callback);

    // Names in the registry, dead entries included.
    static std::size_t RegisteredCount();

private:
    using Registry = std::map<std::string, engine::Ref<UIBase>, std::less<>>;
    static Registry& Dict();
    // The window's template instantiated below the loading-interface root,
    // its panel anchored 5 units beyond the root on every side; null with an
    // error line when it cannot be built.
    static engine::GameObject* CreateWindowObject(std::string_view ui);
    static void Register(std::string_view ui, UIBase* window);
    // Forgets a registered entry whose object is gone; true when `ui` stays registered.
    static bool ForgetDead(std::string_view ui);
    static UILoading* OpenLoading();
};

template <class T>
T* UIManager::InitUIComponent(std::string_view ui) {
    if (ForgetDead(ui)) return dynamic_cast<T*>(GetUIComponent(ui));
    engine::GameObject* go = CreateWindowObject(ui);
    if (go == nullptr) return nullptr;
    T* window = go->GetComponent<T>();
    if (window == nullptr) window = go->AddComponent<T>();
    Register(ui, window);
    return window;
}

}  // namespace kez

/*
 * Keeps the framework windows in one map from name to Ref and opens, reuses, updates and closes
 * them through it. The Show methods get their window from InitUIComponent, which returns a live
 * entry or builds and registers a new one, and set it up if it is not null. The loading setters
 * look their window up on each call and store nothing themselves. Closing takes the entry out of
 * the map before the window's own code runs. The initialiser at the end routes UIBase::Close here.
 */
#include "startup/UIManager.h"

#include "core/KEZCore.h"
#include "core/KEZLog.h"
#include "platform/loop/ResetList.h"
#include "platform/scene/Transform.h"
#include "resources/ResCache.h"
#include "startup/WindowComponents.h"
#include "ui/toolkit/UIPanel.h"

namespace kez {

UIManager::Registry& UIManager::Dict() {
    // Built on first use, so code running during static initialisation can reach it whatever the
    // order of the files.
    static Registry dict;
    return dict;
}

engine::GameObject* UIManager::CreateWindowObject(std::string_view ui) {
    RegisterWindowComponents();
    // Without a KEZCore instance the root is found by its tag. A null root skips the template and
    // ends in the error below.
    engine::GameObject* root = KEZCore::Instance() ? KEZCore::Instance()->loadingInterfaceRootObject()
                                                   : engine::GameObject::FindWithTag("LUi");
    const std::string path = std::string(TemplateFolder) + std::string(ui);
    engine::GameObject* go = root != nullptr ? ResCache::AddGameObject(root, path, false, -1) : nullptr;
    if (go == nullptr) {
        KEZLog::Error("UIManager", "The window '{0}' could not be built from its template '{1}'.",
                      {std::string(ui), path});
        return nullptr;
    }
    // Relative 0 and 1 are the root's edges: over a root 1000 wide the panel runs from -5 to 1005.
    if (auto* panel = go->GetComponent<UIPanel>()) panel->SetAnchor(root, 0.0f, -5, 0.0f, -5, 1.0f, 5, 1.0f, 5);
    return go;
}

void UIManager::Register(std::string_view ui, UIBase* window) {
    // UIBase::Close finds the entry through UIName, so the name set here must equal the map's key.
    window->SetUIName(std::string(ui));
    Dict().insert_or_assign(std::string(ui), engine::Ref<UIBase>(window));
}

bool UIManager::ForgetDead(std::string_view ui) {
    Registry& dict = Dict();
    auto it = dict.find(ui);
    if (it == dict.end()) return false;
    if (it->second) return true;
    // A dead entry is erased so that InitUIComponent builds a new window instead of returning null
    // for the name.
    dict.erase(it);
    return false;
}

UIBase* UIManager::GetUIComponent(std::string_view ui) {
    Registry& dict = Dict();
    auto it = dict.find(ui);
    // Null stands both for an unknown name and for an entry whose object is gone.
    return it == dict.end() ? nullptr : it->second.get();
}

bool UIManager::IsOpen(std::string_view ui) { return GetUIComponent(ui) != nullptr; }

void UIManager::Close(std::string_view ui, bool esc) {
    Registry& dict = Dict();
    auto it = dict.find(ui);
    if (it == dict.end()) return;
    // This Ref follows the window once its entry is erased. With the name free, a callback run by
    // OnClose can close it again without effect, or open a new window under it that this call
    // leaves alone.
    engine::Ref<UIBase> window = it->second;
    dict.erase(it);
    if (!window) return;  // its object is already gone
    if (esc) window->OnClose();
    // Tested again, since OnClose can run a caller's callback that destroys the window.
    if (window) window->Dispose();
}

void UIManager::CloseAll() {
    // Taken out first, so that a Dispose that touches the registry cannot
    // invalidate the walk.
    Registry windows;
    windows.swap(Dict());
    // A window registered during this walk goes into the emptied registry and stays open.
    for (auto& [name, window] : windows) {
        if (window) window->Dispose();
    }
}

UISplash* UIManager::ShowSplash(UICallback callback, int closeDelayFrame) {
    UISplash* window = InitUIComponent<UISplash>(SplashName);
    if (window != nullptr) window->Init(std::move(callback), closeDelayFrame);
    // A window that cannot be built must not hold up the start-up behind it.
    else if (callback) callback();
    return window;
}

UIKoInform* UIManager::ShowKoInform(UICallback callback) {
    UIKoInform* window = InitUIComponent<UIKoInform>(KoInformName);
    if (window != nullptr) window->Init(std::move(callback));
    else if (callback) callback();
    return window;
}

UILoading* UIManager::ShowLoading() {
    UILoading* window = InitUIComponent<UILoading>(LoadingName);
    if (window != nullptr) window->Init();
    return window;
}

// Both alert methods use AlertName, so a second alert takes over an open one: its texts and
// callback are replaced, and the first callback gets no answer. Type 1 hides the No button.
UIAlert* UIManager::ShowConfirmAlert(Text title, Text message, Text yesText, UIAlert::AnswerCallback callback) {
    UIAlert* window = InitUIComponent<UIAlert>(AlertName);
    if (window != nullptr) window->Init(1, title, message, yesText, "", std::move(callback));
    return window;
}

UIAlert* UIManager::ShowAlert(Text title, Text message, Text yesText, Text noText, UIAlert::AnswerCallback callback) {
    UIAlert* window = InitUIComponent<UIAlert>(AlertName);
    if (window != nullptr) window->Init(2, title, message, yesText, noText, std::move(callback));
    return window;
}

UIAccountBanned* UIManager::ShowBanned(Text title, Text info, UICallback btnLeftCallback, UICallback btnRightCallback) {
    UIAccountBanned* window = InitUIComponent<UIAccountBanned>(BannedName);
    if (window != nullptr) window->Init(title, info, std::move(btnLeftCallback), std::move(btnRightCallback));
    return window;
}

UIAutoRepairRes* UIManager::ShowAutoRepairRes(Text title, Text info, UICallback btnLeftCallback,
                                              UICallback btnRightCallback) {
    UIAutoRepairRes* window = InitUIComponent<UIAutoRepairRes>(AutoRepairResName);
    if (window != nullptr) window->Init(title, info, std::move(btnLeftCallback), std::move(btnRightCallback));
    return window;
}

UIUpdateAnnounce* UIManager::ShowUpdateAnnounce(const UIUpdateAnnounce::InitCallback& uiInitCallback) {
    UIUpdateAnnounce* window = InitUIComponent<UIUpdateAnnounce>(UpdateAnnounceName);
    if (window != nullptr) window->Init(uiInitCallback);
    return window;
}

UIAutoRepair* UIManager::ShowAutoRepair(Text title, Text message, Text urls, bool inGame, Text playerID, Text logPath,
                                        Text buttonText, UIAutoRepair::AnswerCallback callback,
                                        UICallback btnCallback) {
    UIAutoRepair* window = InitUIComponent<UIAutoRepair>(AutoRepairName);
    // On an open window this starts a new attempt: an earlier ping's reply then starts no upload,
    // but an upload already under way still answers its own callback.
    if (window != nullptr)
        window->Init(title, message, urls, inGame, playerID, logPath, buttonText, std::move(callback),
                     std::move(btnCallback));
    return window;
}

UITip* UIManager::ShowTip(Text message) {
    UITip* window = InitUIComponent<UITip>(TipName);
    if (window != nullptr) window->ShowTip(message);
    return window;
}

UIPillarbox* UIManager::ShowPillarbox() {
    UIPillarbox* window = InitUIComponent<UIPillarbox>(PillarboxName);
    if (window != nullptr) window->Init();
    return window;
}

// Null also when the name holds another type of window. The setters below then drop their value,
// so they have to come after ShowLoading.
UILoading* UIManager::OpenLoading() { return dynamic_cast<UILoading*>(GetUIComponent(LoadingName)); }

void UIManager::SetLoadingVersion(Text version) {
    if (UILoading* w = OpenLoading()) w->SetVersionLabel(version);
}
void UIManager::SetLoadingMessage(Text message) {
    if (UILoading* w = OpenLoading()) w->SetMessageLabel(message);
}
void UIManager::SetLoadingStatus(Text status) {
    if (UILoading* w = OpenLoading()) w->SetStatusLabel(status);
}
void UIManager::SetLoadingProgress(Text progress) {
    if (UILoading* w = OpenLoading()) w->SetProgressLabel(progress);
}
void UIManager::SetLoadingProgress(float progress, bool notify) {
    if (UILoading* w = OpenLoading()) w->SetProgress(progress, notify);
}
void UIManager::SetLoadingProgress(float progress, float step, bool notify) {
    if (UILoading* w = OpenLoading()) w->SetProgress(progress, step, notify);
}
void UIManager::SetLoadingContactCallback(UICallback callback) {
    // The callback lives in the window, so a loading window built later needs it set again.
    if (UILoading* w = OpenLoading()) w->SetContactCallback(std::move(callback));
}
void UIManager::SetLoadingAutoRepairCallback(UICallback callback) {
    if (UILoading* w = OpenLoading()) w->SetAutoRepairCallback(std::move(callback));
}

std::size_t UIManager::RegisteredCount() { return Dict().size(); }

namespace {

// The registry behind UIBase::Close, and its windows among the process-wide resets.
const char kRegistry = 0;
const bool kInstalled = [] {
    // Passing false for esc means that a window closing itself gets Dispose without OnClose;
    // UIAlert::OnClick relies on this to answer only once.
    UIBase::RegistryClose().Install(&kRegistry, [](UIBase& window) { UIManager::Close(window.UIName(), false); });
    return engine::ResetList::Add("UIManager", &UIManager::CloseAll);
}();

}  // namespace

}  // namespace kez

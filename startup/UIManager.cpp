#include "startup/UIManager.h"

#include "core/KEZCo.h"
#include "core/KEZCore.h"
#include "platform/loop/ResetList.h"
#include "platform/scene/Transform.h"

namespace kez {

void UISplash::Init(UICallback callback, int closeDelayFrame) {
    engine::Ref<UISplash> self(this);
    KEZCo::WaitForFrame(
        1,
        [self, callback = std::move(callback), closeDelayFrame] {
            if (callback) callback();
            KEZCo::WaitForFrame(
                closeDelayFrame,
                [self] {
                    if (self) self->Close();
                },
                "__KEZ_SPLASH_CLOSE__");
        },
        "__KEZ_SPLASH__");
}

void UIKoInform::Init(UICallback callback) {
    engine::Ref<UIKoInform> self(this);
    KEZCo::WaitForTime(
        3.0f,
        [self, callback = std::move(callback)] {
            if (callback) callback();
            KEZCo::WaitForFrame(
                1,
                [self] {
                    if (self) self->Close();
                },
                "__KEZ_KO_INFORM_CLOSE__");
        },
        "__KEZ_KO_INFORM__");
}

void UILoading::Init() {
    ++initCount_;
    // The notch offset of the version holder and the two buttons, the loading
    // music and the particle effects come with the window's template.
}

UIManager::Registry& UIManager::Dict() {
    static Registry dict;
    return dict;
}

engine::GameObject* UIManager::CreateWindowObject(std::string_view ui) {
    // The window's template "Loading/Asset/" + ui is instantiated here once
    // the resource system can build it; until then the window is an empty
    // object of that name on the root's layer.
    engine::GameObject* root = KEZCore::Instance() ? KEZCore::Instance()->loadingInterfaceRootObject()
                                                   : engine::GameObject::FindWithTag("LUi");
    engine::GameObject* go = engine::GameObject::Create(std::string(ui));
    if (root != nullptr) {
        go->transform()->SetParent(root->transform(), false);
        go->SetLayer(root->layer());
    }
    return go;
}

UIBase* UIManager::GetUIComponent(std::string_view ui) {
    Registry& dict = Dict();
    auto it = dict.find(ui);
    return it == dict.end() ? nullptr : it->second.get();
}

bool UIManager::IsOpen(std::string_view ui) { return GetUIComponent(ui) != nullptr; }

void UIManager::Close(std::string_view ui, bool esc) {
    Registry& dict = Dict();
    auto it = dict.find(ui);
    if (it == dict.end()) return;
    engine::Ref<UIBase> window = it->second;
    dict.erase(it);
    if (!window) return;  // its object is already gone
    if (esc) window->OnClose();
    if (window) window->Dispose();
}

void UIManager::CloseAll() {
    // Taken out first, so that a Dispose that touches the registry cannot
    // invalidate the walk.
    Registry windows;
    windows.swap(Dict());
    for (auto& [name, window] : windows) {
        if (window) window->Dispose();
    }
}

UISplash* UIManager::ShowSplash(UICallback callback, int closeDelayFrame) {
    UISplash* window = InitUIComponent<UISplash>(SplashName);
    if (window != nullptr) window->Init(std::move(callback), closeDelayFrame);
    return window;
}

UIKoInform* UIManager::ShowKoInform(UICallback callback) {
    UIKoInform* window = InitUIComponent<UIKoInform>(KoInformName);
    if (window != nullptr) window->Init(std::move(callback));
    return window;
}

UILoading* UIManager::ShowLoading() {
    UILoading* window = InitUIComponent<UILoading>(LoadingName);
    if (window != nullptr) window->Init();
    return window;
}

std::size_t UIManager::RegisteredCount() { return Dict().size(); }

namespace {

// The registry behind UIBase::Close, and its windows among the process-wide resets.
const char kRegistry = 0;
const bool kInstalled = [] {
    UIBase::RegistryClose().Install(&kRegistry, [](UIBase& window) { UIManager::Close(window.UIName(), false); });
    return engine::ResetList::Add("UIManager", &UIManager::CloseAll);
}();

}  // namespace

}  // namespace kez

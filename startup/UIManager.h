#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/UIBase.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Ref.h"

namespace kez {

// The splash: one frame, then the callback, then `closeDelayFrame` frames
// until it closes itself.
class UISplash : public UIBase {
public:
    ENGINE_COMPONENT_NOCOPY(UISplash)
    void Init(UICallback callback, int closeDelayFrame);
};

// The regional notice: 3 s of scaled game time, then the callback, then one
// frame until it closes itself.
class UIKoInform : public UIBase {
public:
    ENGINE_COMPONENT_NOCOPY(UIKoInform)
    void Init(UICallback callback);
};

// The loading window; it stays until the scripts close it.
class UILoading : public UIBase {
public:
    ENGINE_COMPONENT_NOCOPY(UILoading)
    void Init();
    int initCount() const { return initCount_; }

private:
    int initCount_ = 0;
};

// The static registry of the framework windows: at most one window per name.
// It is UIBase::Close's registry (installed at static initialisation).
class UIManager {
public:
    static constexpr std::string_view SplashName = "ui_splash";
    static constexpr std::string_view KoInformName = "ui_ko_inform";
    static constexpr std::string_view LoadingName = "ui_loading";

    // Open-or-reuse: the registered window as T (null when it is not a T), or
    // a new window of that name below the loading-interface root.
    template <class T>
    static T* InitUIComponent(std::string_view ui);
    static UIBase* GetUIComponent(std::string_view ui);
    // The name is registered and its window object still exists.
    static bool IsOpen(std::string_view ui);
    static void Close(std::string_view ui, bool esc = false);
    // Disposes every registered window whose object still exists, then
    // empties the registry; no OnClose is called.
    static void CloseAll();

    static UISplash* ShowSplash(UICallback callback, int closeDelayFrame);
    static UIKoInform* ShowKoInform(UICallback callback);
    static UILoading* ShowLoading();

    // Names in the registry, dead entries included.
    static std::size_t RegisteredCount();

private:
    using Registry = std::map<std::string, engine::Ref<UIBase>, std::less<>>;
    static Registry& Dict();
    // A new window object named `ui` below the loading-interface root.
    static engine::GameObject* CreateWindowObject(std::string_view ui);
};

template <class T>
T* UIManager::InitUIComponent(std::string_view ui) {
    Registry& dict = Dict();
    if (auto it = dict.find(ui); it != dict.end()) {
        // Kept as it is, even when its object no longer exists.
        return dynamic_cast<T*>(it->second.get());
    }
    engine::GameObject* go = CreateWindowObject(ui);
    T* window = go->GetComponent<T>();
    if (window == nullptr) window = go->AddComponent<T>();
    window->SetUIName(std::string(ui));
    dict.insert_or_assign(std::string(ui), engine::Ref<UIBase>(window));
    return window;
}

}  // namespace kez

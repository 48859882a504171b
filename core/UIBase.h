#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/loop/Seam.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/GameObject.h"

namespace kez {

using UICallback = std::function<void()>;

// Base of every framework window, the interface subsystem's own included.
// Windows open, are reused and close only through the window registry
// (UIManager, startup/UIManager.h); closing always destroys the window.
class UIBase : public engine::Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(UIBase)
    // The window's buttons send "OnClick" with their own object.
    UIBase();

    const std::string& UIName() const { return uiName_; }
    void SetUIName(std::string name) { uiName_ = std::move(name); }

    // Click handler of the window's buttons.
    virtual void OnClick(engine::GameObject* go) { (void)go; }
    // Called by UIManager::Close with esc true, before the window is disposed.
    virtual void OnClose() {}
    // Removes the window: its object is destroyed at the end of the frame.
    virtual void Dispose();
    // Closes the window through the registry: Close(UIName(), false).
    void Close();

    // The registry's close by name (a seam), installed by the registry; with
    // no registry a window closes by disposing itself.
    static engine::Seam<void(UIBase& window)>& RegistryClose();

private:
    std::string uiName_;
};

}  // namespace kez

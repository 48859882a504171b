/*
 * Turns a button's "OnClick" message into a virtual call and sends closing through a replaceable
 * seam.
 */
#include "core/UIBase.h"

#include <any>

namespace kez {

UIBase::UIBase() {
    RegisterMessage("OnClick", [](engine::Component& self, const std::any& argument) {
        // The pointer form of any_cast yields null on a type mismatch instead of throwing, so
        // OnClick then receives null.
        const auto* go = std::any_cast<engine::GameObject*>(&argument);
        static_cast<UIBase&>(self).OnClick(go != nullptr ? *go : nullptr);
    });
}

void UIBase::Dispose() { engine::Object::Destroy(gameObject()); }

void UIBase::Close() { RegistryClose()(*this); }

engine::Seam<void(UIBase&)>& UIBase::RegistryClose() {
    static engine::Seam<void(UIBase&)> seam{[](UIBase& window) { window.Dispose(); }};
    return seam;
}

}  // namespace kez

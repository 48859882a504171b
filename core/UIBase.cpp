#include "core/UIBase.h"

namespace kez {

void UIBase::Dispose() { engine::Object::Destroy(gameObject()); }

void UIBase::Close() { RegistryClose()(*this); }

engine::Seam<void(UIBase&)>& UIBase::RegistryClose() {
    static engine::Seam<void(UIBase&)> seam{[](UIBase& window) { window.Dispose(); }};
    return seam;
}

}  // namespace kez

#include "rendering/shadows/HairRenderer.h"

#include <algorithm>

#include "rendering/shadows/HairTarget.h"

namespace kez {

void HairRenderer::OnEnable() {
    if (m_register) return;
    HairTarget::hairs().emplace_back(this);
    m_register = true;
}

void HairRenderer::OnDisable() { Unregister(); }

void HairRenderer::OnDestroy() { Unregister(); }

void HairRenderer::Unregister() {
    if (!m_register) return;
    auto& list = HairTarget::hairs();
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& h) { return !h || h.get() == this; }),
               list.end());
    m_register = false;
}

}  // namespace kez

/*
 * Loads Url in place of this object on Awake, at once or after a positive m_delay; both ways end
 * in Load, which picks the parent and leaves the replacement to LoadInPlaceOf.
 */
#include "characters/placeholders/AsyncGameObject.h"

#include "characters/placeholders/PlaceholderSupport.h"
#include "characters/placeholders/TemplateFields.h"
#include "platform/scene/Transform.h"

namespace kez {
void AsyncGameObject::Awake() {
    if (m_delay > 0) StartCoroutine(LoadAfterDelay());
    else Load();
}

engine::Routine AsyncGameObject::LoadAfterDelay() {
    co_await engine::WaitForSeconds(m_delay);
    Load();
}

void AsyncGameObject::Load() {
    engine::GameObject* under = target.get();
    // A placeholder at the root with no target has no parent to offer, so null is passed on.
    if (!under && transform()->parent()) under = transform()->parent()->gameObject();
    placeholders::LoadInPlaceOf(this, under, Url);
}

void AsyncGameObject::ReadFields(engine::Component& component, const nlohmann::json& f) {
    auto& c = dynamic_cast<AsyncGameObject&>(component);
    if (!f.is_object()) return;
    using namespace template_fields;
    Read(f, "Url", c.Url);
    Read(f, "m_delay", c.m_delay);
    ReadRef(f, "target", c.target);
}

}  // namespace kez

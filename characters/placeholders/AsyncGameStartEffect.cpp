#include "characters/placeholders/AsyncGameStartEffect.h"

#include "characters/placeholders/PlaceholderSupport.h"
#include "characters/placeholders/TemplateFields.h"
#include "rendering/GraphicsSettingManager.h"

namespace kez {
void AsyncGameStartEffect::Awake() {
    graphicsLevel = GraphicsSettingManager::GetGraphicsLevel();
    // The default form decides whether there is an effect at all: a low form
    // alone is not shown at any level.
    if (url_default.empty()) return;
    const bool low = !url_low.empty() && graphicsLevel < int(GraphicsSettingManager::GraphicsLevel::HIGH);
    placeholders::LoadInPlaceOf(this, target ? target.get() : gameObject(), low ? url_low : url_default);
}

void AsyncGameStartEffect::ReadFields(engine::Component& component, const nlohmann::json& f) {
    auto& c = dynamic_cast<AsyncGameStartEffect&>(component);
    if (!f.is_object()) return;
    using namespace template_fields;
    Read(f, "url_low", c.url_low);
    Read(f, "url_default", c.url_default);
    ReadRef(f, "target", c.target);
}

}  // namespace kez

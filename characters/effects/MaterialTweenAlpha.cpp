/*
 * Runs an alpha tween on a renderer's material while the object is enabled, and registers the fade
 * components. Awake has to find the renderer before OnEnable can set the starting alpha and create
 * the tween, which _tweener holds until the next enable or disable.
 */
#include "characters/effects/MaterialTweenAlpha.h"

#include <nlohmann/json.hpp>

#include "characters/effects/SpriteFadeTrigger.h"
#include "characters/placeholders/TemplateFields.h"
#include "platform/log/Debug.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"

namespace kez {

void MaterialTweenAlpha::Awake() { _renderer = gameObject()->GetComponent<engine::Renderer>(); }

void MaterialTweenAlpha::OnEnable() {
    if (!_renderer) {
        engine::Debug::LogError("[ERROR][MaterialTweenAlpha] CANNOT get Renderer component");
        return;
    }
    const std::shared_ptr<engine::Material> material = _renderer->material();
    // A material without "_Color" has no tint to keep, so the fade starts from white.
    engine::Color colour = material->properties().FindVector("_Color") ? material->color() : engine::Color::white();
    colour.a = from;
    material->SetColor(colour);
    // The old tween must end first, or two would write the same alpha.
    if (_tweener) _tweener->Kill(false);
    _tweener = engine::Tweens::Fade(material, to, duration);
    _tweener->SetEase(ease);
}

void MaterialTweenAlpha::OnDisable() {
    // Moving the pointer out empties _tweener before Kill runs, so a repeated call finds nothing
    // to stop.
    if (auto running = std::move(_tweener)) running->Kill(false);
}

void MaterialTweenAlpha::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    if (!fields.is_object()) return;
    auto& m = static_cast<MaterialTweenAlpha&>(component);
    using namespace template_fields;
    ReadEnum(fields, "ease", m.ease, int(engine::Ease::Unset), int(engine::Ease::InOutBounce));
    Read(fields, "from", m.from);
    Read(fields, "to", m.to);
    Read(fields, "duration", m.duration);
}

// Registers only when called, so it must run before templates with these components are built.
void RegisterFadeComponents() {
    engine::ComponentRegistry::Register<MaterialTweenAlpha>(&MaterialTweenAlpha::ReadFields);
    engine::ComponentRegistry::Register<SpriteFadeTrigger>(&SpriteFadeTrigger::ReadFields);
}

}  // namespace kez

/*
 * Switches how many of a list of materials a skinned mesh wears, driven by an animated number. The
 * registration exposes materialNum to clips as a float, and Update compares it with
 * curMaterialNum, the number last handled. The renderer's list is therefore replaced only on a
 * change, not every frame.
 */
#include "characters/effects/HeroMaterialAnimation.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/anim/ClipCurves.h"
#include "platform/assets/Material.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"

namespace kez {

namespace {
const bool kRegistered = [] {
    engine::ComponentRegistry::Register<HeroMaterialAnimation>(&HeroMaterialAnimation::ReadFields);
    // The heroes' clips animate the count.
    engine::AnimatedFloat::Register(
        std::string(HeroMaterialAnimation::kTypeName), "materialNum",
        {[](const engine::Component& c) { return float(static_cast<const HeroMaterialAnimation&>(c).materialNum); },
         [](engine::Component& c, float v) {
             // Curves deliver floats, so the value is rounded to the nearest count: 1.9 gives 2,
             // where a plain cast would give 1.
             static_cast<HeroMaterialAnimation&>(c).materialNum = static_cast<int>(std::nearbyint(v));
         }});
    return true;
}();
}  // namespace

// A mesh named in the data wins; the search on the own object is the fallback.
void HeroMaterialAnimation::Awake() {
    if (!mesh) mesh = GetComponent<engine::SkinnedMeshRenderer>();
}

// Both numbers start at 0, so the renderer keeps its own materials until the number first differs.
// The raw number is remembered, not the clamped one, so a number out of range is handled once:
// with three materials, 5 shows all three and -1 sets an empty list.
void HeroMaterialAnimation::Update() {
    if (materialNum == curMaterialNum) return;
    curMaterialNum = materialNum;
    if (!mesh) return;
    // The templates ought to hold enough; never more than they hold.
    const auto count = static_cast<std::size_t>(std::clamp(materialNum, 0, static_cast<int>(materials.size())));
    mesh->SetSharedMaterials({materials.begin(), materials.begin() + static_cast<std::ptrdiff_t>(count)});
}

void HeroMaterialAnimation::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    auto* self = &dynamic_cast<HeroMaterialAnimation&>(component);
    if (!fields.is_object()) return;
    if (auto it = fields.find("materialNum"); it != fields.end() && it->is_number_integer())
        self->materialNum = it->get<int>();
    if (auto it = fields.find("materials"); it != fields.end() && it->is_array())
        for (const auto& ref : *it)
            self->materials.push_back(engine::ObjectTemplate::ResolveReference<engine::Material>(ref));
    if (auto it = fields.find("mesh"); it != fields.end())
        engine::ObjectTemplate::ResolveObjectReference(
            *it, [self](engine::Object* o) { self->mesh = dynamic_cast<engine::SkinnedMeshRenderer*>(o); });
}

}  // namespace kez

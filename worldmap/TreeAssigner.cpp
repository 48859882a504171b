/*
 * Writes a tree's world position, map id and two dyes into a property block on its mesh renderer.
 * OnEnable looks up the renderer and applies at once for the two foliage shaders; Update applies
 * again after a move or a change of base dye. Both go through ApplyValues, which records the dyes
 * it sent so that Update can tell when the base dye differs.
 */
#include "worldmap/TreeAssigner.h"

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "worldmap/TemplateFields.h"

namespace kez {

namespace {

const bool kRegistered = [] {
    engine::ComponentRegistry::Register<TreeAssigner>(&TreeAssigner::ReadFields);
    return true;
}();

struct TreeIds {
    engine::PropertyId pivot = engine::Shader::PropertyToID("_Pivot");
    engine::PropertyId mapId = engine::Shader::PropertyToID("_BaseMapID");
    engine::PropertyId baseDye = engine::Shader::PropertyToID("_DyeBaseColor");
    engine::PropertyId emission = engine::Shader::PropertyToID("_DyeEmission");
};

const TreeIds& Ids() {
    // Built on the first call, so the property lookups wait until a tree applies its values and
    // then run once for all trees.
    static const TreeIds ids;
    return ids;
}

bool IsFoliage(const engine::MeshRenderer& renderer) {
    auto material = renderer.sharedMaterial();
    if (!material || !material->shader) return false;
    const std::string& name = material->shader->ShaderName();
    return name == "Nature/Foliage" || name == "Prop/PBS Vertex Animation";
}

engine::Vector4 Four(const nlohmann::json& f, const char* key, engine::Vector4 fallback) {
    auto it = f.find(key);
    if (it == f.end() || it->is_null()) return fallback;
    // Checks everything before converting: [1, 0.5, 0] has three entries and throws, while a
    // missing or null key keeps the fallback. The size test also stops the loop from indexing a
    // value that is not an array.
    bool ok = it->is_array() && it->size() == 4;
    for (std::size_t k = 0; ok && k < 4; ++k) ok = (*it)[k].is_number();
    if (!ok) throw std::runtime_error(std::string("TreeAssigner: ") + key + " is not four numbers");
    return {(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>(), (*it)[3].get<float>()};
}

}  // namespace

TreeAssigner::TreeAssigner(const TreeAssigner& other)
    : engine::Behaviour(other),
      m_basemap_offset(other.m_basemap_offset),
      m_map_id(other.m_map_id),
      m_base_dye(other.m_base_dye),
      m_emissive_dye(other.m_emissive_dye) {}

void TreeAssigner::OnEnable() {
    (void)kRegistered;
    mr = GetComponent<engine::MeshRenderer>();
    // The shader check guards only this immediate apply; Update does not repeat it.
    if (mr && IsFoliage(*mr)) ApplyValues();
}

void TreeAssigner::Update() {
    // Nothing clears the change flag: once moved, a tree applies every frame.
    if (transform()->hasChanged() || m_base_dye != _currentColor) ApplyValues();
}

void TreeAssigner::ApplyValues() {
    if (!mpb) mpb.emplace();
    if (!mr) mr = GetComponent<engine::MeshRenderer>();
    // Leaves before the dyes are recorded, so a base dye that still differs makes Update try again
    // next frame.
    if (!mr) return;
    // Starts from the block the renderer holds now, not from what the last apply left in mpb.
    mr->GetPropertyBlock(*mpb);
    const TreeIds& ids = Ids();
    mpb->SetVector(ids.pivot, engine::Vector4(transform()->position(), 0));
    mpb->SetFloat(ids.mapId, static_cast<float>(m_map_id));
    mpb->SetColor(ids.baseDye, m_base_dye);
    mpb->SetColor(ids.emission, m_emissive_dye);
    // Makes the comparison in Update come out equal until the base dye is changed again.
    _currentColor = m_base_dye;
    _currentEmissive = m_emissive_dye;
    mr->SetPropertyBlock(&*mpb);
}

void TreeAssigner::ReadFields(engine::Component& component, const nlohmann::json& f) {
    auto& self = static_cast<TreeAssigner&>(component);
    self.m_basemap_offset = Four(f, "m_basemap_offset", self.m_basemap_offset);
    fields::Read(f, "m_map_id", self.m_map_id);
    // Colours pass through Four as vectors to share its check, with x, y, z, w standing for r, g,
    // b, a. A throw here leaves the fields read above already changed.
    const engine::Vector4 base = Four(f, "m_base_dye", engine::Vector4(self.m_base_dye));
    self.m_base_dye = engine::Color(base.x, base.y, base.z, base.w);
    const engine::Vector4 emissive = Four(f, "m_emissive_dye", engine::Vector4(self.m_emissive_dye));
    self.m_emissive_dye = engine::Color(emissive.x, emissive.y, emissive.z, emissive.w);
}

}  // namespace kez

/*
 * Gives a ground piece its material: the layer count picks a material path, the loaded material
 * becomes the renderer's shared one, and the piece then draws with a private copy. Start finds the
 * renderer that the later steps rely on, and the material kept in mat is what the paint view
 * writes its layer ids to. A missing renderer, material or shader ends in a warning, not an
 * exception.
 */
#include "worldmap/TerrainLayerComponent.h"

#include "platform/log/Debug.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "resources/ResCache.h"
#include "resources/ShaderCache.h"
#include "worldmap/TemplateFields.h"
#include "worldmap/TerrainLayerManager.h"

namespace kez {

namespace {

const bool kRegistered = [] {
    engine::ComponentRegistry::Register<TerrainLayerComponent>(&TerrainLayerComponent::ReadFields);
    return true;
}();

struct MaterialIds {
    engine::PropertyId id1 = engine::Shader::PropertyToID("id1");
    engine::PropertyId id2 = engine::Shader::PropertyToID("id2");
    engine::PropertyId id3 = engine::Shader::PropertyToID("id3");
};

// The ids are looked up on the first call and shared by all pieces after that.
const MaterialIds& Ids() {
    static const MaterialIds ids;
    return ids;
}

}  // namespace

// The renderer, material and cached asset are left out on purpose: a clone that shared them would
// change the look of its template. Its own Start fills in the renderer and material.
TerrainLayerComponent::TerrainLayerComponent(const TerrainLayerComponent& other)
    : engine::Behaviour(other),
      layerCount(other.layerCount),
      layerId1(other.layerId1),
      layerId2(other.layerId2),
      layerId3(other.layerId3) {}

// An empty result is not kept, so the next call asks the manager again. Once set, this pointer
// keeps the asset alive even after the manager is released.
const std::shared_ptr<LayerInfoList>& TerrainLayerComponent::InfoAsset() {
    if (!_infoAsset) _infoAsset = TerrainLayerManager::Instance()->InfoListAsset();
    return _infoAsset;
}

// The renderer must be found first, since UpdateShader reads it from the member.
void TerrainLayerComponent::Start() {
    (void)kRegistered;
    _renderer = GetComponent<engine::MeshRenderer>();
    UpdateShader();
}

void TerrainLayerComponent::LogMaterialMissing() const {
    engine::Debug::LogWarning("material missing :" + gameObject()->name());
}

void TerrainLayerComponent::UpdateShader() {
    engine::MeshRenderer* renderer = _renderer.get();
    if (renderer == nullptr) return LogMaterialMissing();
    // Stays null for a count outside the enum, which can occur because ReadFields casts whatever
    // number the data holds.
    const char* path = nullptr;
    switch (layerCount) {
        case LayerCount::Triple: path = TerrainLayerManager::TripleLayerMatPath; break;
        case LayerCount::Double: path = TerrainLayerManager::DoubleLayerMatPath; break;
        case LayerCount::Single: path = TerrainLayerManager::SingleLayerMatPath; break;
    }
    if (path != nullptr) renderer->SetSharedMaterial(ResCache::LoadInstanceMaterial(gameObject(), path));
    // Another count loads nothing and copies whatever the piece already has.
    std::shared_ptr<engine::Material> shared = renderer->sharedMaterial();
    if (!shared) return LogMaterialMissing();
    // Copying the properties into a new material with the same shader lets ids and keywords be set
    // on this piece without touching the shared material.
    mat = std::make_shared<engine::Material>(shared->shader);
    mat->CopyPropertiesFromMaterial(*shared);
    renderer->SetMaterial(mat);
}

void TerrainLayerComponent::CreateMaterial() {
    engine::MeshRenderer* renderer = _renderer.get();
    // Only warns and goes on: the editing material is built from a shader, so it needs neither a
    // renderer nor a shared material to exist.
    if (renderer == nullptr || !renderer->sharedMaterial()) LogMaterialMissing();
    // Any count other than Single or Double takes the triple-layer shader.
    const char* shaderName = layerCount == LayerCount::Single   ? "Hidden/StochasticSingleLayerEditor"
                             : layerCount == LayerCount::Double ? "Hidden/StochasticDoubleLayerEditor"
                                                                : "Hidden/StochasticTripleLayerEditor";
    std::shared_ptr<engine::Shader> shader = ShaderCache::LoadShader(shaderName);
    if (!shader) return LogMaterialMissing();
    mat = std::make_shared<engine::Material>(shader);
    if (renderer != nullptr) renderer->SetMaterial(mat);
}

void TerrainLayerComponent::EnableDrawView() {
    // Requires an earlier UpdateShader or CreateMaterial that succeeded, as those set mat.
    if (!mat) return LogMaterialMissing();
    mat->EnableKeyword("_PAINT_VIEW");
    mat->SetInt(Ids().id1, layerId1);
    mat->SetInt(Ids().id2, layerId2);
    mat->SetInt(Ids().id3, layerId3);
}

void TerrainLayerComponent::UpdateMaterial(int) {}
void TerrainLayerComponent::UpdateLayer1(int) {}
void TerrainLayerComponent::UpdateLayer2(int) {}
void TerrainLayerComponent::UpdateLayer3(int) {}

void TerrainLayerComponent::ReadFields(engine::Component& component, const nlohmann::json& f) {
    auto& self = static_cast<TerrainLayerComponent&>(component);
    // The enum goes through an int so that the plain number in the data can be read, with the
    // current count as the default.
    int count = static_cast<int>(self.layerCount);
    fields::Read(f, "layerCount", count);
    self.layerCount = static_cast<LayerCount>(count);
    fields::Read(f, "layerId1", self.layerId1);
    fields::Read(f, "layerId2", self.layerId2);
    fields::Read(f, "layerId3", self.layerId3);
}

}  // namespace kez

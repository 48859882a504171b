/*
 * Keeps each renderer's material slots, property blocks, bounds and visibility, plus one
 * process-wide list of enabled renderers. Changing a slot or the renderer-wide block draws a new
 * number from one shared counter, which lets readers skip whatever has not moved. Enabling a
 * renderer lists it and makes sure the per-frame systems exist; visibility updates then walk that
 * list against the cameras, and disabling unlists the renderer and marks it unseen.
 */
#include "platform/render/Renderer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/assets/ObjectTemplate.h"
#include "platform/log/Debug.h"
#include "platform/render/Camera.h"
#include "platform/render/RenderSystems.h"
#include "platform/scene/GameObject.h"

namespace engine {
namespace {

std::vector<Ref<Renderer>>& enabledRenderers() {
    static std::vector<Ref<Renderer>> list;
    return list;
}

}  // namespace

// The copy shares the source's materials, even its private instances, so the flags start false and
// the first material() call makes a new copy. They are sized from the source because this object's
// own materials_ is initialized last. The versions are left out of the list and draw fresh
// numbers, which keeps them unique.
Renderer::Renderer(const Renderer& o)
    : Behaviour(o),
      sortingOrder(o.sortingOrder),
      sortingLayerID(o.sortingLayerID),
      shadowCastingMode(o.shadowCastingMode),
      receiveShadows(o.receiveShadows),
      lightProbeUsage(o.lightProbeUsage),
      reflectionProbeUsage(o.reflectionProbeUsage),
      lightmapIndex(o.lightmapIndex),
      lightmapScaleOffset(o.lightmapScaleOffset),
      renderingLayerMask(o.renderingLayerMask),
      instanced_(o.materials_.size(), false),
      slotBlocks_(o.slotBlocks_),
      boundsOverride_(o.boundsOverride_),
      block_(o.block_),
      materials_(o.materials_) {}

std::shared_ptr<Material> Renderer::sharedMaterial() const { return materials_.empty() ? nullptr : materials_[0]; }

void Renderer::SetSharedMaterial(std::shared_ptr<Material> material) {
    materialsVersion_ = NextMaterialsVersion();
    ++materialsChanges_;
    // With no slots yet, one is made; otherwise only slot 0 changes and the rest stay.
    if (materials_.empty()) {
        materials_.push_back(std::move(material));
        instanced_.push_back(false);
        return;
    }
    materials_[0] = std::move(material);
    instanced_[0] = false;
}

void Renderer::SetSharedMaterials(std::vector<std::shared_ptr<Material>> materials) {
    materialsVersion_ = NextMaterialsVersion();
    ++materialsChanges_;
    materials_ = std::move(materials);
    // InstanceSlot indexes the flags without a check of their length, so they must match
    // materials_ in size.
    instanced_.assign(materials_.size(), false);
}

std::shared_ptr<Material> Renderer::InstanceSlot(std::size_t i) {
    if (i >= materials_.size() || !materials_[i]) return nullptr;
    // The copy replaces the slot's pointer, so sharedMaterial() returns it from then on too. The
    // flag stops a second copy until a setter clears it.
    if (!instanced_[i]) {
        auto copy = std::make_shared<Material>(*materials_[i]);
        copy->SetName(materials_[i]->name() + " (Instance)");
        materials_[i] = std::move(copy);
        instanced_[i] = true;
        materialsVersion_ = NextMaterialsVersion();
        ++materialsChanges_;
    }
    return materials_[i];
}

std::shared_ptr<Material> Renderer::material() { return InstanceSlot(0); }

// An empty slot gives a null entry, so positions in the result match slot numbers.
std::vector<std::shared_ptr<Material>> Renderer::materials() {
    std::vector<std::shared_ptr<Material>> out;
    for (std::size_t i = 0; i < materials_.size(); ++i) out.push_back(InstanceSlot(i));
    return out;
}

void Renderer::SetPropertyBlock(const MaterialPropertyBlock* block) {
    blockVersion_ = NextMaterialsVersion();
    if (block) block_ = *block;
    else block_.Clear();
}

// The sheet lends its tables out read-only; the block is this renderer's own.
Vector4* Renderer::FindBlockVector(PropertyId id) { return const_cast<Vector4*>(block_.sheet().vectors().find(id.id)); }

// Writing through the returned pointer does not move blockVersion.
Matrix4x4* Renderer::FindBlockMatrix(PropertyId id) {
    return const_cast<Matrix4x4*>(block_.sheet().matrices().find(id.id));
}

void Renderer::SetPropertyBlock(const MaterialPropertyBlock* block, int materialIndex) {
    if (materialIndex < 0) {
        Debug::LogError("Renderer.SetPropertyBlock: the material index must not be negative");
        return;
    }
    // The index is not compared with the slot count, so a block may be set before its material.
    if (block) slotBlocks_[materialIndex] = *block;
    else slotBlocks_.erase(materialIndex);
}

void Renderer::GetPropertyBlock(MaterialPropertyBlock& dest) const { dest = block_; }

void Renderer::GetPropertyBlock(MaterialPropertyBlock& dest, int materialIndex) const {
    // Copied into dest's own storage: a block read every frame allocates nothing.
    auto it = slotBlocks_.find(materialIndex);
    if (it == slotBlocks_.end()) dest.Clear();
    else dest = it->second;
}

// A slot entry counts even when its block is empty, as after propertyBlock(index) has created one.
bool Renderer::HasPropertyBlock() const { return !block_.isEmpty() || !slotBlocks_.empty(); }

PropertySheet Renderer::EffectiveProperties(int materialIndex) const {
    // Starts from the renderer-wide values and lays the slot's over them: with A=1, B=2 on the
    // renderer and B=5 on the slot, the draw sees A=1, B=5.
    PropertySheet out = block_.sheet();
    auto it = slotBlocks_.find(materialIndex);
    if (it == slotBlocks_.end()) return out;
    const PropertySheet& s = it->second.sheet();
    for (const auto& [id, v] : s.floats()) out.SetFloat(id, v);
    for (const auto& [id, v] : s.vectors()) out.SetVector(id, v);
    for (const auto& [id, v] : s.matrices()) out.SetMatrix(id, v);
    for (const auto& [id, v] : s.textures()) {
        out.SetTexture(id, v.texture);
        out.SetTextureScale(id, v.scale);
        out.SetTextureOffset(id, v.offset);
    }
    for (const auto& [id, v] : s.floatArrays()) out.SetFloatArray(id, v);
    for (const auto& [id, v] : s.vectorArrays()) out.SetVectorArray(id, v);
    for (const auto& [id, v] : s.matrixArrays()) out.SetMatrixArray(id, v);
    for (const auto& [id, v] : s.constantBuffers()) out.SetConstantBuffer(id, v);
    return out;
}

// With no shape known here, the box is a point at the object's position, or at the origin without
// a transform.
Bounds Renderer::ComputeBounds() const {
    return Bounds(transform() ? transform()->position() : Vector3::zero(), Vector3::zero());
}

Bounds Renderer::ToWorld(const Bounds& local) const {
    return transform() ? TransformBounds(transform()->localToWorldMatrix(), local) : local;
}

Bounds Renderer::TransformBounds(const Matrix4x4& m, const Bounds& local) {
    // The box around the eight transformed corners: the centre through the
    // matrix, the extents through its absolute values.
    const Vector3 c = m.MultiplyPoint3x4(local.center), e = local.extents;
    // For a quarter turn about z with scale 2, the first row is (0, -2, 0), so extents (1, 3, 1)
    // give ext.x = 6; without the absolute value it would be -6.
    Vector3 ext;
    ext.x = std::fabs(m(0, 0)) * e.x + std::fabs(m(0, 1)) * e.y + std::fabs(m(0, 2)) * e.z;
    ext.y = std::fabs(m(1, 0)) * e.x + std::fabs(m(1, 1)) * e.y + std::fabs(m(1, 2)) * e.z;
    ext.z = std::fabs(m(2, 0)) * e.x + std::fabs(m(2, 1)) * e.y + std::fabs(m(2, 2)) * e.z;
    return Bounds(c, ext * 2.f);
}

void Renderer::SetVisible(bool visible) {
    if (visible == visible_) return;
    // Stored before the message goes out, so a handler that reads isVisible() gets the new value.
    visible_ = visible;
    if (GameObject* go = gameObject())
        go->SendMessage(visible ? "OnBecameVisible" : "OnBecameInvisible", {}, SendMessageOptions::DontRequireReceiver);
}

bool Renderer::IsVisibleTo(const Camera& camera) const {
    const GameObject* go = gameObject();
    // The mask holds one bit per layer: layer 5 tests bit 32. These cheap checks come before the
    // frustum planes are computed.
    if (!go || !isActiveAndEnabled() || (camera.cullingMask & (1 << go->layer())) == 0) return false;
    return GeometryUtility::TestPlanesAABB(GeometryUtility::CalculateFrustumPlanes(camera), bounds());
}

void Renderer::OnEnable() {
    enabledRenderers().emplace_back(this);
    RenderSystems::Ensure();
}

void Renderer::OnDisable() {
    auto& l = enabledRenderers();
    // Also sweeps out entries whose renderer has been destroyed.
    std::erase_if(l, [&](const Ref<Renderer>& r) { return !r || r.get() == this; });
    SetVisible(false);
}

const std::vector<Ref<Renderer>>& Renderer::EnabledRenderers() { return enabledRenderers(); }

// Returns a separate list, so a visibility message that enables or disables a renderer does not
// disturb the loop in UpdateVisibility.
std::vector<Renderer*> Renderer::ActiveRenderers() {
    std::vector<Renderer*> out;
    for (auto& r : enabledRenderers())
        if (r && r->isActiveAndEnabled()) out.push_back(r.get());
    return out;
}

void Renderer::UpdateVisibility() {
    const auto cameras = Camera::allCameras();
    for (Renderer* r : ActiveRenderers()) {
        // One camera is enough, and later ones are then not tested; with no cameras every renderer
        // becomes unseen.
        bool seen = false;
        for (const Camera* c : cameras) seen = seen || r->IsVisibleTo(*c);
        r->SetVisible(seen);
    }
}

namespace {

template <class E>
void readEnum(const nlohmann::json& f, const char* key, E& out) {
    // A missing or non-integer value leaves out as it was.
    if (auto it = f.find(key); it != f.end() && it->is_number_integer()) out = static_cast<E>(it->get<int>());
}

}  // namespace

// Absent fields keep their present values. The f.value calls throw when a key exists with an
// incompatible type, while the fields looked up with find are skipped instead.
void Renderer::ReadRendererFields(Renderer& r, const nlohmann::json& f) {
    if (!f.is_object()) return;
    if (auto it = f.find("enabled"); it != f.end() && it->is_boolean()) r.SetEnabled(it->get<bool>());
    if (auto it = f.find("materials"); it != f.end() && it->is_array()) {
        std::vector<std::shared_ptr<Material>> m;
        // Each array entry fills one slot, so slot numbers follow the order in the data.
        for (const auto& ref : *it) m.push_back(ObjectTemplate::ResolveReference<Material>(ref));
        r.SetSharedMaterials(std::move(m));
    }
    r.sortingOrder = f.value("sortingOrder", r.sortingOrder);
    r.sortingLayerID = f.value("sortingLayerID", r.sortingLayerID);
    readEnum(f, "shadowCastingMode", r.shadowCastingMode);
    r.receiveShadows = f.value("receiveShadows", r.receiveShadows);
    readEnum(f, "lightProbeUsage", r.lightProbeUsage);
    readEnum(f, "reflectionProbeUsage", r.reflectionProbeUsage);
    r.lightmapIndex = f.value("lightmapIndex", r.lightmapIndex);
    // Taken only as a whole: an array of any length but four is ignored.
    if (auto it = f.find("lightmapScaleOffset"); it != f.end() && it->is_array() && it->size() == 4)
        r.lightmapScaleOffset = {(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>(),
                                 (*it)[3].get<float>()};
}

}  // namespace engine

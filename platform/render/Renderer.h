#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/assets/Material.h"
#include "platform/math/Bounds.h"
#include "platform/render/MaterialPropertyBlock.h"
#include "platform/scene/Behaviour.h"

namespace engine {

class Camera;

enum class ShadowCastingMode { Off = 0, On = 1, TwoSided = 2, ShadowsOnly = 3 };
enum class LightProbeUsage { Off = 0, BlendProbes = 1, UseProxyVolume = 2, CustomProvided = 4 };
enum class ReflectionProbeUsage { Off = 0, BlendProbes = 1, BlendProbesAndSkybox = 2, Simple = 3 };

// Base of everything drawn: its material slots, per-renderer material
// copies, property blocks, sorting, shadow, probe and lightmap settings,
// world bounds and visibility.
class Renderer : public Behaviour {
public:
    Renderer() = default;
    Renderer(const Renderer& other);
    std::string_view GetTypeName() const override { return "Renderer"; }

    // Shared materials: the assets themselves.
    std::shared_ptr<Material> sharedMaterial() const;
    void SetSharedMaterial(std::shared_ptr<Material> material);
    const std::vector<std::shared_ptr<Material>>& sharedMaterials() const { return materials_; }
    void SetSharedMaterials(std::vector<std::shared_ptr<Material>> materials);
    // This renderer's own copy of the first material, made on first use (named
    // "<name> (Instance)") and put in the slot; later calls give the same copy.
    std::shared_ptr<Material> material();
    void SetMaterial(std::shared_ptr<Material> material) { SetSharedMaterial(std::move(material)); }
    // Own copies of every slot, as material() makes them.
    std::vector<std::shared_ptr<Material>> materials();
    void SetMaterials(std::vector<std::shared_ptr<Material>> materials) { SetSharedMaterials(std::move(materials)); }
    // Moves on whenever a slot takes another material: a reader that keeps
    // the materials of a version needs to look at them again only after it.
    // No two renderers share a version, so it also tells renderers apart.
    std::uint64_t materialsVersion() const { return materialsVersion_; }
    // Moves on whenever some renderer's slot takes another material: while
    // it stands still, every renderer's materials version holds.
    static std::uint64_t materialsChanges() { return materialsChanges_; }

    int sortingOrder = 0;
    int sortingLayerID = 0;
    ShadowCastingMode shadowCastingMode = ShadowCastingMode::On;
    bool receiveShadows = true;
    LightProbeUsage lightProbeUsage = LightProbeUsage::BlendProbes;
    ReflectionProbeUsage reflectionProbeUsage = ReflectionProbeUsage::BlendProbes;
    int lightmapIndex = -1;  // -1: no lightmap
    Vector4 lightmapScaleOffset{1, 1, 0, 0};
    unsigned renderingLayerMask = 1;

    // Values over the materials' for this renderer (copied in; null clears),
    // and for one material slot. At draw time a slot's block overrides the
    // renderer's for the properties it holds.
    void SetPropertyBlock(const MaterialPropertyBlock* block);
    void SetPropertyBlock(const MaterialPropertyBlock* block, int materialIndex);
    // Copies the block out (empty when none was set).
    void GetPropertyBlock(MaterialPropertyBlock& dest) const;
    void GetPropertyBlock(MaterialPropertyBlock& dest, int materialIndex) const;
    bool HasPropertyBlock() const;
    // The renderer's own block, to change in place (empty until first
    // written): the same as reading it, setting values and writing it back,
    // without the two copies, for code that does so every frame.
    // Keep the reference only for the change at hand: every change of the
    // block goes through here or SetPropertyBlock, which move blockVersion on.
    MaterialPropertyBlock& propertyBlock() {
        blockVersion_ = NextMaterialsVersion();
        return block_;
    }
    // Moves on whenever the renderer's block may change (never repeating,
    // like materialsVersion): a pointer to one of its values, taken at a
    // version, stays good while the version holds and the renderer lives.
    std::uint64_t blockVersion() const { return blockVersion_; }
    // How many versions all renderers were handed so far: while it holds, no
    // renderer's versions moved, and a reader that saw them needs no look.
    static std::uint64_t versionsHandedOut() { return versionsHandedOut_; }
    // Where the two versions lie, for a reader to fetch ahead.
    const void* versionsAddress() const { return &materialsVersion_; }
    // A value of the renderer's block to write in place, or null.
    Vector4* FindBlockVector(PropertyId id);
    Matrix4x4* FindBlockMatrix(PropertyId id);
    // The same for one material slot (made empty when the slot has none).
    // The index must not be negative.
    MaterialPropertyBlock& propertyBlock(int materialIndex) { return slotBlocks_[materialIndex]; }
    // The values a draw of slot `materialIndex` sees over its material.
    PropertySheet EffectiveProperties(int materialIndex) const;

    // World-space box: the kind's own unless set.
    Bounds bounds() const { return boundsOverride_ ? *boundsOverride_ : ComputeBounds(); }
    void SetBounds(const Bounds& b) { boundsOverride_ = b; }
    void ResetBounds() { boundsOverride_.reset(); }

    // Seen by a camera in the last evaluation. A change sends "OnBecameVisible"
    // or "OnBecameInvisible" to the components of the object.
    bool isVisible() const { return visible_; }
    void SetVisible(bool visible);
    // Whether this renderer passes a camera's layer mask and frustum.
    bool IsVisibleTo(const Camera& camera) const;
    // Enabled renderers on active objects, in the order they were enabled.
    static std::vector<Renderer*> ActiveRenderers();
    // The enabled list itself, in enable order (entries may be destroyed or
    // inactive); read without copying each frame.
    static const std::vector<Ref<Renderer>>& EnabledRenderers();
    // Every active renderer against every enabled camera.
    static void UpdateVisibility();

protected:
    void OnEnable() override;
    void OnDisable() override;
    virtual Bounds ComputeBounds() const;
    // Fields every renderer reads: enabled, materials (asset references),
    // sortingOrder, sortingLayerID, shadowCastingMode, receiveShadows,
    // lightProbeUsage, reflectionProbeUsage, lightmapIndex,
    // lightmapScaleOffset.
    static void ReadRendererFields(Renderer& r, const nlohmann::json& fields);
    // The box of a local box through this object's local-to-world matrix.
    Bounds ToWorld(const Bounds& local) const;
    // The box around the eight corners of a box through a matrix.
    static Bounds TransformBounds(const Matrix4x4& m, const Bounds& local);

private:
    std::shared_ptr<Material> InstanceSlot(std::size_t i);
    std::vector<bool> instanced_;
    std::map<int, MaterialPropertyBlock> slotBlocks_;
    std::optional<Bounds> boundsOverride_;
    // The frame driver's mark: the number of the last frame a camera saw it.
    friend class RenderPipeline;
    std::uint64_t seenInFrame_ = 0;
    // Renderers live on the main thread.
    static inline std::uint64_t versionsHandedOut_ = 0;
    static std::uint64_t NextMaterialsVersion() { return ++versionsHandedOut_; }
    static inline std::uint64_t materialsChanges_ = 0;
    // The two versions a writer of every frame compares, in one 16 bytes.
    alignas(16) std::uint64_t materialsVersion_ = NextMaterialsVersion();
    std::uint64_t blockVersion_ = NextMaterialsVersion();
    // An empty block reads as no block.
    MaterialPropertyBlock block_;
    // Last, so that what per-frame passes read of a renderer (visibility,
    // materials and the first fields of the kind) shares a cache line.
    bool visible_ = false;
    std::vector<std::shared_ptr<Material>> materials_;
};

}  // namespace engine

#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/ext/VaryingList.h"
#include "platform/assets/Material.h"
#include "platform/assets/Mesh.h"
#include "platform/math/Color.h"
#include "platform/math/Vector2.h"
#include "platform/math/Vector3.h"

namespace kez {

class UIPanel;

// One batch of a panel: the geometry of consecutive widgets (in depth order)
// that share material, texture, shader and stencil flags, written into one
// mesh drawn with one material copy at one render queue. The panel owns its
// draw calls; its widgets point at theirs.
class UIDrawCall {
public:
    // How a panel clips its widgets.
    enum class Clipping { None = 0, TextureMask = 1, SoftClip = 3, ConstrainButDontClip = 4 };

    static constexpr const char* kFallbackShader = "Unlit/Transparent Colored";
    static constexpr const char* kStencilClipShader = "Custom/Sprite Stencil Clip";

    explicit UIDrawCall(UIPanel& manager);
    UIDrawCall(const UIDrawCall&) = delete;
    UIDrawCall& operator=(const UIDrawCall&) = delete;
    // Hands the buffers back to the geometry pool.
    ~UIDrawCall();

    UIPanel& manager() const { return *manager_; }
    const std::string& name() const { return name_; }

    // The batch key, and the stencil flags the material is made with.
    std::shared_ptr<engine::Material> baseMaterial;
    std::shared_ptr<engine::Texture> mainTexture;
    std::shared_ptr<engine::Shader> shader;
    bool mStencilClip = false;
    bool mStencilClear = false;
    bool Matches(const engine::Material* material, const engine::Texture* texture, const engine::Shader* shaderOverride,
                 bool stencilClip, bool stencilClear) const {
        return baseMaterial.get() == material && mainTexture.get() == texture && shader.get() == shaderOverride &&
               mStencilClip == stencilClip && mStencilClear == stencilClear;
    }
    // Takes a new key; the material is made again at the next write.
    void SetKey(std::shared_ptr<engine::Material> material, std::shared_ptr<engine::Texture> texture,
                std::shared_ptr<engine::Shader> shaderOverride, bool stencilClip, bool stencilClear);

    int depthStart = 0;
    // Vertices of the batch while the panel fills it.
    std::size_t pendingVertices = 0;
    int depthEnd = 0;
    int widgetCount = 0;
    bool isDirty = false;

    // The geometry to write, in the panel's space (from the pool).
    std::vector<engine::Vector3> verts;
    std::vector<engine::Vector2> uvs;
    std::vector<engine::Color> cols;

    int renderQueue() const { return renderQueue_; }
    void SetRenderQueue(int queue);
    int sortingOrder = 0;

    // The material copy it draws with (made at the first write), and the mesh.
    const std::shared_ptr<engine::Material>& dynamicMaterial() const { return dynamicMat_; }
    const std::shared_ptr<engine::Mesh>& mesh() const { return mesh_; }
    int clipCount() const { return clipCount_; }

    // Writes the buffers into the mesh, with the indices of one quad per
    // four vertices handed over from the shared index list. On a refused
    // write, reports the first vertex that is not a finite number.
    void UpdateGeometry();
    // Sets the clip ranges of the panels that clip it on the material.
    void UpdateClipping();
    // Hands the buffers back to the pool (an emptied draw call keeps none).
    void ReleaseBuffers();

    // The draw calls of every panel, in the order they were made.
    static const std::vector<UIDrawCall*>& activeList();
    // The quad indices every draw call takes its indices from.
    static PELORAND::DataStructures::VaryingIntList& sharedIndices();
    // The too-many-vertices tree is logged once per process.
    static void Reset();

private:
    void CreateMaterial();
    std::shared_ptr<engine::Shader> PickShader() const;
    void ReportInvalidVertices() const;

    UIPanel* manager_;
    std::string name_;
    std::shared_ptr<engine::Material> dynamicMat_;
    std::shared_ptr<engine::Mesh> mesh_;
    bool rebuildMat_ = true;
    int clipCount_ = -1;
    int renderQueue_ = 3000;
};

}  // namespace kez

#pragma once

#include <memory>
#include <vector>

#include "platform/assets/Material.h"
#include "platform/assets/Mesh.h"
#include "platform/math/Matrix4x4.h"
#include "platform/render/MaterialPropertyBlock.h"
#include "platform/render/Renderer.h"
#include "platform/scene/Ref.h"

namespace engine {

class Camera;

// One mesh draw queued for this frame's rendering.
struct DrawMeshRequest {
    std::shared_ptr<Mesh> mesh;
    Matrix4x4 matrix;
    std::shared_ptr<Material> material;
    int layer = 0;
    Ref<Camera> camera;  // null: every camera
    int submeshIndex = 0;
    MaterialPropertyBlock properties;  // a copy, as the engine takes it
    ShadowCastingMode castShadows = ShadowCastingMode::On;
    bool receiveShadows = true;
};

class Graphics {
public:
    // Queues the mesh for the cameras of this frame (one camera when given);
    // the queue is dropped at the end of the frame. A draw without a mesh or
    // a material is refused with an error in the log.
    static bool DrawMesh(std::shared_ptr<Mesh> mesh, const Matrix4x4& matrix, std::shared_ptr<Material> material,
                         int layer, Camera* camera = nullptr, int submeshIndex = 0,
                         const MaterialPropertyBlock* properties = nullptr,
                         ShadowCastingMode castShadows = ShadowCastingMode::On, bool receiveShadows = true);
    static const std::vector<DrawMeshRequest>& QueuedDrawMeshes();
    // The queued draws one camera sees (its own, and those for every camera
    // on a layer its culling mask holds).
    static std::vector<const DrawMeshRequest*> QueuedDrawMeshesFor(const Camera& camera);
    static void ClearQueuedDrawMeshes();
    // Draws the source into the destination now (null: the screen, which
    // keeps no texels): resampled without a material, through the CPU
    // kernel of the material's shader and pass with one. The destination
    // becomes the active target.
    static void Blit(Texture* source, const std::shared_ptr<RenderTexture>& dest, const Material* material = nullptr,
                     int pass = -1);
};

}  // namespace engine

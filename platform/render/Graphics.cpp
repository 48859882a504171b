/*
 * Collects mesh draws in one process-wide queue and hands them out per camera, and also copies
 * textures immediately through Blit. DrawMesh checks its arguments and appends a request,
 * QueuedDrawMeshesFor filters the queue for a camera, and ClearQueuedDrawMeshes empties it.
 */
#include "platform/render/Graphics.h"

#include "platform/log/Debug.h"
#include "platform/render/Camera.h"
#include "platform/render/RenderContext.h"
#include "platform/render/RenderSystems.h"

namespace engine {
namespace {

// A function-local static is built on first use, so the queue is ready whenever the first draw
// arrives.
std::vector<DrawMeshRequest>& queue() {
    static std::vector<DrawMeshRequest> q;
    return q;
}

}  // namespace

bool Graphics::DrawMesh(std::shared_ptr<Mesh> mesh, const Matrix4x4& matrix, std::shared_ptr<Material> material,
                        int layer, Camera* camera, int submeshIndex, const MaterialPropertyBlock* properties,
                        ShadowCastingMode castShadows, bool receiveShadows) {
    if (!mesh || mesh->IsUnloaded()) {
        Debug::LogError("Graphics.DrawMesh: the mesh is null");
        return false;
    }
    if (!material || material->IsUnloaded()) {
        Debug::LogError("Graphics.DrawMesh: the material is null");
        return false;
    }
    // The layer is later used as a bit position in the camera's 32-bit culling mask, hence the
    // limit of 31.
    if (layer < 0 || layer > 31) {
        Debug::LogError("Graphics.DrawMesh: the layer must be 0 to 31, not " + std::to_string(layer));
        return false;
    }
    // A mesh with two sub-meshes accepts the indices 0 and 1.
    if (submeshIndex < 0 || submeshIndex >= mesh->subMeshCount()) {
        Debug::LogError("Graphics.DrawMesh: the sub-mesh index " + std::to_string(submeshIndex) +
                        " is outside the mesh");
        return false;
    }
    DrawMeshRequest r{std::move(mesh),
                      matrix,
                      std::move(material),
                      layer,
                      Ref<Camera>(camera),
                      submeshIndex,
                      properties ? *properties : MaterialPropertyBlock(),
                      castShadows,
                      receiveShadows};
    queue().push_back(std::move(r));
    RenderSystems::Ensure();
    return true;
}

const std::vector<DrawMeshRequest>& Graphics::QueuedDrawMeshes() { return queue(); }

// The pointers refer to elements of the queue itself. Another DrawMesh may reallocate it and
// clearing empties it, so use the result before either happens.
std::vector<const DrawMeshRequest*> Graphics::QueuedDrawMeshesFor(const Camera& camera) {
    std::vector<const DrawMeshRequest*> out;
    for (const auto& r : queue()) {
        // A request tied to a camera is matched by identity and ignores the culling mask.
        // Otherwise the layer's bit decides: layer 5 needs bit value 32 in the mask.
        if (r.camera ? r.camera.get() != &camera : (camera.cullingMask & (1 << r.layer)) == 0) continue;
        out.push_back(&r);
    }
    return out;
}

void Graphics::ClearQueuedDrawMeshes() { queue().clear(); }

void Graphics::Blit(Texture* source, const std::shared_ptr<RenderTexture>& dest, const Material* material, int pass) {
    BlitTexels(source, dest.get(), material, pass);
    // The active target changes only after the texels are drawn, and a null destination makes the
    // screen active.
    RenderTexture::SetActive(dest);
}

}  // namespace engine

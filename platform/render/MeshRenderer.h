#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/assets/Mesh.h"
#include "platform/render/Renderer.h"
#include "platform/scene/Transform.h"

namespace engine {

// Hands its object's mesh to the mesh renderer.
class MeshFilter : public Component {
public:
    ENGINE_COMPONENT(MeshFilter)
    const std::shared_ptr<Mesh>& sharedMesh() const { return mesh_; }
    void SetSharedMesh(std::shared_ptr<Mesh> mesh) {
        mesh_ = std::move(mesh);
        instanced_ = false;
    }
    // This filter's own copy of the shared mesh, made on first use (named
    // "<name> Instance"); later calls give the same copy.
    std::shared_ptr<Mesh> mesh();
    void SetMesh(std::shared_ptr<Mesh> mesh) { SetSharedMesh(std::move(mesh)); }

    // Field: mesh (asset reference).
    static void ReadFields(Component& component, const nlohmann::json& fields);

private:
    std::shared_ptr<Mesh> mesh_;
    bool instanced_ = false;
};

// Draws the mesh of the object's MeshFilter.
class MeshRenderer : public Renderer {
public:
    ENGINE_COMPONENT(MeshRenderer)
    // The filter's mesh, or null.
    std::shared_ptr<Mesh> mesh() const;
    static void ReadFields(Component& component, const nlohmann::json& fields);

protected:
    Bounds ComputeBounds() const override;

private:
    const MeshFilter* filter() const;
    mutable Ref<MeshFilter> filter_;
    // The world box and what it was made from: the mesh's box (compared
    // bitwise) and the transform with its pose stamp, which any pose write
    // on the way to the root moves on. Every camera's culling reads it.
    struct WorldBox {
        const Transform* transform = nullptr;
        std::uint64_t poseStamp = 0;
        Bounds local, world;
    };
    mutable WorldBox worldBox_;
};

// A mesh deformed by bones. Bounds are the local bounds through the root
// bone (its own transform without one).
class SkinnedMeshRenderer : public Renderer {
public:
    ENGINE_COMPONENT(SkinnedMeshRenderer)
    const std::shared_ptr<Mesh>& sharedMesh() const { return mesh_; }
    // Also takes the mesh's bounds as the local bounds.
    void SetSharedMesh(std::shared_ptr<Mesh> mesh);
    std::vector<Ref<Transform>> bones;
    Ref<Transform> rootBone;
    Bounds localBounds;
    bool updateWhenOffscreen = false;

    // Fields: mesh (asset reference), bones and rootBone (objects of the
    // template), localBounds {center, size}, updateWhenOffscreen, and the
    // renderer fields.
    static void ReadFields(Component& component, const nlohmann::json& fields);

protected:
    Bounds ComputeBounds() const override;

private:
    std::shared_ptr<Mesh> mesh_;
};

}  // namespace engine

#pragma once

#include <memory>
#include <vector>

#include "platform/assets/Mesh.h"
#include "platform/render/Renderer.h"

namespace engine {

enum class ParticleSystemRenderMode {
    Billboard = 0,
    Stretch = 1,
    HorizontalBillboard = 2,
    VerticalBillboard = 3,
    Mesh = 4,
    None = 5
};

// Draws a particle system's particles (as billboards or a mesh) and trails.
// Its bounds are the particle system's to set (SetBounds).
class ParticleSystemRenderer : public Renderer {
public:
    ENGINE_COMPONENT(ParticleSystemRenderer)
    // First: read every frame beside the renderer's materials.
    std::shared_ptr<Material> trailMaterial;
    ParticleSystemRenderMode renderMode = ParticleSystemRenderMode::Billboard;
    std::shared_ptr<Mesh> mesh;

    // Fields: renderMode, mesh and trailMaterial (asset references), and the
    // renderer fields.
    static void ReadFields(Component& component, const nlohmann::json& fields);
};

// A trail of points left behind a moving object; the points' box is its bounds.
class TrailRenderer : public Renderer {
public:
    ENGINE_COMPONENT(TrailRenderer)
    float time = 5;
    float minVertexDistance = 0.1f;
    float widthMultiplier = 1;
    bool emitting = true;
    bool autodestruct = false;

    int positionCount() const { return int(positions_.size()); }
    Vector3 GetPosition(int index) const;
    void AddPosition(Vector3 p) { positions_.push_back(p); }
    // Removes every point.
    void Clear() { positions_.clear(); }

    // Fields: time, minVertexDistance, widthMultiplier, emitting,
    // autodestruct, and the renderer fields.
    static void ReadFields(Component& component, const nlohmann::json& fields);

protected:
    Bounds ComputeBounds() const override;

private:
    std::vector<Vector3> positions_;
};

}  // namespace engine

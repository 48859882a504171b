/*
 * Reads the settings of particle and trail renderers from JSON and works out a trail's bounds from
 * its points. Both readers load the common renderer fields first, then their own.
 */
#include "platform/render/ParticleSystemRenderer.h"

#include "platform/assets/ObjectTemplate.h"
#include "platform/scene/ComponentRegistry.h"

namespace engine {
namespace {

const bool registered = [] {
    ComponentRegistry::Register<ParticleSystemRenderer>(&ParticleSystemRenderer::ReadFields);
    ComponentRegistry::Register<TrailRenderer>(&TrailRenderer::ReadFields);
    return true;
}();

}  // namespace

void ParticleSystemRenderer::ReadFields(Component& component, const nlohmann::json& f) {
    auto& r = dynamic_cast<ParticleSystemRenderer&>(component);
    ReadRendererFields(r, f);
    if (!f.is_object()) return;
    if (auto it = f.find("renderMode"); it != f.end() && it->is_number_integer())
        r.renderMode = static_cast<ParticleSystemRenderMode>(it->get<int>());
    if (auto it = f.find("mesh"); it != f.end()) r.mesh = ObjectTemplate::ResolveReference<Mesh>(*it);
    if (auto it = f.find("trailMaterial"); it != f.end())
        r.trailMaterial = ObjectTemplate::ResolveReference<Material>(*it);
}

// An index outside the trail gives the zero vector: with three points, 0 to 2 are valid and -1 or
// 3 give zero.
Vector3 TrailRenderer::GetPosition(int index) const {
    return index >= 0 && index < positionCount() ? positions_[std::size_t(index)] : Vector3::zero();
}

Bounds TrailRenderer::ComputeBounds() const {
    if (positions_.empty()) return Renderer::ComputeBounds();
    // Starts as an empty-sized box on the first point, not at the origin, which would otherwise be
    // drawn into the bounds of every trail.
    Bounds b(positions_.front(), Vector3::zero());
    for (const Vector3& p : positions_) b.Encapsulate(p);
    return b;
}

void TrailRenderer::ReadFields(Component& component, const nlohmann::json& f) {
    auto& r = dynamic_cast<TrailRenderer&>(component);
    ReadRendererFields(r, f);
    if (!f.is_object()) return;
    // value() keeps the current setting when the key is missing, but throws when the key holds a
    // type that cannot be converted.
    r.time = f.value("time", r.time);
    r.minVertexDistance = f.value("minVertexDistance", r.minVertexDistance);
    r.widthMultiplier = f.value("widthMultiplier", r.widthMultiplier);
    r.emitting = f.value("emitting", r.emitting);
    r.autodestruct = f.value("autodestruct", r.autodestruct);
}

}  // namespace engine

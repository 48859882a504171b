/*
 * Keeps a two-point line as a mesh on the object's filter. The setters only store values and mark
 * the line dirty; LateUpdate then returns the old arrays to the shared pool, makes the mesh if
 * needed and refills it. The same mesh is reused for each rebuild until OnDestroy disposes of it.
 */
#include "worldmap/VornGameAimLine.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "worldmap/CacheLinePolygon.h"
#include "worldmap/LinePolygon.h"

namespace kez {

namespace {

const bool kRegistered = [] {
    engine::ComponentRegistry::Register<VornGameAimLine>(&VornGameAimLine::ReadFields);
    return true;
}();

}  // namespace

engine::MeshFilter* VornGameAimLine::meshFilter() const { return GetComponent<engine::MeshFilter>(); }

VornGameAimLine::VornGameAimLine(const VornGameAimLine& other) : engine::Behaviour(other), m_width(other.m_width) {}

void VornGameAimLine::SetPositions(float x0, float y0, float z0, float x1, float y1, float z1) {
    // Replaces both points and marks the line dirty even when they are the same as before, unlike
    // SetWidth.
    m_positions = {{x0, y0, z0}, {x1, y1, z1}};
    m_dirty = true;
}

void VornGameAimLine::SetWidth(float width) {
    if (width == m_width) return;
    m_width = width;
    m_dirty = true;
}

void VornGameAimLine::GiveBackArrays() {
    // Both come from the pool at 4 elements, or are empty.
    CacheLinePolygon::PushV3ToCached(vertices);
    CacheLinePolygon::PushV2ToCached(uvs);
}

void VornGameAimLine::MakeMeshIfNone() {
    if (m_mesh) return;
    m_mesh = std::make_shared<engine::Mesh>();
    m_mesh->hideFlags = engine::HideFlags::HideAndDontSave;
    if (engine::MeshFilter* filter = meshFilter()) filter->SetSharedMesh(m_mesh);
}

void VornGameAimLine::LateUpdate() {
    if (!m_dirty) return;
    // Must come before the build, which puts new arrays into the same two members.
    GiveBackArrays();
    MakeMeshIfNone();
    LinePolygon::CreateVornGameAimLine(*m_mesh, m_positions, m_width, vertices, uvs, triangles);
    // Assigned on each rebuild, so a filter that was missing when the mesh was made still receives
    // it.
    if (engine::MeshFilter* filter = meshFilter()) filter->SetSharedMesh(m_mesh);
    // Cleared last, so several setter calls before this point cost one rebuild.
    m_dirty = false;
}

void VornGameAimLine::OnDestroy() {
    // Ensures there is a mesh to destroy even if the line was never built.
    MakeMeshIfNone();
    GiveBackArrays();
    // The filter's mesh; when the whole object goes, the filter is already
    // out of reach, and the mesh made here is the one it shows.
    engine::MeshFilter* filter = meshFilter();
    engine::Object::Destroy(filter != nullptr ? filter->sharedMesh().get() : m_mesh.get());
}

void VornGameAimLine::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    auto& self = static_cast<VornGameAimLine&>(component);
    auto it = fields.find("m_width");
    if (it == fields.end() || it->is_null()) return;
    if (!it->is_number()) throw std::runtime_error("VornGameAimLine: m_width is not a number");
    // Stored without marking the line dirty; the new width shows at the next rebuild.
    self.m_width = it->get<float>();
}

}  // namespace kez

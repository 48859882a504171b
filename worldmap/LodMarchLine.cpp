/*
 * Builds the band mesh of a march route and keeps its vertex data current. The setters store their
 * values and either mark the line dirty or, with isUpdate, rewrite the affected vertex channel at
 * once. UpdateLod rebuilds the geometry first and the channels after it, because the channel
 * arrays are sized by the mesh's vertex count. The vertex arrays come from a shared pool, and go
 * back to it before each refill and on destruction.
 */
#include "worldmap/LodMarchLine.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "worldmap/CacheLinePolygon.h"
#include "worldmap/LinePolygon.h"
#include "worldmap/WorldCameraImpl.h"

namespace kez {

using engine::Color;
using engine::Vector2;
using engine::Vector3;

namespace {

const bool kRegistered = [] {
    engine::ComponentRegistry::Register<LodMarchLine>(&LodMarchLine::ReadFields);
    return true;
}();

}  // namespace

engine::MeshFilter* LodMarchLine::meshFilter() const { return GetComponent<engine::MeshFilter>(); }

// Points, previous width and dirty flag are not copied either, so a copy draws no route until it
// is given points of its own.
LodMarchLine::LodMarchLine(const LodMarchLine& other)
    : LodBase(other),
      m_width_curve(other.m_width_curve),
      m_color(other.m_color),
      m_scale(other.m_scale),
      m_offset(other.m_offset),
      m_speed(other.m_speed),
      m_color_scale(other.m_color_scale) {}

void LodMarchLine::SetPositions(const std::vector<Vector3>& points) {
    m_positions.clear();
    // Only neighbours are compared: A, A, B, A becomes A, B, A, so a route may still return to an
    // earlier point.
    for (std::size_t i = 0; i < points.size(); ++i)
        if (i == 0 || points[i] != points[i - 1]) m_positions.push_back(points[i]);
    m_dirty = true;
}

// With isUpdate false the mesh keeps its old colour until the next UpdateLod, whose rebuild writes
// the stored one.
void LodMarchLine::setColor(Color color, bool isUpdate) {
    m_color = color;
    if (isUpdate) RewriteColors();
    else m_dirty = true;
}

void LodMarchLine::setScaleAndOffset(float scale, float offset, bool isUpdate) {
    m_scale = scale;
    m_offset = offset;
    if (isUpdate) RewriteChannel(1, {m_scale, m_offset});
    else m_dirty = true;
}

void LodMarchLine::setSpeedAndColorScale(float speed, float colorScale, bool isUpdate) {
    m_speed = speed;
    m_color_scale = colorScale;
    if (isUpdate) RewriteChannel(2, {m_speed, m_color_scale});
    else m_dirty = true;
}

void LodMarchLine::UpdateLod() {
    const float width = m_width_curve.Evaluate(WorldCameraImpl::GetLodDistance());
    // The widths are compared exactly, so on a flat stretch of the curve a clean line costs one
    // evaluation. As m_pre_width starts at 0, a width of 0 builds nothing until the line is dirty.
    if (width == m_pre_width && !m_dirty) return;
    m_pre_width = width;
    GiveBackArrays();
    MakeMeshIfNone();
    LinePolygon::CreateMarchLine(*m_mesh, m_positions, width, 2 * width, verts, uvs, trangles);
    if (engine::MeshFilter* filter = meshFilter()) filter->SetSharedMesh(m_mesh);
    // These must follow CreateMarchLine, which may have changed the vertex count. Passing true
    // writes straight to the mesh and does not mark the line dirty again.
    setColor(m_color, true);
    setScaleAndOffset(m_scale, m_offset, true);
    setSpeedAndColorScale(m_speed, m_color_scale, true);
    m_dirty = false;
}

void LodMarchLine::GiveBackArrays() {
    // The pool takes arrays of a power-of-two length and drops the others.
    CacheLinePolygon::PushV3ToCached(verts);
    CacheLinePolygon::PushV2ToCached(uvs);
    CacheLinePolygon::PushColorToCached(colors);
    CacheLinePolygon::PushV2ToCached(uv2s);
    CacheLinePolygon::PushV2ToCached(uv3s);
}

void LodMarchLine::MakeMeshIfNone() {
    if (m_mesh) return;
    m_mesh = std::make_shared<engine::Mesh>();
    m_mesh->hideFlags = engine::HideFlags::HideAndDontSave;
    if (engine::MeshFilter* filter = meshFilter()) filter->SetSharedMesh(m_mesh);
}

void LodMarchLine::RewriteColors() {
    CacheLinePolygon::PushColorToCached(colors);
    MakeMeshIfNone();
    // A newly made mesh has no vertices, so before the first rebuild this asks for zero colours;
    // m_color is kept and written by that rebuild.
    CacheLinePolygon::PullColorFromCached(std::size_t(m_mesh->vertexCount()), colors);
    std::fill(colors.begin(), colors.end(), m_color);
    m_mesh->CopyColors(colors);
    if (engine::MeshFilter* filter = meshFilter()) filter->SetSharedMesh(m_mesh);
}

void LodMarchLine::RewriteChannel(int channel, Vector2 value) {
    // Channel 1 selects uv2s and any other value uv3s; the callers here pass 1 and 2. Channel 0
    // belongs to the uvs that CreateMarchLine fills.
    std::vector<Vector2>& array = channel == 1 ? uv2s : uv3s;
    CacheLinePolygon::PushV2ToCached(array);
    MakeMeshIfNone();
    CacheLinePolygon::PullV2FromCached(std::size_t(m_mesh->vertexCount()), array);
    std::fill(array.begin(), array.end(), value);
    m_mesh->CopyUVs(channel, array);
    if (engine::MeshFilter* filter = meshFilter()) filter->SetSharedMesh(m_mesh);
}

void LodMarchLine::OnDestroy() {
    LodBase::OnDestroy();
    // Guarantees that m_mesh is set, so the fallback handed to Destroy below is not null.
    MakeMeshIfNone();
    GiveBackArrays();
    // The filter's mesh; when the whole object goes, the filter is already
    // out of reach, and the mesh made here is the one it shows.
    engine::MeshFilter* filter = meshFilter();
    engine::Object::Destroy(filter != nullptr ? filter->sharedMesh().get() : m_mesh.get());
}

void LodMarchLine::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    LodBase::ReadFields(component, fields);
    auto& self = static_cast<LodMarchLine&>(component);
    auto it = fields.find("m_width_curve");
    // Keeps the present curve when the field is absent or null. This leaves the function, so a
    // field read added below it would be skipped too.
    if (it == fields.end() || it->is_null()) return;
    std::string error;
    std::optional<engine::AnimationCurve> curve = engine::AnimationCurve::FromJson(*it, &error);
    if (!curve) throw std::runtime_error("LodMarchLine: m_width_curve: " + error);
    self.m_width_curve = std::move(*curve);
}

}  // namespace kez

/*
 * Draws a territory border as a line mesh whose width grows in whole steps with the LOD distance.
 * Init stores the points and sizes; from then on UpdateLod evaluates the width curve and Rebuild
 * makes the mesh again when the floored value changes. Rebuild also chooses between raw and
 * smoothed points and between two materials. OnDestroy returns the mesh buffers to
 * CacheLinePolygon and destroys the mesh.
 */
#include "worldmap/LodTerritoryLine.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/assets/ObjectTemplate.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"
#include "worldmap/CacheLinePolygon.h"
#include "worldmap/LinePolygon.h"
#include "worldmap/WorldCameraImpl.h"

namespace kez {

namespace {

const bool kRegistered = [] {
    engine::ComponentRegistry::Register<LodTerritoryLine>(&LodTerritoryLine::ReadFields);
    return true;
}();

// Clearing the lowest set bit leaves 0 for a power of two: 8 & 7 is 0, while 6 & 5 is 4. Zero is
// excluded.
bool IsPowerOfTwo(std::size_t n) { return n != 0 && (n & (n - 1)) == 0; }

}  // namespace

// Copies the settings but not the points, the mesh or its buffers, so the copy does not draw into
// the original's mesh. It needs its own Init.
LodTerritoryLine::LodTerritoryLine(const LodTerritoryLine& other)
    : LodBase(other),
      scaleCurve(other.scaleCurve),
      factor(other.factor),
      actMat(other.actMat),
      inactMat(other.inactMat),
      selectMat(other.selectMat),
      usingMat(other.usingMat),
      testWidth(other.testWidth),
      testUvStep(other.testUvStep),
      smoothDistance(other.smoothDistance) {}

void LodTerritoryLine::Init(const std::vector<engine::Vector2>& pos_array, engine::Color, float uvStep, float width) {
    inited_ = true;
    uvStep_ = uvStep;
    width_ = width;
    smoothDistance_ = smoothDistance;
    posArray_ = pos_array;
    // No floored scale of 0 or more equals -1, so the update below draws the new points even at an
    // unchanged distance. The smoothed line is dropped too, as it belongs to the old points.
    oldWidthScale_ = -1;
    smoothPosArray_.clear();
    smoothMade_ = false;
    UpdateWidth();
}

// Beside UpdateWidth, so that the dispatch's call reaches it inlined.
void LodTerritoryLine::UpdateLod() {
    if (inited_) UpdateWidth();
}

void LodTerritoryLine::UpdateWidth() {
    // Most updates come at the distance of the last one: the curve's value
    // is kept until the distance or the curve changes.
    const float distance = WorldCameraImpl::GetLodDistance();
    // The revision is compared as well, so a curve edited at a standing distance is evaluated
    // again.
    if (distance != evaluatedAt_ || scaleCurve.revision() != evaluatedRevision_) {
        evaluatedValue_ = scaleCurve.Evaluate(distance);
        evaluatedAt_ = distance;
        evaluatedRevision_ = scaleCurve.revision();
    }
    const float value = evaluatedValue_;
    // The common case, a value within the whole step last drawn, needs no floor.
    if (value >= oldWidthScale_ && value < oldWidthScale_ + 1 && canUpdate_) {
        widthScale_ = oldWidthScale_;
        return;
    }
    Rebuild(value);
}

// Draws only when the whole step changes: after a draw at 3, a value of 3.7 keeps the mesh, while
// 4.0 or 2.9 rebuilds it. While canUpdate_ is false oldWidthScale_ stays untouched, so the change
// is still noticed later.
void LodTerritoryLine::Rebuild(float value) {
    widthScale_ = std::floor(value);
    if (!canUpdate_ || widthScale_ == oldWidthScale_) return;
    oldWidthScale_ = widthScale_;
    float step = 0;
    if (uvStep_ > 0) {
        // The step grows with the width and drops to 0 from 4 on. With uvStep_ 0.5 and factor 1, a
        // scale of 3 gives 1.5, and a scale of 8 gives 4 and so 0.
        float a = widthScale_ * uvStep_ * factor;
        step = a >= 4 ? 0 : a;
    }
    const std::vector<engine::Vector2>* points = &posArray_;
    // Raw points serve only a line at least 2 wide with no step, such as scale 8 with width_ 0.25.
    // Other lines use the smoothed points, made once per Init and then reused.
    if (!(widthScale_ * width_ >= 2 && step == 0)) {
        if (!smoothMade_) {
            smoothPosArray_ = LinePolygon::SmoothLine(posArray_, smoothDistance_, 2, 0);
            smoothMade_ = true;
        }
        points = &smoothPosArray_;
    }
    const std::shared_ptr<engine::Material>& material = step == 0 ? actMat : inactMat;
    // A line that currently shows the select material keeps it, so a change of width does not undo
    // a selection.
    if (usingMat != material && !(usingMat && usingMat == selectMat)) {
        if (engine::MeshRenderer* renderer = meshRenderer()) renderer->SetSharedMaterial(material);
        usingMat = material;
    }
    engine::MeshFilter* filter = meshFilter();
    if (filter == nullptr || points->size() < 2) return;
    // The filter's mesh is refilled in place when it has one. A new one is created only for an
    // empty filter.
    mesh_ = filter->sharedMesh();
    if (!mesh_) {
        mesh_ = std::make_shared<engine::Mesh>();
        mesh_->hideFlags = engine::HideFlags::HideAndDontSave;
        filter->SetSharedMesh(mesh_);
    }
    LinePolygon::CreateMeshPromote(*mesh_, *points, widthScale_ * width_, verts, uvs, trans, step);
}

engine::MeshFilter* LodTerritoryLine::meshFilter() const {
    return meshFilter_ ? meshFilter_.get() : GetComponent<engine::MeshFilter>();
}

engine::MeshRenderer* LodTerritoryLine::meshRenderer() const {
    return meshRenderer_ ? meshRenderer_.get() : GetComponent<engine::MeshRenderer>();
}

void LodTerritoryLine::OnDestroy() {
    LodBase::OnDestroy();
    // When the whole object goes, the filter is already out of reach; the
    // mesh last drawn is the one it showed.
    engine::MeshFilter* filter = meshFilter();
    std::shared_ptr<engine::Mesh> mesh = filter != nullptr ? filter->sharedMesh() : mesh_;
    if (!mesh) return;
    // Vertex and UV buffers go back to the cache only at power-of-two sizes: 64 is kept, while 0
    // or 48 is not. The index buffer goes back at any size.
    if (IsPowerOfTwo(verts.size())) CacheLinePolygon::PushV3ToCached(verts);
    if (IsPowerOfTwo(uvs.size())) CacheLinePolygon::PushV2ToCached(uvs);
    CacheLinePolygon::PushToIntArrayCached(trans);
    engine::Object::Destroy(mesh.get());
    mesh_.reset();
}

void LodTerritoryLine::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    LodBase::ReadFields(component, fields);
    auto& self = static_cast<LodTerritoryLine&>(component);
    // A factor or smoothDistance that is not a number is ignored and keeps its value, whereas a
    // malformed scaleCurve throws.
    if (auto it = fields.find("factor"); it != fields.end() && it->is_number()) self.factor = it->get<float>();
    if (auto it = fields.find("smoothDistance"); it != fields.end() && it->is_number())
        self.smoothDistance = it->get<float>();
    for (auto [key, material] : {std::pair{"actMat", &self.actMat}, std::pair{"inactMat", &self.inactMat},
                                 std::pair{"selectMat", &self.selectMat}}) {
        if (auto m = fields.find(key); m != fields.end() && !m->is_null())
            *material = engine::ObjectTemplate::ResolveReference<engine::Material>(*m);
    }
    // Read last, so the other fields are already set if the curve throws.
    auto it = fields.find("scaleCurve");
    if (it == fields.end() || it->is_null()) return;
    std::string error;
    std::optional<engine::AnimationCurve> curve = engine::AnimationCurve::FromJson(*it, &error);
    if (!curve) throw std::runtime_error("LodTerritoryLine: scaleCurve: " + error);
    self.scaleCurve = std::move(*curve);
}

}  // namespace kez

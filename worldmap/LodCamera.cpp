/*
 * Drives what depends on the world camera's LOD distance: the map piece widths handed to the
 * scripts, the clip planes and the shadow distance. Each update publishes the widths if a
 * threshold or the rounded width changed, then sets the clip planes, then fits the shadows, which
 * read the near plane just set. The static functions let scripts build the threshold table, edit
 * curves and evaluate them. Instance gives other reactors, such as the special map label, access
 * to the values kept here.
 */
#include "worldmap/LodCamera.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "core/KEZLog.h"
#include "platform/loop/ResetList.h"
#include "platform/render/RenderPipelineAsset.h"
#include "platform/scene/ComponentRegistry.h"
#include "rendering/features/TerrainBlendRendering.h"
#include "worldmap/LodReactorRules.h"
#include "worldmap/WorldCameraImpl.h"

namespace kez {

namespace {

constexpr std::string_view kTag = "LodCamera";

const bool kRegistered = [] {
    engine::ComponentRegistry::Register<LodCamera>(&LodCamera::ReadFields);
    // The reset entry clears the static reference, which would otherwise outlive the state it
    // belongs to.
    return engine::ResetList::Add("LodCamera", [] { LodCamera::Instance = nullptr; });
}();

// Halves to the even neighbour.
int nearest(float v) { return int(std::nearbyint(v)); }

}  // namespace

// The ground is the horizontal plane through the origin; the shadow fit casts its ray against it.
LodCamera::LodCamera() : world_plane(engine::Vector3::up(), engine::Vector3::zero()) { (void)kRegistered; }

void LodCamera::Awake() { Instance = this; }

engine::Camera* LodCamera::mainCamera() {
    if (!m_camera) m_camera = GetComponent<engine::Camera>();
    return m_camera.get();
}

bool LodCamera::IsLodChanged() const {
    // Compared after rounding, so a drift of the curve within one whole width is no change. Halves
    // go to the even number: 4.5 becomes 4 and 5.5 becomes 6.
    const int w = nearest(mapPieceWidthCurve.Evaluate(WorldCameraImpl::GetLodDistance()));
    return LodBase::IsLodChanged() || w != m_piece_width;
}

void LodCamera::UpdateMapPieceWidth() {
    // Returns before the widths are stored. A width that changes while no hook is set therefore
    // still differs from m_piece_width, and is published by the first update after a hook arrives.
    if (!updatePieceWidthDelegate) return;
    const float d = WorldCameraImpl::GetLodDistance();
    m_piece_width = nearest(mapPieceWidthCurve.Evaluate(d));
    m_piece_plane_width = nearest(mapPiecePlaneWidthCurve.Evaluate(d));
    // The hook may replace itself: it runs from a copy.
    const UpdatePieceWidthDelegate hook = updatePieceWidthDelegate;
    hook(float(m_piece_width), float(m_piece_plane_width), GetCurrentLodLevel());
}

void LodCamera::SetClipPlanes(engine::Camera* camera, const engine::AnimationCurve& nearCurve,
                              const engine::AnimationCurve& farCurve, float d, float fallbackNear) {
    if (!camera) return;
    // A curve without keys is one the template does not have.
    if (nearCurve.length() == 0 || farCurve.length() == 0) {
        camera->nearClipPlane = fallbackNear;
        camera->farClipPlane = 3000;
        return;
    }
    camera->nearClipPlane = nearCurve.Evaluate(d);
    camera->farClipPlane = farCurve.Evaluate(d);
}

void LodCamera::UpdateLod() {
    if (IsLodChanged()) UpdateMapPieceWidth();
    currentLodDistance = WorldCameraImpl::GetLodDistance();
    // Must come before the shadow fit, which adds the near plane to the ground distance.
    SetClipPlanes(mainCamera(), nearPlaneCurve, farPlaneCurve, currentLodDistance, 10);
    updateOnceShadowDistance();
}

void LodCamera::FitShadowDistance(engine::Camera* camera, const engine::Plane& ground) {
    if (!camera) return;
    const engine::Ray ray = camera->ViewportPointToRay(engine::Vector3(1, 1, 0));
    float t = 0;
    // A ray that misses the ground, as when the corner looks above the horizon, leaves the last
    // shadow distance in force.
    if (!ground.Raycast(ray, t)) return;
    if (auto asset = engine::GraphicsSettings::renderPipelineAsset())
        asset->SetShadowDistance(std::ceil(t + camera->nearClipPlane));
}

void LodCamera::updateOnceShadowDistance() { FitShadowDistance(mainCamera(), world_plane); }

void LodCamera::OnEnable() {
    OnLodChange();
    // Tested after OnLodChange, because that call runs script hooks that may have taken the object
    // away.
    if (!gameObject()) return;
    updateOnceShadowDistance();
    TerrainBlendRendering::TerrainBeforeDrawPass::BForceDraw = true;
}

// The order is start X, end X, start Y, unlike that of the fields; all three are floats, so
// swapped arguments would compile unnoticed.
void LodCamera::initMapHighUiSpParams(float startX, float endX, float startY) {
    m_startPointX = startX;
    m_endPointX = endX;
    m_startPointY = startY;
}

// Replaces the whole table with zeros, so the scripts must then set each level through
// setLodArrayFromLua. Until they do, any positive distance lies past all thresholds and yields the
// last level.
void LodCamera::initLodArrayLength(LodCamera* self, int length) {
    if (!self) return;
    // A negative length would turn into a huge size in the cast below.
    if (length < 0) {
        KEZLog::Error(kTag, "initLodArrayLength: a length of {0} is refused", {FormatArg(length)});
        return;
    }
    self->lod_array = std::vector<float>(std::size_t(length), 0.0f);
}

// Valid levels run from 0 to the table's size minus 1, so the table must exist first: after a
// length of 3, level 2 is accepted and level 3 is logged and ignored.
void LodCamera::setLodArrayFromLua(LodCamera* self, int level, float dxf) {
    if (!self) return;
    if (!self->lod_array || level < 0 || std::size_t(level) >= self->lod_array->size()) {
        KEZLog::Error(kTag, "setLodArrayFromLua: level {0} lies outside the threshold table", {FormatArg(level)});
        return;
    }
    (*self->lod_array)[std::size_t(level)] = dxf;
}

void LodCamera::ClearCurve(LodCamera*, engine::AnimationCurve* curve) {
    if (!curve) return;
    // Runs from the last key down, so a removal never shifts the index of a key still to be
    // removed.
    for (int i = curve->length() - 1; i >= 0; --i) curve->RemoveKey(i);
}

void LodCamera::AddCurveKey(LodCamera*, engine::AnimationCurve* curve, float time, float value) {
    if (curve) curve->AddKey(engine::Keyframe(time, value, 0, 0));
}

// Without a camera object the result is 0, as in GetCameraRotXByDxf, so script callers cannot tell
// that case from a curve value of 0.
float LodCamera::GetCameraCurveValue(LodCamera* self, float distance) {
    return self ? self->cameraCurve.Evaluate(distance) : 0;
}

float LodCamera::GetCameraRotXByDxf(LodCamera* self, float dxf) { return self ? self->rotationCurve.Evaluate(dxf) : 0; }

void LodCamera::ReadFields(engine::Component& component, const nlohmann::json& fields) {
    LodBase::ReadFields(component, fields);
    auto& self = static_cast<LodCamera&>(component);
    const LodFields f{fields, "LodCamera"};
    f.Curve("mapPieceWidthCurve", self.mapPieceWidthCurve);
    f.Curve("mapPiecePlaneWidthCurve", self.mapPiecePlaneWidthCurve);
    f.Curve("cameraCurve", self.cameraCurve);
    f.Curve("rotationCurve", self.rotationCurve);
    f.Curve("nearPlaneCurve", self.nearPlaneCurve);
    f.Curve("farPlaneCurve", self.farPlaneCurve);
    f.Float("m_startPointX", self.m_startPointX);
    f.Float("m_startPointY", self.m_startPointY);
    f.Float("m_endPointX", self.m_endPointX);
}

}  // namespace kez

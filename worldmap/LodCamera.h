#pragma once

#include <functional>

#include "platform/anim/AnimationCurve.h"
#include "platform/math/Plane.h"
#include "platform/render/Camera.h"
#include "platform/scene/Ref.h"
#include "worldmap/LodBase.h"

namespace kez {

// The world camera's reactor: tells the scripts the width of the map pieces
// to keep loaded, sets the clip planes from curves and fits the pipeline's
// shadow distance to the visible ground. It also keeps two curves the
// scripts evaluate when they place the camera, and the points of the special
// map label's ramp.
class LodCamera : public LodBase {
public:
    ENGINE_COMPONENT(LodCamera)
    using UpdatePieceWidthDelegate = std::function<void(float pieceWidth, float planeWidth, int lod)>;
    static constexpr float kDefaultStartX = 30000;
    static constexpr float kDefaultStartY = 1;
    static constexpr float kDefaultEndX = 120000;

    LodCamera();

    // The one created last.
    static inline engine::Ref<LodCamera> Instance;

    engine::AnimationCurve mapPieceWidthCurve;
    engine::AnimationCurve mapPiecePlaneWidthCurve;
    int m_piece_width = 0;
    int m_piece_plane_width = 0;
    engine::AnimationCurve cameraCurve;
    engine::AnimationCurve rotationCurve;
    engine::AnimationCurve nearPlaneCurve;
    engine::AnimationCurve farPlaneCurve;
    float currentLodDistance = 0;
    engine::Ref<engine::Camera> m_camera;
    engine::Plane world_plane;
    UpdatePieceWidthDelegate updatePieceWidthDelegate;
    float m_startPointX = kDefaultStartX;
    float m_startPointY = kDefaultStartY;
    float m_endPointX = kDefaultEndX;

    // The camera on this object, looked up again while missing.
    engine::Camera* mainCamera();
    float mapHighSpUiStartX() const { return m_startPointX; }
    float mapHighSpUiStartY() const { return m_startPointY; }
    float mapHighSpUiEndX() const { return m_endPointX; }

    void UpdateLod() override;
    // A threshold crossed, or the whole piece width changed.
    bool IsLodChanged() const;
    void UpdateMapPieceWidth();
    void updateOnceShadowDistance();
    void initMapHighUiSpParams(float startX, float endX, float startY);

    static void initLodArrayLength(LodCamera* self, int length);
    static void setLodArrayFromLua(LodCamera* self, int level, float dxf);
    static void ClearCurve(LodCamera* self, engine::AnimationCurve* curve);
    static void AddCurveKey(LodCamera* self, engine::AnimationCurve* curve, float time, float value);
    static float GetCameraCurveValue(LodCamera* self, float distance);
    static float GetCameraRotXByDxf(LodCamera* self, float dxf);

    // The active pipeline asset's shadow distance: ceil(t + near) for the
    // ground distance t of the camera's top-right viewport ray, when that
    // ray meets the ground ahead.
    static void FitShadowDistance(engine::Camera* camera, const engine::Plane& ground);
    // The clip planes from the curves at d, the fallback when a curve has
    // no keys.
    static void SetClipPlanes(engine::Camera* camera, const engine::AnimationCurve& nearCurve,
                              const engine::AnimationCurve& farCurve, float d, float fallbackNear);

    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Awake() override;
    void OnEnable() override;
};

}  // namespace kez

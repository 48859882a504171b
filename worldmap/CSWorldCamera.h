#pragma once

#include <climits>
#include <functional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/anim/AnimationCurve.h"
#include "platform/math/Ray.h"
#include "platform/math/Vector2.h"
#include "platform/math/Vector3.h"
#include "platform/render/Camera.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// The component on the camera that looks down on the strategy map along the
// 45-degree diagonal of the map axes; a map point (x, y) is the world point
// (x, 0, y). Every frame it hands the scripts the clamped view centre; late in
// every frame it stores the LOD distance as the previous one. On request it
// measures the view's footprint on the ground.
class CSWorldCamera : public engine::Behaviour {
public:
    ENGINE_COMPONENT(CSWorldCamera)
    using UpdateDelegate = std::function<void(float x, float y)>;

    // The width of a 6-unit map tile's diagonal.
    static constexpr float kTileDiagonal = 8.485f;
    // A layer number not looked up yet.
    static constexpr int kLayerNotLookedUp = INT_MAX;

    CSWorldCamera();
    CSWorldCamera(const CSWorldCamera& other) = default;

    // The component created last, and the camera on its object.
    static CSWorldCamera* Instance();
    static void SetInstance(CSWorldCamera* instance);
    static engine::Camera* camera();

    float dist = 0;
    engine::Vector3 lookDir;
    UpdateDelegate updateDelegate;
    // Carried for the scripts; not evaluated here.
    engine::AnimationCurve ZoomCurve;
    float _worldMinX = 0, _worldMinY = 0, _worldMaxX = 0, _worldMaxY = 0;
    engine::Vector2 _v, _vC, _viewCenter;
    float _rotationCoefficient = 1;
    float topGridNum = 0, centerGridNum = 0, bottomGridNum = 0;
    // Bottom left, bottom right, top right, top left.
    std::vector<engine::Ray> CornerPointRays;
    // The ground points of those corners, x, y, z each.
    std::vector<float> rect_points;

    // The point of the map ahead of the camera, clamped to the bounds.
    engine::Vector2 GetViewCenter();
    static void setRotationCoefficient(CSWorldCamera* csCamera, float coefficient);
    void setWorldBounds(float minX, float minY, float maxX, float maxY);
    // The ground points of the viewport corners of Instance's camera: where a
    // corner ray meets the ground ahead, else behind the camera, else (0, 0, 0).
    static void UpdateLastRect();
    // The footprint widths in tile diagonals (top edge, middle line, bottom
    // edge) and the view centre. Headless: nothing is drawn.
    void ShowCameraViewRect();
    static engine::Vector3 CalcRayEnterPos(const engine::Ray& ray, float enter);
    // Sets the batcher switch of the active pipeline settings; not restored.
    static void SetSrpBatcher(bool open);

    // The layer numbers of "Scene" and "Hide", looked up on the first read
    // when no value was written.
    int ShowLayer();
    void SetShowLayer(int layer) { m_show_layer = layer; }
    int HideLayer();
    void SetHideLayer(int layer) { m_hide_layer = layer; }

    // Fields from data: "ZoomCurve" (a curve).
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Awake() override;
    void Update() override;
    void LateUpdate() override;

private:
    int m_show_layer = kLayerNotLookedUp;
    int m_hide_layer = kLayerNotLookedUp;
};

}  // namespace kez

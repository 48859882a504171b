#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/math/Quaternion.h"
#include "platform/math/Vector3.h"
#include "platform/render/Camera.h"
#include "platform/render/Light.h"
#include "platform/scene/Behaviour.h"

namespace kez {

enum class FittingMethod { Default = 0, CornerPointCenter = 1, HitPointWithDistSphere = 2 };

// Fits an orthographic shadow camera ("ShadowCam") to the part of the ground
// slab between MaxDepth and MaxHeight that the map camera sees, seen from the
// main light. With one cascade the main-light shadow pass takes its view and
// projection from that camera instead of the standard fit.
//
// Kept as the map relies on them: the texel snapping steps are H/1024 and
// W/1024 whatever the shadow map size, and the clip planes (-W, 2W + H from
// 100 units back) can leave the slab beyond the far plane in narrow views.
// A fit that cannot be made (light parallel to the ground, a size that floors
// to 0, non-finite values) keeps the previous shadow camera; before any good
// fit the pass keeps the standard fit.
class KezShadowFitter : public engine::Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(KezShadowFitter)

    engine::Ref<engine::Camera> cam;
    FittingMethod fitMethod = FittingMethod::CornerPointCenter;
    engine::Ref<engine::Light> dirLight;
    engine::Ref<engine::Camera> shadowCam;
    float boundScale = 1.15f;
    float MaxHeight = 28;
    float MaxDepth = -2;
    float HorizonHeight = 0;
    float ShadowDistInPlane = 100;
    bool showDebug = false;
    float m_last_fov = 0;
    bool m_active_once = false;
    // Working points, reused between fits.
    std::vector<engine::Vector3> points;
    std::vector<engine::Vector3> cpc_cornerPoints{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}};
    std::vector<engine::Vector3> pds_cornerPoints{{0, 0, 0}, {0, 0.1f, 0}, {1, 0, 0}, {1, 0.1f, 0}};
    std::vector<engine::Vector3> pds_inversedConnerPoints{{0, 0, 0}, {0, -0.1f, 0}, {1, 0, 0}, {1, -0.1f, 0}};

    // Refits the shadow camera when the camera moved or zoomed or the
    // component was just enabled.
    void CalcMatrix();

    // Whether a fit has succeeded since start: until then the pass keeps
    // the standard fit.
    bool hasGoodFit() const { return hasGoodFit_; }
    // Fits attempted (good or failed), for callers that watch refits.
    std::uint64_t fitCount() const { return fitCount_; }

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    struct Fit {
        engine::Vector3 center;
        float width = 0, height = 0;
    };
    struct Ranges;
    // The reason when the fit cannot be made, else null. The collections
    // fill the points and measure them.
    const char* FitRanges(engine::Vector3 f, const Ranges& ranges, Fit& out) const;
    const char* CollectCornerPoints(engine::Vector3 f, Ranges& ranges);
    const char* CollectDistSpherePoints(engine::Vector3 f, Ranges& ranges);
    void Fail(const char* reason);
    engine::Routine ClearAtEndOfFrame();
    // The camera's inverted projection, inverted again only when the
    // projection may have changed.
    const engine::Matrix4x4& ProjectionInverse();
    // Takes the roll out of the light's rotation and gives the light's axes.
    void RemoveLightRoll(engine::Transform& light);

    bool hasGoodFit_ = false;
    bool failing_ = false;
    bool clearPending_ = false;
    std::uint64_t fitCount_ = 0;
    std::uint64_t projectionStamp_ = 0;
    engine::Matrix4x4 projectionInverse_;
    // The corner rays for the projection above and the camera's rotation
    // (the camera-to-world matrix without its translation): their origins
    // less the camera's position, their directions and the inverses of the
    // directions' y (0 for a level ray). While the camera's pose is its local
    // one, the local rotation they were built or checked for.
    bool hasCornerRays_ = false;
    bool cornerByRotation_ = false;
    engine::Quaternion cornerRotation_;
    std::size_t cornerCount_ = 0;
    std::array<engine::Vector3, 4> cornerViewports_;
    struct CornerRays {
        std::array<float, 4> ox{}, oy{}, oz{}, dx{}, dy{}, dz{}, inverseY{};
    };
    CornerRays corners_;
    std::array<float, 9> cornerBasis_{};
    // The light after the last roll removal: when that write changed nothing
    // and nothing wrote the light since, the next removal would write the
    // same values again.
    const engine::Transform* rollLight_ = nullptr;
    std::uint64_t rollStamp_ = 0;
    bool rollSettled_ = false;
    // The light's rotation and axes after the removal, and the ground
    // directions the fit measures along (towards the light's forward
    // direction) and across; the inverse of the forward y (0 when level).
    struct LightAxes {
        engine::Quaternion rotation;
        engine::Vector3 forward, right, up, along, across;
        float inverseY = 0;
    };
    LightAxes light_;
    // Writes the shadow camera's pose. Its rotation below an unchanged parent
    // rotation is the one written last time, so it is written again only when
    // an input or the rotation itself changed. The parent's inverse rotation
    // is kept with the parent's rotation.
    void PlaceShadowCamera(engine::Transform& t, engine::Vector3 position);
    struct Placement {
        const engine::Transform* transform = nullptr;
        const engine::Transform* parent = nullptr;
        engine::Quaternion parentRotation, rotation, localRotation;
        engine::Matrix4x4 parentInverse;
        bool rotationWritten = false;
    };
    Placement placed_;
};

}  // namespace kez

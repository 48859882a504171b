#pragma once

#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "platform/anim/AnimationCurve.h"
#include "platform/math/Color.h"
#include "platform/math/Vector3.h"
#include "platform/render/MaterialPropertyBlock.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// A drifting cloud quad handed out by a pool: once set up it fades in along
// its curve for animationTime, fades out for as long, drifting a fixed step
// per frame, then goes back to its pool (or is destroyed) through the
// resource cache. Taken back by the pool, it stays idle until set up again.
class CloudPlane : public engine::Behaviour {
public:
    ENGINE_COMPONENT(CloudPlane)
    CloudPlane();

    int BaseColorPpid;
    int Row;
    int Col;
    int BaseMap;
    engine::Ref<engine::MeshRenderer> render;
    engine::MaterialPropertyBlock mpb;
    engine::Color col{1, 1, 1, 0};
    engine::Vector3 direction;
    float benchmarkAlpha = 0;
    float x = 0;
    float y = 0;
    std::optional<engine::AnimationCurve> alphaCurve;
    float animationTime = 2;
    float speed = 0.5f;
    float leftTime = 4;
    float m_alpha_max = 1;
    bool isReady = false;

    void setupAnimation(float matrixX, float matrixY, engine::Vector3 direction, float benchmarkAlpha, float speed,
                        float animationTime, float alphaMax);
    // The point of the curve for the remaining life L of A: (2A - L) / A
    // while fading in, L / A while fading out; 0 when A is 0.
    static float CurveTime(float leftTime, float animationTime);

    // Fields: alphaCurve (as AnimationCurve::FromJson reads it), animationTime.
    static void ReadFields(engine::Component& component, const nlohmann::json& fields);

protected:
    void Update() override;

private:
    void Animate();
};

}  // namespace kez

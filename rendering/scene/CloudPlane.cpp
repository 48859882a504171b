/*
 * Moves a quad and animates its alpha through a property block, counting leftTime down until the
 * object is handed to ResCache. setupAnimation starts a run by filling the fields and setting
 * isReady; Update does nothing before that.
 */
#include "rendering/scene/CloudPlane.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/assets/Shader.h"
#include "platform/log/Debug.h"
#include "platform/loop/Time.h"
#include "platform/scene/GameObject.h"
#include "rendering/scene/SceneFieldReaders.h"
#include "resources/ResCache.h"

namespace kez {

CloudPlane::CloudPlane()
    : BaseColorPpid(engine::Shader::PropertyToID("_BaseColor")),
      Row(engine::Shader::PropertyToID("_Row")),
      Col(engine::Shader::PropertyToID("_Col")),
      BaseMap(engine::Shader::PropertyToID("_BaseMap")) {
    // Clearing isReady stops Update at once, so a plane taken back halfway neither moves nor
    // destroys itself again.
    RegisterMessage("OnDiscreate",
                    [](engine::Component& self, const std::any&) { static_cast<CloudPlane&>(self).isReady = false; });
}

void CloudPlane::setupAnimation(float matrixX, float matrixY, engine::Vector3 direction_, float benchmarkAlpha_,
                                float speed_, float animationTime_, float alphaMax) {
    x = matrixX;
    y = matrixY;
    direction = direction_;
    benchmarkAlpha = benchmarkAlpha_;
    speed = speed_;
    m_alpha_max = alphaMax;
    render = gameObject()->GetComponent<engine::MeshRenderer>();
    mpb = engine::MaterialPropertyBlock();
    // The renderer's present block is read first, so that properties other than the three set
    // below survive when it is written back.
    if (engine::MeshRenderer* r = render.get()) r->GetPropertyBlock(mpb);
    col = engine::Color(1, 1, 1, 0);
    mpb.SetFloat(Row, x);
    mpb.SetFloat(Col, y);
    mpb.SetColor(BaseColorPpid, col);
    if (engine::MeshRenderer* r = render.get()) r->SetPropertyBlock(&mpb);
    animationTime = animationTime_;
    isReady = true;
    // One animationTime for fading in and one for fading out.
    leftTime = 2 * animationTime;
}

// For an animationTime of 2, a leftTime of 4, 3, 2, 1 and 0 gives 0, 0.5, 1, 0.5 and 0, so the
// curve is played forwards and then backwards.
float CloudPlane::CurveTime(float leftTime, float animationTime) {
    if (animationTime == 0) return 0;
    return leftTime > animationTime ? (2 * animationTime - leftTime) / animationTime : leftTime / animationTime;
}

void CloudPlane::Update() {
    if (!isReady) return;
    if (leftTime < 0) {
        ResCache::GameObjectDestroy(gameObject());
        return;
    }
    try {
        Animate();
    } catch (const std::exception& e) {
        engine::Debug::Log(std::string("CloudPlane ") + gameObject()->name() + ": " + e.what());
    }
    // Counted even after a failed step, so that the plane still leaves.
    leftTime -= engine::Time::deltaTime();
}

void CloudPlane::Animate() {
    // The move comes before the checks that throw, so a plane without a curve or renderer still
    // drifts until its time runs out.
    transform()->SetPosition(transform()->position() + direction * speed);
    if (!alphaCurve) throw std::runtime_error("no alphaCurve");
    engine::MeshRenderer* r = render.get();
    if (!r) throw std::runtime_error("no mesh renderer set up");
    // The cap flattens the top of the curve: with a maximum of 0.6, a curve value of 0.9 gives
    // 0.6.
    col.a = std::min(alphaCurve->Evaluate(CurveTime(leftTime, animationTime)), m_alpha_max);
    mpb.SetColor(BaseColorPpid, col);
    r->SetPropertyBlock(&mpb);
}

void CloudPlane::ReadFields(engine::Component& component, const nlohmann::json& f) {
    auto& c = dynamic_cast<CloudPlane&>(component);
    if (!f.is_object()) return;
    scene_fields::Read(f, "animationTime", c.animationTime);
    if (auto it = f.find("alphaCurve"); it != f.end()) {
        std::string error;
        // A curve that fails to parse leaves the earlier one in place.
        if (auto curve = engine::AnimationCurve::FromJson(*it, &error)) c.alphaCurve = std::move(*curve);
        else engine::Debug::LogWarning("CloudPlane: alphaCurve not read: " + error);
    }
}

}  // namespace kez

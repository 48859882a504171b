/*
 * Steps camera and light components through the player loop or whole rendered frames, then reads
 * back what they left in the pipeline asset's shadow distance, the camera's clip planes and the
 * light's bias. The asset is the state they share: components write to it and the tests read it
 * through one helper. Its starting distance of 50 doubles as the sign that nothing was written, or
 * that a destroyed component put the old value back. Changed fields and cameras take effect at the
 * next step, while calls such as SetDistance act at once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/loop/PlayerLoop.h"
#include "platform/math/Quaternion.h"
#include "platform/scene/GameObject.h"
#include "rendering/shadows/CharaShadowConfigurator.h"
#include "rendering/shadows/KezShadowFitter.h"
#include "rendering/shadows/ShadowDistanceModify.h"
#include "rendering/shadows/ShadowDistanceUpdater.h"
#include "tests/platform/render/PipelineTestSupport.h"

namespace {

using namespace engine;
using namespace kez;

class ShadowSettingsTest : public render_test::PipelineTest {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        asset = UseForward();
        asset->SetSupportsHDR(false);
        asset->SetShadowDistance(50);
    }
    float distance() const { return asset->shadowDistance(); }
    // A positive pitch looks down and a negative one up, so height and pitch together decide where
    // view rays meet the ground at y = 0. The corner-ray reference relies on the 16:9 aspect set
    // here.
    Camera* Look(float height, float pitch) {
        Camera* c = MakeCamera("Main Camera", 0, {0, height, 0});
        c->transform()->SetRotation(Quaternion::Euler(pitch, 0, 0));
        c->SetAspect(16.f / 9);
        return c;
    }
    std::shared_ptr<UniversalRenderPipelineAsset> asset;
};

TEST_F(ShadowSettingsTest, ShadowDistanceModifyAppliesWantedValuesAndSetDistanceLastsOneFrame) {
    Camera* cam = Look(10, 45);
    auto* m = cam->gameObject()->AddComponent<ShadowDistanceModify>();
    m->m_shadow_distance = 77;  // replaced at start
    PlayerLoop::Step(0.02);
    EXPECT_EQ(m->m_shadow_distance, 10);
    EXPECT_EQ(distance(), 10);
    // Planes at 0 (and below 0.01) never reach the camera and stay pending.
    EXPECT_EQ(cam->nearClipPlane, 0.3f);
    EXPECT_EQ(cam->farClipPlane, 1000);

    // Rows run in order on one camera and one component, and what an act changes stays in force,
    // so moving a row changes what the following ones must expect.
    struct FrameCase {
        const char* what;
        std::function<void()> act;
        float distance, nearPlane, farPlane;
    };
    const FrameCase frames[] = {
        {"SetDistance(30) holds until the next update", [&] { m->SetDistance(30); }, 30, 0.3f, 1000},
        {"then the wanted 10 is back", [] {}, 10, 0.3f, 1000},
        {"a lasting change", [&] { m->m_shadow_distance = 25; }, 25, 0.3f, 1000},
        {"kept", [] {}, 25, 0.3f, 1000},
        {"planes below 0.01 pend", [&] { m->m_near_clipping_plane = 0.005f; }, 25, 0.3f, 1000},
        {"a near plane", [&] { m->m_near_clipping_plane = 0.5f; }, 25, 0.5f, 1000},
        {"a far plane", [&] { m->m_far_clipping_plane = 300; }, 25, 0.5f, 300},
        {"the camera changed elsewhere stays", [&] { cam->nearClipPlane = 2; }, 25, 2, 300},
        {"NaN is not applied", [&] { m->m_shadow_distance = std::nanf(""); }, 25, 2, 300},
    };
    for (const FrameCase& f : frames) {
        SCOPED_TRACE(f.what);
        f.act();
        // Searching backwards from position 0 matches only at the start of the label, so the label
        // itself picks the order. SetDistance is checked before the step, because the next update
        // brings the lasting value back; the other rows are checked after it.
        if (std::string(f.what).rfind("SetDistance", 0) != 0) PlayerLoop::Step(0.02);
        EXPECT_EQ(distance(), f.distance);
        // After the row that sets the camera's near plane to 2, the component still holds 0.5, yet
        // 2 survives the step: a plane already applied is not written again.
        EXPECT_EQ(cam->nearClipPlane, f.nearPlane);
        EXPECT_EQ(cam->farClipPlane, f.farPlane);
        if (std::string(f.what).rfind("SetDistance", 0) == 0) PlayerLoop::Step(0.02);
    }
}

TEST_F(ShadowSettingsTest, ShadowDistanceUpdaterFitsTheCornerRay) {
    // Straight down, the centre ray hits 12.3 from the near plane: 12.3 + 0.3 -> 13,
    // and a vertical ray gives an infinite in-plane distance without an error.
    Camera* cam = Look(12.6f, 90);
    auto* fitter = cam->gameObject()->AddComponent<KezShadowFitter>();
    auto* u = cam->gameObject()->AddComponent<ShadowDistanceUpdater>();
    u->m_view_point = {0.5f, 0.5f, 0};
    PlayerLoop::Step(0.02);
    EXPECT_EQ(distance(), 13);
    EXPECT_TRUE(std::isinf(fitter->ShadowDistInPlane));
    EXPECT_TRUE(errors.empty());

    // The upper-right corner of a tilted view, against a reference.
    cam->transform()->SetPositionAndRotation({3, 20, -4}, Quaternion::Euler(50, 30, 0));
    u->m_view_point = {1, 1, 0};
    PlayerLoop::Step(0.02);
    // 30 degrees is half the 60-degree vertical field of view, so at depth 1 the corner lies at
    // about (1.026, 0.577, 1) in camera space.
    const double t = std::tan(30.0 * 3.14159265358979 / 180);
    const Vector3 local(float(t * 16 / 9), float(t), 1);
    const Vector3 dir = (cam->transform()->rotation() * local).normalized();
    // The near plane is 0.3 along the view axis, hence 0.3 / 0.647 = 0.46 along the slanted ray,
    // which therefore starts at a height of about 19.88. With dir.y near -0.2556 the ground is
    // 77.78 further on; adding 0.3 and rounding up gives 79.
    const double originY = 20 + dir.y / local.normalized().z * 0.3;  // on the near plane
    const double d = -originY / dir.y;
    const double c = std::ceil(d + 0.3);
    EXPECT_EQ(distance(), float(c));
    // Half the fitted distance over the ray's horizontal share: 39.5 / 0.967 is about 40.9.
    // Straight down that share is zero, which is where the infinity above comes from.
    EXPECT_NEAR(fitter->ShadowDistInPlane, c * 0.5 / std::sqrt(1 - double(dir.y) * dir.y), 1e-3 * c);
}

TEST_F(ShadowSettingsTest, ShadowDistanceUpdaterLeavesEverythingWhenItCannotFitAndRestoresOnDestroy) {
    Camera* cam = Look(20, -30);  // above the horizon
    auto* u = cam->gameObject()->AddComponent<ShadowDistanceUpdater>();
    PlayerLoop::Step(0.02);
    EXPECT_EQ(distance(), 50);
    // Initialisation is complete even though the first fit found no ground.
    EXPECT_TRUE(u->m_init);
    cam->transform()->SetRotation(Quaternion::Euler(60, 0, 0));
    // The camera looks down again, so the orthographic lens is now the one obstacle. It is lifted
    // before the tiny field of view takes its place.
    cam->orthographic = true;
    PlayerLoop::Step(0.02);
    EXPECT_EQ(distance(), 50);
    cam->orthographic = false;
    cam->fieldOfView = 0.0005f;
    PlayerLoop::Step(0.02);
    EXPECT_EQ(distance(), 50);
    cam->fieldOfView = 60;
    PlayerLoop::Step(0.02);
    // With the obstacles gone the same component does fit, so the unchanged 50s above were
    // refusals and not an idle component.
    EXPECT_NE(distance(), 50);
    // Values from elsewhere that are not numbers: an error with the camera's values, nothing written.
    const float fitted = distance();
    cam->nearClipPlane = std::nanf("");
    PlayerLoop::Step(0.02);
    EXPECT_EQ(distance(), fitted);
    EXPECT_TRUE(Logged("Out of view frustum: fov:60,nearPlane:NaN,farPlane:1000")) << (errors.empty() ? "" : errors[0]);
    // The distance from before the first fit comes back, even while the near plane is still NaN.
    Object::DestroyImmediate(u);
    EXPECT_EQ(distance(), 50);
}

TEST_F(ShadowSettingsTest, TheUpdaterRefitsOnlyInFramesInWhichTheCameraMoved) {
    auto* sun = GameObject::Create("Sun")->AddComponent<Light>();
    sun->type = LightType::Directional;
    sun->shadows = LightShadows::Hard;
    sun->transform()->SetRotation(Quaternion::Euler(50, -30, 0));
    MakeRenderer("Rock", {0, 0, 10}, opaque);
    Camera* cam = Look(30, 50);
    auto* fitter = cam->gameObject()->AddComponent<KezShadowFitter>();
    fitter->fitMethod = FittingMethod::HitPointWithDistSphere;
    cam->gameObject()->AddComponent<ShadowDistanceUpdater>();
    // Plants 1 as a marker, renders a frame and reports whether something replaced it. From a
    // height of 30 no ray reaches the ground within 1, so a real fit cannot be mistaken for the
    // marker.
    auto refitted = [&] {
        asset->SetShadowDistance(1);
        Frame("Main Camera");
        return distance() != 1;
    };
    EXPECT_TRUE(refitted());
    EXPECT_TRUE(fitter->hasGoodFit());
    EXPECT_FALSE(refitted());
    EXPECT_FALSE(refitted());
    // A sideways move at the same height leaves the ray's length to the ground unchanged, so the
    // refit follows from the movement and not from a new result.
    cam->transform()->SetPosition({4, 30, 0});
    EXPECT_TRUE(refitted());
    EXPECT_FALSE(refitted());
}

TEST_F(ShadowSettingsTest, CharaShadowConfiguratorAppliesWhatItCanAndWarns) {
    auto* noLight = GameObject::Create("Empty")->AddComponent<CharaShadowConfigurator>();
    auto* lightGo = GameObject::Create("CharaLight");
    auto* light = lightGo->AddComponent<Light>();
    light->type = LightType::Directional;
    auto* conf = lightGo->AddComponent<CharaShadowConfigurator>();
    conf->targetShadowDistance = 18;
    conf->defaultShadowDistance = 12;
    PlayerLoop::Step(0.02);
    // The step has added this component beside the light. It is asserted because the checks below
    // dereference it.
    ASSERT_NE(lightGo->GetComponent<UniversalAdditionalLightData>(), nullptr);

    noLight->setDefault();
    EXPECT_TRUE(Logged("please set configurator's light"));
    EXPECT_EQ(distance(), 50);

    errors.clear();
    // The missing camera does not hold back the rest: distance and biases are written, and the
    // message concerns the camera alone.
    conf->setHighQuality();
    EXPECT_EQ(distance(), 18);
    EXPECT_FALSE(lightGo->GetComponent<UniversalAdditionalLightData>()->usePipelineSettings);
    EXPECT_EQ(light->shadowBias, 0.5f);
    EXPECT_EQ(light->shadowNormalBias, 0.5f);
    EXPECT_TRUE(Logged("please set light configurator's camera"));

    Camera* chara = MakeCamera("CharaCamera", 0);
    conf->charaCamera = chara;
    errors.clear();
    conf->setDefault();
    EXPECT_EQ(distance(), 12);
    EXPECT_EQ(light->shadowBias, 1.25f);
    EXPECT_EQ(light->shadowNormalBias, 0);
    EXPECT_EQ(chara->nearClipPlane, 1);
    EXPECT_TRUE(errors.empty());

    // Missing light data stops the call before the distance is written, so 12 stays and 18 is not
    // applied.
    conf->_shadowProp = nullptr;
    conf->setHighQuality();
    EXPECT_TRUE(Logged("no explicit additional light data"));
    EXPECT_EQ(distance(), 12);
}

}  // namespace

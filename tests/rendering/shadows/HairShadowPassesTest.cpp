// Hair shadows: which hair is the frame's target, the passes and keywords of
// each shadow type, the light's cube around the hair against a double
// reference, and their place in the forward renderer's frame.

#include "rendering/shadows/HairShadowPasses.h"

#include <gmock/gmock.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/app/SystemInfo.h"
#include "platform/assets/ObjectTemplate.h"
#include "platform/render/Light.h"
#include "platform/scene/LayerMask.h"
#include "rendering/SceneComponentTypes.h"
#include "rendering/shadows/HairRenderer.h"
#include "rendering/shadows/UCColliderAccess.h"
#include "tests/rendering/pipeline/ClientPipelineTest.h"

namespace {

using engine::Matrix4x4;
using engine::Vector3;
using kez::HairRenderer;
using kez::HairShadowType;
using kez::HairTarget;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// A frame with everything a hair shadow needs: the client asset, a hard-shadowed directional sun
// and a main camera. Tests add the hair themselves, since whether there is one, and in what order,
// is part of what they check.
class HairShadowsTest : public rendering_test::ClientPipelineTest {
protected:
    void SetUp() override {
        ClientPipelineTest::SetUp();
        UseClientAsset();
        // Fixes the depth direction, so that in the shadow matrix smaller depth means nearer to
        // the light whatever the machine running the test uses.
        engine::SystemInfo::Set("usesReversedZBuffer", false);
        // The order of the passes is their index: Forward is 0 and the four hair passes are 1 to
        // 4. The pass numbers expected in the tests below rest on this order.
        hairShader = engine::Shader::Create("Test/Hair", {{"Forward", {{"LightMode", "UniversalForward"}}},
                                                          {"ShadowCaster", {{"LightMode", "ShadowCaster"}}},
                                                          {"DeepOpacityPass", {{"LightMode", "DeepOpacity"}}},
                                                          {"ShadowPassOpaque", {{"LightMode", "HairOpaque"}}},
                                                          {"ShadowPassTransparent", {{"LightMode", "HairClear"}}}});
        auto* go = engine::GameObject::Create("Sun");
        // TheHairBoundsLandInsideTheHairShadowMatrix rebuilds the light's axes from these angles,
        // so change them in both places.
        go->transform()->SetRotation(engine::Quaternion::Euler(40, 70, 0));
        sun = go->AddComponent<engine::Light>();
        sun->type = engine::LightType::Directional;
        sun->shadows = engine::LightShadows::Hard;
        MakeCamera("Main Camera", 0, {0, 1, -6});
    }
    // A hair object: a renderer with the hair material (and the given ones
    // before it) and the hair component.
    HairRenderer* Hair(const std::string& name, std::vector<std::shared_ptr<engine::Material>> before = {}) {
        // The opaque material given here is only a start, replaced below. The hair material comes
        // last, so its submesh index equals the number of materials passed in before.
        engine::MeshRenderer* r = MakeRenderer(name, {0, 1.5f, 0}, opaque);
        before.push_back(Mat(name + "Mat", hairShader));
        r->SetSharedMaterials(before);
        return r->gameObject()->AddComponent<HairRenderer>();
    }
    // Plain pointers to the registered hairs, in list order, which decides which hair becomes the
    // target.
    static std::vector<HairRenderer*> Listed() {
        std::vector<HairRenderer*> out;
        for (const auto& h : HairTarget::hairs()) out.push_back(h.get());
        return out;
    }
    // Null when the renderer's hair slot holds some other type.
    kez::HairShadowPasses* Slot() { return dynamic_cast<kez::HairShadowPasses*>(Forward()->hairShadows()); }
    // Entries read as a pass name followed by its event number, such as "Hair Depth 50", so
    // comparing them checks both the order and the place in the frame.
    std::vector<std::string> HairPasses(const engine::CameraRecord& rec) {
        std::vector<std::string> out;
        for (const std::string& p : rec.PassEvents())
            if (p.rfind("Hair", 0) == 0) out.push_back(p);
        return out;
    }
    std::shared_ptr<engine::Shader> hairShader;
    engine::Light* sun = nullptr;
};

// Find walks the static list and takes the first hair whose object, component and renderer are on
// and whose materials include one with all four hair passes. It returns false when there is none.
TEST_F(HairShadowsTest, TheTargetIsTheFirstEnabledActiveHairWithAllFourPasses) {
    HairTarget t;
    EXPECT_FALSE(HairTarget::Find(t));
    // A material without the hair passes is passed over for the next one.
    HairRenderer* first = Hair("First", {opaque});
    // It qualifies as well, but was registered later, so it is chosen only while the first one
    // drops out.
    HairRenderer* second = Hair("Second");
    ASSERT_TRUE(HairTarget::Find(t));
    EXPECT_EQ(t.script.get(), first);
    // Material 0 is the plain opaque one, so the search goes on to index 1.
    EXPECT_EQ(t.submeshIndex, 1);
    EXPECT_EQ(t.mat->name(), "FirstMat");
    EXPECT_EQ(t.shadowCasterPass, 1);
    EXPECT_EQ(t.deepOpacityPass, 2);
    EXPECT_EQ(t.opaqueShadowPass, 3);
    EXPECT_EQ(t.transparentShadowPass, 4);

    // Turned off, a hair is passed over; enabled again (component or
    // object), it goes to the end of the list.
    struct Row {
        const char* what;
        std::function<void(bool)> change;
        HairRenderer* whileOff;
        HairRenderer* after;
    };
    // Replaces the hair material by a plain one, and on the way back by a new material of the same
    // name, so the search has to look at the current materials each time.
    const auto material = [&](bool off) {
        first->gameObject()->GetComponent<engine::MeshRenderer>()->SetSharedMaterials(
            {opaque, off ? opaque : Mat("FirstMat", hairShader)});
    };
    // The rows share one list and must run in this order. The first two leave the list alone, so
    // the first hair returns as target. Deactivating the object drops it and re-adds it at the
    // end, giving second, first. Disabling the second then does the same to it and the list is
    // first, second again.
    const Row rows[] = {
        {"renderer disabled",
         [&](bool off) { first->gameObject()->GetComponent<engine::MeshRenderer>()->SetEnabled(!off); }, second, first},
        {"no hair material", material, second, first},
        {"object inactive", [&](bool off) { first->gameObject()->SetActive(!off); }, second, second},
        {"component disabled", [&](bool off) { second->SetEnabled(!off); }, first, first},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        r.change(true);
        ASSERT_TRUE(HairTarget::Find(t));
        EXPECT_EQ(t.script.get(), r.whileOff);
        r.change(false);
        ASSERT_TRUE(HairTarget::Find(t));
        EXPECT_EQ(t.script.get(), r.after);
    }
    EXPECT_THAT(Listed(), ElementsAre(first, second));
    // Destruction has to unregister the hair too, or the list would keep an entry for a dead
    // object.
    engine::Object::DestroyImmediate(second->gameObject());
    EXPECT_THAT(Listed(), ElementsAre(first));
}
// All types share the depth and shadow passes; deep opacity adds a pass and a texture of its own
// between them. The three type keywords exclude each other, so switching type has to turn the
// previous one off.
TEST_F(HairShadowsTest, EachShadowTypeSetsItsKeywordAndOnlyDeepOpacityDrawsOpacity) {
    Hair("Hair");
    asset->m_hairShadowResolution = 512;
    asset->m_hairShadowBlurResolutionScale = 0.5f;
    asset->m_hairSupportsSoftShadows = true;
    struct Row {
        HairShadowType type;
        const char* keyword;
        std::vector<std::string> passes;
    };
    const Row rows[] = {
        {HairShadowType::Shadowmap, "_HAIRSHADOW_SHADOWMAP", {"Hair Depth 50", "Hair Shadow 250"}},
        {HairShadowType::ExpFalloff, "_HAIRSHADOW_EXPFALLOFF", {"Hair Depth 50", "Hair Shadow 250"}},
        {HairShadowType::DeepOpacity,
         "_HAIRSHADOW_DEEPOPACITY",
         {"Hair Depth 50", "Hair DeepOpacity 50", "Hair Shadow 250"}},
    };
    // One scene is kept for all rows, so each frame starts with the keyword of the row before
    // still enabled.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.keyword);
        asset->m_hairShadowType = r.type;
        const engine::CameraRecord& rec = Frame("Main Camera");
        EXPECT_EQ(HairPasses(rec), r.passes);
        for (const char* k : {"_HAIRSHADOW_SHADOWMAP", "_HAIRSHADOW_EXPFALLOFF", "_HAIRSHADOW_DEEPOPACITY"})
            EXPECT_EQ(engine::Shader::IsKeywordEnabled(k), std::string(k) == r.keyword) << k;
        EXPECT_TRUE(engine::Shader::IsKeywordEnabled("_HAIRSHADOW_SOFT"));
        // The texel size is the inverse of the resolution, 1/512 here, and does not depend on the
        // blur scale, which applies to the screen-sized shadow textures only.
        EXPECT_FLOAT_EQ(engine::Shader::GetGlobalFloat(engine::PropertyId("Hair_TexelSize")), 1.0f / 512);
        const auto temporaries = rec.Temporaries();
        EXPECT_THAT(temporaries, Contains(HasSubstr("_HairDepthTexture 512x512 Shadowmap depth 16")));
        // Half of the 1920 x 1080 camera.
        EXPECT_THAT(temporaries, Contains(HasSubstr("_HairShadowTexture 960x540 ARGB32 depth 16")));
        EXPECT_THAT(temporaries, Contains(HasSubstr("_HairShadowBlurredTexture 960x540 ARGB32 depth 16")));
        // Matches(Not(...)) is true when the texture is absent, so with the negation this demands
        // the opacity texture for DeepOpacity and its absence for the two other types.
        EXPECT_EQ(
            r.type == HairShadowType::DeepOpacity,
            !testing::Matches(Not(Contains(HasSubstr("_DeepOpacityTexture 512x512 ARGB32 depth 16"))))(temporaries));
        EXPECT_EQ(rec.PassTarget("Hair Shadow"),
                  "_HairShadowTexture depth _HairShadowTexture clear All (0, 0.5, 0.5, 0)");
    }
    // Without a target nothing runs and the keywords stay as they were.
    engine::Object::DestroyImmediate(engine::GameObject::Find("Hair"));
    // The type is changed on purpose while there is no hair: DeepOpacity staying enabled from the
    // last row shows that the setup gave up before touching any keyword.
    asset->m_hairShadowType = HairShadowType::Shadowmap;
    EXPECT_TRUE(HairPasses(Frame("Main Camera")).empty());
    EXPECT_TRUE(engine::Shader::IsKeywordEnabled("_HAIRSHADOW_DEEPOPACITY"));
}

// The depth map's cube: every corner of the hair's bounds inside the map,
// where a double-precision light frame puts it.
TEST_F(HairShadowsTest, TheHairBoundsLandInsideTheHairShadowMatrix) {
    HairRenderer* hair = Hair("Hair");
    auto* renderer = hair->gameObject()->GetComponent<engine::MeshRenderer>();
    // Pitch and yaw of the sun set up in SetUp, in radians.
    const double pitch = 40 * M_PI / 180, yaw = 70 * M_PI / 180;
    // The direction the light shines in. Its opposite, back, points towards the light and serves
    // as the third axis of the light frame.
    const double d[3] = {std::sin(yaw) * std::cos(pitch), -std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
    const double back[3] = {-d[0], -d[1], -d[2]};
    // right = normalise(back x (0, 1, 0)), up = normalise(right x back).
    double right[3] = {-back[2], 0, back[0]};
    // y is 0 by the cross product with (0, 1, 0), so the length needs x and z only. A light
    // pointing straight down would make it 0, which this sun avoids.
    const double rn = std::hypot(right[0], right[2]);
    right[0] /= rn, right[2] /= rn;
    double up[3] = {right[1] * back[2] - right[2] * back[1], right[2] * back[0] - right[0] * back[2],
                    right[0] * back[1] - right[1] * back[0]};
    const double un = std::sqrt(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
    for (double& v : up) v /= un;
    const auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    // A compact, a wide and a tall box, so that the corner and the axis that decide the cube's
    // size differ from one to the next.
    for (Vector3 size : {Vector3(0.6f, 0.8f, 0.5f), Vector3(2, 0.2f, 0.2f), Vector3(0.1f, 3, 0.1f)}) {
        // The centre lies off the origin, so a matrix that forgot to translate would miss.
        const engine::Bounds b({0.3f, 1.7f, -0.2f}, size);
        renderer->SetBounds(b);
        Frame("Main Camera");
        const Matrix4x4 m = engine::Shader::GetGlobalMatrix(engine::PropertyId("Hair_WorldToShadow"));
        // Half the side of the cube: the furthest any corner reaches along right or up. Corners
        // come in opposite pairs, so the largest signed value is also the largest absolute one.
        double r = 0;
        for (int s = 0; s < 8; ++s) {
            // The bits of s pick the signs of the three extents: s = 5 gives +x, -y, +z.
            const double o[3] = {(s & 1 ? 1 : -1) * double(b.extents.x), (s & 2 ? 1 : -1) * double(b.extents.y),
                                 (s & 4 ? 1 : -1) * double(b.extents.z)};
            r = std::max({r, dot(o, right), dot(o, up)});
        }
        // A margin of 5 percent keeps the outermost corner off the border: it lands at 0.5 + 0.5 /
        // 1.05, about 0.976. For the wide box r grows from about 0.70 to 0.74.
        r *= 1.05;
        for (int s = 0; s < 8; ++s) {
            const double o[3] = {(s & 1 ? 1 : -1) * double(b.extents.x), (s & 2 ? 1 : -1) * double(b.extents.y),
                                 (s & 4 ? 1 : -1) * double(b.extents.z)};
            const double p[3] = {b.center.x + o[0], b.center.y + o[1], b.center.z + o[2]};
            double at[3];
            // Only the first three rows are needed: the light's projection is orthographic, so
            // there is no division by w.
            for (int row = 0; row < 3; ++row)
                at[row] =
                    double(m(row, 0)) * p[0] + double(m(row, 1)) * p[1] + double(m(row, 2)) * p[2] + double(m(row, 3));
            EXPECT_NEAR(at[0], 0.5 + 0.5 * dot(o, right) / r, 1e-4);
            EXPECT_NEAR(at[1], 0.5 + 0.5 * dot(o, up) / r, 1e-4);
            // The minus sign makes corners nearer to the light come out with smaller depth, in
            // line with the unreversed depth chosen in SetUp.
            EXPECT_NEAR(at[2], 0.5 - 0.5 * dot(o, back) / r, 1e-4);
            // r is measured along right and up alone, so x and y are the coordinates held strictly
            // within 0 and 1.
            for (double v : {at[0], at[1]}) {
                EXPECT_GT(v, 0);
                EXPECT_LT(v, 1);
            }
        }
        // The shader gets the inverse of the half side, margin included, not of the full side.
        EXPECT_NEAR(engine::Shader::GetGlobalFloat(engine::PropertyId("Hair_InvShadowFrustumSize")), 1 / r, 1e-4);
    }
}

// Besides the hair itself, the depth pass draws those ShadowCasters that would cast a shadow at
// all. The screen shadow is then drawn and blurred, or just copied if the blur shader is missing.
TEST_F(HairShadowsTest, TheDepthPassDrawsTheHairAndItsCastingExtras) {
    HairRenderer* hair = Hair("Hair");
    auto* hat = MakeRenderer("Hat", {0, 2, 0}, opaque);
    auto* off = MakeRenderer("Veil", {0, 2, 0}, opaque);
    off->shadowCastingMode = engine::ShadowCastingMode::Off;
    auto* hidden = MakeRenderer("Pin", {0, 2, 0}, opaque);
    hidden->gameObject()->SetActive(false);
    // One entry to draw and three to skip: shadow casting off, object inactive, and null, which
    // must not be followed.
    hair->ShadowCasters = {hat, off, hidden, nullptr};
    asset->m_hairShadowBlurSize = 3;
    const engine::CameraRecord& rec = Frame("Main Camera");
    std::vector<std::string> draws;
    // Cuts off whatever precedes the draw in the recorded command, so the comparison is on the
    // draws alone, in order.
    for (const std::string& c : rec.PassCommands("Hair Depth"))
        if (c.find("DrawRenderer") != std::string::npos) draws.push_back(c.substr(c.find("DrawRenderer")));
    // Pass 1 is the shadow caster pass. The extra is drawn with its own material and not with the
    // hair's.
    EXPECT_THAT(draws, ElementsAre("DrawRenderer \"Hair\" material \"HairMat\" submesh 0 pass 1",
                                   "DrawRenderer \"Hat\" material \"Opaque\" submesh 0 pass 1"));
    const auto shadow = rec.PassCommands("Hair Shadow");
    // Passes 3 and 4 are the opaque and the transparent shadow pass of the hair material; both
    // draw the same submesh.
    EXPECT_THAT(shadow, Contains(HasSubstr("DrawRenderer \"Hair\" material \"HairMat\" submesh 0 pass 3")));
    EXPECT_THAT(shadow, Contains(HasSubstr("DrawRenderer \"Hair\" material \"HairMat\" submesh 0 pass 4")));
    // The global keeps its name but points to the blurred texture, so shaders sampling it need not
    // know about the blur, and the copy below keeps it valid without one.
    EXPECT_THAT(shadow, Contains(HasSubstr("SetGlobalTexture _HairShadowTexture _HairShadowBlurredTexture")));
    // Without the blur shader: one warning, the shadow copied unblurred.
    EXPECT_THAT(shadow, Contains(HasSubstr("Blit _HairShadowTexture -> _HairShadowBlurredTexture")));
    EXPECT_TRUE(Logged("Hair Shadow: no shader Hair/Gaussian Blur Flow; the hair shadow is not blurred."));
    // Created only after a frame has run without it: the next frame has to look the shader up
    // again instead of remembering the failure.
    auto blur = engine::Shader::Create("Hair/Gaussian Blur Flow", {{"Blur", {}}});
    Frame("Main Camera");
    ASSERT_NE(Slot()->shadow.m_material, nullptr);
    EXPECT_EQ(Slot()->shadow.m_material->shader, blur);
    // m_hairShadowBlurSize from the asset reaches the material as it is.
    EXPECT_EQ(Slot()->shadow.m_material->GetFloat("_BlurSize"), 3);
}

// Each row leaves one size at zero. The whole hair shadow must be skipped then, with a single
// warning, rather than requesting an empty texture or dividing by a zero cube size.
TEST_F(HairShadowsTest, SizesThatMakeNoShadowSkipTheFrameWithAWarning) {
    HairRenderer* hair = Hair("Hair");
    struct Row {
        const char* what;
        int resolution;
        float scale;
        Vector3 size;
    };
    // In the second row even the 1920 pixel side shrinks to 0.192 and the 1080 one to 0.108, which
    // leaves no whole texel. In the third the bounds are a point, so the light's cube has no
    // extent.
    const Row rows[] = {
        {"resolution 0", 0, 1, {1, 1, 1}},
        {"blurred to no texel", 1024, 0.0001f, {1, 1, 1}},
        {"hair of no size", 1024, 1, {0, 0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        asset->m_hairShadowResolution = r.resolution;
        asset->m_hairShadowBlurResolutionScale = r.scale;
        hair->gameObject()->GetComponent<engine::MeshRenderer>()->SetBounds(engine::Bounds({0, 1, 0}, r.size));
        // Emptied for each row, so the count below covers this frame's warning only.
        errors.clear();
        EXPECT_TRUE(HairPasses(Frame("Main Camera")).empty());
        EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                                [](const std::string& l) { return l.find("Hair Shadow: no hair shadow") == 0; }),
                  1);
    }
}

// The forward renderer's frame with every real slot: the hair and character
// passes at their events, none of them without main-light shadows.
TEST_F(HairShadowsTest, TheHairAndCharacterPassesTakeTheirPlacesInTheFrame) {
    asset->m_CharacterShadowSupported = true;
    asset->m_hairShadowType = HairShadowType::DeepOpacity;
    engine::LayerMask::SetLayerName(8, "Player");
    auto* hero = engine::GameObject::Create("Hero");
    hero->SetLayer(8);
    hero->AddComponent<engine::BoxCollider>()->SetSize({1, 2, 1});
    hero->AddComponent<kez::UCColliderAccess>()->autoBounds = false;
    Hair("Hair");
    MakeRenderer("Rock", {0, 0, 4}, opaque);
    // Other passes are left out, so the expectation fixes the order among these and stays valid
    // when unrelated passes come in between.
    std::vector<std::string> ran;
    for (const std::string& p : Frame("Main Camera").PassEvents())
        if (p.rfind("Render Opaques", 0) == 0 || p.rfind("Hair", 0) == 0 || p.rfind("UC", 0) == 0 ||
            p.rfind("Render Main", 0) == 0)
            ran.push_back(p);
    // Passes on the same event keep a set order: the main shadow map comes before the hair's own
    // maps at 50, and the hair shadow before the opaques at 250. The character shadow falls
    // between the two groups at 52.
    EXPECT_THAT(ran, ElementsAre("Render Main Shadowmap 50", "Hair Depth 50", "Hair DeepOpacity 50", "UC Shadow 52",
                                 "Hair Shadow 250", "Render Opaques 250"));
    // Hair and character shadows both depend on the main light casting, so switching off its
    // shadows removes all their passes although the hair and the hero are still there.
    sun->shadows = engine::LightShadows::None;
    const engine::CameraRecord& rec = Frame("Main Camera");
    EXPECT_TRUE(HairPasses(rec).empty());
    EXPECT_EQ(rec.PassIndex("UC Shadow"), -1);
}

}  // namespace

namespace {

// Showcase characters come as templates: the hair's extra casters and the
// box's renderers and camera refer to the template's own objects.
TEST_F(HairShadowsTest, TemplatesCarryTheHairAndTheCharacterBox) {
    // Makes the component types known by name before the template that mentions them is used.
    kez::RegisterSceneComponentTypes();
    auto t = std::make_shared<engine::ObjectTemplate>();
    std::string error;
    // Bounds and Hair refer to nodes that come after them in the list, so references can only be
    // resolved once all objects exist.
    ASSERT_TRUE(engine::ObjectTemplate::ParseNode(nlohmann::json::parse(R"({
        "name": "Hero",
        "children": [
          {"name": "Bounds", "components": [
             {"type": "BoxCollider", "fields": {"size": [1, 2, 1]}},
             {"type": "UCColliderAccess", "fields": {"autoBounds": false,
                "targets": [{"$node": "Body", "component": "SkinnedMeshRenderer"}, {"$node": "Nowhere"}],
                "camera": {"$node": "Eye", "component": "Camera"}}}]},
          {"name": "Body", "components": [{"type": "SkinnedMeshRenderer"}]},
          {"name": "Eye", "components": [{"type": "Camera"}]},
          {"name": "Hair", "components": [
             {"type": "MeshRenderer"},
             {"type": "HairRenderer", "fields": {"ShadowCasters": [{"$node": "Hat", "component": "MeshRenderer"}]}}]},
          {"name": "Hat", "components": [{"type": "MeshRenderer"}]}
        ]})"),
                                                  t->root, error))
        << error;
    engine::GameObject* hero = engine::Instantiate(*t);
    ASSERT_NE(hero, nullptr);
    engine::PlayerLoop::Step(0.02);
    // Looks a child up by its path below the hero. The result of Find is used unchecked, so the
    // path has to exist.
    const auto find = [&](const char* path) { return hero->transform()->Find(path)->gameObject(); };
    auto* access = find("Bounds")->GetComponent<kez::UCColliderAccess>();
    ASSERT_NE(access, nullptr);
    EXPECT_FALSE(access->autoBounds);
    // The reference to the unknown node "Nowhere" stays in the list as an empty entry, so the
    // indices of the others do not shift and users must expect nulls.
    ASSERT_EQ(access->targets.size(), 2u);
    EXPECT_EQ(access->targets[0].get(), find("Body")->GetComponent<engine::SkinnedMeshRenderer>());
    EXPECT_FALSE(access->targets[1]);
    EXPECT_EQ(access->camera.get(), find("Eye")->GetComponent<engine::Camera>());
    auto* hair = find("Hair")->GetComponent<HairRenderer>();
    ASSERT_NE(hair, nullptr);
    ASSERT_EQ(hair->ShadowCasters.size(), 1u);
    EXPECT_EQ(hair->ShadowCasters[0].get(), find("Hat")->GetComponent<engine::MeshRenderer>());
    // Exactly one entry: the instance registers itself, while the template it was made from adds
    // none.
    EXPECT_THAT(Listed(), ElementsAre(hair));
}

}  // namespace

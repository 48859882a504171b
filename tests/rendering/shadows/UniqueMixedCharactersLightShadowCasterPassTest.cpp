// Character shadows: when the atlas pass runs and how big its atlas is, each
// character's region against an independent double-precision remapping, the
// recorded draws and the receiver constants, and the characters it skips.

#include "rendering/shadows/UniqueMixedCharactersLightShadowCasterPass.h"

#include <gmock/gmock.h>

#include <array>
#include <cmath>
#include <optional>

#include "platform/app/Application.h"
#include "platform/app/SystemInfo.h"
#include "platform/render/Light.h"
#include "platform/scene/LayerMask.h"
#include "rendering/shadows/UCColliderAccess.h"
#include "tests/rendering/pipeline/ClientPipelineTest.h"

namespace {

using engine::Matrix4x4;
using engine::Vector3;
using engine::Vector4;
using kez::UniqueMixedCharactersLightShadowCasterPass;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

// Expected positions are worked out in this type, so that float rounding in the matrices under
// test is not repeated in the reference.
struct D3 {
    double x, y, z;
    D3 operator+(D3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    D3 operator*(double s) const { return {x * s, y * s, z * s}; }
    D3 operator-() const { return {-x, -y, -z}; }
};
D3 Cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// The length must not be zero: a zero vector would divide by zero and turn every later comparison
// into NaN. The caller that could pass one, with the sun straight down, chooses its axis
// separately.
D3 Normalised(D3 a) {
    const double m = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return {a.x / m, a.y / m, a.z / m};
}
// The engine's forward axis of Euler angles (z, then x, then y), in double.
D3 ForwardOfEuler(double xDeg, double yDeg) {
    // Pitch 50 and yaw -30 give about (-0.321, -0.766, 0.557): a positive pitch points the light
    // downwards.
    const double x = xDeg * M_PI / 180, y = yDeg * M_PI / 180;
    return {std::sin(y) * std::cos(x), -std::sin(x), std::cos(y) * std::cos(x)};
}
// Uses the upper three rows and does not divide by w, which suits the affine matrices of a
// directional light's orthographic view.
D3 Apply(const Matrix4x4& m, D3 p) {
    D3 out{};
    // Lets the loop write x, y and z by row number.
    double* o[3] = {&out.x, &out.y, &out.z};
    for (int r = 0; r < 3; ++r)
        *o[r] = double(m(r, 0)) * p.x + double(m(r, 1)) * p.y + double(m(r, 2)) * p.z + double(m(r, 3));
    return out;
}

constexpr float kSunPitch = 50, kSunYaw = -30;

class CharacterShadowsTest : public rendering_test::ClientPipelineTest {
protected:
    // The base set-up and the client asset come first, since the following lines change that asset
    // and its renderer data. Several values chosen here return as expectations: strength 0.7 in
    // the receiver parameters, stencil reference 3 in the recorded draws, and a depth buffer that
    // is not reversed in the 0 to 1 depths of the region test.
    void SetUp() override {
        ClientPipelineTest::SetUp();
        UseClientAsset();
        asset->m_CharacterShadowSupported = true;
        const char* names[] = {"Player", "Char02", "Char03", "Char04", "Char05"};
        // Character index i lives on layer 8 + i, so index 1 is layer 9 and appears as mask 0x200
        // in the recorded draws.
        for (int i = 0; i < 5; ++i) engine::LayerMask::SetLayerName(8 + i, names[i]);
        engine::SystemInfo::Set("usesReversedZBuffer", false);
        engine::Application::SetPlatform(engine::RuntimePlatform::Android);
        // In both test shaders the caster pass follows the forward pass, which makes it pass 1 in
        // the recorded draws. Their differing light-mode tags let the record tell body from cloth.
        characterShader = engine::Shader::Create("Test/Character",
                                                 {{"Forward", {{"LightMode", "UniversalForward"}}},
                                                  {"CharacterShadowCaster", {{"LightMode", "CharacterShadowCaster"}}}});
        clothShader = engine::Shader::Create(
            "Test/Cloth", {{"Forward", {{"LightMode", "UniversalForward"}}},
                           {"CharacterClothShadowCaster", {{"LightMode", "CharacterClothShadowCaster"}}}});
        auto* go = engine::GameObject::Create("Sun");
        go->transform()->SetRotation(engine::Quaternion::Euler(kSunPitch, kSunYaw, 0));
        sun = go->AddComponent<engine::Light>();
        sun->type = engine::LightType::Directional;
        sun->shadows = engine::LightShadows::Hard;
        sun->shadowStrength = 0.7f;
        camera = MakeCamera("Main Camera", 0, {0, 1, -10});
        camera->gameObject()->SetTag("MainCamera");
        data[0]->defaultStencilState.overrideStencilState = true;
        data[0]->defaultStencilState.stencilReference = 3;
        // Comes last so that the rebuilt renderers take up the stencil state set just above.
        asset->RebuildRenderers();
    }

    // A character on the layer of character index `index`: its box object
    // (collider centre (0, 1, 0)) with the access component and, on the same
    // layer, a body and a cloth renderer.
    kez::UCColliderAccess* Character(int index, Vector3 position, Vector3 boxSize = {1, 2, 1}) {
        const int layer = 8 + index;
        auto* root = engine::GameObject::Create("Hero" + std::to_string(index));
        root->SetLayer(layer);
        root->transform()->SetPosition(position);
        auto* box = root->AddComponent<engine::BoxCollider>();
        box->SetCenter({0, 1, 0});
        box->SetSize(boxSize);
        for (auto [name, shader] : {std::pair{"Body", characterShader}, {"Cloth", clothShader}}) {
            auto* r = MakeRenderer(std::string(name) + std::to_string(index), position + Vector3(0, 1, 0),
                                   Mat(std::string(name) + "Mat", shader), layer);
            // Keeping the world position matters here: the renderer was already placed at the
            // collider's centre in world space, and the root has been moved by now.
            r->transform()->SetParent(root->transform(), true);
        }
        auto* access = root->AddComponent<kez::UCColliderAccess>();
        // Automatic fitting would resize the collider to what the camera sees of the character;
        // the tests need exactly the size they passed in.
        access->autoBounds = false;
        return access;
    }
    // Null if the renderer's character-shadow pass is of another type.
    UniqueMixedCharactersLightShadowCasterPass* Pass() {
        return dynamic_cast<UniqueMixedCharactersLightShadowCasterPass*>(Forward()->characterShadows());
    }
    bool Ran(const engine::CameraRecord& rec) { return rec.PassIndex("UC Shadow") >= 0; }
    // Reads what the last frame published for the receivers, indexed by character index and not by
    // atlas slot. If the array is absent or short, the remaining entries stay value-initialised.
    static std::array<Matrix4x4, 5> Matrices() {
        std::array<Matrix4x4, 5> out{};
        if (const auto* m = engine::Shader::Globals().FindMatrixArray(engine::PropertyId("_UCWorldToShadow")))
            for (std::size_t i = 0; i < 5 && i < m->size(); ++i) out[i] = (*m)[i];
        return out;
    }
    // Compares exactly, without a tolerance, because a skipped character's entry is expected to be
    // a plain identity and not the result of a calculation.
    static bool IsIdentity(const Matrix4x4& m) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (m(r, c) != (r == c ? 1.f : 0.f)) return false;
        return true;
    }
    static bool Finite(const Matrix4x4& m) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (!std::isfinite(m(r, c))) return false;
        return true;
    }

    engine::Light* sun = nullptr;
    engine::Camera* camera = nullptr;
    std::shared_ptr<engine::Shader> characterShader, clothShader;
};

TEST_F(CharacterShadowsTest, TheSetUpSizesTheAtlasFromTheMainBoxOrRefuses) {
    // The main layer counts from 1 while character indices count from 0, so main layer 1 means the
    // character at index 0. The sizes in a row that must not run are placeholders and are not
    // compared.
    struct Row {
        const char* what;
        int mainLayer, supporting, quality;
        Vector3 box;
        float tilt;  // degrees about x
        bool runs;
        int width, height, characters, singleHeight;
        const char* warning;
    };
    // A box twice as tall as wide has a 256 x 512 single map. At quality 2 the main character
    // takes 2048 x 1024 lying on its side, and one supporting character adds 512 x 1024 beside it,
    // hence 2560 x 1024. Quality 1 halves both sides of the main map. Main layer 4 with two
    // supporting characters is refused because 4 exceeds the total of 3.
    const Row rows[] = {
        {"upright, twice as tall", 1, 0, 2, {1, 2, 1}, 0, true, 2048, 1024, 1, 512, nullptr},
        {"one supporting character", 1, 1, 2, {1, 2, 1}, 0, true, 2560, 1024, 2, 512, nullptr},
        {"no taller than wide", 1, 0, 2, {1, 1, 1}, 0, true, 528, 520, 1, 260, nullptr},
        {"quality 0", 1, 0, 0, {1, 2, 1}, 0, true, 4, 4, 1, 512, nullptr},
        {"lying: its height is the collider's z", 1, 0, 1, {1, 1, 3}, 90, true, 1024, 512, 1, 512, nullptr},
        // Up at y 0.9903 stands; at 0.9898 (past 0.99) it lies.
        {"tilted, still standing", 1, 0, 1, {1, 1, 2}, 8.0f, true, 264, 260, 1, 260, nullptr},
        {"tilted past 0.99", 1, 0, 1, {1, 1, 2}, 8.2f, true, 1024, 512, 1, 512, nullptr},
        {"zero base", 1, 0, 2, {0, 2, 1}, 0, true, 4, 4, 1, 512, "the box of Player has a zero size; skipped."},
        {"main layer past the amount", 4, 2, 2, {1, 2, 1}, 0, false, 0, 0, 0, 0, "(Current: Char04) cannot exceed"},
        {"layer outside the enum", 7, 0, 2, {1, 2, 1}, 0, false, 0, 0, 0, 0, "Main Character Layer 7 has no name"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        auto* access = Character(0, {0, 0, 0}, r.box);
        // The tilt decides which collider side counts as height. For the (1, 1, 2) box, 8.0
        // degrees keeps y, so height equals width and the single map is 260 high; at 8.2 degrees z
        // takes over and it becomes 512.
        access->transform()->SetRotation(engine::Quaternion::Euler(r.tilt, 0, 0));
        asset->m_MainCharacterLayer = kez::CharacterLayerType(r.mainLayer);
        asset->SetSupportingCharacterAmount(r.supporting);
        asset->SetUCShadowQuality(r.quality);
        // Messages pile up across frames, so a row must start empty or it could pass, or fail, on
        // its predecessor's warning.
        errors.clear();
        const engine::CameraRecord& rec = Frame("Main Camera");
        EXPECT_EQ(Ran(rec), r.runs);
        if (r.warning) EXPECT_TRUE(Logged(r.warning));
        else EXPECT_TRUE(errors.empty()) << errors.front();
        if (r.runs) {
            auto* pass = Pass();
            EXPECT_EQ(pass->m_UCShadowmapWidth, r.width);
            EXPECT_EQ(pass->m_UCShadowmapHeight, r.height);
            EXPECT_EQ(pass->CharacterAmount, r.characters);
            EXPECT_EQ(pass->m_SingleSupportingShadowmapHeight, r.singleHeight);
            EXPECT_THAT(rec.Temporaries(), Contains(HasSubstr("_UCShadowmap " + std::to_string(r.width) + "x" +
                                                              std::to_string(r.height))));
            // Matters most for the box with a zero side: the pass still runs, and a division by
            // that side would reach the shaders as NaN or infinity.
            for (const Matrix4x4& m : Matrices()) EXPECT_TRUE(Finite(m));
        }
        // Frees slot 0 before the next row registers its own character there. Immediate
        // destruction is needed because the next row begins without a step in between.
        engine::Object::DestroyImmediate(access->gameObject());
    }
}

TEST_F(CharacterShadowsTest, QuietRefusalsAndTheNamedOnes) {
    Frame("Main Camera");
    EXPECT_FALSE(Ran(Frame("Main Camera")));  // nobody registered
    auto* access = Character(0, {0, 0, 0});
    EXPECT_TRUE(Ran(Frame("Main Camera")));
    // The switch and the light are flipped one at a time and restored, so each refusal has a
    // single cause. None of them may log, as the empty error list afterwards confirms.
    asset->m_CharacterShadowSupported = false;
    EXPECT_FALSE(Ran(Frame("Main Camera")));
    asset->m_CharacterShadowSupported = true;
    sun->shadows = engine::LightShadows::None;  // the frame has no main-light shadows
    EXPECT_FALSE(Ran(Frame("Main Camera")));
    sun->shadows = engine::LightShadows::Hard;
    EXPECT_TRUE(errors.empty());
    // A main box object without its collider.
    engine::Object::DestroyImmediate(access->gameObject()->GetComponent<engine::BoxCollider>());
    EXPECT_FALSE(Ran(Frame("Main Camera")));
    EXPECT_TRUE(Logged("UC Shadow: No Box Collider."));

    // A main light without shadows, seen by the set-up itself.
    Character(1, {2, 0, 0});
    // Builds the frame data by hand because a rendered frame would stop earlier: with this light
    // it would not report main-light shadows as supported. Here the data claims support while the
    // light casts none, which leads Setup to its own check of the light.
    std::vector<engine::VisibleLight> lights(1);
    lights[0].light = sun;
    lights[0].lightType = engine::LightType::Directional;
    sun->shadows = engine::LightShadows::None;
    engine::RenderingData rd;
    rd.shadowData.supportsMainLightShadows = true;
    // Keeps a pointer to the local list, which therefore has to outlive the Setup call.
    rd.lightData.visibleLights = &lights;
    rd.lightData.mainLightIndex = 0;
    errors.clear();
    EXPECT_FALSE(Pass()->Setup(rd));
    EXPECT_TRUE(Logged("UC Shadow: Main Light's Shadow Mode is NoShadow."));
}

// Each character's light-space box (centre +/- its extents along right, up
// and the light's back direction) lands on the corners of its own region.
TEST_F(CharacterShadowsTest, EachCharacterLandsOnItsOwnRegionOfTheAtlas) {
    // Supporting characters fill the slots in order of index with the main one left out. With
    // index 2 as the main character, indices 0, 1 and 3 take slots 0, 1 and 2.
    struct Row {
        int mainLayer, supporting;
        std::vector<int> registered;
        std::vector<int> slotOf;  // per registered character, -1 for the main one
        float sunPitch;
    };
    const Row rows[] = {
        {1, 1, {0, 1}, {-1, 0}, kSunPitch},
        {3, 3, {0, 1, 2, 3}, {0, 1, -1, 2}, kSunPitch},
        {2, 2, {0, 1, 2}, {0, -1, 1}, kSunPitch},
        // Straight down: the world's x is the view's right axis.
        {1, 1, {0, 1}, {-1, 0}, 90},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("main layer " + std::to_string(r.mainLayer) + " sun pitch " + std::to_string(r.sunPitch));
        sun->transform()->SetRotation(engine::Quaternion::Euler(r.sunPitch, kSunYaw, 0));
        const D3 d = ForwardOfEuler(r.sunPitch, kSunYaw);
        // Near the vertical the cross product with world up shrinks towards zero and cannot be
        // normalised, so x is used instead. At pitch 50 and yaw -30 the right axis is about
        // (0.866, 0, 0.5).
        const D3 right = std::fabs(d.y) >= 0.999999 ? D3{1, 0, 0} : Normalised(Cross(-d, {0, 1, 0}));
        const D3 up = Normalised(Cross(right, -d));
        std::vector<kez::UCColliderAccess*> characters;
        // Spacing the characters 2 apart gives each its own centre, so a matrix built from another
        // character's box misses the expected corners.
        for (int index : r.registered) characters.push_back(Character(index, {float(index) * 2 - 3, 0, 0}));
        asset->m_MainCharacterLayer = kez::CharacterLayerType(r.mainLayer);
        asset->SetSupportingCharacterAmount(r.supporting);
        asset->SetUCShadowQuality(2);
        ASSERT_TRUE(Ran(Frame("Main Camera")));
        const auto matrices = Matrices();
        // The single map is 256 x 512: W = 256^2, H = 512^2.
        const double W = 65536, H = 262144, n = r.supporting + 1;
        // f is the main character's share of the atlas width and g that of one supporting
        // character, with f + (n - 1) * g = 1. Two characters give 0.8 and 0.2, which matches 2048
        // and 512 of 2560; four give 4/7 and 1/7.
        const double f = H / (H + (n - 1) * W), g = W / (H + (n - 1) * W);
        for (std::size_t k = 0; k < r.registered.size(); ++k) {
            const int index = r.registered[k];
            // World box: size (1, 2, 2 x 1) around the collider's centre.
            const D3 centre{double(index) * 2 - 3, 1, 0};
            const double ex = 0.5, ey = 1, ez = 1;
            for (int s = 0; s < 8; ++s) {
                // Three bits of s choose the corner: s = 5 is right, down and towards the light.
                const double sx = s & 1 ? 1 : -1, sy = s & 2 ? 1 : -1, sz = s & 4 ? 1 : -1;
                const D3 corner = centre + right * (sx * ex) + up * (sy * ey) + (-d) * (sz * ez);
                const D3 at = Apply(matrices[std::size_t(index)], corner);
                double u, v;
                if (r.slotOf[k] < 0) {
                    // The main map is turned a quarter: the character's up axis runs along falling
                    // u and its right axis along v. With f = 0.8 the top edge lies at u = 0.2 and
                    // the bottom edge at u = 1, so the region fills the right end of the atlas.
                    u = 1 - f / 2 - f * sy / 2;
                    v = 0.5 + 0.5 * sx;
                } else {
                    // Supporting maps stand upright, side by side from the left edge. Slot 2 with
                    // g = 1/7 covers u from 2/7 to 3/7 and the full height.
                    u = g * r.slotOf[k] + g * (sx + 1) / 2;
                    v = 0.5 + 0.5 * sy;
                }
                // In an atlas 2560 wide, 1e-4 is about a quarter of a texel.
                EXPECT_NEAR(at.x, u, 1e-4) << "character " << index << " corner " << s;
                EXPECT_NEAR(at.y, v, 1e-4) << "character " << index << " corner " << s;
                // The face towards the light gets depth 0 and the far face depth 1, which holds
                // because the reversed depth buffer was switched off in the set-up.
                EXPECT_NEAR(at.z, 0.5 - 0.5 * sz, 1e-4) << "character " << index << " corner " << s;
            }
        }
        // The slots must be empty again, or characters of this row would be drawn in the next one.
        for (auto* c : characters) engine::Object::DestroyImmediate(c->gameObject());
    }
}

TEST_F(CharacterShadowsTest, TheRecordDrawsEachCharacterOnItsLayerClothFirst) {
    asset->m_MainCharacterLayer = kez::CharacterLayerType::Layer_2;
    asset->SetSupportingCharacterAmount(1);
    Character(0, {-1, 0, 0});
    Character(1, {1, 0, 0});
    const engine::CameraRecord& rec = Frame("Main Camera");
    EXPECT_EQ(rec.PassTarget("UC Shadow"), "_UCShadowmap depth _UCShadowmap clear All (0, 0, 0, 1)");
    const auto commands = rec.PassCommands("UC Shadow");
    // Finds the first command at or after a position that contains the text. Feeding each result
    // into the next search turns a row of lookups into a check of order, and a missing command is
    // reported by its text.
    const auto at = [&](const std::string& part, std::size_t from = 0) {
        for (std::size_t i = from; i < commands.size(); ++i)
            if (commands[i].find(part) != std::string::npos) return i;
        ADD_FAILURE() << "no command with " << part;
        return commands.size();
    };
    const std::string stencil = " stencil enabled 1 ref 3";
    // The main character (index 1, "Char02") first, then index 0 ("Player").
    for (auto [label, layerBit, index] : {std::tuple{"Char02", "0x200", 1}, {"Player", "0x100", 0}}) {
        SCOPED_TRACE(label);
        const std::size_t begin = at(std::string("BeginSample ") + label);
        // Looked for after this character's own BeginSample, so the matrices set for the previous
        // character cannot satisfy it.
        const std::size_t view = at("SetViewProjectionMatrices", begin);
        const std::size_t cloth = at(
            std::string("DrawRenderers queue 0..5000 layers ") + layerBit + " tags [CharacterClothShadowCaster]", view);
        EXPECT_THAT(commands[cloth], HasSubstr(stencil));
        // A drawn renderer is listed directly below its DrawRenderers command, so the next entry
        // names what the layer mask and tag let through.
        EXPECT_EQ(commands[cloth + 1], "  Cloth" + std::to_string(index) + " material ClothMat pass 1");
        const std::size_t body = at(std::string("layers ") + layerBit + " tags [CharacterShadowCaster]", cloth);
        EXPECT_EQ(commands[body + 1], "  Body" + std::to_string(index) + " material BodyMat pass 1");
        EXPECT_LT(body, at(std::string("EndSample ") + label, body));
    }
    // The main character leads although its index is the higher one, so the order is not simply
    // that of registration.
    EXPECT_LT(at("BeginSample Char02"), at("BeginSample Player"));
    // This is the layer number counted from 1, not the character index, which is 1 here.
    EXPECT_THAT(commands, Contains(HasSubstr("SetGlobalFloat _MainCharacterLayerIndex 2")));
    EXPECT_THAT(commands, Contains(HasSubstr("EnableShaderKeyword _MAIN_LIGHT_SHADOWS")));
    EXPECT_THAT(commands, Contains(HasSubstr("SetGlobalTexture _UCShadowmapTexture _UCShadowmap")));
    EXPECT_EQ(kez::UCColliderAccess::mainLayer, 2);
    // The released atlas.
    EXPECT_THAT(rec.Temporaries(), Contains(HasSubstr("released")));
}

TEST_F(CharacterShadowsTest, TheReceiverConstantsFollowSoftShadowsAndTheBoxFilter) {
    Character(0, {0, 0, 0});
    asset->SetUCShadowQuality(2);
    struct Row {
        // softFrame is the asset's switch and softLight the light's own mode; both are needed for
        // soft shadows. The size vector follows from that alone, while the four offsets also need
        // a mobile platform.
        bool softFrame, softLight, mobile;
        bool offsets, size;
        float softParam;
    };
    // The frame supports soft shadows when the asset does and a light's
    // shadows are soft.
    const Row rows[] = {
        {true, true, true, true, true, 1},
        {true, false, true, false, false, 0},
        {true, true, false, false, true, 1},
        {false, true, true, false, false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.softFrame) + std::to_string(r.softLight) + std::to_string(r.mobile));
        asset->supportsSoftShadows = r.softFrame;
        sun->shadows = r.softLight ? engine::LightShadows::Soft : engine::LightShadows::Hard;
        engine::Application::SetPlatform(r.mobile ? engine::RuntimePlatform::Android
                                                  : engine::RuntimePlatform::LinuxPlayer);
        // The asset's switch and the platform have just changed, so the renderers are built anew
        // before the frame is recorded.
        asset->RebuildRenderers();
        const auto commands = Frame("Main Camera").PassCommands("UC Shadow");
        // 2048 x 1024: half texels of 1/4096 and 1/2048.
        EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                                [](const std::string& c) { return c.find("_UCShadowOffset") != std::string::npos; }),
                  r.offsets ? 4 : 0);
        if (r.offsets) {
            // The first offset is half a texel right and down. The signs matter, since the four
            // offsets are meant to sample around the receiver's point.
            const Vector4 o = engine::Shader::GetGlobalVector(engine::PropertyId("_UCShadowOffset1"));
            EXPECT_FLOAT_EQ(o.x, 0.5f / 2048);
            EXPECT_FLOAT_EQ(o.y, -0.5f / 1024);
        }
        EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                                [](const std::string& c) { return c.find("_UCShadowmapSize") != std::string::npos; }),
                  r.size ? 1 : 0);
        if (r.size) {
            // x holds the inverse width and w the plain height, so checking these two covers both
            // the reciprocal half and the size half of the vector.
            const Vector4 s = engine::Shader::GetGlobalVector(engine::PropertyId("_UCShadowmapSize"));
            EXPECT_FLOAT_EQ(s.x, 1.0f / 2048);
            EXPECT_FLOAT_EQ(s.w, 1024);
        }
        // Shadow distance 50: D = 2500, F = 2250.
        const Vector4 p = engine::Shader::GetGlobalVector(engine::PropertyId("_UCMainShadowParams"));
        // z and w map a squared distance to a fade: 2250 / 250 - 9 = 0 where fading starts and
        // 2500 / 250 - 9 = 1 at the shadow distance. x carries the light's strength and y tells
        // the receiver to filter softly.
        EXPECT_FLOAT_EQ(p.x, 0.7f);
        EXPECT_EQ(p.y, r.softParam);
        EXPECT_FLOAT_EQ(p.z, 1.0f / 250);
        EXPECT_FLOAT_EQ(p.w, -9);
        EXPECT_EQ(engine::Shader::GetGlobalInt(engine::PropertyId("_SupportingCharacterAmount")), 0);
        EXPECT_EQ(engine::Shader::IsKeywordEnabled("_SHADOWS_SOFT"), r.softFrame && r.softLight);
        // The bias of one texel of the main region (512), widened for soft shadows.
        const float texel = 1.0f / 512;
        const Vector4 bias = engine::Shader::GetGlobalVector(engine::PropertyId("_UCShadowBias"));
        const float widen = r.softFrame && r.softLight ? 2.5f : 1;
        // One texel gives -0.9 / 512, about -0.00176, and soft shadows widen it by 2.5 to about
        // -0.0044. Both components are negative and scale by the same factor.
        EXPECT_NEAR(bias.x, -0.9f * texel * widen, 1e-6);
        EXPECT_NEAR(bias.y, -0.3f * texel * widen, 1e-6);
    }
    // No shadow distance: faded out everywhere, never an infinity.
    asset->SetShadowDistance(0);
    // At distance 0 the start and end of the fade coincide, so the slope would be a division by
    // zero. A slope of 0 with an offset of 1 gives full fade at any distance.
    Frame("Main Camera");
    const Vector4 p = engine::Shader::GetGlobalVector(engine::PropertyId("_UCMainShadowParams"));
    EXPECT_EQ(p.z, 0);
    EXPECT_EQ(p.w, 1);
}

TEST_F(CharacterShadowsTest, SkippedCharactersKeepAnIdentityMatrix) {
    // Without supporting characters only the main one is drawn, whoever
    // else is registered.
    asset->m_MainCharacterLayer = kez::CharacterLayerType::Layer_3;
    Character(0, {-2, 0, 0});
    Character(2, {0, 0, 0});
    auto commands = Frame("Main Camera").PassCommands("UC Shadow");
    EXPECT_THAT(commands, Contains(HasSubstr("BeginSample Char03")));
    EXPECT_THAT(commands, Not(Contains(HasSubstr("BeginSample Player"))));
    // Registration alone does not earn a matrix: index 0 is registered but not drawn, and its
    // entry remains an identity.
    EXPECT_TRUE(IsIdentity(Matrices()[0]));
    EXPECT_FALSE(IsIdentity(Matrices()[2]));

    // A flat supporting box, a disabled collider, a name past the list.
    asset->SetSupportingCharacterAmount(3);
    // The zero height makes this box unusable, while the disabled collider below covers a box that
    // exists but does not count. Both use supporting slots, so the main character is unaffected.
    auto* flat = Character(1, {2, 0, 0}, {1, 0, 1});
    auto* off = Character(3, {4, 0, 0});
    off->gameObject()->GetComponent<engine::BoxCollider>()->SetEnabled(false);
    errors.clear();
    commands = Frame("Main Camera").PassCommands("UC Shadow");
    EXPECT_TRUE(Logged("UC Shadow: the box of Char02 has a zero size; skipped."));
    EXPECT_TRUE(Logged("UC Shadow: the bounds object of Char04 has no valid Box Collider."));
    // One skipped character does not end the loop: index 0 is drawn now that supporting characters
    // are allowed.
    EXPECT_THAT(commands, Contains(HasSubstr("BeginSample Player")));
    EXPECT_THAT(commands, Not(Contains(HasSubstr("BeginSample Char02"))));
    EXPECT_THAT(commands, Not(Contains(HasSubstr("BeginSample Char04"))));
    auto m = Matrices();
    EXPECT_TRUE(IsIdentity(m[1]));
    EXPECT_TRUE(IsIdentity(m[3]));
    for (const Matrix4x4& x : m) EXPECT_TRUE(Finite(x));
    (void)flat;

    // Three names cover indices 0 to 2, so the main character at index 2 keeps its name and index
    // 3 loses it. Its collider is enabled again to leave the missing name as the sole reason for
    // the skip.
    asset->m_characterLayerNames.resize(3);
    off->gameObject()->GetComponent<engine::BoxCollider>()->SetEnabled(true);
    errors.clear();
    commands = Frame("Main Camera").PassCommands("UC Shadow");
    EXPECT_TRUE(Logged("UC Shadow: character 3 has no layer name; skipped."));
    EXPECT_TRUE(IsIdentity(Matrices()[3]));
}

}  // namespace

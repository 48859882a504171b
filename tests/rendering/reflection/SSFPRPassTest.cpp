/*
 * Renders frames with one camera above a reflecting plane and checks what the screen-space planar
 * reflection pass recorded: its temporary textures, the order of its commands, and the values it
 * hands to shaders. The settings live in the pipeline asset, which the tests change between
 * frames, so most of them also show that a change reaches the next frame. The pass object itself
 * is looked up after a frame to read its materials. Geometry is compared with a double-precision
 * reference, and the last test drives the asset through a scene component instead of writing to
 * it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/app/SystemInfo.h"
#include "platform/assets/Shader.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/math/Quaternion.h"
#include "platform/render/RenderRecorder.h"
#include "platform/scene/GameObject.h"
#include "rendering/GraphicsSettingManager.h"
#include "rendering/reflection/ReflectionPasses.h"
#include "rendering/reflection/SSFPRModify.h"
#include "tests/rendering/pipeline/ClientPipelineTest.h"
#include "tests/support/MatrixReference.h"

namespace {

using engine::Shader;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
namespace ref = matrix_reference;

// Tells whether a pass did real work. Obtaining a temporary counts as work, but releasing one does
// not, so a pass that only cleans up still passes as idle.
bool DrawsOrBlits(const std::vector<std::string>& commands) {
    return std::any_of(commands.begin(), commands.end(), [](const std::string& c) {
        return c.find("DrawRenderers") != std::string::npos || c.find("Blit") != std::string::npos ||
               c.find("GetTemporaryRT") != std::string::npos;
    });
}

// Sets up the reflection with blur at half scale, a plane object named Water and a camera tilted
// 20 degrees down. Tests start from these settings and alter single ones.
class SSFPRPassTest : public rendering_test::ClientPipelineTest {
protected:
    void SetUp() override {
        ClientPipelineTest::SetUp();
        UseClientAsset();
        asset->m_EnableSSFPR = true;
        asset->m_QuadStencil = Shader::Create("Kez/QuadStencil");
        asset->m_SSFPR = Shader::Create("Kez/SSFPR");
        asset->m_ssfprRenderScale = 0.5f;
        asset->m_BlurDownSampleRate = kez::BlurDownSampleRate::four;
        asset->m_EnableBlurEffect = true;
        asset->m_VerticalBlurSize = 1.5f;
        plane = engine::GameObject::Create("Water");
        plane->transform()->SetPosition({3, 0.5f, 8});
        // The asset refers to the plane object's transform, so destroying that object is how a
        // test takes the plane away.
        asset->reflTransform = plane->transform();
        camera = MakeCamera("Main Camera", 0, {0, 5, -10});
        camera->transform()->SetRotation(engine::Quaternion::Euler(20, 0, 0));
    }
    // Finds the pass anew on each call, and returns null when there is no forward renderer or its
    // reflection slot holds another type. The tests call it after a frame has been rendered.
    kez::SSFPRPass* Pass() {
        auto* forward = Forward();
        auto* slot = forward ? dynamic_cast<kez::ReflectionPasses*>(forward->reflection()) : nullptr;
        return slot ? &slot->ssfpr : nullptr;
    }
    engine::GameObject* plane = nullptr;
    engine::Camera* camera = nullptr;
};

// A half-scale reflection of a 1920 × 1080 camera is 960 × 540; its buffers,
// down-sampled four times, 240 × 135; the screen-space UV target takes the
// best format the device has.
TEST_F(SSFPRPassTest, TargetsTakeTheReflectionSizeAndTheBestScreenUVFormat) {
    struct Case {
        bool tenBit, half;
        const char* format;
    };
    // Goes down the order of preference: the ten-bit format if supported, else half float, else
    // plain 32-bit. Support changes between frames, so the choice must be made again for each one.
    for (const Case& c :
         {Case{true, true, "ARGB2101010"}, Case{false, true, "ARGBHalf"}, Case{false, false, "ARGB32"}}) {
        engine::SystemInfo::SetRenderTextureFormatSupported("ARGB2101010", c.tenBit);
        engine::SystemInfo::SetRenderTextureFormatSupported("ARGBHalf", c.half);
        const auto& rec = Frame("Main Camera");
        EXPECT_THAT(rec.Temporaries(),
                    Contains(HasSubstr(std::string("_ReflectScreenUVTexture 960x540 ") + c.format + " depth 0 msaa 1")))
            << c.format;
        EXPECT_THAT(rec.Temporaries(), Contains(HasSubstr("_ReflectBufferTexture 240x135")));
        EXPECT_THAT(rec.Temporaries(), Contains(HasSubstr("_ReflectTmpBufferTexture 240x135")));
        EXPECT_THAT(rec.Temporaries(), Contains(HasSubstr("_IndirectSpecularTexture 240x135")));
        // The colour copy is needed only for special effects, which are off here.
        EXPECT_THAT(rec.Temporaries(), Not(Contains(HasSubstr("_ColorBufferTexture"))));
        for (const std::string& t : rec.Temporaries()) EXPECT_THAT(t, HasSubstr("released SSFPRPass cleanup"));
    }
    // Exact equality holds because both sides are the same float division of whole numbers.
    EXPECT_EQ(Pass()->screenRatio, 960.0f / 540.0f);
}

// "reflectParameters" against the same product in double: screen UV from
// clip space × projection × world to camera, applied to the plane point
// below the reflecting transform, with the roll's tangent.
TEST_F(SSFPRPassTest, ReflectParametersFollowTheCameraAndItsRoll) {
    // No roll, then one to each side, so that a wrong sign in the tangent would be noticed.
    for (double roll : {0.0, 30.0, -45.0}) {
        camera->transform()->SetRotation(engine::Quaternion::Euler(20, 10, float(roll)));
        Frame("Main Camera");
        kez::SSFPRPass* pass = Pass();
        ASSERT_NE(pass, nullptr);
        const ref::M4 view = ref::WorldToCamera(ref::Euler(20, 10, roll), 0, 5, -10);
        const ref::M4 proj =
            ref::Perspective(camera->fieldOfView, 1920.0 / 1080.0, camera->nearClipPlane, camera->farClipPlane);
        // Scales first and shifts after: clip -1..1 becomes -0.5..0.5 and then 0..1. Depth is left
        // as it is.
        const ref::M4 uv = ref::Mul(ref::Translate(0.5, 0.5, 0), ref::Scale(0.5, 0.5, 1));
        // The point takes x and z from the transform at (3, 0.5, 8) but uses y = 0, not the
        // transform's own height.
        const ref::V4 p = ref::Apply(ref::Mul(uv, ref::Mul(proj, view)), {3, 0, 8, 1});
        // The factor turns degrees into radians. A roll of 30 gives tan(-30°) · 1.7778, about
        // -1.026, and its square is about 1.053; a roll of -45 gives 1.778 and 3.160.
        const double t = std::tan(-roll * 0.0174533) * (960.0 / 540.0);
        const engine::Vector4 got = pass->reflectMaterial->GetVector("reflectParameters");
        // The product is still homogeneous, so x and y are divided by w to get the screen
        // position.
        EXPECT_NEAR(got.x, p[0] / p[3], 1e-4) << roll;
        EXPECT_NEAR(got.y, p[1] / p[3], 1e-4) << roll;
        EXPECT_NEAR(got.z, t, 1e-4) << roll;
        EXPECT_NEAR(got.w, t * t, 1e-4) << roll;
    }
    EXPECT_EQ(Shader::GetGlobalFloat("screenScaleRatio"), 960.0f / 540.0f);
    EXPECT_EQ(Shader::GetGlobalFloat("_VerticalBlurSize"), 1.5f);
}

// The command order of both modes, from the pass constants to the resolve.
TEST_F(SSFPRPassTest, CommandsRunInTheirOrderInBothModes) {
    // These opening commands are the same with and without special effects. The ratio 1.7777778 is
    // 960 / 540, the reflection's width over its height.
    const std::vector<std::string> head = {
        "\"SSFPRPass\": ClearRenderTarget depth 0 color 1 (0, 0, 0, 0) 1",
        "DrawRenderers queue 0..5000 layers 0xffffffff tags [IndirectSpecularBuffer] sort CommonOpaque -> 0 draws",
        "\"SSFPRPass\": SetGlobalFloat screenScaleRatio 1.7777778",
        "\"SSFPRPass\": SetGlobalFloat _VerticalBlurSize 1.5",
        "\"SSFPRPass\": SetGlobalFloat _HorizontalBlurSize 0",
        "\"SSFPRPass\": SetGlobalFloat _VerticalStandardDeviation 0.02",
        "\"SSFPRPass\": SetGlobalFloat _HorizontalStandardDeviation 0.02",
        "\"SSFPRPass\": SetRenderTarget CameraTarget depth CameraTarget"};
    // Each blur draw writes to the second buffer and is copied back, so the next step again finds
    // its input in the first one. The camera target is then restored for the resolve draw.
    const std::vector<std::string> tail = {
        "\"SSFPRPass\": Blit _ReflectBufferTexture -> _ReflectTmpBufferTexture material \"\" pass 3",
        "\"SSFPRPass\": CopyTexture _ReflectTmpBufferTexture -> _ReflectBufferTexture",
        "\"SSFPRPass\": Blit _ReflectBufferTexture -> _ReflectTmpBufferTexture material \"\" pass 4",
        "\"SSFPRPass\": CopyTexture _ReflectTmpBufferTexture -> _ReflectBufferTexture",
        "\"SSFPRPass\": SetRenderTarget CameraTarget depth CameraTarget",
        "DrawRenderers queue 0..5000 layers 0xffffffff tags [SSFPRResolve] sort CommonOpaque -> 0 draws",
        "\"SSFPRPass\": EndSample SSFPRPass"};
    // Puts a mode's own commands between the shared beginning and end, so that the two modes
    // differ only in the middle part.
    auto expect = [&](const std::vector<std::string>& middle) {
        std::vector<std::string> all = head;
        all.insert(all.end(), middle.begin(), middle.end());
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    // Keeps only the commands of the pass's sample, which leaves out the set-up and clean-up
    // recorded under the same pass name.
    auto executed = [](const engine::CameraRecord& rec) {
        std::vector<std::string> out;
        bool in = false;
        for (const std::string& c : rec.PassCommands("SSFPRPass")) {
            if (c.find("BeginSample SSFPRPass") != std::string::npos) {
                in = true;
                // The begin marker itself is skipped. The end marker is kept, because it is added
                // before the flag is cleared, and it matches the last entry of the shared end.
                continue;
            }
            if (in) out.push_back(c);
            if (c.find("EndSample SSFPRPass") != std::string::npos) in = false;
        }
        return out;
    };
    EXPECT_THAT(executed(Frame("Main Camera")),
                testing::ElementsAreArray(
                    expect({"\"SSFPRPass\": Blit CameraTarget -> CameraTarget material \"\" pass 0",
                            "\"SSFPRPass\": Blit CameraTarget -> _ReflectScreenUVTexture material \"\" pass 1",
                            "\"SSFPRPass\": Blit CameraTarget -> _ReflectBufferTexture material \"\" pass 2"})));
    // In this mode the camera's colour is copied first, and the blit into the reflection buffer
    // reads that copy instead of the camera target.
    asset->m_EnableSpecialEffect = true;
    const auto& special = Frame("Main Camera");
    EXPECT_THAT(executed(special),
                testing::ElementsAreArray(
                    expect({"\"SSFPRPass\": CopyTexture CameraTarget -> _ColorBufferTexture",
                            "\"SSFPRPass\": Blit _ColorBufferTexture -> CameraTarget material \"\" pass 0",
                            "\"SSFPRPass\": Blit CameraTarget -> CameraTarget material \"\" pass 0",
                            "\"SSFPRPass\": Blit CameraTarget -> _ReflectScreenUVTexture material \"\" pass 1",
                            "\"SSFPRPass\": Blit _ColorBufferTexture -> _ReflectBufferTexture material \"\" pass 2"})));
    // Every temporary given back at clean-up.
    for (const std::string& t : special.Temporaries()) EXPECT_THAT(t, HasSubstr("released"));
    // The masks pick one layer each: 0x1000 is bit 12 and 0x80000 is bit 19. Each layer goes to
    // its own colour texture, and both use the camera's depth.
    EXPECT_THAT(special.PassCommands("SpecialEffectPass"),
                testing::IsSupersetOf(
                    {"SetRenderTarget _SpecialEffectTexture depth CameraTarget",
                     "DrawRenderers queue 0..5000 layers 0x1000 tags [EffectFX] sort CommonTransparent -> 0 draws",
                     "\"SpecialEffectPass\": SetRenderTarget _ReflectSpecialEffectTexture depth CameraTarget",
                     "DrawRenderers queue 0..5000 layers 0x80000 tags [EffectFX] sort CommonTransparent -> 0 draws",
                     "ReleaseTemporaryRT _ReflectSpecialEffectTexture", "ReleaseTemporaryRT _SpecialEffectTexture"}));
}

TEST_F(SSFPRPassTest, WithoutBlurTheBlurDrawsAndCopiesAreLeftOut) {
    asset->m_EnableBlurEffect = false;
    const auto commands = Frame("Main Camera").PassCommands("SSFPRPass");
    for (const std::string& c : commands) {
        EXPECT_THAT(c, Not(HasSubstr("pass 3")));
        EXPECT_THAT(c, Not(HasSubstr("pass 4")));
        // With special effects off, the only copies in this pass are those that return a blur
        // result, so without blur there must be none at all.
        EXPECT_THAT(c, Not(HasSubstr("CopyTexture")));
    }
}

// Switched on at run time: the colour buffer appears, the effects get their
// pass after the opaque objects and leave the transparent drawing.
TEST_F(SSFPRPassTest, SpecialEffectsSwitchedOnAtRunTime) {
    const auto& before = Frame("Main Camera");
    // An index of -1 means that the pass is not part of the frame.
    EXPECT_EQ(before.PassIndex("SpecialEffectPass"), -1);
    // Until the switch, the effects are drawn along with the transparent objects.
    EXPECT_THAT(before.PassCommands("Render Transparents"), Contains(HasSubstr("EffectFX")));
    kez::GraphicsSettingManager::SetSSFPREffectEnable(true);
    const auto& after = Frame("Main Camera");
    EXPECT_THAT(after.PassEvents(), Contains("SpecialEffectPass 300"));
    // The effects' tag has to leave this pass once they have their own, or they would be drawn
    // twice.
    EXPECT_THAT(after.PassCommands("Render Transparents"), Not(Contains(HasSubstr("EffectFX"))));
    EXPECT_THAT(after.Temporaries(), Contains(HasSubstr("_ColorBufferTexture 1920x1080")));
    EXPECT_THAT(after.Temporaries(), Contains(HasSubstr("_SpecialEffectTexture 1920x1080 RGB111110Float")));
    EXPECT_THAT(after.Temporaries(), Contains(HasSubstr("_ReflectSpecialEffectTexture 1920x1080 RGB111110Float")));
    EXPECT_TRUE(Shader::IsKeywordEnabled("_ENABLE_SPECIALEFFECT"));
}

// Without a shader or the reflecting transform the pass takes no target and
// draws nothing, the keyword staying on; a shader set later reaches only a
// pass that has no material yet.
TEST_F(SSFPRPassTest, MissingShadersOrPlaneLeaveThePassIdle) {
    // Kept so that the same shader can be put back and recognised further down.
    const auto stencil = asset->m_QuadStencil;
    asset->m_QuadStencil = nullptr;
    const auto& noShader = Frame("Main Camera");
    // The prefix covers the screen UV target and both blur buffers in one check.
    EXPECT_THAT(noShader.Temporaries(), Not(Contains(HasSubstr("_Reflect"))));
    EXPECT_FALSE(DrawsOrBlits(noShader.PassCommands("SSFPRPass")));
    EXPECT_TRUE(Shader::IsKeywordEnabled("_SSFPR"));
    ASSERT_NE(Pass(), nullptr);
    // The two materials are made independently: the reflection's exists although the stencil's
    // shader is missing.
    EXPECT_NE(Pass()->reflectMaterial, nullptr);
    EXPECT_EQ(Pass()->stencilMaterial, nullptr);

    asset->m_QuadStencil = stencil;
    const auto first = Pass()->reflectMaterial;
    asset->m_SSFPR = Shader::Create("Kez/SSFPR2");
    Frame("Main Camera");
    // The material from the earlier frame is kept, so swapping the shader in the asset does not
    // change it. The stencil material did not exist yet and is made from the restored shader.
    EXPECT_EQ(Pass()->reflectMaterial, first);
    EXPECT_EQ(Pass()->stencilMaterial->shader, stencil);

    // The asset still refers to the destroyed object's transform, and the pass has to notice this
    // instead of reading a position from it.
    engine::Object::DestroyImmediate(plane);
    const auto& noPlane = Frame("Main Camera");
    EXPECT_THAT(noPlane.Temporaries(), Not(Contains(HasSubstr("_Reflect"))));
    EXPECT_FALSE(DrawsOrBlits(noPlane.PassCommands("SSFPRPass")));
    EXPECT_TRUE(Shader::IsKeywordEnabled("_SSFPR"));
    // Neither the missing shader nor the missing plane counts as an error, so the frames above
    // must have logged none.
    EXPECT_TRUE(errors.empty());
}

// A render scale of 0 or below leaves nothing to reflect into: one warning,
// no targets, no 0/0 in "screenScaleRatio".
TEST_F(SSFPRPassTest, ARenderScaleOfZeroSkipsTheReflectionWithOneWarning) {
    // A marker that the pass would not compute itself: if 7 is still there at the end, nothing was
    // written.
    Shader::SetGlobalFloat("screenScaleRatio", 7);
    for (float scale : {0.0f, -1.0f}) {
        kez::GraphicsSettingManager::SetSSFPRRenderScale(scale);
        // Two scales with three frames each make six skipped frames for one warning, so changing
        // the scale from 0 to -1 does not bring the message back either.
        for (int i = 0; i < 3; ++i) {
            const auto& rec = Frame("Main Camera");
            EXPECT_THAT(rec.Temporaries(), Not(Contains(HasSubstr("_Reflect"))));
        }
    }
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [](const std::string& e) { return e.find("too small") != std::string::npos; }),
              1);
    EXPECT_EQ(Shader::GetGlobalFloat("screenScaleRatio"), 7);
}

TEST_F(SSFPRPassTest, SSFPRModifyPushesChangesAndSwitchesBothOffWhenDestroyed) {
    // Switched off so that a write by the component can be seen, since the fixture turns the
    // reflection on.
    asset->m_EnableSSFPR = false;
    auto* modify = engine::GameObject::Create("Scene")->AddComponent<kez::SSFPRModify>();
    engine::PlayerLoop::Step(0.02);
    EXPECT_FALSE(asset->m_EnableSSFPR);  // defaults equal: nothing written
    // Only the effects switch changes, yet both asset flags are true after the step: one
    // difference makes the component write both of its switches.
    modify->enableSpecialEffect = true;
    engine::PlayerLoop::Step(0.02);
    EXPECT_TRUE(asset->m_EnableSSFPR);
    EXPECT_TRUE(asset->m_EnableSpecialEffect);
    // The cur_ field takes over the value that was pushed, so the same change is not seen as new
    // on the next step.
    EXPECT_TRUE(modify->cur_enableSpecialEffect);
    // Destroying the component must clear both flags, so that the reflection does not outlive the
    // scene object that asked for it.
    engine::Object::DestroyImmediate(modify);
    EXPECT_FALSE(asset->m_EnableSSFPR);
    EXPECT_FALSE(asset->m_EnableSpecialEffect);
}

}  // namespace

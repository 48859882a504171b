/*
 * Exercises two projector components by building small scenes, stepping the player loop and
 * reading what each step leaves behind. Casters and receivers are found by tag while the shadow
 * camera's controller is being added, so tagged objects are created before it. A callback late in
 * the loop copies the queued mesh draws, which lets a test look at the last step's draws once Step
 * has returned. Projector matrices are compared with a separate double-precision calculation. The
 * last test needs no fixture and checks how a projector follows a bone's local position.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "platform/assets/Mesh.h"
#include "platform/assets/Shader.h"
#include "platform/loop/PlayerLoop.h"
#include "platform/math/Quaternion.h"
#include "platform/render/Camera.h"
#include "platform/render/Graphics.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/LayerMask.h"
#include "rendering/projector/FastShadowProjector.h"
#include "rendering/projector/ShadowCameraCtrl.h"
#include "tests/rendering/RenderingTestSupport.h"
#include "tests/support/MatrixReference.h"

namespace {

using kez::ShadowCameraCtrl;

namespace ref = matrix_reference;
using M4 = ref::M4;

// A pose with scale, in double: translation × rotation × scale.
M4 Trs(engine::Vector3 t, engine::Quaternion q, engine::Vector3 s) {
    // Scale sits innermost, so a point is scaled along the model's own axes, then turned, then
    // moved. With uneven scales such as (2, 1, 2) another nesting would give a different matrix.
    return ref::Mul(ref::Translate(t.x, t.y, t.z),
                    ref::Mul(ref::Rotation(q.x, q.y, q.z, q.w), ref::Scale(s.x, s.y, s.z)));
}

// Shared scene parts for the controller tests: the two shaders, one mesh used by all tagged
// objects, and the draws captured from the latest step.
class ShadowCameraCtrlTest : public rendering_test::RenderingTest {
protected:
    void SetUp() override {
        RenderingTest::SetUp();
        // The draws are expected on layer 9, so the name is bound to that number before a
        // controller exists.
        engine::LayerMask::SetLayerName(9, "Scene");
        // These pointers hold the shaders for the length of a test. The missing-shader test drops
        // multiply to take it away.
        multiply = engine::Shader::Create("Fast Shadow Projector/Multiply");
        caster = engine::Shader::Create("Hidden/Shadow");
        mesh = std::make_shared<engine::Mesh>();
        mesh->SetName("Ground");
        // The assignment replaces the whole vector on each step, so drawn is empty after a step
        // that queued nothing rather than keeping the previous draws.
        capture = engine::PlayerLoop::AddSystem(engine::PlayerLoopPhase::PostLateUpdate,
                                                [this] { drawn = engine::Graphics::QueuedDrawMeshes(); });
    }
    void TearDown() override {
        // The callback captures this fixture, so it has to be gone before the fixture is; a later
        // step would otherwise write into a destroyed vector.
        engine::PlayerLoop::RemoveSystem(capture);
        RenderingTest::TearDown();
    }
    // Builds an object with a mesh filter and returns the filter, since that is what the
    // controller's add and remove calls take. All these objects share one mesh, so draws are told
    // apart by their matrices.
    engine::MeshFilter* Tagged(const std::string& name, const std::string& tag, engine::Vector3 p = {},
                               engine::Quaternion q = engine::Quaternion::identity(), engine::Vector3 s = {1, 1, 1}) {
        auto* go = engine::GameObject::Create(name);
        go->SetTag(tag);
        go->transform()->SetPositionAndRotation(p, q);
        go->transform()->SetLocalScale(s);
        auto* f = go->AddComponent<engine::MeshFilter>();
        f->SetSharedMesh(mesh);
        return f;
    }
    ShadowCameraCtrl* ShadowCamera(engine::Vector3 p, engine::Quaternion q, float size, float n, float f) {
        auto* go = engine::GameObject::Create("ShadowCamera");
        go->transform()->SetPositionAndRotation(p, q);
        camera = go->AddComponent<engine::Camera>();
        camera->orthographicSize = size;
        camera->nearClipPlane = n;
        camera->farClipPlane = f;
        // Added last on an active object: the controller sets itself up within this call, on a
        // camera that already has its size and clip planes. Tests rely on this when they check the
        // camera without a step in between.
        return go->AddComponent<ShadowCameraCtrl>();
    }
    std::shared_ptr<engine::Shader> multiply, caster;
    std::shared_ptr<engine::Mesh> mesh;
    engine::Camera* camera = nullptr;
    engine::PlayerLoopSystemId capture = 0;
    std::vector<engine::DrawMeshRequest> drawn;
};

// One draw per receiver on the layer "Scene", each carrying its own
// bias × projection × view × model, checked against the same product in
// double from the poses.
TEST_F(ShadowCameraCtrlTest, EachReceiverIsDrawnWithItsOwnProjectorMatrix) {
    // Without a registered caster the camera stays off and no receiver is drawn, so this object is
    // needed even though its own pose is not checked.
    Tagged("Caster", "ShadowProjector", {0, 1, 0});
    struct Pose {
        engine::Vector3 p;
        engine::Quaternion q;
        engine::Vector3 s;
    };
    // The poses go from identity to a turn with scale and then to three angles with uneven scale,
    // so a lost scale or a swapped factor shows up in at least one of them.
    const std::vector<Pose> poses = {{{0, 0, 0}, engine::Quaternion::identity(), {1, 1, 1}},
                                     {{3, -1, 2}, engine::Quaternion::Euler(0, 30, 0), {2, 1, 2}},
                                     {{-5, 0.5f, 7}, engine::Quaternion::Euler(10, -45, 5), {0.5f, 3, 1}}};
    for (std::size_t i = 0; i < poses.size(); ++i)
        Tagged("Receiver" + std::to_string(i), "ShadowReciver", poses[i].p, poses[i].q, poses[i].s);
    const engine::Vector3 camPos(1, 20, -3);
    const engine::Quaternion camRot = engine::Quaternion::Euler(70, 20, 0);
    const float s = 12, n = 0.5f, f = 60;
    auto* ctrl = ShadowCamera(camPos, camRot, s, n, f);
    EXPECT_TRUE(camera->enabled());
    EXPECT_EQ(camera->targetTexture, ctrl->_Tex);
    EXPECT_EQ(camera->replacementShader(), caster);
    EXPECT_EQ(camera->replacementTag(), "RenderType");
    EXPECT_EQ(ctrl->_ProjectorMaterialShadow->GetTexture("_ShadowTex"), ctrl->_Tex);
    EXPECT_EQ(ctrl->_Tex->width(), 1024);
    EXPECT_EQ(ctrl->_Tex->depth(), 0);
    // Cameras render in rising order of depth, so the lowest finite float puts the shadow texture
    // ahead of the cameras that use it.
    EXPECT_EQ(camera->depth, std::numeric_limits<float>::lowest());
    EXPECT_TRUE(camera->orthographic);
    EXPECT_EQ(camera->backgroundColor, engine::Color(1, 1, 1, 0));

    engine::PlayerLoop::Step(1.0 / 30);
    // Draws are matched to poses by index below, so the test also fixes the order: receivers are
    // drawn as they were created. The assert stops a short list from being read past its end.
    ASSERT_EQ(drawn.size(), poses.size());
    // Maps the projected range -1..1 to 0..1: -1 gives 0.5 · -1 + 0.5 = 0, and 1 gives 1.
    const M4 bias = {{{0.5, 0, 0, 0.5}, {0, 0.5, 0, 0.5}, {0, 0, 0.5, 0.5}, {0, 0, 0, 1}}};
    // Width and height both use the size s, so the view is square. The depth row has no offset: a
    // view z of -10 gives 20 / 59.5, about 0.336, which the bias turns into about 0.668.
    const M4 proj = {{{1 / double(s), 0, 0, 0}, {0, 1 / double(s), 0, 0}, {0, 0, -2 / double(f - n), 0}, {0, 0, 0, 1}}};
    // This part is the same for all receivers; only the model matrix multiplied on the right
    // differs. The camera's pose is taken with scale 1, which is what allows the rigid inverse.
    const M4 bpv = ref::Mul(ref::Mul(bias, proj), ref::RigidInverse(Trs(camPos, camRot, {1, 1, 1})));
    const engine::PropertyId projector = engine::Shader::PropertyToID("_GlobalProjector");
    for (std::size_t i = 0; i < poses.size(); ++i) {
        const auto& d = drawn[i];
        EXPECT_EQ(d.mesh, mesh);
        EXPECT_EQ(d.material, ctrl->_ProjectorMaterialShadow);
        EXPECT_EQ(d.layer, 9);
        const M4 expected = ref::Mul(bpv, Trs(poses[i].p, poses[i].q, poses[i].s));
        const engine::Matrix4x4 got = d.properties.GetMatrix(projector);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(got(r, c), expected[r][c], 1e-4) << i << " " << r << c;
    }
    // Texture coordinates 0 and 1 lie ±s from the camera's axis.
    const engine::Vector3 right = camRot * engine::Vector3(1, 0, 0);
    const engine::Matrix4x4 bpvF = ctrl->_BPV;
    const engine::Vector4 lo =
        bpvF * engine::Vector4(camPos.x - right.x * s, camPos.y - right.y * s, camPos.z - right.z * s, 1);
    const engine::Vector4 hi =
        bpvF * engine::Vector4(camPos.x + right.x * s, camPos.y + right.y * s, camPos.z + right.z * s, 1);
    // A point 12 units along the camera's right has view x 12, projects to 12 / 12 = 1 and is
    // biased to 1; the opposite point goes from -1 to 0.
    EXPECT_NEAR(lo.x, 0, 1e-5);
    EXPECT_NEAR(hi.x, 1, 1e-5);
}

// Walks the caster list through empty, one, two and empty again, and checks that the camera's
// enabled state follows it.
TEST_F(ShadowCameraCtrlTest, TheCameraRendersExactlyWhileACasterIsRegistered) {
    auto* receiver = Tagged("Receiver", "ShadowReciver");
    auto* ctrl = ShadowCamera({0, 10, 0}, engine::Quaternion::Euler(90, 0, 0), 5, 0.3f, 50);
    // A receiver alone is no reason to render, so the camera is off straight after set-up.
    EXPECT_FALSE(camera->enabled());
    engine::PlayerLoop::Step(1.0 / 30);
    EXPECT_TRUE(drawn.empty());

    // The tag is a neutral one, so these two are registered only by the explicit calls below.
    auto* a = Tagged("A", "Untagged");
    auto* b = Tagged("B", "Untagged");
    ctrl->AddProjector(a);
    EXPECT_TRUE(camera->enabled());
    // Switched off by hand to make the repeated add visible: if it enabled the camera again, the
    // next check would see it.
    camera->SetEnabled(false);
    ctrl->AddProjector(a);  // listed already: the camera is left as it is
    EXPECT_FALSE(camera->enabled());
    EXPECT_EQ(ctrl->_ShadowProjectors.size(), 1u);
    camera->SetEnabled(true);
    ctrl->AddProjector(b);
    ctrl->RemoveProjector(a);
    EXPECT_TRUE(camera->enabled());
    ctrl->RemoveProjector(b);
    EXPECT_FALSE(camera->enabled());
    // Removing an entry that is no longer listed must be harmless and must not disturb the camera.
    ctrl->RemoveProjector(b);
    EXPECT_FALSE(camera->enabled());
    engine::PlayerLoop::Step(1.0 / 30);
    EXPECT_TRUE(drawn.empty());
    ctrl->AddProjector(b);
    EXPECT_TRUE(camera->enabled());
    engine::PlayerLoop::Step(1.0 / 30);
    // The one draw is the receiver found by its tag at set-up, kept in the list while there was no
    // caster.
    EXPECT_EQ(drawn.size(), 1u);

    // Receivers: listed once, removed when listed.
    ctrl->AddReceiver(receiver);
    // The receiver was already listed through its tag, so adding it by hand leaves the count at 1.
    EXPECT_EQ(ctrl->_ShadowReceivers.size(), 1u);
    ctrl->RemoveReceiver(receiver);
    engine::PlayerLoop::Step(1.0 / 30);
    EXPECT_TRUE(drawn.empty());
    // A lost texture comes back with the next caster.
    ctrl->_Tex.reset();
    // This filter was removed earlier, so the call is a real registration and not a repeat that
    // would be passed over.
    ctrl->AddProjector(a);
    EXPECT_NE(ctrl->_Tex, nullptr);
    EXPECT_EQ(camera->targetTexture, ctrl->_Tex);
}

// Entries without a mesh filter, destroyed receivers, and a camera whose
// size or clip planes give no projection draw nothing and send no NaN.
TEST_F(ShadowCameraCtrlTest, UnusableEntriesAndProjectionsDrawNothing) {
    Tagged("Caster", "ShadowProjector");
    auto* live = Tagged("Live", "ShadowReciver", {2, 0, 0});
    auto* gone = Tagged("Gone", "ShadowReciver");
    engine::GameObject::Create("Bare")->SetTag("ShadowReciver");
    auto* ctrl = ShadowCamera({0, 10, 0}, engine::Quaternion::Euler(90, 0, 0), 5, 0.3f, 50);
    // The object without a mesh filter counts as an entry too, so the drawing step has to skip it.
    EXPECT_EQ(ctrl->_ShadowReceivers.size(), 3u);
    ctrl->AddReceiver(nullptr);
    EXPECT_EQ(ctrl->_ShadowReceivers.size(), 3u);
    engine::GameObject::DestroyImmediate(gone->gameObject());
    engine::PlayerLoop::Step(1.0 / 30);
    ASSERT_EQ(drawn.size(), 1u);
    // Column 3 holds the translation. Live stands at x = 2 and the other two at the origin, so
    // this shows which receiver was drawn.
    EXPECT_EQ(drawn[0].matrix.GetColumn(3), live->transform()->localToWorldMatrix().GetColumn(3));

    // Each row spoils the projection in one way: size 0 makes 1 / size infinite, -2 is a negative
    // size, and planes both at 4 make far - near zero. The values change after set-up, so they
    // must be read again on each step.
    for (auto [size, n, f] : {std::tuple{0.0f, 0.3f, 50.0f}, {-2.0f, 0.3f, 50.0f}, {5.0f, 4.0f, 4.0f}}) {
        camera->orthographicSize = size;
        camera->nearClipPlane = n;
        camera->farClipPlane = f;
        engine::PlayerLoop::Step(1.0 / 30);
        EXPECT_TRUE(drawn.empty()) << size << " " << n << " " << f;
    }
}

TEST_F(ShadowCameraCtrlTest, WithoutTheMultiplyShaderItLogsOnceAndDrawsNothing) {
    // Dropped before the controller is added. Caster and receiver are both present, so the shader
    // is the one thing that keeps the draws away.
    multiply.reset();
    Tagged("Caster", "ShadowProjector");
    Tagged("Receiver", "ShadowReciver");
    ShadowCamera({0, 10, 0}, engine::Quaternion::Euler(90, 0, 0), 5, 0.3f, 50);
    // Three steps with a single message expected show that the message is not repeated per frame.
    for (int i = 0; i < 3; ++i) engine::PlayerLoop::Step(1.0 / 30);
    EXPECT_TRUE(drawn.empty());
    int lines = 0;
    for (const auto& l : logged) lines += l.find("Fast Shadow Projector/Multiply") != std::string::npos ? 1 : 0;
    EXPECT_EQ(lines, 1);
}

// The shadow colour goes to the shaders in bytes, unscaled.
TEST_F(ShadowCameraCtrlTest, TheShadowColourIsSentInByteUnits) {
    auto* go = engine::GameObject::Create("ShadowCamera");
    // The object is inactive while it is put together, so the controller's set-up waits until the
    // colour is in place and runs on activation.
    go->SetActive(false);
    go->AddComponent<engine::Camera>();
    auto* ctrl = go->AddComponent<ShadowCameraCtrl>();
    ctrl->_shadowColor = engine::Color32(10, 20, 200, 255);
    go->SetActive(true);
    // A red of 10 arrives as 10, not as 10 / 255, about 0.039.
    EXPECT_EQ(engine::Shader::GetGlobalColor(engine::Shader::PropertyToID("_ShadowColor")),
              engine::Color(10, 20, 200, 255));
}

// Approximate equality: relative 1e-6 of the larger magnitude, or eight
// times the smallest positive float near zero.
TEST(FastShadowProjectorTest, FollowsTheRootBoneSidewaysOnly) {
    // There is no fixture here, so the test resets the loop itself before and after.
    engine::PlayerLoop::Reset();
    auto* root = engine::GameObject::Create("Hero");
    auto* bone = engine::GameObject::Create("Bip001");
    bone->transform()->SetParent(root->transform());
    auto* holder = engine::GameObject::Create("Shadow");
    holder->transform()->SetParent(root->transform());
    auto* projGo = engine::GameObject::Create("Projector");
    projGo->transform()->SetParent(holder->transform());
    // The height of 3 differs from the bone's 0.5, so copying y by mistake would show.
    projGo->transform()->SetLocalPosition({0, 3, 0});
    bone->transform()->SetLocalPosition({1, 0.5f, 2});
    projGo->AddComponent<kez::FastShadowProjector>();
    engine::PlayerLoop::Step(1.0 / 30);
    EXPECT_EQ(projGo->transform()->localPosition(), engine::Vector3(1, 3, 2));

    struct Case {
        engine::Vector3 bone;
        engine::Vector3 expected;
    };
    const float tiny = std::numeric_limits<float>::denorm_min();
    // The order matters, because each case starts from the position the one before left. From x =
    // 1, a step of about 5e-7 is within tolerance and x stays 1, while 1e-5 moves it; the two tiny
    // values are measured from the 0 set before them.
    const std::vector<Case> cases = {
        {{1, 9, 2}, {1, 3, 2}},                // a jump: height ignored
        {{1.0000005f, 0, 2}, {1, 3, 2}},       // within 1e-6 relative
        {{1.00001f, 0, 2}, {1.00001f, 3, 2}},  // beyond it
        {{0, 0, 0}, {0, 3, 0}},                // to zero
        {{tiny * 7, 0, 0}, {0, 3, 0}},         // within 8 × the smallest float
        {{tiny * 9, 0, 0}, {tiny * 9, 3, 0}},  // beyond it
    };
    for (const Case& c : cases) {
        bone->transform()->SetLocalPosition(c.bone);
        engine::PlayerLoop::Step(1.0 / 30);
        const engine::Vector3 p = projGo->transform()->localPosition();
        // Compared per component and exactly, as a tolerance would hide the small differences
        // these cases are about.
        EXPECT_EQ(p.x, c.expected.x) << c.bone.x;
        EXPECT_EQ(p.y, c.expected.y);
        EXPECT_EQ(p.z, c.expected.z);
    }
    // Without a root bone it stays put.
    auto* lone = engine::GameObject::Create("Lone");
    // Hero's bone is still in the scene at this point, so this also shows that a bone outside the
    // object's own hierarchy is not followed.
    lone->transform()->SetLocalPosition({4, 4, 4});
    lone->AddComponent<kez::FastShadowProjector>();
    engine::PlayerLoop::Step(1.0 / 30);
    EXPECT_EQ(lone->transform()->localPosition(), engine::Vector3(4, 4, 4));
    engine::PlayerLoop::Reset();
}

}  // namespace

/*
 * Steps the player loop over three small components and checks what each leaves behind: a matrix
 * in a material, the settings of a depth camera, and a constant buffer bound by name. The
 * projector's matrix is held against one worked out separately in doubles. The buffer tests share
 * a fixture and set the device capability before SetLength, because that call settles whether
 * uploads are possible at all; setData only binds afterwards.
 */
#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/app/SystemInfo.h"
#include "platform/assets/Shader.h"
#include "platform/render/Camera.h"
#include "platform/render/MeshRenderer.h"
#include "rendering/components/CameraProjector.h"
#include "rendering/components/EnableDepthMap.h"
#include "rendering/components/IntBufferSetter.h"
#include "tests/rendering/RenderingTestSupport.h"

using namespace engine;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

class RenderComponentsTest : public rendering_test::RenderingTest {};

// The camera's view-projection in doubles: a perspective with depth -1..1
// times the world-to-camera matrix of a camera turned `yaw` degrees about
// the vertical axis, looking down -z in camera space.
std::array<double, 16> ReferenceViewProjection(double fov, double aspect, double n, double f, double yaw,
                                               const Vector3& p) {
    // The cotangent of half the field of view: degrees times pi / 360 is the half angle in
    // radians. For 40 degrees it is 1 / tan(20 degrees), about 2.747.
    const double t = 1.0 / std::tan(fov * std::numbers::pi / 360.0);
    // The third row maps z = -n to depth -1 and z = -f to depth 1 after the division by w, which
    // the last row sets to -z.
    double P[4][4] = {
        {t / aspect, 0, 0, 0}, {0, t, 0, 0}, {0, 0, -(f + n) / (f - n), -2 * f * n / (f - n)}, {0, 0, -1, 0}};
    const double c = std::cos(yaw * std::numbers::pi / 180), s = std::sin(yaw * std::numbers::pi / 180);
    // Rows of the inverse rotation, the third negated for camera space.
    const double R[3][3] = {{c, 0, -s}, {0, 1, 0}, {-s, 0, -c}};
    double V[4][4] = {};
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) V[r][k] = R[r][k];
        // The translation is the rotated position negated, so the camera's own position lands on
        // the origin. Row 1 for the position (1, 2, -3) gives -2.
        V[r][3] = -(R[r][0] * p.x + R[r][1] * p.y + R[r][2] * p.z);
    }
    V[3][3] = 1;
    // Column by column, so element 6 is row 2 of column 1; the test reads the material's matrix
    // with i % 4 and i / 4 to match. It starts at zero because the product is summed in place.
    std::array<double, 16> out{};
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col)
            for (int k = 0; k < 4; ++k) out[std::size_t(4 * col + r)] += P[r][k] * V[k][col];
    return out;
}

TEST_F(RenderComponentsTest, TheProjectorHandsItsCamerasViewProjectionToTheMaterial) {
    auto* camGo = GameObject::Create("Projector");
    auto* cam = camGo->AddComponent<Camera>();
    cam->fieldOfView = 40;
    cam->nearClipPlane = 0.5f;
    cam->farClipPlane = 80;
    cam->SetAspect(1.5f);
    camGo->transform()->SetPosition({1, 2, -3});
    // Only a yaw: the reference knows no other rotation, so a pitch or roll here would need a
    // fuller reference.
    camGo->transform()->SetRotation(Quaternion::Euler(0, 30, 0));

    auto* go = GameObject::Create("Decal");
    go->AddComponent<MeshFilter>();
    auto* mr = go->AddComponent<MeshRenderer>();
    auto material = std::make_shared<Material>(Shader::Create("Test/Projected"));
    mr->SetSharedMaterial(material);
    auto* projector = go->AddComponent<kez::CameraProjector>();

    // Without a camera the material stays as it was.
    PlayerLoop::Step(0.02);
    EXPECT_FALSE(material->HasProperty("_ForceProjectMatrix"));

    projector->projCam = cam;
    PlayerLoop::Step(0.02);
    const Matrix4x4 m = material->GetMatrix("_ForceProjectMatrix");
    const auto expected = ReferenceViewProjection(40, 1.5, 0.5, 80, 30, {1, 2, -3});
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m(i % 4, i / 4), expected[std::size_t(i)], 1e-5) << "element " << i;

    // It follows the camera every frame.
    camGo->transform()->SetPosition({0, 0, 0});
    PlayerLoop::Step(0.02);
    // Element (0, 3) is the x scale times the x translation. It was about -4.33 at the first
    // position, so a zero here can only come from a fresh write.
    EXPECT_NEAR(material->GetMatrix("_ForceProjectMatrix")(0, 3), 0, 1e-6);
}

// Both projectors have a camera, which leaves the missing renderer or material as the reason to do
// nothing. The second step would show a message that comes only on later frames.
TEST_F(RenderComponentsTest, AProjectorWithoutMeshRendererOrMaterialDoesNothing) {
    auto* cam = GameObject::Create("Projector")->AddComponent<Camera>();
    auto* bare = GameObject::Create("Bare")->AddComponent<kez::CameraProjector>();
    bare->projCam = cam;
    auto* go = GameObject::Create("NoMaterial");
    go->AddComponent<MeshRenderer>();
    go->AddComponent<kez::CameraProjector>()->projCam = cam;
    PlayerLoop::Step(0.02);
    PlayerLoop::Step(0.02);
    EXPECT_THAT(logged, IsEmpty());
}

TEST_F(RenderComponentsTest, TheDepthMapCameraMakesDepthAndDrawsNoLayers) {
    auto* go = GameObject::Create("DepthCamera");
    auto* cam = go->AddComponent<Camera>();
    go->AddComponent<kez::EnableDepthMap>();
    // -1 has every layer bit set. The mask is still untouched after AddComponent; it changes once
    // the loop steps.
    EXPECT_EQ(cam->cullingMask, -1);
    PlayerLoop::Step(0.02);
    EXPECT_EQ(cam->depthTextureMode, DepthTextureMode::Depth);
    EXPECT_EQ(cam->cullingMask, 0);

    // With no camera on the object, the component reports the object's name.
    GameObject::Create("NoCamera")->AddComponent<kez::EnableDepthMap>();
    PlayerLoop::Step(0.02);
    EXPECT_TRUE(Logged("EnableDepthMap: no camera on NoCamera"));
}

class IntBufferSetterTest : public rendering_test::RenderingTest {
protected:
    void SetUp() override {
        RenderingTest::SetUp();
        setter = GameObject::Create("Buffer")->AddComponent<kez::IntBufferSetter>();
        setter->bufferName = "_TileIds";
    }
    // Null as long as nothing is bound under the name, so the tests also use it as the check that
    // no upload happened.
    const ConstantBufferBinding* Bound() const { return Shader::Globals().FindConstantBuffer("_TileIds"); }
    // Copies the bound bytes back as integers, four bytes each: 40 bytes give 10. It does not
    // check for a missing binding, so call it only after an upload that succeeded.
    std::vector<int> Uploaded() const {
        std::vector<int> out(Bound()->buffer->data().size() / 4);
        std::memcpy(out.data(), Bound()->buffer->data().data(), out.size() * 4);
        return out;
    }
    kez::IntBufferSetter* setter = nullptr;
};

TEST_F(IntBufferSetterTest, ALengthGivesZerosAndTheUploadBindsThemByName) {
    SystemInfo::Set("supportsSetConstantBuffer", true);
    setter->SetLength(10);
    EXPECT_EQ(setter->length, 10);
    EXPECT_EQ(setter->matrixSize, 3);
    EXPECT_EQ(setter->data, std::vector<int>(10, 0));
    ASSERT_TRUE(setter->gb);
    EXPECT_EQ(setter->gb->count(), 10);
    EXPECT_EQ(setter->gb->stride(), 4);
    // Squares differ from each other, so a shifted or reordered upload would show in the
    // comparison below.
    for (int i = 0; i < 10; ++i) setter->data[std::size_t(i)] = i * i;
    setter->setData();
    ASSERT_TRUE(Bound());
    EXPECT_EQ(Bound()->buffer, setter->gb);
    EXPECT_EQ(Bound()->offset, 0);
    EXPECT_EQ(Bound()->size, 40);
    EXPECT_EQ(Uploaded(), (std::vector<int>{0, 1, 4, 9, 16, 25, 36, 49, 64, 81}));
    EXPECT_TRUE(setter->_support);
    EXPECT_THAT(logged, IsEmpty());
}

TEST_F(IntBufferSetterTest, ADeviceThatRefusesTheBufferGetsNoUploadEver) {
    SystemInfo::Set("supportsSetConstantBuffer", false);
    // The data array still gets its length when the buffer is refused, so scripts can go on
    // filling it; the later setData then binds nothing.
    setter->SetLength(4);
    EXPECT_FALSE(setter->_support);
    EXPECT_EQ(setter->data.size(), 4u);
    setter->setData();
    EXPECT_FALSE(Bound());
    // A device that would take it now changes nothing: the refusal stands.
    SystemInfo::Set("supportsSetConstantBuffer", true);
    setter->SetLength(4);
    setter->setData();
    EXPECT_FALSE(Bound());
    EXPECT_FALSE(setter->_support);
}

TEST_F(IntBufferSetterTest, BadLengthsAndDataAreRefusedWithAnError) {
    SystemInfo::Set("supportsSetConstantBuffer", true);
    setter->SetLength(4);
    // Kept to show that a refused length leaves the very same buffer in place, not a new one of
    // equal size.
    auto buffer = setter->gb;
    setter->SetLength(-3);
    EXPECT_TRUE(Logged("IntBufferSetter: Length -3 refused on Buffer"));
    EXPECT_EQ(setter->length, 4);
    EXPECT_EQ(setter->gb, buffer);

    // Clears the message about the length, so the next check sees only what setData logs.
    logged.clear();
    setter->data = {1, 2, 3};
    setter->setData();
    EXPECT_TRUE(Logged("IntBufferSetter: 3 integers for a buffer of 4 on Buffer: not uploaded"));
    EXPECT_FALSE(Bound());
    // Data of the wrong length fails that one call only. Unlike a refusal by the device it leaves
    // _support on, so the corrected array below goes through.
    EXPECT_TRUE(setter->_support);
    setter->data = {1, 2, 3, 4};
    setter->setData();
    EXPECT_EQ(Uploaded(), (std::vector<int>{1, 2, 3, 4}));

    // No buffer yet: an error, nothing refused for good.
    auto* fresh = GameObject::Create("Fresh")->AddComponent<kez::IntBufferSetter>();
    fresh->setData();
    EXPECT_TRUE(Logged("IntBufferSetter: no buffer on Fresh: set Length first"));
    EXPECT_TRUE(fresh->_support);
}

}  // namespace

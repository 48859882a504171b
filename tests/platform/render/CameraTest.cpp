/*
 * Checks the camera's geometry against values worked out by hand: rays, point conversions,
 * matrices and frustum planes, then the camera lists, the plain clear and the change flag of
 * transforms. The tests build their cameras through the fixture's helper and compare vectors with
 * a shared tolerance check. Where a setting can be overridden, the test sets it, looks at the
 * effect and resets it, so the order of the calls inside a test matters.
 */
#include <cmath>

#include "platform/math/Mathf.h"
#include "platform/render/Camera.h"
#include "platform/scene/GameObject.h"
#include "tests/platform/render/RenderTestSupport.h"

using namespace engine;

namespace {

class CameraTest : public render_test::RenderTest {
protected:
    // The pose is written before the Camera is added. The angles are in degrees, and the name is
    // the same for each camera, so tests tell cameras apart by pointer.
    Camera* MakeCamera(Vector3 position, Vector3 euler) {
        GameObject* go = GameObject::Create("Cam");
        go->transform()->SetPosition(position);
        go->transform()->SetEulerAngles(euler);
        return go->AddComponent<Camera>();
    }
};

// The tolerance applies to each axis by itself and not to the distance between the points.
void ExpectNear(Vector3 a, Vector3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// The world camera's footprint rays: (0,0), (1,0), (1,1), (0,1) and the
// centre, against directions built from the field of view and aspect alone.
TEST_F(CameraTest, ViewportRaysLeaveTheNearPlaneThroughTheCorners) {
    Screen::SetResolution(1920, 1080, true);
    Camera* cam = MakeCamera({100, 50, 200}, {45, 45, 0});
    cam->fieldOfView = 40;
    cam->nearClipPlane = 0.5f;
    // Half of the 40 degree vertical field of view gives t = tan 20 = 0.364, the half height of
    // the view at depth 1. Times the aspect of 1.778, the half width is 0.647.
    const float t = std::tan(20 * Mathf::Deg2Rad), aspect = 1920.f / 1080.f;
    const Quaternion q = cam->transform()->rotation();
    for (Vector2 v : {Vector2(0, 0), Vector2(1, 0), Vector2(1, 1), Vector2(0, 1), Vector2(0.5f, 0.5f)}) {
        // Viewport 0..1 becomes -1..1 on both axes, so (1, 0) gives (0.647, -0.364, 1). Keeping z
        // at 1 means that scaling the vector by a depth gives the point at that depth.
        const Vector3 local((2 * v.x - 1) * t * aspect, (2 * v.y - 1) * t, 1);
        const Ray ray = cam->ViewportPointToRay(Vector3(v.x, v.y, 0));
        ExpectNear(ray.direction, (q * local).normalized());
        // Rays start on the near plane and not at the camera. Since local has depth 1, half of it
        // ends at depth 0.5, the near distance, even for the corner rays, whose length to that
        // plane is greater.
        ExpectNear(ray.origin, Vector3(100, 50, 200) + q * (local * 0.5f));
    }
    // The centre ray is the forward axis; the top corners look further up.
    ExpectNear(cam->ViewportPointToRay({0.5f, 0.5f, 0}).direction, cam->transform()->forward());
    EXPECT_GT(cam->ViewportPointToRay({0, 1, 0}).direction.y, cam->ViewportPointToRay({0, 0, 0}).direction.y);

    // Conversions agree with each other.
    const Vector3 world = cam->ViewportToWorldPoint({0.25f, 0.75f, 30});
    // The z of a viewport or screen point is the depth along the camera's forward in world units,
    // so 30 must come back unchanged.
    ExpectNear(cam->WorldToViewportPoint(world), Vector3(0.25f, 0.75f, 30), 1e-3f);
    // 0.25 of 1920 is 480 and 0.75 of 1080 is 810. The tolerance is wider here because x and y are
    // in pixels.
    ExpectNear(cam->WorldToScreenPoint(world), Vector3(480, 810, 30), 0.05f);
    ExpectNear(cam->ScreenToWorldPoint({480, 810, 30}), world, 1e-3f);
    EXPECT_EQ(cam->pixelWidth(), 1920);
    EXPECT_FLOAT_EQ(cam->aspect(), aspect);
}

TEST_F(CameraTest, OrthographicRaysAreParallelAndTheTargetSetsThePixelSize) {
    Camera* cam = MakeCamera({0, 10, 0}, {90, 0, 0});
    cam->orthographic = true;
    cam->orthographicSize = 4;
    cam->targetTexture = std::make_shared<RenderTexture>(200, 100, 24);
    cam->rect = Rect(0.5f, 0, 0.75f, 1);  // read clamped to the right half
    // The rect starts at 0.5 and would end at 1.25. Cut off at 1 it is 0.5 wide, which is 100 of
    // the target's 200 pixels, and 100 by 100 gives the aspect of 1. The target decides the size
    // here, not the screen.
    EXPECT_EQ(cam->pixelWidth(), 100);
    EXPECT_EQ(cam->pixelHeight(), 100);
    EXPECT_FLOAT_EQ(cam->aspect(), 1);
    // The near plane is left at its default, so the origin expected below lies 0.3 under the
    // camera's height of 10. The orthographic size of 4 is half the height of the view.
    const Ray corner = cam->ViewportPointToRay({0, 0, 0});
    ExpectNear(corner.direction, Vector3(0, -1, 0));
    // Looking down with y up on screen means +z is up: the lower left is (-4, -4).
    ExpectNear(corner.origin, Vector3(-4, 10 - 0.3f, -4));
    // A set aspect wins over the one derived from the pixel size until ResetAspect brings the
    // derived value back.
    cam->SetAspect(2);
    EXPECT_FLOAT_EQ(cam->aspect(), 2);
    cam->ResetAspect();
    EXPECT_FLOAT_EQ(cam->aspect(), 1);
}

TEST_F(CameraTest, MatricesCanBeSetAndReset) {
    Camera* cam = MakeCamera({1, 2, 3}, {0, 0, 0});
    // Camera space looks down -z.
    ExpectNear(cam->worldToCameraMatrix().MultiplyPoint3x4({1, 2, 13}), Vector3(0, 0, -10));
    Matrix4x4 view = Matrix4x4::identity();
    // m03 is the x translation, so the identity view with 5 there takes the world origin to (5, 0,
    // 0), whatever the pose of the camera is.
    view.m03 = 5;
    cam->SetWorldToCameraMatrix(view);
    ExpectNear(cam->worldToCameraMatrix().MultiplyPoint3x4({0, 0, 0}), Vector3(5, 0, 0));
    cam->ResetWorldToCameraMatrix();
    // After the reset the view follows the transform again, and the camera's own position maps to
    // the origin.
    ExpectNear(cam->worldToCameraMatrix().MultiplyPoint3x4({1, 2, 3}), Vector3(0, 0, 0));

    const Matrix4x4 ortho = Matrix4x4::Ortho(-1, 1, -1, 1, 0.1f, 10);
    cam->SetProjectionMatrix(ortho);
    // An orthographic x scale is 2 / (right - left), here 2 / (1 - -1) = 1.
    EXPECT_FLOAT_EQ(cam->projectionMatrix().m00, 1);
    ExpectNear(cam->ViewportPointToRay({0.5f, 0.5f, 0}).direction, Vector3(0, 0, 1));
    cam->ResetProjectionMatrix();
    // m32 carries the depth into w for the perspective divide. It is 0 in an orthographic matrix,
    // so a value other than 0 shows that the set matrix is gone.
    EXPECT_NE(cam->projectionMatrix().m32, 0);  // perspective again

    cam->SetReplacementShader(Shader::Create("Hidden/Replace"), "RenderType");
    EXPECT_EQ(cam->replacementTag(), "RenderType");
    cam->ResetReplacementShader();
    EXPECT_EQ(cam->replacementShader(), nullptr);
}

TEST_F(CameraTest, FrustumPlanesComeLeftRightBottomTopNearFar) {
    Camera* cam = MakeCamera({0, 0, 0}, {0, 0, 0});
    cam->nearClipPlane = 1;
    cam->farClipPlane = 100;
    // The array index is the only thing that tells the planes apart, so the order left, right,
    // bottom, top, near, far is part of what callers rely on.
    const auto planes = GeometryUtility::CalculateFrustumPlanes(*cam);
    // Normals point inwards.
    EXPECT_GT(planes[0].normal.x, 0);
    EXPECT_LT(planes[1].normal.x, 0);
    EXPECT_GT(planes[2].normal.y, 0);
    EXPECT_LT(planes[3].normal.y, 0);
    ExpectNear(planes[4].normal, Vector3(0, 0, 1));
    // The signed distance of a point is dot(normal, point) + distance. The near plane at z = 1
    // faces +z and so stores -1; the far plane at z = 100 faces -z and stores 100.
    EXPECT_NEAR(planes[4].distance, -1, 1e-4f);
    ExpectNear(planes[5].normal, Vector3(0, 0, -1));
    EXPECT_NEAR(planes[5].distance, 100, 1e-3f);
    // A point just outside each side is behind that plane only.
    const Vector3 right = cam->ViewportToWorldPoint({1, 0.5f, 10});
    const Vector3 outside[6] = {Vector3(-right.x - 0.1f, 0, 10),
                                Vector3(right.x + 0.1f, 0, 10),
                                cam->ViewportToWorldPoint({0.5f, -0.01f, 10}),
                                cam->ViewportToWorldPoint({0.5f, 1.01f, 10}),
                                Vector3(0, 0, 0.9f),
                                Vector3(0, 0, 100.1f)};
    // Runs all 36 pairs: point i must have a negative distance to plane i and to no other. Each
    // point leaves the view along a single axis, since one beyond a corner would be behind two
    // planes.
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) EXPECT_EQ(planes[j].GetDistanceToPoint(outside[i]) < 0, i == j) << i << " " << j;

    EXPECT_TRUE(GeometryUtility::TestPlanesAABB(planes, Bounds({0, 0, 50}, {1, 1, 1})));
    EXPECT_TRUE(GeometryUtility::TestPlanesAABB(planes, Bounds({0, 0, 0.5f}, {1, 1, 1})));  // crosses near
    // The whole box lies behind the camera, on the outer side of the near plane, and one such
    // plane is enough to reject it.
    EXPECT_FALSE(GeometryUtility::TestPlanesAABB(planes, Bounds({0, 0, -5}, {1, 1, 1})));
}

TEST_F(CameraTest, MainAndAllCamerasFollowEnabling) {
    Camera* a = MakeCamera({}, {});
    Camera* b = MakeCamera({}, {});
    b->gameObject()->SetTag("MainCamera");
    EXPECT_EQ(Camera::main(), b);
    EXPECT_EQ(Camera::allCameras(), (std::vector<Camera*>{a, b}));
    b->SetEnabled(false);
    // Camera a is still enabled but has no tag, and main() does not fall back to it.
    EXPECT_EQ(Camera::main(), nullptr);
    b->SetEnabled(true);
    EXPECT_EQ(Camera::allCameras(), (std::vector<Camera*>{a, b}));
}

// Without a render pipeline a render clears the target as the clear flags say.
TEST_F(CameraTest, RenderWithoutAPipelineClearsTheTarget) {
    Camera* cam = MakeCamera({}, {});
    cam->targetTexture = std::make_shared<RenderTexture>(4, 4, 0, RenderTextureFormat::ARGB32);
    cam->clearFlags = CameraClearFlags::SolidColor;
    cam->backgroundColor = Color(0, 1, 0, 1);
    cam->Render();
    EXPECT_EQ(Color32(cam->targetTexture->GetPixel(3, 3)), Color32(0, 255, 0, 255));
    // Clearing the depth alone must leave the colour as it was, so the new red background is never
    // written and the green of the first render stays.
    cam->clearFlags = CameraClearFlags::Depth;
    cam->backgroundColor = Color(1, 0, 0, 1);
    cam->Render();
    EXPECT_EQ(Color32(cam->targetTexture->GetPixel(0, 0)), Color32(0, 255, 0, 255));
    EXPECT_EQ(cam->renderCount(), 2);
}

TEST_F(CameraTest, TransformChangeFlagIsSetByPoseWritesAndClearedByCode) {
    GameObject* parent = GameObject::Create("P");
    GameObject* child = GameObject::Create("C");
    child->transform()->SetParent(parent->transform(), false);
    Transform* p = parent->transform();
    Transform* c = child->transform();
    // A new transform starts with the flag set, which is why it has to be cleared before a write
    // can be tested.
    EXPECT_TRUE(c->hasChanged());
    using Write = void (*)(Transform*);
    // The lambdas capture nothing, so they convert to plain function pointers and get the
    // transform as an argument. They run in turn on the same parent, and each one moves it away
    // from the pose the one before left. Keep it so when adding an entry, as a write of the
    // current value would not be a change of pose.
    const Write writes[] = {
        [](Transform* t) {
            t->SetLocalPosition({1, 0, 0});
        },
        [](Transform* t) {
            t->SetLocalScale({2, 2, 2});
        },
        [](Transform* t) {
            t->SetLocalEulerAngles({0, 30, 0});
        },
        [](Transform* t) {
            t->SetPosition({0, 1, 0});
        },
        [](Transform* t) {
            t->Rotate({0, 10, 0});
        },
        [](Transform* t) {
            t->Translate({0, 0, 1});
        },
        [](Transform* t) {
            t->LookAt({5, 5, 5});
        },
    };
    for (Write w : writes) {
        // Both flags are cleared for every entry; otherwise the first write would make all later
        // ones pass.
        p->SetHasChanged(false);
        c->SetHasChanged(false);
        w(p);
        EXPECT_TRUE(p->hasChanged());
        EXPECT_TRUE(c->hasChanged());  // the child's world pose moved with it
    }
    p->SetHasChanged(false);
    c->SetHasChanged(false);
    c->SetLocalPosition({0, 0, 1});
    // The flag spreads from parent to child and not upwards.
    EXPECT_FALSE(p->hasChanged());
    EXPECT_TRUE(c->hasChanged());
    c->SetHasChanged(false);
    c->SetParent(nullptr);
    // The child's own pose is not written here: taking it off its parent is enough to set the
    // flag.
    EXPECT_TRUE(c->hasChanged());
    // Only code clears it: frames do not.
    PlayerLoop::Step(0.02);
    EXPECT_TRUE(c->hasChanged());
}

}  // namespace

#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/assets/Shader.h"
#include "platform/assets/Texture.h"
#include "platform/math/Bounds.h"
#include "platform/math/Color.h"
#include "platform/math/Matrix4x4.h"
#include "platform/math/Plane.h"
#include "platform/math/Rect.h"
#include "platform/scene/Behaviour.h"

namespace engine {

enum class CameraClearFlags { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };
// Flags.
enum class DepthTextureMode { None = 0, Depth = 1, DepthNormals = 2, MotionVectors = 4 };
enum class CameraType { Game = 1, SceneView = 2, Preview = 4, VR = 8, Reflection = 16 };

// A headless camera: the view settings the system reads and writes, its
// matrices and the conversions between world, viewport and screen space.
// Camera space is the engine's: x right, y up, looking down -z. Viewport and
// screen space have their origin at the lower left.
class Camera : public Behaviour {
public:
    ENGINE_COMPONENT(Camera)

    float depth = 0;
    int cullingMask = -1;  // every layer
    CameraClearFlags clearFlags = CameraClearFlags::Skybox;
    Color backgroundColor{0.192156866f, 0.301960796f, 0.474509805f, 0};
    bool orthographic = false;
    float orthographicSize = 5;
    float fieldOfView = 60;
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000;
    Rect rect{0, 0, 1, 1};  // normalised viewport; read clamped to 0..1
    DepthTextureMode depthTextureMode = DepthTextureMode::None;
    bool allowMSAA = true;
    bool allowHDR = true;
    bool useOcclusionCulling = true;
    CameraType cameraType = CameraType::Game;
    // The forward pipeline's per-camera data: which of the pipeline's
    // renderers draws this camera (-1: the default one) and whether
    // post-processing runs.
    int rendererIndex = -1;
    bool renderPostProcessing = false;
    void SetRenderer(int index) { rendererIndex = index; }

    // The render target; null draws to the screen.
    std::shared_ptr<RenderTexture> targetTexture;

    // Size of the target (the texture, else the screen) times the viewport rect.
    Rect pixelRect() const;
    int pixelWidth() const;
    int pixelHeight() const;

    // Width over height of the pixel rect unless set.
    float aspect() const;
    void SetAspect(float aspect) { aspect_ = aspect; }
    void ResetAspect() { aspect_.reset(); }

    // From the transform (scale ignored, z negated) unless set.
    Matrix4x4 worldToCameraMatrix() const;
    void SetWorldToCameraMatrix(const Matrix4x4& m) { worldToCamera_ = m; }
    void ResetWorldToCameraMatrix() { worldToCamera_.reset(); }
    // Whether the camera-to-world matrix is the transform's local pose with z
    // negated (no matrix set, a top-level transform of unit scale): its
    // rotation part then follows from the local rotation alone.
    bool usesLocalPose() const;
    // The transform's pose with z negated, or the inverse of the set matrix.
    Matrix4x4 cameraToWorldMatrix() const;
    // From the field of view or orthographic size, aspect and clip planes
    // (depth -1 to 1) unless set.
    Matrix4x4 projectionMatrix() const;
    void SetProjectionMatrix(const Matrix4x4& m) {
        projection_ = m;
        setProjectionStamp_ = ++projectionStampCount_;
    }
    void ResetProjectionMatrix() { projection_.reset(); }
    // Changes whenever the projection matrix may have (one process-wide
    // count, carried by copies with the matrix): a matrix derived from the
    // projection stays current while the stamp does.
    std::uint64_t projectionStamp() const;

    // z of a viewport or screen point is the distance in world units in
    // front of the camera.
    Vector3 WorldToViewportPoint(Vector3 world) const;
    Vector3 ViewportToWorldPoint(Vector3 viewport) const;
    Vector3 WorldToScreenPoint(Vector3 world) const;
    Vector3 ScreenToWorldPoint(Vector3 screen) const;
    Vector3 ScreenToViewportPoint(Vector3 screen) const;
    Vector3 ViewportToScreenPoint(Vector3 viewport) const;
    // From the near plane through the point (z is ignored).
    Ray ViewportPointToRay(Vector3 viewport) const;
    Ray ScreenPointToRay(Vector3 screen) const;

    // Draws objects whose shader has the tag with the replacement's sub-shader
    // of the same tag value; the pipeline reads these.
    void SetReplacementShader(std::shared_ptr<Shader> shader, std::string replacementTag);
    void ResetReplacementShader();
    const std::shared_ptr<Shader>& replacementShader() const { return replacementShader_; }
    const std::string& replacementTag() const { return replacementTag_; }

    // Renders this camera now, through the same path as the frame (begin
    // event, renderer, passes, image effects). Without an active pipeline
    // asset the camera only clears its target as its clear flags say (a
    // solid colour, or the background colour where the skybox would be).
    void Render();
    int renderCount() const { return renderCount_; }

    // The first enabled camera tagged "MainCamera".
    static Camera* main();
    // Enabled cameras in the order they were enabled.
    static std::vector<Camera*> allCameras();
    // The enabled list itself (entries may be destroyed or inactive).
    static const std::vector<Ref<Camera>>& EnabledCameras();
    static int allCamerasCount() { return static_cast<int>(allCameras().size()); }

    // Fields from data: depth, cullingMask, clearFlags, orthographic,
    // orthographicSize, fieldOfView, nearClipPlane, farClipPlane,
    // backgroundColor [r,g,b,a], rect [x,y,w,h], depthTextureMode,
    // allowMSAA, allowHDR, useOcclusionCulling, rendererIndex,
    // renderPostProcessing, targetTexture (asset reference).
    static void ReadFields(Component& component, const nlohmann::json& fields);

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    // Camera-space points of a viewport point on the near and far planes.
    void ViewportLine(float x, float y, Vector3& nearPoint, Vector3& farPoint) const;
    std::optional<float> aspect_;
    std::optional<Matrix4x4> worldToCamera_;
    std::optional<Matrix4x4> projection_;
    // The last projection built and the values it was built from (compared
    // bitwise): fits and culls ask for it many times a frame.
    struct ProjectionMemo {
        bool valid = false, orthographic = false;
        float size = 0, fov = 0, aspect = 0, nearPlane = 0, farPlane = 0;
        Matrix4x4 matrix;
        std::uint64_t stamp = 0;
    };
    const ProjectionMemo& BuiltProjection() const;
    mutable ProjectionMemo projectionMemo_;
    std::uint64_t setProjectionStamp_ = 0;
    static inline std::uint64_t projectionStampCount_ = 0;
    std::shared_ptr<Shader> replacementShader_;
    std::string replacementTag_;
    int renderCount_ = 0;
};

// Frustum planes and box tests.
class GeometryUtility {
public:
    // The six planes of the camera's view frustum, normals pointing inwards,
    // in the engine's order: left, right, bottom, top, near, far.
    static std::array<Plane, 6> CalculateFrustumPlanes(const Camera& camera);
    static std::array<Plane, 6> CalculateFrustumPlanes(const Matrix4x4& worldToProjection);
    // True when the box is inside or crosses every plane.
    static bool TestPlanesAABB(const std::array<Plane, 6>& planes, const Bounds& bounds);
};

}  // namespace engine

/*
 * Owns a single scene object whose child camera renders into a square texture held by the manager.
 * Instance creates that object on demand, and Awake then builds the camera, the texture and the
 * initial rotation. The setters may run later to turn the camera or to replace the texture, which
 * is reattached to the camera each time.
 */
#include "platform/render/BlobShadowProjectorManager.h"

#include <cmath>

#include "platform/assets/Texture.h"
#include "platform/math/Quaternion.h"
#include "platform/render/Camera.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Transform.h"

namespace engine {

namespace {
Ref<BlobShadowProjectorManager>& current() {
    static Ref<BlobShadowProjectorManager> manager;
    return manager;
}
}  // namespace

BlobShadowProjectorManager* BlobShadowProjectorManager::Instance() {
    if (BlobShadowProjectorManager* manager = Existing()) return manager;
    GameObject* go = GameObject::Create("BlobShadowProjectorManager");
    Object::DontDestroyOnLoad(go);
    current() = go->AddComponent<BlobShadowProjectorManager>();
    return current().get();
}

BlobShadowProjectorManager* BlobShadowProjectorManager::Existing() { return current().get(); }

void BlobShadowProjectorManager::Reset() {
    BlobShadowProjectorManager* manager = Existing();
    // The reference is cleared before the destruction starts, so Existing() returns null from here
    // on, whenever the old object actually goes away.
    current() = nullptr;
    if (manager != nullptr) Object::Destroy(manager->gameObject());
}

void BlobShadowProjectorManager::Awake() {
    GameObject* go = GameObject::Create("BlobShadowCamera");
    go->transform()->SetParent(transform(), false);
    Camera* cam = go->AddComponent<Camera>();
    cam->orthographic = true;
    cam->clearFlags = CameraClearFlags::SolidColor;
    // White is "no shadow" in the eye texture.
    cam->backgroundColor = Color(1, 1, 1, 1);
    // Must be set before the two calls below: both skip the camera while camera_ is empty, which
    // would leave it without a target and unrotated.
    camera_ = cam;
    MakeEyeTexture();
    SetGlobalProjectionDir(globalProjectionDir_);
}

void BlobShadowProjectorManager::OnDestroy() {
    if (camera_) camera_->targetTexture = nullptr;
    eyeTexture_.reset();
}

void BlobShadowProjectorManager::SetGlobalProjectionDir(Vector3 dir) {
    globalProjectionDir_ = dir;
    // The direction is stored even when it can't be applied: one set before the camera exists
    // takes effect in Awake, and a zero one has no rotation to give.
    if (!camera_ || dir.sqrMagnitude() == 0) return;
    // Straight down (or up) needs another up axis than the world's.
    const Vector3 n = dir.normalized();
    // LookRotation needs an up vector that isn't parallel to the view. The default (0, -1, 0) has
    // |n.y| = 1, so forward is used; the threshold covers directions within about 2.6 degrees of
    // vertical.
    const Vector3 up = std::abs(n.y) > 0.999f ? Vector3::forward() : Vector3::up();
    camera_->transform()->SetRotation(Quaternion::LookRotation(n, up));
}

void BlobShadowProjectorManager::SetEyeTextureCustomShader(bool on) {
    if (on == useEyeTextureCustomShader_) return;
    useEyeTextureCustomShader_ = on;
    MakeEyeTexture();
}

Camera* BlobShadowProjectorManager::camera() const { return camera_.get(); }

void BlobShadowProjectorManager::SetCameraEnable(bool on) {
    if (camera_) camera_->SetEnabled(on);
}

void BlobShadowProjectorManager::MakeEyeTexture() {
    const RenderTextureFormat format =
        useEyeTextureCustomShader_ ? RenderTextureFormat::R8 : RenderTextureFormat::ARGB32;
    // This is a new object, so anyone still holding the previous shared pointer keeps the old
    // texture and must fetch eyeTexture() again.
    eyeTexture_ = std::make_shared<RenderTexture>(kEyeTextureSize, kEyeTextureSize, 0, format);
    eyeTexture_->SetName("BlobShadowEyeTexture");
    if (camera_) camera_->targetTexture = eyeTexture_;
}

}  // namespace engine

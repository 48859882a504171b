#pragma once

#include <memory>

#include "platform/math/Vector3.h"
#include "platform/scene/Behaviour.h"

namespace engine {

class Camera;
class RenderTexture;

// The blob-shadow projectors' manager: one per process, made on first use
// and kept across scene loads. Its camera looks along the global projection
// direction and draws the shadow casters into the eye texture that the
// projectors cast on the ground.
class BlobShadowProjectorManager : public Behaviour {
public:
    ENGINE_COMPONENT_NOCOPY(BlobShadowProjectorManager)
    // Side of the square eye texture, in pixels.
    static constexpr int kEyeTextureSize = 256;

    // The manager, made with its object when there is none.
    static BlobShadowProjectorManager* Instance();
    // The manager when one exists.
    static BlobShadowProjectorManager* Existing();
    // Destroys the manager's object when one exists; the next Instance()
    // makes a new one.
    static void Reset();

    Vector3 globalProjectionDir() const { return globalProjectionDir_; }
    // Turns the camera to look along `dir` (a zero direction keeps the turn).
    void SetGlobalProjectionDir(Vector3 dir);

    // The casters drawn with the custom eye-texture shader write one shadow
    // channel: switching makes the eye texture again in the matching format.
    bool useEyeTextureCustomShader() const { return useEyeTextureCustomShader_; }
    void SetEyeTextureCustomShader(bool on);

    Camera* camera() const;
    void SetCameraEnable(bool on);
    const std::shared_ptr<RenderTexture>& eyeTexture() const { return eyeTexture_; }

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    void MakeEyeTexture();
    Vector3 globalProjectionDir_{0, -1, 0};
    bool useEyeTextureCustomShader_ = false;
    Ref<Camera> camera_;
    std::shared_ptr<RenderTexture> eyeTexture_;
};

}  // namespace engine

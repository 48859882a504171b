#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/assets/Material.h"
#include "platform/assets/Shader.h"
#include "platform/render/Camera.h"
#include "platform/render/RenderPipeline.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// A camera image effect that blurs one frame of its camera (a frozen,
// blurred backdrop) each time it is enabled, then switches its listed
// cameras off until it is disabled. Listed cameras that were destroyed are
// skipped.
class RapidBlurEffect : public engine::Behaviour, public engine::ImageEffect {
public:
    ENGINE_COMPONENT(RapidBlurEffect)

    std::string ShaderName = "NF/Mobile RapidBlur";
    std::shared_ptr<engine::Shader> CurShader;
    std::vector<engine::Ref<engine::Camera>> Cameras;
    int DownSampleNum = 2;
    float BlurSpreadSize = 3;
    int BlurIterations = 2;
    bool startBlur = false;
    bool needMask = false;
    std::shared_ptr<engine::Texture> BlurMask;

    // Made on first use from CurShader, hidden and not saved.
    const std::shared_ptr<engine::Material>& CurMaterial();

    void SetCamerasEnabled(bool enabled);
    bool AddCamera(engine::Camera* camera);
    bool RemoveCamera(engine::Camera* camera);
    void SetCameraTargetTexture(const std::shared_ptr<engine::RenderTexture>& texture);

    void OnRenderImage(const std::shared_ptr<engine::RenderTexture>& source,
                       const std::shared_ptr<engine::RenderTexture>& destination) override;

protected:
    void Start() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    std::shared_ptr<engine::Material> material_;
};

}  // namespace kez

#pragma once

#include "platform/render/Camera.h"
#include "platform/render/Light.h"
#include "platform/scene/Behaviour.h"

namespace kez {

// Switches a character showcase light and the character camera between a
// default and a high-quality shadow set-up at the scripts' request.
class CharaShadowConfigurator : public engine::Behaviour {
public:
    ENGINE_COMPONENT(CharaShadowConfigurator)

    engine::Ref<engine::Light> shadowLight;
    engine::Ref<engine::UniversalAdditionalLightData> _shadowProp;
    float defaultNearClipPlane = 1;
    float defaultShadowDistance = 10;
    float defaultDepthBias = 1.25f;
    float defaultNormalBias = 0;
    float targetClipPlane = 1;
    float targetDepthBias = 0.5f;
    float targetNormalBias = 0.5f;
    float targetShadowDistance = 10;
    engine::Ref<engine::Camera> charaCamera;

    void setHighQuality();
    void setDefault();

protected:
    void Start() override;

private:
    void Apply(float shadowDistance, float depthBias, float normalBias, float nearClipPlane);
};

}  // namespace kez

/*
 * Applies one of two sets of shadow values to the light on this object, the character camera and
 * the global shadow distance. Both public setters go through Apply, which needs the light and its
 * additional data found by Start.
 */
#include "rendering/shadows/CharaShadowConfigurator.h"

#include "platform/log/Debug.h"
#include "platform/scene/GameObject.h"
#include "rendering/GraphicsSettingManager.h"

namespace kez {

void CharaShadowConfigurator::Start() {
    shadowLight = gameObject()->GetComponent<engine::Light>();
    _shadowProp = gameObject()->GetComponent<engine::UniversalAdditionalLightData>();
    if (!_shadowProp) _shadowProp = gameObject()->AddComponent<engine::UniversalAdditionalLightData>();
}

void CharaShadowConfigurator::setHighQuality() {
    Apply(targetShadowDistance, targetDepthBias, targetNormalBias, targetClipPlane);
}

void CharaShadowConfigurator::setDefault() {
    Apply(defaultShadowDistance, defaultDepthBias, defaultNormalBias, defaultNearClipPlane);
}

void CharaShadowConfigurator::Apply(float shadowDistance, float depthBias, float normalBias, float nearClipPlane) {
    if (!shadowLight) {
        engine::Debug::LogWarning("please set configurator's light");
        return;
    }
    if (!_shadowProp) {
        engine::Debug::LogWarning("the configurator's light has no explicit additional light data");
        return;
    }
    GraphicsSettingManager::SetShadowDistance(shadowDistance);
    // Lets the light use its own biases in place of the pipeline asset's, so the two values set
    // next take effect.
    _shadowProp->usePipelineSettings = false;
    shadowLight->shadowBias = depthBias;
    shadowLight->shadowNormalBias = normalBias;
    // Checked last: without a camera the distance and biases are already changed, and just the
    // near plane is skipped.
    if (!charaCamera) {
        engine::Debug::LogWarning("please set light configurator's camera");
        return;
    }
    charaCamera->nearClipPlane = nearClipPlane;
}

}  // namespace kez

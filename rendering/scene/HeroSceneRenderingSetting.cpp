/*
 * Saves the render settings at start, rewrites the ambient light from that copy every frame and
 * restores the set on request, with hasSaveOrigin blocking both before a save.
 */
#include "rendering/scene/HeroSceneRenderingSetting.h"

#include "platform/render/Lighting.h"

namespace kez {

void HeroSceneRenderingSetting::SaveOriginSetting() {
    SaveRenderSettings();
    hasSaveOrigin = true;
}

void HeroSceneRenderingSetting::Update() {
    if (hasSaveOrigin) engine::RenderSettings::SetAmbientLight(originAmbientLight);
}

void HeroSceneRenderingSetting::resetToOriginSetting() {
    if (hasSaveOrigin) RestoreRenderSettings();
}

}  // namespace kez

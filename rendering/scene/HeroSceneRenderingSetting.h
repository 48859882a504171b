#pragma once

#include "platform/scene/Behaviour.h"
#include "rendering/OriginRenderSettings.h"

namespace kez {

// The hero showcase scene's lighting guard: it saves the render settings
// when it starts and holds the flat ambient colour at the saved (or a
// script-pinned) colour every frame; the scripts restore the rest.
class HeroSceneRenderingSetting : public engine::Behaviour, public OriginRenderSettings {
public:
    ENGINE_COMPONENT(HeroSceneRenderingSetting)

    bool hasSaveOrigin = false;

    void SaveOriginSetting();
    // Puts every saved setting back; nothing before a save.
    void resetToOriginSetting();

protected:
    void Start() override { SaveOriginSetting(); }
    void Update() override;
};

}  // namespace kez

#pragma once

#include <memory>

#include "platform/loop/Seam.h"

namespace engine {
class GameObject;
class SceneData;
}  // namespace engine

namespace kez {

// What the resource system needs of rendering and lighting (rendering's
// GraphicsSettingManager and LightmapBehaviour), in one table of seams
// (platform/loop/Seam.h). Rendering installs them when its graphics settings
// are first used; without it the resource system runs with the defaults.
struct RenderingHooks {
    static RenderingHooks& Get() {
        static RenderingHooks hooks;
        return hooks;
    }

    // The process-wide graphics level (GraphicsSettingManager::GetGraphicsLevel):
    // NONE 0, LOW 1, MEDIUM 2, HIGH 3, PERFECT 4. Default: HIGH.
    engine::Seam<int()> GetGraphicsLevel{[] { return 3; }};
    // The batcher switch of the active pipeline settings asset
    // (GraphicsSettingManager::GetSrpBatcher). Default: off.
    engine::Seam<bool()> GetSrpBatcher{[] { return false; }};
    // Adds a new scene-lighting component to go and applies the lighting
    // data with it (LightmapBehaviour::SetupLightmap); false when nothing was
    // applied. Default: nothing applied.
    engine::Seam<bool(engine::GameObject& go, const std::shared_ptr<engine::SceneData>& data)> SetSceneData{
        [](engine::GameObject&, const std::shared_ptr<engine::SceneData>&) { return false; }};
};

}  // namespace kez

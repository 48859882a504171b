/*
 * Sets up the camera beside it once at start, or logs a warning and changes nothing when there is
 * none.
 */
#include "rendering/components/EnableDepthMap.h"

#include "platform/log/Debug.h"
#include "platform/render/Camera.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/GameObject.h"

namespace kez {

namespace {
const bool kRegistered = [] {
    engine::ComponentRegistry::Register<EnableDepthMap>();
    return true;
}();
}  // namespace

void EnableDepthMap::Start() {
    (void)kRegistered;
    auto* camera = gameObject()->GetComponent<engine::Camera>();
    if (!camera) {
        engine::Debug::LogWarning("EnableDepthMap: no camera on " + gameObject()->name());
        return;
    }
    camera->depthTextureMode = engine::DepthTextureMode::Depth;
    // An empty mask matches no layer, so the camera draws no scene objects in its own pass.
    camera->cullingMask = 0;
}

}  // namespace kez

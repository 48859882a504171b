#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/render/RenderContext.h"

namespace engine {

class RenderTexture;
class UniversalRenderPipelineAsset;

// A behaviour on a camera that post-processes the camera's image: called
// after the camera rendered, in component order, each effect's destination
// being the next one's source; the last writes the camera's target (null:
// the screen).
class ImageEffect {
public:
    virtual ~ImageEffect() = default;
    virtual void OnRenderImage(const std::shared_ptr<RenderTexture>& source,
                               const std::shared_ptr<RenderTexture>& destination) = 0;
};

using RenderCallbackId = int;

// The pipeline's events.
class RenderPipelineManager {
public:
    using CameraCallback = std::function<void(ScriptableRenderContext&, Camera*)>;
    // Called at the beginning of each camera's rendering, in subscription order.
    static RenderCallbackId AddBeginCameraRendering(CameraCallback callback);
    static void RemoveBeginCameraRendering(RenderCallbackId id);
    static RenderCallbackId AddEndCameraRendering(CameraCallback callback);
    static void RemoveEndCameraRendering(RenderCallbackId id);
    static void ResetCallbacks();

    static void InvokeBeginCamera(ScriptableRenderContext& context, Camera* camera);
    static void InvokeEndCamera(ScriptableRenderContext& context, Camera* camera);
};

// The frame driver. After late update it renders every enabled camera by
// depth (equal depths in the order the cameras were enabled), then runs the
// image effects and sends the visibility changes. Camera::Render runs the
// same path for one camera at once.
class RenderPipeline {
public:
    static void RenderFrame();
    static void RenderSingleCamera(Camera& camera);
    // The camera data the frame would use (descriptor, scale, HDR...).
    static CameraData InitializeCameraData(Camera& camera, const UniversalRenderPipelineAsset* asset);
    // The brightest visible directional light, the first of equals; -1 without one.
    static int GetMainLightIndex(const std::vector<VisibleLight>& lights);
    // The renderers some camera saw in the last frame driven by RenderFrame.
    static const std::vector<Renderer*>& visibleRenderers();

private:
    static void RenderCamera(ScriptableRenderContext& context, Camera& camera, bool collectVisibility);
    static void RunImageEffects(ScriptableRenderContext& context, Camera& camera, const CameraData& data);
};

}  // namespace engine

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/math/Rect.h"

namespace engine {
class Camera;
class Texture2D;
enum class TextureFormat;
}  // namespace engine

namespace kez {

// Renders cameras into an off-screen target of the screen's size and keeps a
// rectangle of it, as a texture or as an image file in the data directory.
class CaptureUtils {
public:
    using CaptureDelegate = std::function<void(const std::string& md5, const std::vector<std::uint8_t>& bytes)>;

    // The rectangle (pixels from the lower left corner) of what the cameras
    // render, in array order, skipping null ones. Each camera renders to the
    // screen afterwards.
    static std::shared_ptr<engine::Texture2D> Capture(engine::Rect rect, const std::vector<engine::Camera*>& cams,
                                                      int bufferDepth, engine::TextureFormat format);
    // RGB, JPEG of quality 75; the callback gets the file's MD5 and bytes
    // (empty text and no bytes when nothing was encoded). A name that leaves
    // the data directory, or a failed write, raises std::runtime_error
    // before the callback.
    static void CaptureJPG(engine::Rect rect, const std::vector<engine::Camera*>& cams, int bufferDepth,
                           const std::string& name, const CaptureDelegate& callback);
    // ARGB, PNG; as CaptureJPG otherwise.
    static void CapturePNG(engine::Rect rect, const std::vector<engine::Camera*>& cams, int bufferDepth,
                           const std::string& name, const CaptureDelegate& callback);
};

}  // namespace kez

/*
 * Renders cameras off screen, reads a rectangle back into a texture and, for the file forms,
 * encodes, hashes and writes it before the callback runs. Both file forms share Save, which
 * differs between them in the texture format and the encoder. Capture can also be called alone,
 * and its caller then gets the texture.
 */
#include "core/CaptureUtils.h"

#include <stdexcept>

#include "core/FileUtils.h"
#include "core/KEZUtils.h"
#include "platform/app/Screen.h"
#include "platform/assets/Texture.h"
#include "platform/render/Camera.h"

namespace kez {

namespace {

enum class Encoding { Jpeg, Png };

void Save(engine::Rect rect, const std::vector<engine::Camera*>& cams, int bufferDepth, const std::string& name,
          const CaptureUtils::CaptureDelegate& callback, Encoding encoding) {
    // Checked first, so that a refused name costs no render.
    if (!FileUtils::FileDataPath(name))
        throw std::runtime_error("capture file \"" + name + "\" is outside the data directory");
    const auto format = encoding == Encoding::Jpeg ? engine::TextureFormat::RGB24 : engine::TextureFormat::ARGB32;
    std::shared_ptr<engine::Texture2D> texture = CaptureUtils::Capture(rect, cams, bufferDepth, format);
    const std::vector<std::uint8_t> bytes =
        encoding == Encoding::Jpeg ? texture->EncodeToJPG(75) : texture->EncodeToPNG();
    // The encoded bytes are a separate vector, so the texture can go before the write, which may
    // throw.
    engine::Object::DestroyImmediate(texture.get());
    std::string md5;
    // With nothing encoded no file is written, and an older file of that name stays, but the
    // callback still runs.
    if (!bytes.empty()) {
        md5 = KEZUtils::CalcMD5(bytes);
        if (!FileUtils::WriteFile(name, bytes)) throw std::runtime_error("cannot write capture file \"" + name + "\"");
    }
    if (callback) callback(md5, bytes);
}

}  // namespace

std::shared_ptr<engine::Texture2D> CaptureUtils::Capture(engine::Rect rect, const std::vector<engine::Camera*>& cams,
                                                         int bufferDepth, engine::TextureFormat format) {
    auto target =
        std::make_shared<engine::RenderTexture>(engine::Screen::width(), engine::Screen::height(), bufferDepth);
    for (engine::Camera* cam : cams) {
        if (cam == nullptr) continue;
        cam->targetTexture = target;
        cam->Render();
    }
    // ReadPixels takes its pixels from the active target, so this must come before it.
    engine::RenderTexture::SetActive(target);
    // Fractions are cut off: a width of 100.7 gives a texture 100 pixels wide.
    auto texture =
        std::make_shared<engine::Texture2D>(static_cast<int>(rect.width), static_cast<int>(rect.height), format, false);
    texture->ReadPixels(rect, 0, 0);
    texture->Apply();
    // The cameras and the active slot let go of the target before it is destroyed, so none is left
    // pointing at it.
    for (engine::Camera* cam : cams)
        if (cam != nullptr) cam->targetTexture = nullptr;
    engine::RenderTexture::SetActive(nullptr);
    engine::Object::DestroyImmediate(target.get());
    return texture;
}

void CaptureUtils::CaptureJPG(engine::Rect rect, const std::vector<engine::Camera*>& cams, int bufferDepth,
                              const std::string& name, const CaptureDelegate& callback) {
    Save(rect, cams, bufferDepth, name, callback, Encoding::Jpeg);
}

void CaptureUtils::CapturePNG(engine::Rect rect, const std::vector<engine::Camera*>& cams, int bufferDepth,
                              const std::string& name, const CaptureDelegate& callback) {
    Save(rect, cams, bufferDepth, name, callback, Encoding::Png);
}

}  // namespace kez

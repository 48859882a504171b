#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/assets/Material.h"
#include "platform/assets/Texture.h"
#include "ui/toolkit/UIAtlas.h"

namespace kez {

class UISprite;
class UITexture;

// Where a cached image came from: its data-directory file and a digest of
// the bytes decoded, so a file rewritten under the same name is decoded again.
struct WebImageSource {
    std::string path;
    std::size_t size = 0;
    std::size_t digest = 0;
};

// One image file of the data directory decoded into a one-sprite interface
// atlas, cached by sprite name.
class WebAtlas {
public:
    std::shared_ptr<engine::Texture2D> mTexture;
    std::shared_ptr<engine::Material> mMaterial;
    std::shared_ptr<engine::Material> mZoffMaterial;
    UISpriteData mSpriteData;
    WebImageSource source;

    // The cached atlas of the name (also when asked with another file), else
    // the file decoded and cached; none when the file is missing or no image.
    static std::shared_ptr<WebAtlas> LoadImage(const std::string& path, const std::string& spriteName,
                                               engine::TextureFormat textureFormat, bool useZoff = false);
    static void Clear();
};

// One image file of the data directory decoded into a texture, cached by name.
class WebTexture {
public:
    std::shared_ptr<engine::Texture2D> mTexture;
    WebImageSource source;

    static std::shared_ptr<WebTexture> LoadImage(const std::string& path, const std::string& textureName,
                                                 engine::TextureFormat textureFormat);
    static void Clear();
};

// Puts image files of the data directory (head icons and the like) on
// interface widgets. Main thread only; decoding is synchronous.
class WebManager {
public:
    static constexpr const char* kShaderName = "Unlit/Transparent Colored";

    static void SetUISpriteRGB(const std::string& filePath, UISprite* uiSprite, const std::string& spriteName);
    static void SetUISpriteRGBA(const std::string& filePath, UISprite* uiSprite, const std::string& spriteName,
                                bool useZoff);
    static void SetUITextureRGB(const std::string& filePath, UITexture* uiTexture, const std::string& textureName);
    static void SetUITextureRGBA(const std::string& filePath, UITexture* uiTexture, const std::string& textureName);
    static void SetUISpriteWithFormat(const std::string& filePath, UISprite* uiSprite, const std::string& spriteName,
                                      engine::TextureFormat textureFormat, bool useZoff = false);
    static void SetUITextureWithFormat(const std::string& filePath, UITexture* uiTexture,
                                       const std::string& textureName, engine::TextureFormat textureFormat);
    // Empties both caches; what widgets show stays.
    static void Reset();
};

}  // namespace kez

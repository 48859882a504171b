/*
 * Shows image files on UI widgets, decoding them into textures kept in two caches, one for atlases
 * and one for plain textures, both keyed by name. A setter checks its arguments, picks the pixel
 * format and calls LoadImage; that asks Lookup, which returns the cached entry or a freshly
 * decoded texture from which LoadImage builds and stores a new one. Reset empties both caches and
 * is reached from the reset list and from the loaders' hook.
 */
#include "resources/WebManager.h"

#include <string_view>
#include <unordered_map>

#include "core/FileUtils.h"
#include "core/KEZLog.h"
#include "platform/loop/ResetList.h"
#include "platform/scene/GameObject.h"
#include "resources/AbstractLoader.h"
#include "resources/ShaderCache.h"
#include "ui/toolkit/UISprite.h"
#include "ui/toolkit/UITexture.h"

namespace kez {

namespace {

// Made on first use, so the map exists whichever static initializer asks for it first.
std::unordered_map<std::string, std::shared_ptr<WebAtlas>>& WebAtlases() {
    static std::unordered_map<std::string, std::shared_ptr<WebAtlas>> atlases;
    return atlases;
}
std::unordered_map<std::string, std::shared_ptr<WebTexture>>& WebTextures() {
    static std::unordered_map<std::string, std::shared_ptr<WebTexture>> textures;
    return textures;
}

const bool kResetRegistered = engine::ResetList::Add("WebManager", [] { WebManager::Reset(); });

// Stands in for the file's content, so the bytes need not be kept. std::hash is only stable within
// one run, so the digest must not be saved to disk.
WebImageSource SourceOf(const std::string& path, const Bytes& bytes) {
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {path, bytes.size(), std::hash<std::string_view>{}(view)};
}

// The loaders' full trim and the module's reset empty the caches: the hook
// is set whenever an entry is stored (the process-wide reset clears both).
void InstallResetHook() {
    AbstractLoader::SetWebResetHook([] { WebManager::Reset(); });
}

bool SameSource(const WebImageSource& a, const WebImageSource& b) {
    return a.path == b.path && a.size == b.size && a.digest == b.digest;
}

// The cached entry of `name` unless the same file now holds other bytes; on
// a miss, the file's bytes decoded into a texture named `name`.
template <class Entry>
std::shared_ptr<Entry> Lookup(std::unordered_map<std::string, std::shared_ptr<Entry>>& cache, const std::string& path,
                              const std::string& name, engine::TextureFormat format,
                              std::shared_ptr<engine::Texture2D>& texture, WebImageSource& source) {
    // Three results are possible: an entry means a hit; null with `texture` set means the caller
    // must build and store the entry, using `source`; null without a texture means failure.
    auto it = cache.find(name);
    const bool cached = it != cache.end();
    // The name alone decides here: once "icon" came from one path, asking for "icon" at another
    // path returns the first picture without reading the file. A different picture needs a
    // different name.
    if (cached && it->second->source.path != path) return it->second;
    // Read on every call for the same path, even for a hit, because only the bytes show whether
    // the file was rewritten.
    auto bytes = FileUtils::ReadFileBytesInData(path);
    // A file that has gone or cannot be read keeps its last good entry in use.
    if (!bytes) return cached ? it->second : nullptr;
    source = SourceOf(path, *bytes);
    if (cached && SameSource(it->second->source, source)) return it->second;
    texture = std::make_shared<engine::Texture2D>(0, 0, format, false);
    texture->SetName(name);
    if (!texture->LoadImage(*bytes)) {
        KEZLog::LogError("WebManager", "{0}", {"image file " + path + " cannot be decoded; nothing shown from it"});
        // An empty texture tells the caller to stop. The cache is left as it was, so the next call
        // reads the file and tries again.
        texture.reset();
        return nullptr;
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<WebAtlas> WebAtlas::LoadImage(const std::string& path, const std::string& spriteName,
                                              engine::TextureFormat textureFormat, bool) {
    std::shared_ptr<engine::Texture2D> texture;
    WebImageSource source;
    if (auto found = Lookup(WebAtlases(), path, spriteName, textureFormat, texture, source)) return found;
    if (!texture) return nullptr;
    auto atlas = std::make_shared<WebAtlas>();
    auto shader = ShaderCache::LoadShader(WebManager::kShaderName);
    atlas->mTexture = texture;
    atlas->source = std::move(source);
    atlas->mMaterial = std::make_shared<engine::Material>(shader);
    atlas->mMaterial->SetMainTexture(texture);
    atlas->mMaterial->EnableKeyword("_DISABLE_GAMMA_CORRECTION");
    // Both materials are built whatever the caller wants, because the entry is cached by name and
    // may next be asked for the other one.
    atlas->mZoffMaterial = std::make_shared<engine::Material>(shader);
    atlas->mZoffMaterial->SetMainTexture(texture);
    atlas->mZoffMaterial->SetInt("_ZTest", 8);  // always
    atlas->mSpriteData.name = spriteName;
    // The one sprite covers the whole image: a 128 x 64 file gives the rectangle 0, 0, 128, 64.
    atlas->mSpriteData.SetRect(0, 0, texture->width(), texture->height());
    // Assignment and not emplace, so an entry whose file has changed is replaced. Whoever still
    // holds the old atlas keeps it alive.
    WebAtlases()[spriteName] = atlas;
    InstallResetHook();
    return atlas;
}

void WebAtlas::Clear() { WebAtlases().clear(); }

std::shared_ptr<WebTexture> WebTexture::LoadImage(const std::string& path, const std::string& textureName,
                                                  engine::TextureFormat textureFormat) {
    std::shared_ptr<engine::Texture2D> texture;
    WebImageSource source;
    // Same protocol as in WebAtlas::LoadImage; only the texture is kept, as no material or sprite
    // data is needed.
    if (auto found = Lookup(WebTextures(), path, textureName, textureFormat, texture, source)) return found;
    if (!texture) return nullptr;
    auto web = std::make_shared<WebTexture>();
    web->mTexture = texture;
    web->source = std::move(source);
    WebTextures()[textureName] = web;
    InstallResetHook();
    return web;
}

void WebTexture::Clear() { WebTextures().clear(); }

void WebManager::SetUISpriteRGB(const std::string& filePath, UISprite* uiSprite, const std::string& spriteName) {
    SetUISpriteWithFormat(filePath, uiSprite, spriteName, engine::TextureFormat::RGB24, false);
}

void WebManager::SetUISpriteRGBA(const std::string& filePath, UISprite* uiSprite, const std::string& spriteName,
                                 bool useZoff) {
    SetUISpriteWithFormat(filePath, uiSprite, spriteName, engine::TextureFormat::RGBA32, useZoff);
}

void WebManager::SetUITextureRGB(const std::string& filePath, UITexture* uiTexture, const std::string& textureName) {
    SetUITextureWithFormat(filePath, uiTexture, textureName, engine::TextureFormat::RGB24);
}

void WebManager::SetUITextureRGBA(const std::string& filePath, UITexture* uiTexture, const std::string& textureName) {
    SetUITextureWithFormat(filePath, uiTexture, textureName, engine::TextureFormat::RGBA32);
}

void WebManager::SetUISpriteWithFormat(const std::string& filePath, UISprite* uiSprite, const std::string& spriteName,
                                       engine::TextureFormat textureFormat, bool useZoff) {
    // The handle's alive test has to come before the widget is first used below; an empty path or
    // name would give no usable file or cache key.
    if (filePath.empty() || spriteName.empty() || !engine::Ref<UISprite>(uiSprite).alive()) return;
    engine::GameObject* go = uiSprite->gameObject();
    auto* atlas = go->GetComponent<UIAtlas>();
    // An atlas already on the object is reused, so repeated calls do not pile up components.
    if (atlas == nullptr) atlas = go->AddComponent<UIAtlas>();
    auto web = WebAtlas::LoadImage(filePath, spriteName, textureFormat, useZoff);
    // Leaves before the atlas is changed, so a failed load keeps the picture shown so far.
    if (!web) return;
    atlas->spriteMaterial = useZoff ? web->mZoffMaterial : web->mMaterial;
    // The atlas holds just this sprite. It is filled before the widget gets it, and the name is
    // set last, when the atlas already has a sprite of that name.
    atlas->ClearSprites();
    atlas->AddSprite(web->mSpriteData);
    uiSprite->SetAtlas(atlas);
    uiSprite->SetSpriteName(spriteName);
}

void WebManager::SetUITextureWithFormat(const std::string& filePath, UITexture* uiTexture,
                                        const std::string& textureName, engine::TextureFormat textureFormat) {
    if (filePath.empty() || textureName.empty() || !engine::Ref<UITexture>(uiTexture).alive()) return;
    // On failure the widget keeps its present texture.
    if (auto web = WebTexture::LoadImage(filePath, textureName, textureFormat))
        uiTexture->SetMainTexture(web->mTexture);
}

// Drops only the caches' own references; textures and materials held elsewhere live on, and the
// next request decodes its file anew.
void WebManager::Reset() {
    WebAtlas::Clear();
    WebTexture::Clear();
}

}  // namespace kez

/*
 * Holds one process-wide table of shaders, filled from bundles by synchronous loads and asked
 * before the engine's own lookup. A static initializer points the toolkit's shader hook at
 * LoadShader and puts Clear on the reset list, so neither needs a call from start-up code.
 */
#include "resources/ShaderCache.h"

#include <cctype>

#include "platform/loop/ResetList.h"
#include "resources/AssetBundleLoader.h"
#include "ui/toolkit/ToolkitHooks.h"

namespace kez {

namespace {

// The toolkit's widgets and draw calls find their shaders here.
const char kOwner = 0;
const bool kInstalled = [] {
    ToolkitHooks::Get().LoadShader.Install(&kOwner,
                                           [](std::string_view name) { return ShaderCache::LoadShader(name); });
    return engine::ResetList::Add("ShaderCache", &ShaderCache::Clear);
}();

}  // namespace

ShaderCache::Table& ShaderCache::Shaders() {
    static Table shaders;
    return shaders;
}

std::string ShaderCache::BundleUrl(std::string_view bundleName) {
    std::string lower(bundleName);
    // The cast to unsigned char matters: std::tolower is undefined for negative values. "UIShader"
    // ends up as "shaders/uishader.bytes".
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "shaders/" + lower + ".bytes";
}

void ShaderCache::Initialize() {
    // Emptied first, so a shader that has left its bundle does not linger.
    Clear();
    for (std::string_view name : kBundleNames) LoadShaders(name);
}

void ShaderCache::LoadShaders(std::string_view bundleName) {
    // The reference stays: the shader bundles are open until the next reset.
    auto loader = AssetBundleLoader::Loader(BundleUrl(bundleName), kez::LoaderMode::Sync);
    if (!loader) return;
    loader->Start();
    if (!loader->IsSuccess()) return;
    auto bundle = loader->Bundle();
    if (!bundle) return;
    auto& shaders = Shaders();
    for (const std::string& asset : bundle->GetAllAssetNames()) {
        if (auto shader = bundle->LoadAsset<engine::Shader>(asset)) shaders[shader->ShaderName()] = std::move(shader);
    }
}

std::shared_ptr<engine::Shader> ShaderCache::LoadShader(std::string_view shaderName) {
    auto& shaders = Shaders();
    if (auto it = shaders.find(shaderName); it != shaders.end()) return it->second;
    // The engine's answer is not stored, so a shader loaded from a bundle later is found on the
    // next call.
    return engine::Shader::Find(shaderName);
}

void ShaderCache::Clear() { Shaders().clear(); }

std::size_t ShaderCache::Count() { return Shaders().size(); }

}  // namespace kez

#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/assets/Shader.h"

namespace kez {

// Every shader of the system's five shader bundles by the shader's own name;
// lookups fall back to the engine's global lookup by name. The bundles stay
// open until the next reset releases every loader. Main thread only.
class ShaderCache {
public:
    // The shader bundles, in the order they are opened: a later bundle's
    // shader replaces an earlier one of the same name.
    static constexpr std::array<std::string_view, 5> kBundleNames = {"Common", "UIShader", "Nature", "Prop", "Effect"};

    // Empties the table and fills it from the five shader bundles.
    static void Initialize();
    // The cached shader of that name, else the engine's shader of that name,
    // else null.
    static std::shared_ptr<engine::Shader> LoadShader(std::string_view shaderName);
    static void Clear();
    // Fills the table from one shader bundle ("shaders/<name>.bytes" with the
    // name in lower case); a bundle that cannot be opened is skipped.
    static void LoadShaders(std::string_view bundleName);
    // The bundle url of a shader bundle.
    static std::string BundleUrl(std::string_view bundleName);

    static std::size_t Count();

private:
    // Looked up by string_view without making a string.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };
    using Table = std::unordered_map<std::string, std::shared_ptr<engine::Shader>, NameHash, std::equal_to<>>;
    static Table& Shaders();
};

}  // namespace kez

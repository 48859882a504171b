#pragma once

#include <array>
#include <map>
#include <set>
#include <string>

#include "platform/assets/Shader.h"
#include "platform/assets/Texture.h"

namespace engine {

class Material : public Asset {
    KEZ_OBJECT_TYPE_DECL(Material)
public:
    Material() = default;
    explicit Material(std::shared_ptr<Shader> shader) : shader(std::move(shader)) {}

    std::shared_ptr<Shader> shader;
    int renderQueue = -1;  // -1: the shader's
    std::map<std::string, float> floats;
    std::map<std::string, std::array<float, 4>> colors;
    std::map<std::string, std::array<float, 4>> vectors;
    std::map<std::string, std::shared_ptr<Texture>> textures;
    std::set<std::string> keywords;

    float GetFloat(const std::string& name) const;
    void SetFloat(const std::string& name, float value) { floats[name] = value; }
    std::shared_ptr<Texture> GetTexture(const std::string& name) const;
    void SetTexture(const std::string& name, std::shared_ptr<Texture> texture) { textures[name] = std::move(texture); }
    bool IsKeywordEnabled(const std::string& k) const { return keywords.count(k) != 0; }
    void EnableKeyword(const std::string& k) { keywords.insert(k); }
    void DisableKeyword(const std::string& k) { keywords.erase(k); }

protected:
    void OnUnload() override;
};

}  // namespace engine

#pragma once

#include <string>
#include <vector>

#include "platform/assets/Asset.h"

namespace engine {

// A shader as data. Its reported name (`ShaderName`, e.g. "Kez/UI/Default") is
// its own and differs from the asset's lookup name.
class Shader : public Asset {
    KEZ_OBJECT_TYPE_DECL(Shader)
public:
    std::string shaderName;
    std::vector<std::string> properties;
    std::vector<std::string> keywords;
    int renderQueue = 2000;
    const std::string& ShaderName() const { return shaderName; }
};

}  // namespace engine

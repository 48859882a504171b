/*
 * Lists shaders with the keyword sets wanted for each, and keeps a warmed-up flag that WarmUp()
 * sets without compiling anything or adding to the ShaderWarmup records.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/assets/Shader.h"

namespace engine {

class ShaderVariantCollection : public Asset {
    KEZ_OBJECT_TYPE_DECL(ShaderVariantCollection)
public:
    struct Entry {
        std::shared_ptr<Shader> shader;
        std::vector<std::vector<std::string>> variants;  // keyword sets
    };
    std::vector<Entry> entries;
    int shaderCount() const { return int(entries.size()); }
    int variantCount() const;
    bool isWarmedUp = false;
    void WarmUp() { isWarmedUp = true; }
};

}  // namespace engine

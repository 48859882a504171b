#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/assets/Asset.h"

namespace engine {

class Mesh : public Asset {
    KEZ_OBJECT_TYPE_DECL(Mesh)
public:
    std::vector<std::array<float, 3>> vertices;
    std::vector<std::array<float, 3>> normals;
    std::vector<std::array<float, 2>> uv;
    std::vector<std::array<float, 4>> colors;
    std::vector<std::uint32_t> triangles;
    int vertexCount() const { return int(vertices.size()); }

protected:
    void OnUnload() override;
};

}  // namespace engine

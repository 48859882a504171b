#pragma once

// The GPU-skinning vertex shader on the CPU. It reads only what the run time
// hands to the GPU for one renderer: the mesh of its filter, its material
// (keywords, "_Vossel_TextureMatrix", "_Vossel_TextureSize_NumPixelsPerFrame")
// and its property block (frame, clip offset, root motion, cross-fade), and
// decodes the half-float texels with the layout of characters/README.md.

#include <string>
#include <vector>

#include "platform/render/MeshRenderer.h"
#include "tests/support/VosselBaker.h"

namespace kez::vossel_test {

struct ShadedVertices {
    std::vector<D3> model;  // after skinning (and root-motion removal)
    std::vector<D3> world;  // through the renderer's transform
    std::string error;      // set when an input is missing
};

ShadedVertices RunVertexShader(const engine::MeshRenderer& renderer);

}  // namespace kez::vossel_test

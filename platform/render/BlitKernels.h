#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/assets/Material.h"
#include "platform/assets/Texture.h"

namespace engine {

// What a blit through a material hands its kernel: the source texels (null
// when the source has none: a depth target, the screen), the destination
// texels, the material and the shader pass.
struct BlitKernelArgs {
    const TexelImage* source;
    TexelImage& dest;
    const Material& material;
    int pass;
};
using BlitKernel = std::function<void(const BlitKernelArgs&)>;

// The CPU stand-ins of shader passes: a blit through a material whose shader
// and pass have a kernel writes real pixels; any other blit through a
// material is only recorded. Built in: "Unlit/Transparent Colored" (the
// source times the material's "_Color", nearest texel) and the pipeline's
// "Hidden/Universal Render Pipeline/Blit" (a copy).
class BlitKernels {
public:
    // pass -1 registers the kernel for every pass of the shader.
    static void Register(std::string_view shaderName, int pass, BlitKernel kernel);
    static void Unregister(std::string_view shaderName, int pass);
    static const BlitKernel* Find(std::string_view shaderName, int pass);
    // Back to the built-in kernels only (an entry of the reset list).
    static void Reset();

    // The texel of `source` nearest to the centre of destination texel (x, y)
    // of a w x h image: the resampling of blits without a material.
    static Color SampleNearest(const TexelImage& source, int x, int y, int w, int h);
    // Bilinear sample at uv (0..1, clamped).
    static Color SampleBilinear(const TexelImage& source, float u, float v);
    // Every texel of dest from source, nearest texel.
    static void CopyResampled(const TexelImage& source, TexelImage& dest);
};

}  // namespace engine

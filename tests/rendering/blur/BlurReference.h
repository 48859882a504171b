#pragma once

// The dual-filtering shader's passes as CPU kernels, and the filter written
// straight from its rules on plain images with them, for the blur's test and
// benchmark: pass 0 averages four taps half a source texel around the
// centre, 1 takes one bilinear tap, 2 inverts it, 3 squares it.

#include <algorithm>
#include <string>
#include <vector>

#include "platform/assets/Texture.h"
#include "platform/render/BlitKernels.h"

namespace kez::test {

inline void DualFilterKernel(const engine::TexelImage& s, engine::TexelImage& d, int pass) {
    for (int y = 0; y < d.height(); ++y)
        for (int x = 0; x < d.width(); ++x) {
            const float u = (x + 0.5f) / d.width(), v = (y + 0.5f) / d.height();
            float r = 0;
            if (pass == 0) {
                const float du = 0.5f / s.width(), dv = 0.5f / s.height();
                r = (engine::BlitKernels::SampleBilinear(s, u - du, v - dv).r +
                     engine::BlitKernels::SampleBilinear(s, u + du, v - dv).r +
                     engine::BlitKernels::SampleBilinear(s, u - du, v + dv).r +
                     engine::BlitKernels::SampleBilinear(s, u + du, v + dv).r) /
                    4;
            } else {
                r = engine::BlitKernels::SampleBilinear(s, u, v).r;
                if (pass == 2) r = 1 - r;
                if (pass == 3) r = r * r;
            }
            d.Write(x, y, engine::Color(r, r, r, 1));
        }
}

inline std::string Step(int pass, int w, int h) {
    return std::to_string(pass) + ":" + std::to_string(w) + "x" + std::to_string(h);
}

// One kernel into a new single-channel image (at least 1 x 1), noted in `steps`.
inline engine::TexelImage RunStep(const engine::TexelImage& from, int pass, int w, int h,
                                  std::vector<std::string>* steps) {
    engine::TexelImage out(std::max(1, w), std::max(1, h), engine::TextureFormat::R8, 1);
    if (steps != nullptr) steps->push_back(Step(pass, out.width(), out.height()));
    DualFilterKernel(from, out, pass);
    return out;
}

// The in-place filter: n halvings of the inner size (padding p kept on each
// side), then n doublings, the last back to the source's size.
inline engine::TexelImage DualFilterReference(const engine::TexelImage& source, int n, int p,
                                              std::vector<std::string>* steps) {
    int w = source.width() - 2 * p, h = source.height() - 2 * p;
    engine::TexelImage image = source;
    for (int i = 0; i < n; ++i) {
        w = std::max(1, w >> 1);
        h = std::max(1, h >> 1);
        image = RunStep(image, 0, w + 2 * p, h + 2 * p, steps);
    }
    for (int i = 0; i < n; ++i) {
        if (i == n - 1) {
            image = RunStep(image, 1, source.width(), source.height(), steps);
        } else {
            w *= 2;
            h *= 2;
            image = RunStep(image, 1, w + 2 * p, h + 2 * p, steps);
        }
    }
    return image;
}

}  // namespace kez::test

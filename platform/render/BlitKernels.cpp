/*
 * Keeps one process-wide table from shader name and pass to CPU pixel functions, together with the
 * texel sampling they share. The built-in kernels enter the table during static initialization and
 * again on Reset, which drops all other entries first. Find prefers an entry for the exact pass
 * and falls back to the one stored under pass -1.
 */
#include "platform/render/BlitKernels.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace engine {
namespace {

using Key = std::pair<std::string, int>;

// A function-local static, so the table exists as soon as kBuiltIns below, or a Register call from
// another static initializer, first touches it.
std::map<Key, BlitKernel, std::less<>>& kernels() {
    static std::map<Key, BlitKernel, std::less<>> k;
    return k;
}

void unlitTransparentColored(const BlitKernelArgs& a) {
    const Color tint = a.material.HasProperty("_Color") ? a.material.color() : Color::white();
    const int w = a.dest.width(), h = a.dest.height();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Without a source the sample is white, so the destination receives the tint itself.
            const Color s = a.source ? BlitKernels::SampleNearest(*a.source, x, y, w, h) : Color::white();
            a.dest.Write(x, y, Color(s.r * tint.r, s.g * tint.g, s.b * tint.b, s.a * tint.a));
        }
}

void copy(const BlitKernelArgs& a) {
    if (a.source) BlitKernels::CopyResampled(*a.source, a.dest);
}

void addBuiltIns() {
    kernels()[{"Unlit/Transparent Colored", -1}] = unlitTransparentColored;
    kernels()[{"Hidden/Universal Render Pipeline/Blit", -1}] = copy;
}

const bool kBuiltIns = (addBuiltIns(), true);

}  // namespace

void BlitKernels::Register(std::string_view shaderName, int pass, BlitKernel kernel) {
    kernels()[{std::string(shaderName), pass}] = std::move(kernel);
}

void BlitKernels::Unregister(std::string_view shaderName, int pass) {
    kernels().erase({std::string(shaderName), pass});
}

// The pointer refers into the map. Registering other keys leaves it valid, since map nodes don't
// move, but Unregister of its entry or Reset invalidates it.
const BlitKernel* BlitKernels::Find(std::string_view shaderName, int pass) {
    auto& k = kernels();
    if (k.empty()) return nullptr;
    // Looked up without building a key text: the map is small.
    for (const auto& [key, kernel] : k)
        if (key.first == shaderName && (key.second == pass)) return &kernel;
    for (const auto& [key, kernel] : k)
        if (key.first == shaderName && key.second == -1) return &kernel;
    return nullptr;
}

void BlitKernels::Reset() {
    kernels().clear();
    addBuiltIns();
}

Color BlitKernels::SampleNearest(const TexelImage& s, int x, int y, int w, int h) {
    // Adding 0.5 samples at the destination texel's centre. Shrinking width 4 to 2, x = 0 gives
    // 0.5 * 4 / 2 = 1 and x = 1 gives 1.5 * 4 / 2 = 3.
    const int sx = std::clamp(int((x + 0.5f) * s.width() / float(w)), 0, s.width() - 1);
    const int sy = std::clamp(int((y + 0.5f) * s.height() / float(h)), 0, s.height() - 1);
    return s.Read(sx, sy);
}

Color BlitKernels::SampleBilinear(const TexelImage& s, float u, float v) {
    // Texel centres lie at half positions, hence the -0.5. With width 4, u = 0.5 gives fx = 1.5,
    // an even mix of texels 1 and 2; u = 0 gives -0.5, which the clamps below turn into pure texel
    // 0.
    const float fx = std::clamp(u, 0.f, 1.f) * s.width() - 0.5f;
    const float fy = std::clamp(v, 0.f, 1.f) * s.height() - 0.5f;
    const int x0 = std::clamp(int(std::floor(fx)), 0, s.width() - 1),
              y0 = std::clamp(int(std::floor(fy)), 0, s.height() - 1);
    const int x1 = std::min(x0 + 1, s.width() - 1), y1 = std::min(y0 + 1, s.height() - 1);
    const float tx = std::clamp(fx - float(x0), 0.f, 1.f), ty = std::clamp(fy - float(y0), 0.f, 1.f);
    auto lerp = [](Color a, Color b, float t) {
        return Color(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t);
    };
    return lerp(lerp(s.Read(x0, y0), s.Read(x1, y0), tx), lerp(s.Read(x0, y1), s.Read(x1, y1), tx), ty);
}

void BlitKernels::CopyResampled(const TexelImage& source, TexelImage& dest) {
    const int w = dest.width(), h = dest.height();
    if (source.width() == w && source.height() == h && source.format() == dest.format()) {
        // Equal size and format allow a raw byte copy. It stops where mip level 1 would start, so
        // lower levels of the destination keep their content.
        std::copy_n(source.bytes().begin(), std::min(source.MipOffset(1), dest.MipOffset(1)), dest.bytes().begin());
        return;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) dest.Write(x, y, SampleNearest(source, x, y, w, h));
}

}  // namespace engine

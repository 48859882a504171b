#include "ui/bidi/UnicodeCharMap.h"

namespace Bidi {

char32_t Mirror::Of(char32_t cp) {
    // kMirrorPairs holds (code point, glyph) pairs sorted by code point.
    std::size_t lo = 0, hi = tables::kMirrorPairCount;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        const std::uint32_t key = tables::kMirrorPairs[2 * mid];
        if (key == cp) return tables::kMirrorPairs[2 * mid + 1];
        if (key < cp) lo = mid + 1;
        else hi = mid;
    }
    return cp;
}

}  // namespace Bidi

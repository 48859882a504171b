#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "platform/math/Color.h"
#include "platform/math/Vector2.h"
#include "platform/math/Vector3.h"

namespace kez {

// The process-wide pool of the ribbon builders' scratch arrays: vertex,
// coordinate and colour arrays by power-of-two size class, index arrays by
// exact length. Arrays move in and out: a holder that gives one back holds an
// empty array afterwards, so it cannot give the same array back twice. An
// empty array stands for "no array": giving it back does nothing. Main thread
// only.
class CacheLinePolygon {
public:
    static constexpr int SMALL_LIST_COUNT = 30;
    // Class k holds arrays of exactly 2^k elements (the callers give back
    // only such arrays), the most recently given back last.
    template <class T>
    using SizeClasses = std::array<std::vector<std::vector<T>>, SMALL_LIST_COUNT>;
    // The largest count a size-class pull serves.
    static constexpr std::size_t kMaxPooledCount = std::size_t(1) << (SMALL_LIST_COUNT - 1);

    static inline SizeClasses<engine::Vector2> cachedListsOfVector2List;
    static inline SizeClasses<engine::Vector3> cachedListsOfVector3List;
    static inline SizeClasses<engine::Color> cachedListsOfColorList;
    // Ascending length; among equal lengths the most recently given back first.
    static inline std::vector<std::vector<int>> cachedBigArrayOfIntArray;

    // -1 for 0, 0 for 1, else the smallest k with 2^k >= input.
    static int WhichPowerOfTwo(std::size_t input);

    // Puts into `source` an all-zero array of at least vertexCount elements
    // (the next power of two), reused from the pool when it has one; whatever
    // `source` held is dropped. False, with `source` empty, for a count above
    // kMaxPooledCount.
    template <class T>
    static bool PullFromCached(std::size_t vertexCount, SizeClasses<T>& cache, std::vector<T>& source);
    // Files `source` under the class of its length and leaves it empty.
    template <class T>
    static void PushToCached(SizeClasses<T>& cache, std::vector<T>& source);

    static void PushV3ToCached(std::vector<engine::Vector3>& v3) { PushToCached(cachedListsOfVector3List, v3); }
    static void PushV2ToCached(std::vector<engine::Vector2>& v2) { PushToCached(cachedListsOfVector2List, v2); }
    static void PushColorToCached(std::vector<engine::Color>& cols) { PushToCached(cachedListsOfColorList, cols); }
    static void PushToCached(std::vector<engine::Vector3>& verts, std::vector<engine::Vector2>& uvs,
                             std::vector<engine::Color>& cols);
    static bool PullV3FromCached(std::size_t vertexCount, std::vector<engine::Vector3>& v3) {
        return PullFromCached(vertexCount, cachedListsOfVector3List, v3);
    }
    static bool PullV2FromCached(std::size_t vertexCount, std::vector<engine::Vector2>& v2) {
        return PullFromCached(vertexCount, cachedListsOfVector2List, v2);
    }
    static bool PullColorFromCached(std::size_t vertexCount, std::vector<engine::Color>& cols) {
        return PullFromCached(vertexCount, cachedListsOfColorList, cols);
    }
    // A vertex array and then a coordinate array for the same count.
    static bool PullFromLinePolygon(std::size_t vertexCount, std::vector<engine::Vector3>& verts,
                                    std::vector<engine::Vector2>& uvs);

    // Files `source` before the first pooled array at least as long, and
    // leaves it empty.
    static void PushToIntArrayCached(std::vector<int>& source);
    // Moves the first pooled array of exactly `count` elements into `source`
    // (contents kept). Without one, an empty `source` becomes a new array of
    // `count` elements and a non-empty one stays as it is.
    static void PullFromIntArrayCached(std::size_t count, std::vector<int>& source);

    // Empties the pool (the loop's reset).
    static void Reset();
};

template <class T>
bool CacheLinePolygon::PullFromCached(std::size_t vertexCount, SizeClasses<T>& cache, std::vector<T>& source) {
    const int k = WhichPowerOfTwo(vertexCount);
    if (k < 0) {
        source = {};
        return true;
    }
    if (k >= SMALL_LIST_COUNT) {
        source = {};
        return false;
    }
    std::vector<std::vector<T>>& stack = cache[std::size_t(k)];
    if (stack.empty()) {
        source = std::vector<T>(std::size_t(1) << k);
        return true;
    }
    source = std::move(stack.back());
    stack.pop_back();
    std::fill(source.begin(), source.end(), T{});
    return true;
}

template <class T>
void CacheLinePolygon::PushToCached(SizeClasses<T>& cache, std::vector<T>& source) {
    const int k = WhichPowerOfTwo(source.size());
    if (k < 0) return;
    // A length past the classes cannot come from a pull: it is dropped.
    if (k >= SMALL_LIST_COUNT) {
        source = {};
        return;
    }
    cache[std::size_t(k)].push_back(std::exchange(source, {}));
}

}  // namespace kez

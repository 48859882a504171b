#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <type_traits>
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
// empty array stands for "no array": giving it back does nothing. A size
// class only ever holds arrays of exactly its length: an array of another
// length given back is dropped, so that no taker gets a shorter array than it
// asked for. Main thread only.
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
    // `source` held is dropped. A count above kMaxPooledCount throws
    // std::out_of_range and leaves `source` as it was.
    template <class T>
    static void PullFromCached(std::size_t vertexCount, SizeClasses<T>& cache, std::vector<T>& source);
    // Files `source` under the class of its length and leaves it empty
    // (dropped when its length is not a power of two).
    template <class T>
    static void PushToCached(SizeClasses<T>& cache, std::vector<T>& source);

    static void PushV3ToCached(std::vector<engine::Vector3>& v3) { PushToCached(cachedListsOfVector3List, v3); }
    static void PushV2ToCached(std::vector<engine::Vector2>& v2) { PushToCached(cachedListsOfVector2List, v2); }
    static void PushColorToCached(std::vector<engine::Color>& cols) { PushToCached(cachedListsOfColorList, cols); }
    static void PushToCached(std::vector<engine::Vector3>& verts, std::vector<engine::Vector2>& uvs,
                             std::vector<engine::Color>& cols);
    static void PullV3FromCached(std::size_t vertexCount, std::vector<engine::Vector3>& v3) {
        PullFromCached(vertexCount, cachedListsOfVector3List, v3);
    }
    static void PullV2FromCached(std::size_t vertexCount, std::vector<engine::Vector2>& v2) {
        PullFromCached(vertexCount, cachedListsOfVector2List, v2);
    }
    static void PullColorFromCached(std::size_t vertexCount, std::vector<engine::Color>& cols) {
        PullFromCached(vertexCount, cachedListsOfColorList, cols);
    }
    // A vertex array and then a coordinate array for the same count.
    static void PullFromLinePolygon(std::size_t vertexCount, std::vector<engine::Vector3>& verts,
                                    std::vector<engine::Vector2>& uvs);

    // Files `source` before the first pooled array at least as long, and
    // leaves it empty; an empty `source` is not filed.
    static void PushToIntArrayCached(std::vector<int>& source);
    // Moves the first pooled array of exactly `count` elements into `source`
    // (contents kept). Without one, an empty `source` becomes a new array of
    // `count` elements and a non-empty one stays as it is.
    static void PullFromIntArrayCached(std::size_t count, std::vector<int>& source);

    // Empties the pool (the loop's reset).
    static void Reset();
};

namespace cache_detail {
// The pool's zero: every component 0 (a default colour is opaque).
template <class T>
constexpr T Zero() {
    if constexpr (std::is_same_v<T, engine::Color>) return engine::Color(0, 0, 0, 0);
    else return T{};
}
[[noreturn]] void ThrowCountTooLarge(std::size_t count);
}  // namespace cache_detail

template <class T>
void CacheLinePolygon::PullFromCached(std::size_t vertexCount, SizeClasses<T>& cache, std::vector<T>& source) {
    const int k = WhichPowerOfTwo(vertexCount);
    if (k < 0) {
        source = {};
        return;
    }
    if (k >= SMALL_LIST_COUNT) cache_detail::ThrowCountTooLarge(vertexCount);
    std::vector<std::vector<T>>& stack = cache[std::size_t(k)];
    if (stack.empty()) {
        source = std::vector<T>(std::size_t(1) << k, cache_detail::Zero<T>());
        return;
    }
    source = std::move(stack.back());
    stack.pop_back();
    std::fill(source.begin(), source.end(), cache_detail::Zero<T>());
}

template <class T>
void CacheLinePolygon::PushToCached(SizeClasses<T>& cache, std::vector<T>& source) {
    const std::size_t n = source.size();
    if (n == 0) return;
    const int k = WhichPowerOfTwo(n);
    // Only arrays of a class's exact length go in (see the class comment).
    if (!std::has_single_bit(n) || k >= SMALL_LIST_COUNT) {
        source = {};
        return;
    }
    cache[std::size_t(k)].push_back(std::exchange(source, {}));
}

}  // namespace kez

/*
 * Holds the pool's size-class arithmetic, the index-array pool and the reset, which the reset list
 * runs. Index arrays sit in one sorted list searched from the front, whereas the other kinds go
 * through the header's templates, which pick their class with WhichPowerOfTwo.
 */
#include "worldmap/CacheLinePolygon.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>

#include "platform/loop/ResetList.h"

namespace kez {

namespace {

const bool kResetRegistered = engine::ResetList::Add("CacheLinePolygon", &CacheLinePolygon::Reset);

}  // namespace

namespace cache_detail {
void ThrowCountTooLarge(std::size_t count) {
    throw std::out_of_range("CacheLinePolygon: a pooled array of " + std::to_string(count) +
                            " elements is larger than the largest size class (2^29)");
}
}  // namespace cache_detail

// Subtracting 1 keeps exact powers in their own class: 8 gives bit_width(7) = 3, while 9 gives
// bit_width(8) = 4, an array of 16.
int CacheLinePolygon::WhichPowerOfTwo(std::size_t input) {
    if (input == 0) return -1;
    if (input < 2) return 0;
    return std::bit_width(input - 1);
}

void CacheLinePolygon::PushToCached(std::vector<engine::Vector3>& verts, std::vector<engine::Vector2>& uvs,
                                    std::vector<engine::Color>& cols) {
    PushV3ToCached(verts);
    PushV2ToCached(uvs);
    PushColorToCached(cols);
}

// Too large a count throws in the first pull, so neither array is changed.
void CacheLinePolygon::PullFromLinePolygon(std::size_t vertexCount, std::vector<engine::Vector3>& verts,
                                           std::vector<engine::Vector2>& uvs) {
    PullV3FromCached(vertexCount, verts);
    PullV2FromCached(vertexCount, uvs);
}

void CacheLinePolygon::PushToIntArrayCached(std::vector<int>& source) {
    std::vector<std::vector<int>>& list = cachedBigArrayOfIntArray;
    const std::size_t n = source.size();
    if (n == 0) return;
    // Inserting here keeps the order: a 6 given to lengths 3, 6, 9 lands before the old 6.
    auto at = std::find_if(list.begin(), list.end(), [n](const std::vector<int>& a) { return a.size() >= n; });
    list.insert(at, std::exchange(source, {}));
}

void CacheLinePolygon::PullFromIntArrayCached(std::size_t count, std::vector<int>& source) {
    std::vector<std::vector<int>>& list = cachedBigArrayOfIntArray;
    auto at = std::find_if(list.begin(), list.end(), [count](const std::vector<int>& a) { return a.size() == count; });
    if (at != list.end()) {
        source = std::move(*at);
        // The moved-from slot must go, or an empty array would stay in the sorted list.
        list.erase(at);
        return;
    }
    if (source.empty()) source = std::vector<int>(count);
}

void CacheLinePolygon::Reset() {
    cachedListsOfVector2List = {};
    cachedListsOfVector3List = {};
    cachedListsOfColorList = {};
    cachedBigArrayOfIntArray = {};
}

}  // namespace kez

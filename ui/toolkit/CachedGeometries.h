#pragma once

#include <string_view>
#include <vector>

#include "platform/math/Color.h"
#include "platform/math/Vector2.h"
#include "platform/math/Vector3.h"

namespace kez {

// The process-wide pool of geometry lists: positions, texture coordinates
// and colours, each in 17 buckets by capacity (bucket b holds spare lists of
// capacity up to 2^b). Widgets pull their lists before a fill; widgets being
// destroyed and draw calls releasing their buffers push them back. Main
// thread only.
class CachedGeometries {
public:
    static constexpr int BucketCount = 17;
    static constexpr int LargestCapacity = 1 << 16;

    // The smallest b with 2^b >= n; -1 for 0 (no bucket) and above 65536.
    static int BucketIndex(std::size_t n);

    // Gives `list` room for n elements for an object about to fill it: a
    // spare list of n's bucket when there is one (the old list is dropped),
    // else its own list grown to n, or a new list of capacity 2^b. Above 65536
    // a held list stays (with an error naming the object) and a missing one
    // is made with capacity n. The contents are not kept.
    static void Pull(std::size_t n, std::vector<engine::Vector3>& list, std::string_view objectName);
    static void Pull(std::size_t n, std::vector<engine::Vector2>& list, std::string_view objectName);
    static void Pull(std::size_t n, std::vector<engine::Color>& list, std::string_view objectName);

    // Takes the list (left empty, without storage) onto the stack of its
    // capacity's bucket, within the bucket's limit: 1 at 65536, 2 from
    // 32768, 4 from 16384, 8 from 8192, 16 from 4096, none below. A list of
    // capacity 0 is dropped; one above 65536 too, with an error.
    static void Push(std::vector<engine::Vector3>& list);
    static void Push(std::vector<engine::Vector2>& list);
    static void Push(std::vector<engine::Color>& list);

    // Spare lists of an element type in a bucket (for diagnostics and tests).
    enum class Element { Position = 0, TexCoord = 1, Colour = 2 };
    static int SpareCount(Element element, int bucket);

    static void Reset();
};

}  // namespace kez

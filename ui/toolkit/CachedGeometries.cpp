/*
 * Recycles the storage of geometry lists so that repeated fills need fewer allocations. Pull and
 * Push forward to one template per direction, and each element type has its own set of stacks.
 * Ownership moves with the list: a pulled list leaves the pool, and a pushed one belongs to it
 * until it is pulled again or Reset frees it.
 */
#include "ui/toolkit/CachedGeometries.h"

#include <array>
#include <string>

#include "platform/log/Debug.h"
#include "platform/loop/ResetList.h"

namespace kez {

namespace {

template <class T>
struct Buckets {
    std::array<std::vector<std::vector<T>>, CachedGeometries::BucketCount> stacks;
};

template <class T>
Buckets<T>& BucketsOf() {
    // Built on first use, so it is ready even for calls made during static initialisation.
    static Buckets<T> buckets;
    return buckets;
}

// The most lists a bucket keeps for a capacity; -1 for no limit.
int LimitFor(std::size_t capacity) {
    // Tested from the largest size down, so the first match is the tightest limit.
    if (capacity >= 65536) return 1;
    if (capacity >= 32768) return 2;
    if (capacity >= 16384) return 4;
    if (capacity >= 8192) return 8;
    if (capacity >= 4096) return 16;
    return -1;
}

template <class T>
void PullList(std::size_t n, std::vector<T>& list, std::string_view objectName) {
    const int b = CachedGeometries::BucketIndex(n);
    // Handled before the buckets because the index is -1 here. An n of 0 also has index -1 but
    // passes on, takes no spare and just empties the list.
    if (n > std::size_t(CachedGeometries::LargestCapacity)) {
        if (list.capacity() > 0) {
            engine::Debug::LogError("试图请求大小大于2^16空间的List,请检查:" + std::string(objectName));
        } else {
            list.reserve(n);
        }
        list.clear();
        return;
    }
    if (b >= 0) {
        auto& stack = BucketsOf<T>().stacks[std::size_t(b)];
        if (!stack.empty()) {
            // The last list pushed is the first reused; the move releases what the caller held.
            list = std::move(stack.back());
            stack.pop_back();
            list.clear();
            return;
        }
    }
    // Emptied before reserving, so growth has no old elements to carry over. A new list for n =
    // 100 gets 128.
    list.clear();
    if (list.capacity() == 0 && b >= 0) list.reserve(std::size_t(1) << b);
    else if (list.capacity() < n) list.reserve(n);
}

template <class T>
void PushList(std::vector<T>& list) {
    // Moved out first, so the caller's list ends without storage on every path, and an early
    // return frees the memory.
    std::vector<T> taken = std::move(list);
    list = std::vector<T>();
    const std::size_t capacity = taken.capacity();
    if (capacity == 0) return;
    if (capacity > std::size_t(CachedGeometries::LargestCapacity)) {
        engine::Debug::LogError("试图存储大小大于2^16空间的List,请检查");
        return;
    }
    auto& stack = BucketsOf<T>().stacks[std::size_t(CachedGeometries::BucketIndex(capacity))];
    // The limit follows the exact capacity, not the bucket: 5000 and 8192 both land in bucket 13,
    // but with limits of 16 and 8.
    const int limit = LimitFor(capacity);
    if (limit >= 0 && int(stack.size()) >= limit) return;
    // Removes the elements but keeps the capacity, which is what the pool stores.
    taken.clear();
    stack.push_back(std::move(taken));
}

const bool kResetRegistered = engine::ResetList::Add("CachedGeometries", &CachedGeometries::Reset);

}  // namespace

int CachedGeometries::BucketIndex(std::size_t n) {
    // Callers must check for -1 before using the result as an index. In range, 1 gives 0, 5 gives
    // 3 and 65536 gives 16.
    if (n == 0 || n > std::size_t(LargestCapacity)) return -1;
    int b = 0;
    while ((std::size_t(1) << b) < n) ++b;
    return b;
}

void CachedGeometries::Pull(std::size_t n, std::vector<engine::Vector3>& list, std::string_view objectName) {
    PullList(n, list, objectName);
}
void CachedGeometries::Pull(std::size_t n, std::vector<engine::Vector2>& list, std::string_view objectName) {
    PullList(n, list, objectName);
}
void CachedGeometries::Pull(std::size_t n, std::vector<engine::Color>& list, std::string_view objectName) {
    PullList(n, list, objectName);
}

void CachedGeometries::Push(std::vector<engine::Vector3>& list) { PushList(list); }
void CachedGeometries::Push(std::vector<engine::Vector2>& list) { PushList(list); }
void CachedGeometries::Push(std::vector<engine::Color>& list) { PushList(list); }

int CachedGeometries::SpareCount(Element element, int bucket) {
    // An unknown bucket counts as empty instead of reading outside the array.
    if (bucket < 0 || bucket >= BucketCount) return 0;
    const std::size_t b = std::size_t(bucket);
    switch (element) {
        case Element::Position: return int(BucketsOf<engine::Vector3>().stacks[b].size());
        case Element::TexCoord: return int(BucketsOf<engine::Vector2>().stacks[b].size());
        case Element::Colour: return int(BucketsOf<engine::Color>().stacks[b].size());
    }
    return 0;
}

void CachedGeometries::Reset() {
    // Assigning empty buckets frees the spare lists; lists already pulled belong to their holders
    // and are unaffected.
    BucketsOf<engine::Vector3>() = {};
    BucketsOf<engine::Vector2>() = {};
    BucketsOf<engine::Color>() = {};
}

}  // namespace kez

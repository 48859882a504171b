#pragma once

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

namespace engine {

// Fixed-size blocks carved from large slabs, each starting on a cache line.
// Components that one walk steps every frame are made from one of these per
// type, so that the walk reads memory in order instead of chasing scattered
// heap blocks. A freed block is the next one given out. Slabs are kept
// until the pool itself goes.
class ComponentPool {
public:
    ComponentPool(std::size_t blockSize, std::size_t alignment);
    ~ComponentPool();
    ComponentPool(const ComponentPool&) = delete;
    ComponentPool& operator=(const ComponentPool&) = delete;

    // The distance between neighbouring blocks of a type's pool: objects
    // made one after another sit this far apart (within a slab).
    template <class T>
    static constexpr std::size_t StrideOf() {
        return BlockSize(sizeof(T), alignof(T));
    }

    void* Allocate();
    void Free(void* block);

    // The pool of blocks the size of T (never destroyed: components may be
    // freed while the process winds down).
    template <class T>
    static ComponentPool& Of() {
        static auto* pool = new ComponentPool(sizeof(T), alignof(T));
        return *pool;
    }

private:
    struct FreeBlock {
        FreeBlock* next;
    };
    static constexpr std::size_t kCacheLine = 64;
    static constexpr std::size_t Alignment(std::size_t alignment) {
        return std::max({alignment, alignof(FreeBlock), kCacheLine});
    }
    static constexpr std::size_t BlockSize(std::size_t size, std::size_t alignment) {
        return (std::max(size, sizeof(FreeBlock)) + Alignment(alignment) - 1) / Alignment(alignment) *
               Alignment(alignment);
    }
    std::mutex mutex_;
    std::size_t alignment_;
    std::size_t blockSize_;
    std::byte* nextInSlab_ = nullptr;
    std::byte* slabEnd_ = nullptr;
    FreeBlock* free_ = nullptr;
    std::vector<std::byte*> slabs_;
};

}  // namespace engine

// Makes the class's own objects (not those of subclasses of another size)
// from the type's pool. Put it in the public part of the class. Under the
// address sanitizer the heap is used as it is, so that it keeps seeing use
// after free.
#if defined(__SANITIZE_ADDRESS__)
#define ENGINE_POOLED(Type)
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ENGINE_POOLED(Type)
#endif
#endif
#ifndef ENGINE_POOLED
#define ENGINE_POOLED(Type)                                                                                  \
    static void* operator new(std::size_t size) {                                                            \
        return size == sizeof(Type) ? ::engine::ComponentPool::Of<Type>().Allocate() : ::operator new(size); \
    }                                                                                                        \
    static void operator delete(void* block, std::size_t size) {                                             \
        if (size == sizeof(Type)) ::engine::ComponentPool::Of<Type>().Free(block);                           \
        else ::operator delete(block);                                                                       \
    }
#endif

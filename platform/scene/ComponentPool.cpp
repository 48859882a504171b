/*
 * Serves fixed-size blocks under one mutex: a freed block is reused first, otherwise a pointer is
 * bumped through the newest slab, and a slab is added when that one is used up.
 */
#include "platform/scene/ComponentPool.h"

#include <algorithm>

namespace engine {
namespace {

// Large enough that a scene's worth of one type sits in a few slabs.
constexpr std::size_t kSlabBytes = 64 * 1024;

}  // namespace

ComponentPool::ComponentPool(std::size_t blockSize, std::size_t alignment)
    : alignment_(Alignment(alignment)), blockSize_(BlockSize(blockSize, alignment)) {}

ComponentPool::~ComponentPool() {
    for (std::byte* slab : slabs_) ::operator delete(slab, std::align_val_t(alignment_));
}

void* ComponentPool::Allocate() {
    std::lock_guard lock(mutex_);
    if (FreeBlock* block = free_) {
        free_ = block->next;
        return block;
    }
    // Both pointers start null, so the first call comes here too. A 48-byte type with 64-byte
    // blocks gets 1024 of them per slab; a block larger than 64 KiB gets a slab to itself.
    if (nextInSlab_ == slabEnd_) {
        const std::size_t blocks = std::max<std::size_t>(1, kSlabBytes / blockSize_);
        auto* slab = static_cast<std::byte*>(::operator new(blocks* blockSize_, std::align_val_t(alignment_)));
        slabs_.push_back(slab);
        nextInSlab_ = slab;
        slabEnd_ = slab + blocks * blockSize_;
    }
    void* block = nextInSlab_;
    nextInSlab_ += blockSize_;
    return block;
}

void ComponentPool::Free(void* block) {
    if (!block) return;
    std::lock_guard lock(mutex_);
    free_ = new (block) FreeBlock{free_};
}

}  // namespace engine

/*
 * Keeps a graphics buffer's contents in CPU memory, zero-filled at first. Create checks the
 * request before building the object, SetBytes copies data in from the start, and Release ends its
 * use, after which uploads fail with an error.
 */
#include "platform/assets/GraphicsBuffer.h"

#include <string>

#include "platform/app/SystemInfo.h"
#include "platform/log/Debug.h"

namespace engine {

GraphicsBuffer::GraphicsBuffer(Target target, int count, int stride)
    : target_(target), count_(count), stride_(stride), data_(std::size_t(count) * std::size_t(stride), 0) {}

std::shared_ptr<GraphicsBuffer> GraphicsBuffer::Create(Target target, int count, int stride) {
    constexpr long long kMaxBytes = 1LL << 30;
    if (count <= 0 || stride <= 0) {
        Debug::LogError("GraphicsBuffer: Attempting to create a zero length buffer");
        return nullptr;
    }
    if (stride % 4 != 0 || stride > 2048) {
        Debug::LogError("GraphicsBuffer: the stride must be a multiple of 4 and at most 2048, not " +
                        std::to_string(stride));
        return nullptr;
    }
    // Multiplied as long long: 2,000,000 elements of 2048 bytes exceed the range of int.
    if (static_cast<long long>(count) * stride > kMaxBytes) {
        Debug::LogError("GraphicsBuffer: the buffer is too large");
        return nullptr;
    }
    if (target == Target::Constant && !SystemInfo::GetBool("supportsSetConstantBuffer")) {
        Debug::LogError("GraphicsBuffer: the device does not support constant buffers");
        return nullptr;
    }
    return std::make_shared<GraphicsBuffer>(target, count, stride);
}

void GraphicsBuffer::Release() {
    valid_ = false;
    // Swapping with an empty vector frees the memory, which clear() would keep. The count and
    // stride stay readable.
    std::vector<std::uint8_t>().swap(data_);
}

bool GraphicsBuffer::SetBytes(const std::uint8_t* bytes, std::size_t elements, std::size_t elementSize) {
    if (!valid_) {
        Debug::LogError("GraphicsBuffer.SetData: the buffer was released");
        return false;
    }
    // Only the total is compared, so elementSize may differ from the stride.
    const std::size_t bytesIn = elements * elementSize;
    if (bytesIn > data_.size()) {
        Debug::LogError("GraphicsBuffer.SetData: " + std::to_string(bytesIn) + " bytes do not fit in " +
                        std::to_string(data_.size()));
        return false;
    }
    // A shorter upload leaves the bytes after it as they were.
    if (bytesIn > 0) std::memcpy(data_.data(), bytes, bytesIn);
    return true;
}

}  // namespace engine

#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

namespace engine {

// A buffer of `count` elements of `stride` bytes on the device, with a CPU
// copy of what was uploaded. The device refuses some buffers (a zero size,
// a stride that is not a multiple of 4, constant buffers where it has none):
// Create then gives null with an error in the log.
class GraphicsBuffer {
public:
    enum class Target { Vertex = 1, Index = 2, Structured = 16, Raw = 32, Constant = 1024 };

    static std::shared_ptr<GraphicsBuffer> Create(Target target, int count, int stride);

    Target target() const { return target_; }
    int count() const { return count_; }
    int stride() const { return stride_; }
    bool IsValid() const { return valid_; }
    void Release();

    // Uploads elements from the start; false (with an error in the log) when
    // they do not fit or the buffer was released.
    template <class T>
    bool SetData(std::span<const T> elements) {
        static_assert(std::is_trivially_copyable_v<T>);
        return SetBytes(reinterpret_cast<const std::uint8_t*>(elements.data()), elements.size(), sizeof(T));
    }
    template <class T>
    bool SetData(const std::vector<T>& elements) {
        return SetData(std::span<const T>(elements));
    }
    const std::vector<std::uint8_t>& data() const { return data_; }

    GraphicsBuffer(Target target, int count, int stride);

private:
    bool SetBytes(const std::uint8_t* bytes, std::size_t elements, std::size_t elementSize);
    Target target_;
    int count_;
    int stride_;
    bool valid_ = true;
    std::vector<std::uint8_t> data_;
};

}  // namespace engine

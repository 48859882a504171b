#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace kez {

// A growable array whose buffer grows by a fixed step and is handed out as
// it is (the culling spheres of a resource set live in one).
template <class T>
class VosselBetterList {
public:
    explicit VosselBetterList(int increment = 1) : bufferIncrement(std::max(1, increment)) {}

    std::vector<T> buffer;  // its length is the capacity; empty: no buffer
    int size = 0;
    int bufferIncrement = 1;

    bool hasBuffer() const { return !buffer.empty(); }

    void Add(const T& item) {
        if (buffer.empty() || size == static_cast<int>(buffer.size()))
            buffer.resize(buffer.size() + std::size_t(std::max(1, bufferIncrement)));
        buffer[std::size_t(size++)] = item;
    }
    void AddRange(std::span<const T> items) {
        if (items.empty()) return;
        const int count = static_cast<int>(items.size());
        if (buffer.empty()) {
            buffer.resize(std::size_t(std::max(std::max(1, bufferIncrement), count)));
        } else if (size + count > static_cast<int>(buffer.size())) {
            buffer.resize(std::size_t(std::max(static_cast<int>(buffer.size()) + bufferIncrement, size + count)));
        }
        std::copy(items.begin(), items.end(), buffer.begin() + size);
        size += count;
    }
    void RemoveAt(int index) {
        if (index < 0 || index >= size) return;
        std::move(buffer.begin() + index + 1, buffer.begin() + size, buffer.begin() + index);
        buffer[std::size_t(--size)] = T();
    }
    T Pop() {
        if (size == 0) return T();
        T out = buffer[std::size_t(size - 1)];
        buffer[std::size_t(--size)] = T();
        return out;
    }
    T Peek() const { return size == 0 ? T() : buffer[std::size_t(size - 1)]; }
    void Clear() { size = 0; }
    void Release() {
        buffer.clear();
        buffer.shrink_to_fit();
        size = 0;
    }
    T& operator[](int i) { return buffer[std::size_t(i)]; }
    const T& operator[](int i) const { return buffer[std::size_t(i)]; }
};

// A list read round and round: Next moves the pointer and wraps at the end.
template <class T>
class VosselCycleList {
public:
    VosselBetterList<T> list;
    int pointer = 0;

    void Set(std::span<const T> data) {
        list.Clear();
        list.AddRange(data);
        pointer = 0;
    }
    void Next() {
        if (++pointer >= list.size) pointer = 0;
    }
    T Peek() const { return pointer >= 0 && pointer < list.size ? list[pointer] : T(); }
};

}  // namespace kez

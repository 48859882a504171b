#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

namespace PELORAND::DataStructures {

// A growable list over a public backing array. The array is a block of
// `capacity` elements that reports a length (normally the capacity); element
// access is checked against that length, not against the element count, so
// the slots past `size` can be read and written as array slots.
template <class T>
class BufferedList {
public:
    static constexpr int MinimumBufferSize = 32;
    static constexpr int ApproximateBufferLevels = 17;

    BufferedList() = default;
    BufferedList(const BufferedList&) = delete;
    BufferedList& operator=(const BufferedList&) = delete;
    BufferedList(BufferedList&&) noexcept = default;
    BufferedList& operator=(BufferedList&&) noexcept = default;
    virtual ~BufferedList() = default;

    int Count() const { return size_; }
    int size() const { return size_; }
    // The block's element count (0 without an array).
    int capacity() const { return capacity_; }
    bool hasBuffer() const { return block_ != nullptr; }

    T& operator[](int index) { return block_[Checked(index)]; }
    const T& operator[](int index) const { return block_[Checked(index)]; }

    // Grows the array to twice its length, at least MinimumBufferSize.
    void Allocate() { Resize(std::max(2 * length_, MinimumBufferSize)); }

    void Add(T item) {
        if (!block_ || size_ == length_) Allocate();
        block_[size_++] = std::move(item);
    }

    void Insert(int index, T item) {
        if (!block_ || size_ == length_) Allocate();
        if (index >= 0 && index < size_) {
            std::move_backward(block_.get() + index, block_.get() + size_, block_.get() + size_ + 1);
            block_[index] = std::move(item);
            ++size_;
        } else {
            Add(std::move(item));
        }
    }

    int IndexOf(const T& item) const {
        for (int i = 0; i < size_; ++i)
            if (block_[i] == item) return i;
        return -1;
    }
    bool Contains(const T& item) const { return block_ && IndexOf(item) != -1; }
    bool Remove(const T& item) {
        const int i = IndexOf(item);
        if (i < 0) return false;
        RemoveAt(i);
        return true;
    }
    void RemoveAt(int index) {
        if (!block_ || index < 0 || index >= size_) return;
        Shift(index, -1);
    }

    // A negative delta removes the -delta elements from `start` on (the ones
    // after them move down and the freed slots are cleared); a positive one
    // opens a gap of delta slots at `start` without growing the array, so the
    // caller makes room first (an error otherwise).
    void Shift(int start, int delta) {
        if (delta < 0) start -= delta;
        const int to = start + delta;
        if (size_ > start) {
            if (to < 0 || to + (size_ - start) > length_)
                throw std::out_of_range("BufferedList.Shift: the elements would leave the array");
            if (delta < 0) std::move(block_.get() + start, block_.get() + size_, block_.get() + to);
            else std::move_backward(block_.get() + start, block_.get() + size_, block_.get() + size_ + delta);
        } else if (size_ + delta < 0 || size_ + delta > length_) {
            throw std::out_of_range("BufferedList.Shift: the count would leave the array");
        }
        size_ += delta;
        if (delta < 0)
            for (int i = size_; i < size_ - delta; ++i) block_[i] = T();
    }

    // Removes every element that matches, keeping the order of the others;
    // returns how many went.
    template <class Predicate>
    int RemoveAll(Predicate match) {
        if (!block_ || size_ == 0) return 0;
        int removed = 0;
        for (int i = 0; i < size_; ++i) {
            if (match(block_[i])) ++removed;
            else if (removed > 0) block_[i - removed] = std::move(block_[i]);
        }
        for (int i = size_ - removed; i < size_; ++i) block_[i] = T();
        size_ -= removed;
        return removed;
    }

    // The last element, removed; the default value when empty.
    T Pop() {
        if (!block_ || size_ == 0) return T();
        --size_;
        T out = std::move(block_[size_]);
        block_[size_] = T();
        return out;
    }

    // Stable neighbour-swapping passes until one swaps nothing; `compare`
    // returns an int (greater than 0: left goes after right).
    template <class Compare>
    void Sort(Compare compare) {
        bool changed = true;
        while (changed) {
            changed = false;
            for (int i = 1; i < size_; ++i) {
                if (compare(block_[i - 1], block_[i]) > 0) {
                    std::swap(block_[i - 1], block_[i]);
                    changed = true;
                }
            }
        }
    }

    // Grows the array to the smallest power of two that holds
    // max(size, MinimumBufferSize, numberOfElements).
    void MakeLargerThan(int numberOfElements) {
        const int m = std::max({size_, MinimumBufferSize, numberOfElements});
        if (m == 0 || (block_ && length_ >= m)) return;
        int n = 1;
        while (n < m) n <<= 1;
        Resize(n);
    }

    void Trim() {
        if (size_ >= 1) Resize(size_);
        else Release();
    }
    void Clear() {
        for (int i = 0; i < size_; ++i) block_[i] = T();
        size_ = 0;
    }
    void Release() {
        block_.reset();
        capacity_ = length_ = size_ = 0;
    }

    // The backing array itself with its reported length (past `size`
    // included); empty without an array.
    std::span<T> ToArray() { return block_ ? std::span<T>(block_.get(), std::size_t(length_)) : std::span<T>(); }

    // A reused array of the power-of-two length 2^k >= size holding the
    // elements and cleared after them (the array itself from k = 17 on);
    // empty when the list is.
    std::span<T> ToApproximateArray() {
        if (size_ < 1) return {};
        int k = 0;
        for (unsigned v = unsigned(size_ - 1); v; v >>= 1) ++k;
        k = std::max(k, 1);
        if (k >= ApproximateBufferLevels) return ToArray();
        if (!approximate_) approximate_ = std::make_unique<std::unique_ptr<T[]>[]>(ApproximateBufferLevels);
        auto& level = approximate_[k];
        const std::size_t n = std::size_t(1) << k;
        if (!level) level = std::make_unique<T[]>(n);
        std::copy(block_.get(), block_.get() + size_, level.get());
        std::fill(level.get() + size_, level.get() + n, T());
        return {level.get(), n};
    }

    T* begin() { return block_.get(); }
    T* end() { return block_.get() + size_; }
    const T* begin() const { return block_.get(); }
    const T* end() const { return block_.get() + size_; }

protected:
    // The reported length of the array.
    int reportedLength() const { return length_; }
    // Sets the reported length, never beyond the block.
    void SetReportedLength(int length) { length_ = std::clamp(length, 0, capacity_); }
    T* data() { return block_.get(); }

private:
    std::size_t Checked(int index) const {
        if (index < 0 || index >= length_)
            throw std::out_of_range("BufferedList: index " + std::to_string(index) + " is outside the array of " +
                                    std::to_string(length_));
        return std::size_t(index);
    }
    // A new block of n elements with the contents kept.
    void Resize(int n) {
        auto block = std::make_unique<T[]>(std::size_t(n));
        const int keep = std::min(size_, n);
        if (block_) std::move(block_.get(), block_.get() + keep, block.get());
        block_ = std::move(block);
        capacity_ = length_ = n;
        size_ = keep;
    }

    std::unique_ptr<T[]> block_;
    int capacity_ = 0;
    int length_ = 0;
    int size_ = 0;
    std::unique_ptr<std::unique_ptr<T[]>[]> approximate_;
};

}  // namespace PELORAND::DataStructures

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace kez {

// An event that releases one waiter and then resets itself.
class AutoResetEvent {
public:
    void Set() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            signaled_ = true;
        }
        cv_.notify_one();
    }
    // True when signalled, false when the time-out passed first.
    bool WaitOne(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        bool got = cv_.wait_for(lock, timeout, [this] { return signaled_; });
        signaled_ = false;
        return got;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signaled_ = false;
};

// A FIFO over one growing ring of slots: no allocation per element once it
// has reached its working size. Not locked; its owner holds a lock.
template <typename T>
class RingQueue {
public:
    bool Empty() const { return count_ == 0; }
    size_t Count() const { return count_; }

    void Push(T&& value) {
        if (count_ == slots_.size()) Grow();
        slots_[(head_ + count_) % slots_.size()] = std::move(value);
        ++count_;
    }
    T& Front() { return slots_[head_]; }
    T Pop() {
        T value = std::move(slots_[head_]);
        head_ = (head_ + 1) % slots_.size();
        --count_;
        return value;
    }
    void Swap(RingQueue& other) noexcept {
        slots_.swap(other.slots_);
        std::swap(head_, other.head_);
        std::swap(count_, other.count_);
    }

private:
    void Grow() {
        std::vector<T> bigger(slots_.empty() ? 64 : slots_.size() * 2);
        for (size_t i = 0; i < count_; ++i) bigger[i] = std::move(slots_[(head_ + i) % slots_.size()]);
        slots_.swap(bigger);
        head_ = 0;
    }

    std::vector<T> slots_;
    size_t head_ = 0;
    size_t count_ = 0;
};

// Reusable byte arrays for payloads, so that a steady stream of frames does
// not allocate per frame. What it keeps is bounded in bytes; arrays larger
// than a quarter of that bound are never kept.
class BufferPool {
public:
    static constexpr size_t kMaxKeptBytes = 8 * 1024 * 1024;
    static constexpr size_t kMaxKeptCapacity = kMaxKeptBytes / 4;

    std::vector<uint8_t> Acquire(size_t size) {
        std::vector<uint8_t> buffer;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!free_.empty()) {
                buffer = std::move(free_.back());
                free_.pop_back();
                keptBytes_ -= buffer.capacity();
            }
        }
        buffer.resize(size);
        return buffer;
    }
    void Release(std::vector<uint8_t>&& buffer) {
        size_t capacity = buffer.capacity();
        if (capacity == 0 || capacity > kMaxKeptCapacity) {
            std::vector<uint8_t>().swap(buffer);
            return;
        }
        buffer.clear();
        std::lock_guard<std::mutex> lock(mutex_);
        if (keptBytes_ + capacity > kMaxKeptBytes) return;
        keptBytes_ += capacity;
        free_.push_back(std::move(buffer));
    }

private:
    std::mutex mutex_;
    std::vector<std::vector<uint8_t>> free_;
    size_t keptBytes_ = 0;
};

}  // namespace kez

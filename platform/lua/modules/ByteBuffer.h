#pragma once
// A growable byte buffer for the encoders of the script modules: the first
// bytes live inside the object (no allocation for typical messages), raw
// writes go through Reserve/Commit, and a length prefix can be opened up in
// front of bytes already written.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace engine::luamod {

class ByteBuffer {
public:
    ByteBuffer() = default;
    ~ByteBuffer() {
        if (data_ != inline_) std::free(data_);
    }
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    size_t Size() const { return size_; }
    const char* Data() const { return data_; }
    char* At(size_t pos) { return data_ + pos; }

    // Room for n more bytes at the end; Commit says how many were written.
    char* Reserve(size_t n) {
        if (capacity_ - size_ < n) Grow(n);
        return data_ + size_;
    }
    void Commit(size_t n) { size_ += n; }

    void Put(uint8_t b) {
        if (size_ == capacity_) Grow(1);
        data_[size_++] = static_cast<char>(b);
    }
    void Append(const void* p, size_t n) {
        if (n == 0) return;
        std::memcpy(Reserve(n), p, n);
        size_ += n;
    }
    void PutLe(uint64_t v, int bytes) {
        char* p = Reserve(static_cast<size_t>(bytes));
        for (int i = 0; i < bytes; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xff);
        size_ += static_cast<size_t>(bytes);
    }
    void PutVarint(uint64_t v) {
        char* p = Reserve(10);
        size_t n = 0;
        while (v >= 0x80) {
            p[n++] = static_cast<char>((v & 0x7f) | 0x80);
            v >>= 7;
        }
        p[n++] = static_cast<char>(v);
        size_ += n;
    }
    // Moves the bytes from `pos` on by `n` places, leaving a gap at `pos`.
    void OpenGap(size_t pos, size_t n) {
        Reserve(n);
        std::memmove(data_ + pos + n, data_ + pos, size_ - pos);
        size_ += n;
    }
    void Truncate(size_t n) {
        if (n < size_) size_ = n;
    }
    void Clear() { size_ = 0; }

private:
    void Grow(size_t need) {
        size_t cap = capacity_ * 2;
        while (cap - size_ < need) cap *= 2;
        char* p = nullptr;
        if (data_ == inline_) {
            p = static_cast<char*>(std::malloc(cap));
            if (p) std::memcpy(p, data_, size_);
        } else {
            p = static_cast<char*>(std::realloc(data_, cap));
        }
        if (!p) throw std::bad_alloc();
        data_ = p;
        capacity_ = cap;
    }

    static constexpr size_t kInline = 1024;
    char inline_[kInline];
    char* data_ = inline_;
    size_t size_ = 0;
    size_t capacity_ = kInline;
};

}  // namespace engine::luamod

#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace kez::quillset {

class PoolableObject;
// The return handler a pool sets on the objects it hands out: a callback
// taking the object, bound to its pool.
struct ObjectPoolHandler {
    void* pool = nullptr;
    void (*call)(void* pool, PoolableObject* object) = nullptr;
    explicit operator bool() const { return call != nullptr; }
    void operator()(PoolableObject* object) const { call(pool, object); }
};

// Base of every recycled engine object. Its pool sets the return handler
// while the object is handed out; Dispose() gives it back.
class PoolableObject {
public:
    virtual ~PoolableObject() = default;
    PoolableObject() = default;
    PoolableObject(const PoolableObject&) = delete;
    PoolableObject& operator=(const PoolableObject&) = delete;

    virtual void OnAcquire() = 0;
    virtual void OnRelease() = 0;

    // Returns the object to its pool; an object that is not out does nothing.
    void Dispose();
    bool InUse() const { return static_cast<bool>(handler_); }

private:
    template <typename T>
    friend class OP;
    ObjectPoolHandler handler_;
};

// Counts of one pool, for the checks that every object came back.
struct PoolStats {
    std::string type;
    std::size_t created = 0;
    std::size_t idle = 0;
    std::size_t capacity = 0;
};

namespace detail {
std::string TypeName(const std::type_info& type);
// Logs "Poolable object is not disposed: " with the type name.
void WarnNotDisposed(const std::string& type);
// The process-wide pools, for PoolRegistry.
void RegisterPool(std::function<PoolStats()> stats);
}  // namespace detail

class PoolRegistry {
public:
    // One entry per process-wide pool created so far.
    static std::vector<PoolStats> Stats();
};

// One pool per pooled type: a first-in-first-out queue of idle objects that
// grows by its capacity, doubling it, whenever it runs dry. The pool owns
// every object it made; objects still out when it is destroyed are reported.
template <typename T>
class OP {
public:
    explicit OP(std::size_t capacity = 16) : capacity_(capacity < 1 ? 1 : capacity) {
        handler_.pool = this;
        handler_.call = [](void* pool, PoolableObject* object) {
            static_cast<OP*>(pool)->Return(static_cast<T*>(object));
        };
        Grow(capacity_);
    }
    ~OP() {
        for (const auto& object : all_) {
            if (object->InUse()) detail::WarnNotDisposed(detail::TypeName(typeid(T)));
        }
    }
    OP(const OP&) = delete;
    OP& operator=(const OP&) = delete;

    // The process-wide pool of T, created on first use.
    static OP& Shared() {
        static OP* pool = [] {
            static OP instance;
            detail::RegisterPool([] { return instance.Stats(); });
            return &instance;
        }();
        return *pool;
    }

    T* Acquire() {
        if (idle_.empty()) {
            Grow(capacity_);
            capacity_ *= 2;
        }
        T* object = idle_.front();
        idle_.pop_front();
        object->handler_ = handler_;
        object->OnAcquire();
        return object;
    }

    PoolStats Stats() const { return {detail::TypeName(typeid(T)), all_.size(), idle_.size(), capacity_}; }

private:
    void Grow(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            all_.push_back(std::make_unique<T>());
            idle_.push_back(all_.back().get());
        }
    }
    void Return(T* object) {
        object->OnRelease();
        idle_.push_back(object);
    }

    std::size_t capacity_;
    ObjectPoolHandler handler_;
    std::vector<std::unique_ptr<T>> all_;
    std::deque<T*> idle_;
};

// Owns a handed-out pooled object and disposes it when dropped.
struct DisposeDeleter {
    void operator()(PoolableObject* object) const {
        if (object) object->Dispose();
    }
};
template <typename T>
using PoolPtr = std::unique_ptr<T, DisposeDeleter>;

// A poolable list; releasing it clears it.
template <typename T>
class PList : public PoolableObject {
public:
    void Add(T item) { items_.push_back(std::move(item)); }
    T& operator[](std::size_t index) { return items_[index]; }
    const T& operator[](std::size_t index) const { return items_[index]; }
    std::size_t Count() const { return items_.size(); }
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    void OnAcquire() override {}
    void OnRelease() override { items_.clear(); }

protected:
    std::vector<T> items_;
};

}  // namespace kez::quillset

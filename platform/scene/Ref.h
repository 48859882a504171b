#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace engine {

class Object;

// Shared by an object and every handle to it; cleared when the object is
// destroyed, so handles never dangle.
struct ObjectLife {
    Object* object = nullptr;

    // Makes every handle to the object read null.
    void Clear() {
        if (!object) return;
        object = nullptr;
        clears_.fetch_add(1, std::memory_order_relaxed);
    }
    // Moves on whenever some handle starts reading null; while it stands
    // still, every handle reads what it read before.
    static std::uint64_t clears() { return clears_.load(std::memory_order_relaxed); }

private:
    static inline std::atomic<std::uint64_t> clears_{0};
};

// Weak handle to an engine object. Reads as null once the object is
// destroyed, like an engine reference. Never owns the object. Main thread
// only, like the objects themselves.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* object);  // defined in Object.h (needs the complete Object)
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : life_(other.life_) {}

    T* get() const { return life_ && life_->object ? static_cast<T*>(life_->object) : nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    operator T*() const { return get(); }
    bool alive() const { return get() != nullptr; }
    // Whether the handle ever pointed at an object (alive or destroyed).
    bool assigned() const { return life_ != nullptr; }
    void reset() { life_.reset(); }
    // The record shared with the object: handles with the same one read the
    // same object.
    const ObjectLife* lifeRecord() const { return life_.get(); }

    template <class U>
    bool operator==(const Ref<U>& o) const {
        return get() == o.get();
    }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }
    bool operator==(const T* p) const { return get() == p; }

private:
    template <class U>
    friend class Ref;
    template <class U, class V>
    friend Ref<U> RefCast(const Ref<V>& r);
    std::shared_ptr<ObjectLife> life_;
};

}  // namespace engine

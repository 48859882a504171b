#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/lua/LuaCore.h"
#include "platform/scene/Object.h"

namespace engine {

// How the translator learns whether a host object is still alive. Objects of
// untracked types live at least as long as the scripts hold them (the host
// guarantees it, or the pool holds a shared_ptr). Tracked types (engine
// objects) are held through a weak handle made by `Hold`, and `Alive` reads it.
template <class T, class = void>
struct LuaLifetime {
    static constexpr bool kTracked = false;
    static std::shared_ptr<void> Hold(T*) { return {}; }
    static bool Alive(const std::shared_ptr<void>&, void*) { return true; }
};

// Engine objects: the pool holds the object's shared life record (a weak
// handle), which reads null once the object is destroyed.
template <class T>
struct LuaLifetime<T, std::enable_if_t<std::is_base_of_v<Object, T>>> {
    static constexpr bool kTracked = true;
    static std::shared_ptr<void> Hold(T* object) { return object->life(); }
    static bool Alive(const std::shared_ptr<void>& hold, void*) {
        return hold != nullptr && static_cast<const ObjectLife*>(hold.get())->object != nullptr;
    }
};

// An engine object whose life an owner extends (a shared asset, or an object
// tree an asset keeps): the pool holds both and reads the object's life
// record to tell whether it was destroyed.
struct OwnedObjectHold {
    std::shared_ptr<void> owner;
    std::shared_ptr<ObjectLife> life;
};
inline bool OwnedObjectAlive(const std::shared_ptr<void>& hold, void*) {
    return hold != nullptr && static_cast<const ObjectLife*>(hold.get())->object != nullptr;
}
// The pool's hold for such an object: shares the owner's ownership and points
// at the life record.
inline std::shared_ptr<void> HoldOwned(std::shared_ptr<void> owner, const Object& object) {
    auto both = std::make_shared<OwnedObjectHold>(OwnedObjectHold{std::move(owner), object.life()});
    ObjectLife* life = both->life.get();
    return std::shared_ptr<void>(std::move(both), life);
}

// The object pool: every host object the scripts hold has one slot. Slot 0
// never holds an object. A slot is freed when the script side collects its
// userdata or when the host removes it.
class ObjectTranslator {
public:
    struct Entry {
        void* ptr = nullptr;
        const LuaClassInfo* cls = nullptr;
        std::shared_ptr<void> hold;                                    // owner or weak handle
        bool (*alive)(const std::shared_ptr<void>&, void*) = nullptr;  // tracked types only
        std::uint32_t gen = 0;
    };

    explicit ObjectTranslator(LuaState& state);

    // Number of slots, used or not, slot 0 included (the host walks 1..Count-1).
    int Count() const { return static_cast<int>(entries_.size()); }
    // The entry in a slot, or null for slot 0, empty slots and slots out of range.
    const Entry* Get(int slot) const;
    // The object in a slot as T (through the bound base classes), or null
    // (also for a destroyed engine object).
    template <class T>
    T* GetObject(int slot) const {
        const Entry* e = Get(slot);
        if (e == nullptr || (e->alive != nullptr && !e->alive(e->hold, e->ptr))) return nullptr;
        LuaBox probe{LuaBox::kMagic, e->ptr, e->cls, slot, e->gen};
        return static_cast<T*>(lua_detail::CastBox(&probe, lua_detail::TypeKey<T>()));
    }
    // Whether the slot holds an engine object (a tracked type).
    bool IsEngineObject(int slot) const;
    // Whether the slot holds an engine object that has been destroyed.
    bool IsDestroyed(int slot) const;
    // Forgets the object in a slot; its userdata, if still held by scripts,
    // then refers to nothing and every use of it fails as a wrong argument.
    void Remove(int slot);
    // Slot of a live entry for this address, or 0.
    int Find(const void* ptr) const;
    int UsedCount() const { return static_cast<int>(byPtr_.size()); }

    // Binder internals.
    int Add(void* ptr, const LuaClassInfo* cls, std::shared_ptr<void> hold,
            bool (*alive)(const std::shared_ptr<void>&, void*));
    // Called by the userdata finalizer: frees the slot unless a newer userdata
    // took it over.
    void Collected(lua_State* L, const LuaBox& box);
    // Replaces the class of a slot (an object first pushed as a base class).
    void Upgrade(int slot, const LuaClassInfo* cls) { entries_[slot].cls = cls; }
    void Clear();

private:
    void Free(int slot);

    LuaState& state_;
    std::vector<Entry> entries_;
    std::vector<int> freeSlots_;
    std::unordered_map<const void*, int> byPtr_;
    std::uint32_t nextGen_ = 1;
};

}  // namespace engine

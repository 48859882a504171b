#pragma once

// Low-level pieces shared by the binding layer's headers: the userdata box that
// carries a host object into the scripts, per-class binding records and the
// shared part of a state that references and delegates keep alive.

#include <lua.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace engine {

class LuaState;

namespace lua_detail {

// One address per C++ type: the identity the binder uses for classes.
template <class T>
struct TypeKeyHolder {
    static inline const char key = 0;
};
template <class T>
constexpr const void* TypeKey() {
    return &TypeKeyHolder<std::remove_cv_t<T>>::key;
}

}  // namespace lua_detail

struct LuaClassInfo;
class ObjectTranslator;

// The userdata of every bound object. Pooled objects hold a pointer to the
// host object and their pool slot; value objects (slot 0) store a copy of the
// value right behind the box and `ptr` points at it.
struct LuaBox {
    static constexpr std::uint64_t kMagic = 0x4b455a4c75614278ULL;
    std::uint64_t magic;
    void* ptr;  // null once the slot was removed
    const LuaClassInfo* cls;
    int slot;           // 0 for value objects
    std::uint32_t gen;  // generation of the slot when the box was made
};

// What the binder knows about one bound class in one state.
struct LuaClassInfo {
    std::string name;                        // full dotted name, e.g. "KEZ.Net.Foo"
    ObjectTranslator* translator = nullptr;  // the pool of the state the class is bound to
    const void* key = nullptr;               // lua_detail::TypeKey<T>()
    const LuaClassInfo* base = nullptr;      // bound base class, if any
    void* (*toBase)(void*) = nullptr;        // pointer adjustment to `base`
    bool isValue = false;                    // copied into the box
    bool hasGetters = false;                 // instance properties: __index is a function
    std::size_t valueSize = 0;
    void (*destroyValue)(void*) = nullptr;                    // value objects: runs the destructor
    void (*copyValue)(void* dst, const void* src) = nullptr;  // value objects pushed by pointer
    bool (*equals)(const void*, const void*) = nullptr;
    int classRef = LUA_NOREF;    // registry: the public class table
    int metaRef = LUA_NOREF;     // registry: the instances' metatable
    int gettersRef = LUA_NOREF;  // registry: instance members: name -> method or getter
    int settersRef = LUA_NOREF;  // registry: name -> setter
    int staticGettersRef = LUA_NOREF;
    int staticSettersRef = LUA_NOREF;
    int scriptPropertiesRef = LUA_NOREF;  // registry: {get = {name -> fn(obj)}, set = {name -> fn(obj, v)}}
};

namespace lua_detail {

// Returns the object of `want` (a type key) inside the box, walking up the
// bound base classes, or null when the box holds something else.
inline void* CastBox(const LuaBox* box, const void* want) {
    void* p = box->ptr;
    for (const LuaClassInfo* c = box->cls; c != nullptr && p != nullptr; c = c->base) {
        if (c->key == want) return p;
        if (c->toBase == nullptr) return nullptr;
        p = c->toBase(p);
    }
    return nullptr;
}

inline LuaBox* ToBox(lua_State* L, int idx) {
    // Null for everything but userdata; light userdata have no length.
    auto* box = static_cast<LuaBox*>(lua_touserdata(L, idx));
    if (box == nullptr || lua_objlen(L, idx) < sizeof(LuaBox)) return nullptr;
    return box->magic == LuaBox::kMagic ? box : nullptr;
}

// Offset of the value stored behind a value box.
inline constexpr std::size_t kValueOffset =
    (sizeof(LuaBox) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);

// The part of a state that outlives it: references and delegates hold it, and
// it tells them whether the state is still there. Releases of registry
// references are queued and done once per frame on the main thread.
struct SharedCore {
    std::mutex lock;
    lua_State* L = nullptr;  // null once the state was disposed
    LuaState* owner = nullptr;
    std::vector<int> pendingUnrefs;

    void Release(int ref) {
        if (ref == LUA_NOREF || ref == LUA_REFNIL) return;
        std::lock_guard<std::mutex> guard(lock);
        if (L != nullptr) pendingUnrefs.push_back(ref);
    }
};

// A registry reference owned by C++. Copies share the reference; the last one
// queues its release.
struct RefCell {
    std::shared_ptr<SharedCore> core;
    int ref = LUA_NOREF;
    RefCell(std::shared_ptr<SharedCore> c, int r) : core(std::move(c)), ref(r) {}
    ~RefCell() { core->Release(ref); }
    RefCell(const RefCell&) = delete;
    RefCell& operator=(const RefCell&) = delete;
    // The state's main lua_State, or null when it was disposed (main thread).
    lua_State* Live() const { return core->L; }
};

}  // namespace lua_detail
}  // namespace engine

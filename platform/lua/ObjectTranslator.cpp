/*
 * Gives host objects that scripts hold numbered slots, with a map from address back to slot and a
 * stack of freed slots for reuse. Add fills a slot, and Free empties it, either through Remove on
 * the host's request or through Collected when Lua finalizes the userdata. A generation number
 * tells one use of a slot from the next.
 */
#include "platform/lua/ObjectTranslator.h"

#include "platform/lua/LuaState.h"

namespace engine {

ObjectTranslator::ObjectTranslator(LuaState& state) : state_(state) { entries_.resize(1); }

const ObjectTranslator::Entry* ObjectTranslator::Get(int slot) const {
    if (slot <= 0 || slot >= Count()) return nullptr;
    const Entry& e = entries_[slot];
    return e.ptr != nullptr ? &e : nullptr;
}

bool ObjectTranslator::IsEngineObject(int slot) const {
    const Entry* e = Get(slot);
    return e != nullptr && e->alive != nullptr;
}

bool ObjectTranslator::IsDestroyed(int slot) const {
    const Entry* e = Get(slot);
    return e != nullptr && e->alive != nullptr && !e->alive(e->hold, e->ptr);
}

int ObjectTranslator::Find(const void* ptr) const {
    auto it = byPtr_.find(ptr);
    return it == byPtr_.end() ? 0 : it->second;
}

int ObjectTranslator::Add(void* ptr, const LuaClassInfo* cls, std::shared_ptr<void> hold,
                          bool (*alive)(const std::shared_ptr<void>&, void*)) {
    int slot;
    if (!freeSlots_.empty()) {
        slot = freeSlots_.back();
        freeSlots_.pop_back();
    } else {
        slot = Count();
        entries_.emplace_back();
    }
    Entry& e = entries_[slot];
    e.ptr = ptr;
    e.cls = cls;
    e.hold = std::move(hold);
    e.alive = alive;
    // Slot 3 may serve one object as generation 7 and the next as generation 8, so a box left from
    // the first no longer matches in Collected.
    e.gen = nextGen_++;
    byPtr_[ptr] = slot;
    return slot;
}

void ObjectTranslator::Free(int slot) {
    Entry& e = entries_[slot];
    if (e.ptr == nullptr) return;
    auto it = byPtr_.find(e.ptr);
    // The address may have been added again under another slot, and that newer mapping must stay.
    if (it != byPtr_.end() && it->second == slot) byPtr_.erase(it);
    // Drop the owner last: its destructor may push or release other objects.
    std::shared_ptr<void> hold = std::move(e.hold);
    e = Entry{};
    freeSlots_.push_back(slot);
    hold.reset();
}

void ObjectTranslator::Remove(int slot) {
    if (Get(slot) == nullptr) return;
    lua_State* L = state_.L();
    if (L != nullptr) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, state_.UboxRef());
        lua_rawgeti(L, -1, slot);
        if (LuaBox* box = lua_detail::ToBox(L, -1); box != nullptr && box->slot == slot) {
            // With slot 0 in the box, its later finalizer stops at the range check in Collected
            // and cannot free a reused slot.
            box->ptr = nullptr;
            box->slot = 0;
        }
        lua_pop(L, 1);
        lua_pushnil(L);
        lua_rawseti(L, -2, slot);
        lua_pop(L, 1);
    }
    Free(slot);
}

void ObjectTranslator::Collected(lua_State* L, const LuaBox& box) {
    int slot = box.slot;
    if (slot <= 0 || slot >= Count() || entries_[slot].gen != box.gen) return;
    // The weak table drops the userdata before its finalizer runs; a newer
    // userdata for the same object may have taken the slot meanwhile.
    lua_rawgeti(L, LUA_REGISTRYINDEX, state_.UboxRef());
    lua_rawgeti(L, -1, slot);
    bool taken = !lua_isnil(L, -1) && lua_touserdata(L, -1) != &box;
    lua_pop(L, 2);
    if (!taken) Free(slot);
}

// The owners in `old` are released on return, when the pool is already empty. nextGen_ keeps
// counting, so an older box does not match a refilled slot.
void ObjectTranslator::Clear() {
    std::vector<Entry> old;
    old.swap(entries_);
    entries_.resize(1);
    freeSlots_.clear();
    byPtr_.clear();
}

}  // namespace engine

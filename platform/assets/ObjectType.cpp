/*
 * Keeps a process-wide, mutex-guarded registry of type descriptors, filled by the ObjectType
 * constructor. Find and All read it under the same lock, while IsA needs none because it only
 * follows the base pointers set at construction.
 */
#include "platform/assets/ObjectType.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace engine {
namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string, const ObjectType*> byName;
    std::vector<const ObjectType*> ordered;
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

ObjectType::ObjectType(std::string name, const ObjectType* base) : name_(std::move(name)), base_(base) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // The first descriptor of a name wins. A later one of the same name stays out of both
    // containers, though IsA still works on it by address.
    if (r.byName.emplace(name_, this).second) r.ordered.push_back(this);
}

bool ObjectType::IsA(const ObjectType* other) const {
    if (other == nullptr) return false;
    for (const ObjectType* t = this; t != nullptr; t = t->base_)
        if (t == other) return true;
    return false;
}

const ObjectType* ObjectType::Find(std::string_view name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.byName.find(std::string(name));
    return it == r.byName.end() ? nullptr : it->second;
}

std::vector<const ObjectType*> ObjectType::All() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.ordered;
}

}  // namespace engine

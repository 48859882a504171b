/*
 * Null-tolerant casts, liveness tests and callback calls for code that works with loaders and
 * engine objects.
 */
#pragma once

// Small helpers the resource cache's sources share (not for other users).

#include <memory>

#include "platform/scene/Object.h"
#include "resources/ResCache.h"

namespace kez::rescache {

using LoaderPtr = ResCache::LoaderPtr;
using ObjectPtr = std::shared_ptr<engine::Object>;

template <class T>
std::shared_ptr<T> ResultAs(const LoaderPtr& loader) {
    return loader ? std::dynamic_pointer_cast<T>(loader->ResultObject) : nullptr;
}

// The null test must come first, because life() is called through o.
inline bool Alive(const engine::Object* o) { return o != nullptr && o->life()->object != nullptr; }

template <class T>
bool Alive(const engine::Ref<T>& r) {
    // alive() goes first, as the arrow reaches through the reference.
    return r.alive() && !r->IsDestroyRequested();
}

inline void Call(const ResCache::LoadDelegate& callback, bool ok, const ObjectPtr& obj, const LoaderPtr& loader) {
    if (callback) callback(ok, obj, loader);
}

}  // namespace kez::rescache

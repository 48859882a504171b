/*
 * Maps component type names to creators and field readers in one process-wide list guarded by a
 * mutex. Register and Unregister edit the list; Create looks a name up, builds a component and,
 * when given fields, lets the type's reader apply them. Lookups are linear and compare names
 * exactly.
 */
#include "platform/scene/ComponentRegistry.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "platform/log/Debug.h"

namespace engine {
namespace {

struct Registry {
    std::mutex lock;
    std::vector<ComponentRegistry::Entry> entries;
};

// The engine's own components (cameras, renderers, lights...) register from
// their libraries.
Registry& R() {
    static Registry r;
    return r;
}

}  // namespace

void ComponentRegistry::Register(std::string name, Creator create, FieldReader readFields) {
    Registry& r = R();
    std::lock_guard<std::mutex> g(r.lock);
    for (auto& e : r.entries) {
        // A replaced entry keeps its place in the order that Names returns.
        if (e.name == name) {
            e.create = std::move(create);
            e.readFields = std::move(readFields);
            return;
        }
    }
    r.entries.push_back({std::move(name), std::move(create), std::move(readFields)});
}

void ComponentRegistry::Unregister(std::string_view name) {
    Registry& r = R();
    std::lock_guard<std::mutex> g(r.lock);
    r.entries.erase(std::remove_if(r.entries.begin(), r.entries.end(), [&](const Entry& e) { return e.name == name; }),
                    r.entries.end());
}

const ComponentRegistry::Entry* ComponentRegistry::Find(std::string_view name) {
    Registry& r = R();
    std::lock_guard<std::mutex> g(r.lock);
    for (auto& e : r.entries)
        if (e.name == name) return &e;
    return nullptr;
}

std::unique_ptr<Component> ComponentRegistry::Create(std::string_view name, const nlohmann::json* fields) {
    // Both are copied under the lock and called after it is released. The mutex is not recursive,
    // so a creator or reader that used the registry itself would otherwise deadlock.
    Creator create;
    FieldReader read;
    {
        Registry& r = R();
        std::lock_guard<std::mutex> g(r.lock);
        for (auto& e : r.entries) {
            if (e.name == name) {
                create = e.create;
                read = e.readFields;
                break;
            }
        }
    }
    if (!create) return nullptr;
    std::unique_ptr<Component> c = create();
    if (c && fields && read) {
        try {
            read(*c, *fields);
        } catch (const std::exception& e) {
            Debug::LogError("Cannot read the fields of component " + std::string(name) + ": " + e.what());
            // The half-read component is freed here, so the caller gets either a completely read
            // one or null.
            return nullptr;
        }
    }
    return c;
}

std::vector<std::string> ComponentRegistry::Names() {
    Registry& r = R();
    std::lock_guard<std::mutex> g(r.lock);
    std::vector<std::string> out;
    for (auto& e : r.entries) out.push_back(e.name);
    return out;
}

}  // namespace engine

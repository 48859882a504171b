/*
 * Gives pooled objects back to the pool that handed them out and keeps the process-wide list of
 * pools. A pool sets a handler on an object when it hands it out, and Dispose() uses that handler
 * once. Each shared pool adds a callback to a mutex-guarded registry, and Stats() calls them to
 * collect the current counts.
 */
#include "ui/richtext/Pool.h"

#include <cxxabi.h>

#include <cstdlib>
#include <mutex>
#include <utility>

#include "ui/richtext/QsEngine.h"

namespace kez::quillset {

void PoolableObject::Dispose() {
    if (!handler_) return;
    // Cleared before the call, so the object reads as not in use while its
    // pool releases it.
    const ObjectPoolHandler handler = std::exchange(handler_, ObjectPoolHandler{});
    handler(this);
}

namespace detail {

std::string TypeName(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    // __cxa_demangle allocates its result with malloc, so it is freed here; free accepts the null
    // of a failed call.
    std::free(demangled);
    const auto scope = name.rfind("::");
    return scope == std::string::npos ? name : name.substr(scope + 2);
}

void WarnNotDisposed(const std::string& type) {
    QsEngine::Log(QsLogLevel::Warning, "Poolable object is not disposed: {0}", type);
}

namespace {
struct Registry {
    std::mutex mutex;
    std::vector<std::function<PoolStats()>> pools;
};
Registry& TheRegistry() {
    static Registry* registry = new Registry;  // outlives the pools it lists
    return *registry;
}
}  // namespace

void RegisterPool(std::function<PoolStats()> stats) {
    auto& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.pools.push_back(std::move(stats));
}

}  // namespace detail

std::vector<PoolStats> PoolRegistry::Stats() {
    auto& registry = detail::TheRegistry();
    // The callbacks run with the mutex held, so none of them may register a pool.
    std::lock_guard lock(registry.mutex);
    std::vector<PoolStats> out;
    for (const auto& stats : registry.pools) out.push_back(stats());
    return out;
}

}  // namespace kez::quillset

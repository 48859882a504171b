/*
 * Sends named host calls to one process-wide handler or, when none is set, to the engine's host
 * bridge. The typed variants all go through Call and convert its JSON with the bridge's own
 * converters, so both routes' answers are read alike.
 */
#include "core/SdkCall.h"

#include <memory>
#include <mutex>

#include "platform/host/HostBridge.h"

namespace kez {
namespace {

struct Slot {
    std::mutex lock;
    std::shared_ptr<const SdkCall::Handler> handler;
};

Slot& slot() {
    static Slot s;
    return s;
}

}  // namespace

nlohmann::json SdkCall::Call(std::string_view method, const std::vector<nlohmann::json>& args) {
    // The handler is copied under the lock but called after its release, so it may itself use Call
    // or SetHandler without deadlock, and a replaced handler stays alive until its running calls
    // return.
    std::shared_ptr<const Handler> handler;
    {
        Slot& s = slot();
        std::lock_guard<std::mutex> g(s.lock);
        handler = s.handler;
    }
    if (handler) return (*handler)(std::string(method), args);
    return engine::HostBridge::Invoke(method, args);
}

void SdkCall::CallVoid(std::string_view method, const std::vector<nlohmann::json>& args) { (void)Call(method, args); }

std::string SdkCall::CallString(std::string_view method, const std::vector<nlohmann::json>& args) {
    return engine::HostBridge::AsString(Call(method, args));
}

bool SdkCall::CallBool(std::string_view method, const std::vector<nlohmann::json>& args) {
    return engine::HostBridge::AsBool(Call(method, args));
}

int SdkCall::CallInt(std::string_view method, const std::vector<nlohmann::json>& args) {
    long long v = engine::HostBridge::AsLong(Call(method, args));
    // Out-of-range values are clamped instead of wrapped: 3000000000 comes back as 2147483647.
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int>(v);
}

void SdkCall::SetHandler(Handler handler) {
    Slot& s = slot();
    std::lock_guard<std::mutex> g(s.lock);
    s.handler = handler ? std::make_shared<const Handler>(std::move(handler)) : nullptr;
}

}  // namespace kez

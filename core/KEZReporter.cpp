#include "core/KEZReporter.h"

#include "core/KEZLog.h"
#include "core/LuaManager.h"
#include "platform/log/Debug.h"
#include "platform/loop/MainThread.h"
#include "platform/lua/Lua.h"

namespace kez {

namespace {

// Set while a script handler runs (main thread only).
bool sInHandler = false;

struct HandlerScope {
    HandlerScope() { sInHandler = true; }
    ~HandlerScope() { sInHandler = false; }
    KEZLog::ForwardingScope forwarding;
};

engine::LuaState* LiveState() {
    LuaManager* host = LuaManager::Instance();
    if (host == nullptr) return nullptr;
    engine::LuaState* state = host->GetLuaState();
    return state != nullptr && !state->IsDisposed() ? state : nullptr;
}

void ForwardError(const std::string& prefix, const std::string& message, const std::string& stack) {
    if (!engine::MainThread::IsMainThread()) {
        engine::MainThread::Post([prefix, message, stack] { ForwardError(prefix, message, stack); });
        return;
    }
    if (sInHandler) {
        // A failure of the handler itself: logged, never fed back to it. The
        // engine log hook sees the scope and does not forward this line.
        engine::Debug::LogError(prefix + message + "\n" + stack);
        return;
    }
    engine::LuaState* state = LiveState();
    if (state == nullptr) return;
    engine::LuaFunction handler = state->GetFunction("__G__TRACKBACK_ERROR__", false);
    if (!handler) {
        // Native entry points and bindings run before the host defines its
        // handlers: their failures stay in the engine log instead of vanishing.
        // Host errors came from that log already.
        if (prefix == KEZReporter::LuaPrefix) engine::Debug::LogError(prefix + message + "\n" + stack);
        return;
    }
    HandlerScope scope;
    handler.Invoke(prefix, message, stack);
}

}  // namespace

void KEZReporter::ERROR(const ScriptException& e) { ForwardError(LuaPrefix, e.Message, e.StackTrace); }

void KEZReporter::ERROR(const std::string& message, const std::string& stackTrace) {
    ForwardError(HostPrefix, message, stackTrace);
}

void KEZReporter::CRASH(const std::string& path) {
    if (!engine::MainThread::IsMainThread()) {
        engine::MainThread::Post([path] { CRASH(path); });
        return;
    }
    if (sInHandler) return;
    engine::LuaState* state = LiveState();
    if (state == nullptr) return;
    engine::LuaFunction handler = state->GetFunction("__G__TRACKBACK_CRASH__", false);
    if (!handler) return;
    const std::string stack = LuaManager::GetCrashStackTrace(*state);
    HandlerScope scope;
    handler.Invoke(path, stack);
}

void KEZReporter::InstallEngineForwarding() {
    KEZLog::SetErrorForwarder(
        [](const std::string& message, const std::string& stack) { KEZReporter::ERROR(message, stack); });
}

}  // namespace kez

/*
 * Writes log messages to stderr and hands them to listeners kept in one process-wide registry. The
 * published listener list is never edited: adding or removing builds a new vector and swaps the
 * pointer under the lock. Write copies that pointer and calls the listeners with no lock held, so
 * a listener can log or change the list from its own call without deadlock.
 */
#include "platform/log/Debug.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/log/MainThreadId.h"

namespace engine {
namespace {

struct Listener {
    LogListenerId id;
    bool threaded;
    std::shared_ptr<LogCallback> callback;
};

struct Registry {
    std::mutex lock;
    // Replaced whole on every change, so a message only copies the pointer.
    std::shared_ptr<const std::vector<Listener>> listeners = std::make_shared<const std::vector<Listener>>();
    LogListenerId nextId = 1;
    std::atomic<bool> console{true};
    std::mutex consoleLock;
};

Registry& registry() {
    static Registry r;
    return r;
}

// Gives 0 for an empty callback; real ids start at 1, so 0 stands for no listener.
LogListenerId add(LogCallback callback, bool threaded) {
    if (!callback) return 0;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    LogListenerId id = r.nextId++;
    auto next = std::make_shared<std::vector<Listener>>(*r.listeners);
    next->push_back({id, threaded, std::make_shared<LogCallback>(std::move(callback))});
    r.listeners = std::move(next);
    return id;
}

// Guards against a listener that logs from inside its own call.
thread_local int dispatchDepth = 0;

}  // namespace

std::atomic<std::thread::id>& detail::MainThreadId() {
    static std::atomic<std::thread::id> id{std::this_thread::get_id()};
    return id;
}

const char* LogTypeName(LogType type) {
    switch (type) {
        case LogType::Error: return "Error";
        case LogType::Assert: return "Assert";
        case LogType::Warning: return "Warning";
        case LogType::Log: return "Log";
        case LogType::Exception: return "Exception";
    }
    return "Log";
}

void Debug::Log(std::string_view message) { Write(LogType::Log, message); }
void Debug::LogWarning(std::string_view message) { Write(LogType::Warning, message); }
void Debug::LogError(std::string_view message) { Write(LogType::Error, message); }
void Debug::LogAssertion(std::string_view message) { Write(LogType::Assert, message); }
void Debug::LogException(std::string_view message) { Write(LogType::Exception, message); }

void Debug::Write(LogType type, std::string_view message, std::string_view stackTrace) {
    Registry& r = registry();
    if (r.console.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> guard(r.consoleLock);
        // A string_view need not end in a NUL, so the length is passed as the precision.
        std::fprintf(stderr, "[%s] %.*s\n", LogTypeName(type), static_cast<int>(message.size()), message.data());
    }
    // Nested messages are dispatched at depths 0 to 4. A listener that logs on every call is
    // therefore entered five times, and the sixth message reaches at most the console.
    if (dispatchDepth > 4) return;
    std::shared_ptr<const std::vector<Listener>> snapshot;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        snapshot = r.listeners;
    }
    const bool onMain = detail::OnMainThread();
    const std::string condition(message);
    const std::string stack(stackTrace);
    ++dispatchDepth;
    for (const Listener& l : *snapshot) {
        // Off the main thread these listeners miss the message for good; it is not queued for
        // them.
        if (!l.threaded && !onMain) continue;
        try {
            (*l.callback)(condition, stack, type);
        } catch (...) {
            // A failing listener must not silence the others.
        }
    }
    --dispatchDepth;
}

LogListenerId Debug::AddListener(LogCallback callback) { return add(std::move(callback), false); }
LogListenerId Debug::AddThreadedListener(LogCallback callback) { return add(std::move(callback), true); }

// An unknown id changes nothing. A Write that already took its snapshot can still call the removed
// listener after this returns, so what the callback uses must outlive such a call.
void Debug::RemoveListener(LogListenerId id) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto next = std::make_shared<std::vector<Listener>>(*r.listeners);
    std::erase_if(*next, [id](const Listener& l) { return l.id == id; });
    r.listeners = std::move(next);
}

void Debug::SetConsoleOutput(bool enabled) { registry().console.store(enabled); }
bool Debug::ConsoleOutput() { return registry().console.load(); }

}  // namespace engine

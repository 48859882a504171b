#pragma once

#include <atomic>
#include <thread>

namespace engine::detail {

// The main thread's id: bound by MainThread::BindCurrentThread (the loop's),
// read by the log to pick the listeners of a message. The thread that first
// asks is the main thread until one is bound.
std::atomic<std::thread::id>& MainThreadId();

inline bool OnMainThread() { return MainThreadId().load() == std::this_thread::get_id(); }

}  // namespace engine::detail

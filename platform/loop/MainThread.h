#pragma once

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

// The one way other threads hand work to the main thread. The player loop
// drains the queue once per frame; work posted while draining runs next frame.
class MainThread {
public:
    // Makes the calling thread the main thread (the loop does this on start).
    static void BindCurrentThread();
    static bool IsMainThread();

    static void Post(std::function<void()> work);
    // Runs everything posted before the call, in posting order. Returns the
    // number of items run. Exceptions from an item are caught and logged.
    static size_t Drain();
    static size_t PendingCount();
    // Drops pending work without running it (tests, shutdown).
    static void Clear();
};

}  // namespace engine

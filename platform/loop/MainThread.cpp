/*
 * Keeps one mutex-guarded queue of work that any thread may add to. Drain swaps the queue into a
 * local batch and runs it unlocked, so an item can post more work without deadlock and that work
 * lands in a later batch.
 */
#include "platform/loop/MainThread.h"

#include <atomic>
#include <exception>
#include <string>

#include "platform/log/Debug.h"
#include "platform/log/MainThreadId.h"

namespace engine {
namespace {

struct Queue {
    std::mutex lock;
    std::vector<std::function<void()>> items;
};

Queue& queue() {
    static Queue q;
    return q;
}

}  // namespace

void MainThread::BindCurrentThread() { detail::MainThreadId().store(std::this_thread::get_id()); }

bool MainThread::IsMainThread() { return detail::OnMainThread(); }

void MainThread::Post(std::function<void()> work) {
    // An empty function is dropped here, since calling it in Drain would throw.
    if (!work) return;
    Queue& q = queue();
    std::lock_guard<std::mutex> guard(q.lock);
    q.items.push_back(std::move(work));
}

// Runs on whichever thread calls it. An item that throws still counts in the result.
size_t MainThread::Drain() {
    std::vector<std::function<void()>> batch;
    {
        Queue& q = queue();
        std::lock_guard<std::mutex> guard(q.lock);
        batch.swap(q.items);
    }
    for (auto& work : batch) {
        try {
            work();
        } catch (const std::exception& e) {
            Debug::LogException(std::string("MainThread work threw: ") + e.what());
        } catch (...) {
            Debug::LogException("MainThread work threw an unknown exception");
        }
    }
    return batch.size();
}

// Another thread may post right after the lock is released, so the number is only a snapshot.
size_t MainThread::PendingCount() {
    Queue& q = queue();
    std::lock_guard<std::mutex> guard(q.lock);
    return q.items.size();
}

void MainThread::Clear() {
    Queue& q = queue();
    std::lock_guard<std::mutex> guard(q.lock);
    q.items.clear();
}

}  // namespace engine

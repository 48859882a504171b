#include "platform/loop/MainThread.h"

#include <atomic>
#include <exception>
#include <string>

#include "platform/log/Debug.h"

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

std::atomic<std::thread::id>& mainId() {
    static std::atomic<std::thread::id> id{std::this_thread::get_id()};
    return id;
}

}  // namespace

void MainThread::BindCurrentThread() { mainId().store(std::this_thread::get_id()); }

bool MainThread::IsMainThread() { return mainId().load() == std::this_thread::get_id(); }

void MainThread::Post(std::function<void()> work) {
    if (!work) return;
    Queue& q = queue();
    std::lock_guard<std::mutex> guard(q.lock);
    q.items.push_back(std::move(work));
}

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

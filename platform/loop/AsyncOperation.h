#pragma once

#include <memory>

namespace engine {

// An asynchronous engine operation. The work runs on the main thread at the
// next drain of the main-thread queue (once per frame in the player loop), so
// it finishes exactly one frame after it was asked for. Reading the result
// before then finishes it at once.
class AsyncOperation : public std::enable_shared_from_this<AsyncOperation> {
public:
    virtual ~AsyncOperation() = default;
    bool isDone() const { return done_; }
    float progress() const { return done_ ? 1.f : 0.f; }
    // Finishes the operation now when it is still pending.
    void Complete();

protected:
    AsyncOperation() = default;
    // Queues Complete() for the next drain.
    void Schedule();
    virtual void Run() = 0;

private:
    bool done_ = false;
    bool running_ = false;
};

}  // namespace engine

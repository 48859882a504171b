/*
 * Completes an operation at most once, whether the queued call or an earlier direct one comes
 * first.
 */
#include "platform/loop/AsyncOperation.h"

#include "platform/loop/MainThread.h"

namespace engine {

void AsyncOperation::Complete() {
    if (done_ || running_) return;
    running_ = true;
    Run();
    running_ = false;
    done_ = true;
}

void AsyncOperation::Schedule() {
    // The captured pointer keeps the operation alive while queued; it must already be owned by a
    // shared_ptr.
    MainThread::Post([self = shared_from_this()] { self->Complete(); });
}

}  // namespace engine

/*
 * Passes work to one thread through two slots under mutex_: start fills next_, serve empties it
 * and fills made_, and take empties that. Both sides wait on changed_, each for its own condition.
 */
#include "run/copying_thread.h"

#include <utility>

namespace tw::sync {

CopyingThread::~CopyingThread() {
    // Comes before ending_ is set: serve looks at ending_ first, so it could return with a copy
    // still unmade, and take would wait forever.
    drop();
    if (!thread_.joinable()) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void CopyingThread::start(std::size_t index, Copy copy) {
    drop();
    if (!thread_.joinable()) thread_ = std::thread([this] { serve(); });
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        next_ = std::move(copy);
    }
    startedFor_ = index;
    changed_.notify_all();
}

backup::CopyOutcome CopyingThread::take() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return made_.has_value(); });
    backup::CopyOutcome outcome = std::move(*made_);
    made_.reset();
    startedFor_.reset();
    return outcome;
}

void CopyingThread::drop() {
    // The copy goes with its outcome, on this thread.
    if (startedFor_) (void)take();
}

void CopyingThread::serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return ending_ || next_; });
        if (ending_) return;
        // Emptying next_ keeps the following wait from running the same copy again.
        const Copy copy = std::exchange(next_, nullptr);
        lock.unlock();
        backup::CopyOutcome outcome;
        try {
            outcome.made = copy();
        } catch (...) {
            // An exception leaving serve would terminate the program, so it goes to the caller of
            // take inside the outcome.
            outcome.failure = std::current_exception();
        }
        lock.lock();
        made_ = std::move(outcome);
        changed_.notify_all();
    }
}

}  // namespace tw::sync

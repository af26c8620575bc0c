// The one thread that makes a run's backup copies ahead of the commit: while
// the commit loop commits one save, this thread copies the old bytes of the
// next one into the set (backup::BackupSession::copy). The commit loop owns
// it and is the only one to call it; it holds one copy at a time, for the
// save it was started for, until the loop takes it. A copy the loop never
// takes (its save was not committed) is removed from the set when it is
// dropped, at the latest as the thread ends.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "backup/backup_session.h"

namespace tw::sync {

class CopyingThread {
  public:
    // Makes one copy; runs on the copying thread.
    using Copy = std::function<backup::CopyInSet()>;

    CopyingThread() = default;
    // Waits for the copy under way, removes one not taken and ends the thread.
    ~CopyingThread();
    CopyingThread(const CopyingThread&) = delete;
    CopyingThread& operator=(const CopyingThread&) = delete;

    // Starts making the copy of the save at `index` with `copy`; a copy
    // started before and not taken is dropped first. The thread starts with
    // the first copy.
    void start(std::size_t index, Copy copy);
    // True when a copy was started for the save at `index` and not taken.
    bool holds(std::size_t index) const { return startedFor_ == index; }
    // Waits for the copy started and hands it over, or what making it threw.
    // Only when a copy was started and not taken.
    backup::CopyOutcome take();
    // Waits for the copy started, if any, and removes it from the set: its
    // save is not committed.
    void drop();

  private:
    void serve();

    // Between the two threads, under mutex_: the copy to make next, the
    // outcome of the one made until it is taken, and the end.
    std::mutex mutex_;
    std::condition_variable changed_;
    Copy next_;
    std::optional<backup::CopyOutcome> made_;
    bool ending_ = false;
    // The commit loop's own: the save whose copy was started and not taken.
    std::optional<std::size_t> startedFor_;
    std::thread thread_;
};

}  // namespace tw::sync

// The codec work of a run's saves in worker processes: our own executable
// started again in its codec-worker mode, each loading the codec library by
// its full path. The codec library's thread safety is unknown, so each loaded
// copy serves one save at a time; a worker that crashes or hangs costs the
// save it was given (reported failed, with the reason) and is replaced for
// the next one.
//
// workers/ sits between the save format (sync/, whose ComputeSave a worker
// runs) and the run (run/, which hands jobs to a SaveComputer and commits
// their results): save_computer.h is the interface, worker_pool.h the pool,
// worker_protocol.h the frames on the pipes, codec_worker.h the worker's own
// loop. It touches no save file.
//
// Who owns what: each worker slot is one thread that owns its worker process
// (it starts it, talks to it and ends it); the pool's mutex guards the queue
// of jobs not yet taken by a slot and the results not yet taken by the main
// thread; the main thread submits jobs and takes results, strictly in
// submission order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "workers/save_computer.h"

namespace tw::sync {

// How many workers a run may use: `requested` (at least 1), else one per
// core and at most kMaxDefaultWorkers. The pool starts workers as jobs
// arrive, so a run never starts more workers than it has saves.
inline constexpr std::size_t kMaxDefaultWorkers = 8;
std::size_t JobsFor(std::optional<std::size_t> requested);

// How long a worker may take over one save before it is ended: the
// environment variable TARNWELL_WORKER_TIMEOUT_MS when set to a positive
// number (the tests shorten it), else two minutes.
inline constexpr std::chrono::milliseconds kDefaultWorkerTimeout{120'000};
std::chrono::milliseconds WorkerTimeout();

// How long a worker may take to end on its own once the pool lets it go.
inline constexpr std::chrono::milliseconds kLetGoGrace{2'000};

struct WorkerPoolOptions {
    std::string codecPath;  // full path, as the start-up found it
    std::size_t workers = 1;
    std::chrono::milliseconds timeout = kDefaultWorkerTimeout;
    // The program started as a worker; empty: this executable.
    std::string program;
};

class WorkerPool final : public SaveComputer {
  public:
    explicit WorkerPool(WorkerPoolOptions options);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    // Ends every worker and its thread: an idle worker is let go (its channel
    // closed, it ends on its own within kLetGoGrace or is killed); one busy
    // with a job is killed (its work is abandoned).
    ~WorkerPool() override;

    // Twice the workers: a worker that finishes finds its next save waiting
    // while the main thread commits.
    std::size_t capacity() const override;
    void submit(const SaveJob& job) override;
    ComputedSave takeNext() override;
    std::optional<ComputedSave> takeNext(const std::function<bool()>& giveUp) override;
    // Forgets queued jobs, ends the workers busy with handed-over ones, and
    // returns once no slot touches their bytes any more.
    void discardPending() override;

    // Process ids of the workers now running, for the tests.
    std::vector<long> workerIds() const;

  private:
    struct Task {
        uint64_t sequence = 0;
        SaveJob job;
    };
    // One worker slot. `active` points to the slot thread's own process
    // while it works on a job, so that another thread may kill it.
    struct Slot {
        std::thread thread;
        bool holdsTask = false;
        platform::ChildProcess* active = nullptr;
        long processId = 0;  // 0: no process running
    };

    void serve(Slot& slot);
    ComputedSave compute(std::unique_ptr<platform::ChildProcess>& process, Slot& slot,
                         const Task& task);
    bool discarded(uint64_t sequence) const { return sequence < discardedBelow_; }

    const WorkerPoolOptions options_;
    std::string program_;            // the program started as a worker
    texts::Message programProblem_;  // why it could not be found; empty when it was

    mutable std::mutex mutex_;  // guards every member below
    std::condition_variable workWaiting_, resultReady_;
    std::deque<Task> queue_;
    std::map<uint64_t, ComputedSave> results_;
    uint64_t nextSequence_ = 0;
    uint64_t nextToTake_ = 0;
    uint64_t discardedBelow_ = 0;  // jobs before this one were forgotten
    std::size_t idleSlots_ = 0;
    bool stopping_ = false;
    std::deque<Slot> slots_;  // a deque: slot threads keep references to their slot
};

}  // namespace tw::sync

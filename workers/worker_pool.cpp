#include "workers/worker_pool.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <utility>

#include "platform/platform.h"
#include "workers/codec_worker.h"
#include "workers/worker_protocol.h"

namespace tw::sync {

namespace {

using texts::Message;
using texts::MessageId;

ComputedSave failed(const SaveJob& job, Message reason) {
    ComputedSave computed;
    computed.result.path = job.savePath;
    computed.result.scenarioPath = job.scenarioPath;
    computed.result.status = SaveStatus::Failed;
    computed.result.reason = std::move(reason);
    return computed;
}

std::string secondsText(std::chrono::milliseconds limit) {
    char text[32];
    (void)std::snprintf(text, sizeof text, "%g", static_cast<double>(limit.count()) / 1000.0);
    return text;
}

// Why a worker gave no usable reply for the save at `path`.
Message lostWorkerMessage(FrameStatus status, const std::string& path,
                          std::chrono::milliseconds limit) {
    switch (status) {
        case FrameStatus::TimedOut:
            return Message(MessageId::WorkerTimedOut, {path, secondsText(limit)});
        case FrameStatus::Closed:
            return Message(MessageId::WorkerExited, {path});
        case FrameStatus::Malformed:
        case FrameStatus::Done:
            break;
    }
    return Message(MessageId::WorkerReplyGarbled, {path});
}

// Why a save failed when its work on a pool thread threw `error`.
Message exceptionMessage(const std::string& path, const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return Message(MessageId::WorkerOutOfMemory, {path});
    } catch (const std::exception& e) {
        return Message(MessageId::WorkerInternalErrorWith, {path, std::string(e.what())});
    } catch (...) {
    }
    return Message(MessageId::WorkerInternalError, {path});
}

}  // namespace

std::size_t JobsFor(std::optional<std::size_t> requested) {
    if (requested) return std::max<std::size_t>(*requested, 1);
    const std::size_t cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(cores, 1, kMaxDefaultWorkers);
}

std::chrono::milliseconds WorkerTimeout() {
    if (const char* text = std::getenv("TARNWELL_WORKER_TIMEOUT_MS")) {
        char* end = nullptr;
        const unsigned long long ms = std::strtoull(text, &end, 10);
        if (end != text && *end == '\0' && ms > 0) return std::chrono::milliseconds(ms);
    }
    return kDefaultWorkerTimeout;
}

WorkerPool::WorkerPool(WorkerPoolOptions options) : options_(std::move(options)) {
    program_ = options_.program;
    if (program_.empty()) {
        // Without our own path no worker can start; each job then says why.
        try {
            program_ = platform::executablePath();
        } catch (const platform::FileError& e) {
            programProblem_ = platform::errorText(e);
        }
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        queue_.clear();
        for (Slot& slot : slots_) {
            if (slot.active) slot.active->kill();
        }
    }
    workWaiting_.notify_all();
    for (Slot& slot : slots_) slot.thread.join();
}

std::size_t WorkerPool::capacity() const { return 2 * std::max<std::size_t>(options_.workers, 1); }

void WorkerPool::submit(const SaveJob& job) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(Task{nextSequence_++, job});
    // Slots (and their workers) come as the jobs do, so a run never starts
    // more workers than it has saves for the codec.
    if (queue_.size() > idleSlots_ && slots_.size() < std::max<std::size_t>(options_.workers, 1)) {
        Slot& slot = slots_.emplace_back();
        slot.thread = std::thread([this, &slot] { serve(slot); });
    }
    workWaiting_.notify_one();
}

ComputedSave WorkerPool::takeNext() {
    return *takeNext([] { return false; });
}

std::optional<ComputedSave> WorkerPool::takeNext(const std::function<bool()>& giveUp) {
    // How often `giveUp` is asked while the result is awaited.
    constexpr std::chrono::milliseconds kAskEvery{20};
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t wanted = nextToTake_;
    while (!resultReady_.wait_for(lock, kAskEvery, [&] { return results_.count(wanted) != 0; })) {
        lock.unlock();
        const bool stop = giveUp();
        lock.lock();
        if (stop && results_.count(wanted) == 0) return std::nullopt;
    }
    auto node = results_.extract(wanted);
    ++nextToTake_;
    return std::move(node.mapped());
}

void WorkerPool::discardPending() {
    std::unique_lock<std::mutex> lock(mutex_);
    discardedBelow_ = nextSequence_;
    nextToTake_ = nextSequence_;
    queue_.clear();
    results_.clear();
    for (Slot& slot : slots_) {
        if (slot.active) slot.active->kill();
    }
    resultReady_.wait(lock, [&] {
        return std::none_of(slots_.begin(), slots_.end(),
                            [](const Slot& slot) { return slot.holdsTask; });
    });
}

std::vector<long> WorkerPool::workerIds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<long> ids;
    for (const Slot& slot : slots_) {
        if (slot.processId != 0) ids.push_back(slot.processId);
    }
    return ids;
}

void WorkerPool::serve(Slot& slot) {
    // The slot's worker, owned by this thread alone. (On POSIX the worker's
    // parent-death signal is tied to this thread, which lives as long as the
    // pool.)
    std::unique_ptr<platform::ChildProcess> process;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++idleSlots_;
        workWaiting_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        --idleSlots_;
        if (stopping_) break;
        const Task task = std::move(queue_.front());
        queue_.pop_front();
        slot.holdsTask = true;
        lock.unlock();
        ComputedSave computed;
        try {
            computed = compute(process, slot, task);
        } catch (...) {
            // Whatever went wrong costs this save, never the run: the worker,
            // in an unknown state, is ended and the next job starts a new one.
            {
                std::lock_guard<std::mutex> guard(mutex_);
                slot.active = nullptr;
                slot.processId = 0;
            }
            process.reset();
            computed =
                failed(task.job, exceptionMessage(task.job.savePath, std::current_exception()));
        }
        lock.lock();
        slot.holdsTask = false;
        if (!discarded(task.sequence)) results_.emplace(task.sequence, std::move(computed));
        resultReady_.notify_all();
    }
    slot.processId = 0;
    lock.unlock();
    // Let go, not killed: the worker gives back the codec's buffers it holds
    // and ends; only one that does not end in time is killed.
    if (process) process->finish(kLetGoGrace);
    process.reset();
}

ComputedSave WorkerPool::compute(std::unique_ptr<platform::ChildProcess>& process, Slot& slot,
                                 const Task& task) {
    const SaveJob& job = task.job;
    if (!process && !programProblem_.empty())
        return failed(job, Message(MessageId::WorkerCannotStart, {job.savePath, programProblem_}));
    if (!process) {
        try {
            process = StartCodecWorker(program_, options_.codecPath,
                                       std::chrono::steady_clock::now() + options_.timeout);
        } catch (const platform::FileError& e) {
            return failed(
                job, Message(MessageId::WorkerCannotStart, {job.savePath, platform::errorText(e)}));
        }
    }
    {
        // Published before the job's bytes are touched: from here on, a
        // discard or the pool's end can stop this worker.
        std::lock_guard<std::mutex> lock(mutex_);
        slot.processId = process->id();
        if (stopping_ || discarded(task.sequence)) return ComputedSave{};
        slot.active = process.get();
    }
    const platform::Deadline deadline = std::chrono::steady_clock::now() + options_.timeout;
    FrameStatus status = SendFrame(*process, EncodeRequest(job), deadline);
    std::vector<uint8_t> payload;
    // A reply longer than this job can produce is garbled: refused unread.
    if (status == FrameStatus::Done)
        status = ReceiveFrame(*process, payload, deadline, LargestReply(job));
    std::optional<ComputedSave> reply;
    if (status == FrameStatus::Done) reply = DecodeReply(std::move(payload));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        slot.active = nullptr;
        if (!reply) slot.processId = 0;
    }
    if (reply) return std::move(*reply);

    // A worker that died, hung or said something we cannot read is of no
    // further use: it is ended now and the next job starts a new one.
    process.reset();
    return failed(job, lostWorkerMessage(status, job.savePath, options_.timeout));
}

}  // namespace tw::sync

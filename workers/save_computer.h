// Where the codec work of a run's saves happens: in this process, or in
// worker processes. Jobs are handed over in the folder's order and their
// results taken back in the same order, so the commit loop that writes the
// saves sees one save after the other whatever runs at the same time.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>

#include "sync/lw_codec.h"
#include "sync/save_job.h"
#include "sync/scenario_cache.h"

namespace tw::sync {

class SaveComputer {
  public:
    virtual ~SaveComputer() = default;
    // How many jobs may be handed over before the oldest result is taken.
    virtual std::size_t capacity() const = 0;
    // Hands over a job. Its bytes stay valid until its result is taken or
    // discarded.
    virtual void submit(const SaveJob& job) = 0;
    // The result of the oldest job not yet taken; waits for it. A job the
    // computer could not finish (a worker that died or hung) comes back as
    // a Failed result that says why.
    virtual ComputedSave takeNext() = 0;
    // The same, giving up when `giveUp` (asked now and then on this thread)
    // says so: nothing then, and the job stays handed over until discarded.
    // A computer that cannot give up takes its result as takeNext does.
    virtual std::optional<ComputedSave> takeNext(const std::function<bool()>& giveUp) {
        (void)giveUp;
        return takeNext();
    }
    // Forgets every job handed over and not yet taken: the run stopped.
    virtual void discardPending() = 0;
};

// The codec of this process, one job at a time, computed when its result is
// taken.
class InProcessComputer final : public SaveComputer {
  public:
    explicit InProcessComputer(LwCodec codec, ScenarioCache* scenarios = nullptr)
        : codec_(codec), scenarios_(scenarios ? scenarios : &ownScenarios_) {}

    std::size_t capacity() const override { return 1; }
    void submit(const SaveJob& job) override { pending_.push_back(job); }
    ComputedSave takeNext() override {
        const SaveJob job = pending_.front();
        pending_.pop_front();
        return ComputeSave(job, codec_, *scenarios_);
    }
    void discardPending() override { pending_.clear(); }

  private:
    LwCodec codec_;
    ScenarioCache ownScenarios_;
    ScenarioCache* scenarios_;
    std::deque<SaveJob> pending_;
};

}  // namespace tw::sync

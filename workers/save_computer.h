// Where the codec work of a run's saves happens: in worker processes
// (workers/worker_pool.h), or wherever a test puts it. Jobs are handed over
// in the folder's order and their results taken back in the same order, so
// the commit loop that writes the saves sees one save after the other
// whatever runs at the same time.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include "sync/save_job.h"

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

}  // namespace tw::sync

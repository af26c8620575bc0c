// The codec work of a run done in the test's own process, one save at a
// time, and the run over a folder with it. The programs hand the codec work
// to worker processes (workers/worker_pool.h); the tests of the run loop and
// of what it commits compute in process, where a case can watch or change
// each save's result.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "run/synchronisation_run.h"
#include "run/user_interface.h"
#include "sync/lw_codec.h"
#include "sync/save_job.h"
#include "sync/scenario_cache.h"
#include "workers/save_computer.h"

namespace tw::testing {

// The codec of this process, one job at a time, computed when its result is
// taken. Scenarios are decoded once for all the saves that name them, kept
// in `scenarios` or the computer's own cache; without `keepScenarios`, every
// save decodes its scenario again.
class InProcessComputer final : public sync::SaveComputer {
  public:
    explicit InProcessComputer(sync::LwCodec codec, sync::ScenarioCache* scenarios = nullptr,
                               bool keepScenarios = true)
        : codec_(codec),
          scenarios_(scenarios ? scenarios : &ownScenarios_),
          keepScenarios_(keepScenarios) {}

    std::size_t capacity() const override { return 1; }
    void submit(const sync::SaveJob& job) override { pending_.push_back(job); }
    sync::ComputedSave takeNext() override {
        const sync::SaveJob job = pending_.front();
        pending_.pop_front();
        if (!keepScenarios_) *scenarios_ = sync::ScenarioCache();
        return sync::ComputeSave(job, codec_, *scenarios_);
    }
    void discardPending() override { pending_.clear(); }

  private:
    sync::LwCodec codec_;
    sync::ScenarioCache ownScenarios_;
    sync::ScenarioCache* scenarios_;
    bool keepScenarios_;
    std::deque<sync::SaveJob> pending_;
};

// The run over `saveDirectoryText` with the codec of `settings` in this
// process, each scenario decoded once per run (in the cache `settings`
// names, or the run's own).
inline sync::RunReport RunInProcess(const std::string& saveDirectoryText, sync::UserInterface& ui,
                                    const sync::SyncSettings& settings) {
    InProcessComputer computer(settings.codec, settings.scenarios);
    return sync::RunSynchronisation(saveDirectoryText, ui, settings, computer);
}

}  // namespace tw::testing

// One save synchronised on its own, outside a run: PrepareSave, ComputeSave
// and CommitSave of sync/save_job.h in a row, in this process. The tests,
// the fuzz target and the benchmarks take a save through the three steps
// with it; the programs only ever synchronise saves in a run.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "sync/save_job.h"
#include "sync/scenario_cache.h"
#include "sync/synchronise_save.h"

namespace tw::testing {

// Synchronises the save at `savePath` (a full path) with the codec, game
// folder, dry-run mark, scenario cache and backup session of `settings`.
// Content failures are returned in the result; file errors (a save or
// scenario that cannot be read, status that cannot be written, a failed
// write-back) throw platform::FileError with the save left unchanged.
inline sync::SaveResult SynchroniseSave(const std::string& savePath,
                                        const sync::SyncSettings& settings,
                                        sync::MarkerReporter& reporter) {
    using namespace tw::sync;
    using texts::Message;
    using texts::MessageId;
    if (!settings.codec.bound()) {
        SaveResult result;
        result.path = savePath;
        result.status = SaveStatus::Failed;
        result.reason = Message(MessageId::CodecNotLoaded, {savePath});
        return result;
    }
    // One wait for files other programs hold, shared by every file call of the save.
    platform::HeldFileWait wait;
    const platform::HeldFileWaitScope waitForHolders(wait);
    const PreparedSave prepared = PrepareSave(savePath, settings.gameDirectory, settings.dryRun);
    ScenarioCache ownScenarios;
    ScenarioCache& scenarios = settings.scenarios ? *settings.scenarios : ownScenarios;
    ComputedSave computed = prepared.needsCodec()
                                ? ComputeSave(prepared.job(), settings.codec, scenarios)
                                : ComputedSave{*prepared.decided, {}, std::nullopt};
    return CommitSave(prepared, std::move(computed), settings.dryRun, settings.backups, reporter);
}

}  // namespace tw::testing

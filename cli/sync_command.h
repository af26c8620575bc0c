// `tarnwell-cli sync`: prepares the game folder, the codec and the save
// folder, runs the synchronisation and reports it.
#pragma once

#include "cli/command_line.h"
#include "sync/synchronisation_run.h"

namespace tw::cli {

enum ExitCode : int {
    kExitSuccess = 0,       // the run completed, every save synchronised or up to date
    kExitSaveProblems = 1,  // a save skipped or failed, a file error, or no saves
    kExitUsage = 2,         // usage error, start-up failure, run not confirmed
};

ExitCode ExitCodeFor(const sync::RunReport& report);

int RunSyncCommand(const CommandLine& line);

}  // namespace tw::cli

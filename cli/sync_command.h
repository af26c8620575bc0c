// The commands of tarnwell-cli: `sync` prepares the game folder, the codec and
// the save folder, runs the synchronisation and reports it; `restore` and
// `backups` work on the backup sets of the save folder; `about` shows the
// information text.
#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "run/synchronisation_run.h"

namespace tw::cli {

enum ExitCode : int {
    kExitSuccess = 0,        // the run completed, every save synchronised or up to date
    kExitSaveProblems = 1,   // a save skipped or failed, a file error, or no saves
    kExitUsage = 2,          // usage error, start-up failure, run not confirmed
    kExitFolderBusy = 3,     // another command holds the save folder: nothing was touched
    kExitInterrupted = 130,  // stopped by Ctrl+C once the saves in flight were written
};

ExitCode ExitCodeFor(const sync::RunReport& report);

int RunSyncCommand(const CommandLine& line);

// `tarnwell-cli restore`: puts back the saves of the newest backup set (or
// of --from SET).
int RunRestoreCommand(const CommandLine& line);

// `tarnwell-cli backups`: lists the backup sets, newest first.
int RunBackupsCommand(const CommandLine& line);

// `tarnwell-cli about`: prints the information text of the embedded package.
int RunAboutCommand();

// The whole program over its arguments (UTF-8, without the program name).
int RunTarnwellCli(const std::vector<std::string>& args);

// "tarnwell-cli: " + text, as one line on standard error, in the user's
// language.
void Complain(const texts::Message& text);

// The save folder of --saves, else the default one. Empty (after saying
// why) when there is none to be found.
std::string SaveFolder(const CommandLine& line);

}  // namespace tw::cli

// The commands of tarnwell-cli: `sync` prepares the game folder, the codec and
// the save folder, runs the synchronisation and reports it; `restore` and
// `backups` work on the backup sets of the save folder; `about` shows the
// information text.
#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/json_report.h"
#include "run/synchronisation_run.h"

namespace tw::cli {

// One table for every command, so that a script tells "try again later"
// from "fix something" from "the player said no" by the code alone.
enum ExitCode : int {
    kExitSuccess = 0,        // done; nothing skipped or failed
    kExitSaveProblems = 1,   // done, but a save skipped or failed, no saves, or a file
                             // error stopped the command part-way
    kExitUsage = 2,          // the command line is wrong: nothing touched
    kExitTryLater = 3,       // the folder busy, the game running, the process list not
                             // to be had now: nothing touched
    kExitFixFirst = 4,       // start-up failure, a save folder missing or refused, no
                             // backup set: nothing touched
    kExitNotConfirmed = 5,   // the answer was no, or no terminal to ask and no --yes
    kExitInterrupted = 130,  // stopped by Ctrl+C once the saves in flight were written
};

ExitCode ExitCodeFor(const sync::RunReport& report);

int RunSyncCommand(const CommandLine& line);

// `tarnwell-cli restore`: puts back the saves of the newest backup set (or
// of --from SET).
int RunRestoreCommand(const CommandLine& line);

// `tarnwell-cli backups`: lists the backup sets, newest first.
int RunBackupsCommand(const CommandLine& line);

// `tarnwell-cli about`: prints the information text of the embedded package
// and the version.
int RunAboutCommand(const CommandLine& line);

// The whole program over its arguments (UTF-8, without the program name).
int RunTarnwellCli(const std::vector<std::string>& args);

// "tarnwell-cli: " + text, as one line on standard error, in the user's
// language.
void Complain(const texts::Message& text);

// How the human text of a command that ends early says why.
enum class Voice {
    Complaint,  // "tarnwell-cli: " + the reason
    Plain,      // the reason as it is (it is a whole message for the player)
    Silent,     // said already
};

// A command that ends before it has anything else to report: says why on
// standard error (in `voice`), writes the JSON report when --json was given,
// and gives the exit code.
int EndCommand(const CommandLine& line, const JsonEnd& end, Voice voice = Voice::Complaint);

// The save folder of --saves, else the default one. Empty when there is none
// to be found (the Documents folder is unknown).
std::string SaveFolder(const CommandLine& line);

}  // namespace tw::cli

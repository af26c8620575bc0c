// The subcommands and options of tarnwell-cli and their parsing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "texts/message.h"

namespace tw::cli {

enum class Command {
    None,     // only --help or --about given
    Sync,     // sync the saves with the installed scenarios
    Restore,  // put back the saves of a backup set
    Backups,  // list the backup sets
    About,    // show the information text of the embedded package
};

struct CommandLine {
    Command command = Command::None;
    bool help = false;
    bool version = false;                  // -V, --version: show the version
    bool about = false;                    // `about` or --about: show the information text
    std::optional<std::string> game;       // sync --game DIR
    std::optional<std::string> saves;      // --saves DIR
    std::optional<std::string> codec;      // sync --codec FILE
    std::optional<std::string> from;       // restore --from SET
    std::optional<std::string> deleteSet;  // backups --delete SET
    std::optional<std::string> show;       // backups --show SET
    // sync / restore --only NAME (repeatable): only the saves of these file
    // names; empty: every save.
    std::vector<std::string> only;
    // sync --jobs N: saves in flight at once (N >= 1); unset: the run decides.
    std::optional<unsigned> jobs;
    bool yes = false;
    bool dryRun = false;
    bool json = false;
    bool quiet = false;     // sync / restore --quiet: errors and the closing summary only
    bool noBackup = false;  // sync --no-backup
    bool force = false;     // restore --force
};

// The most saves --jobs lets be in flight at once.
inline constexpr unsigned kMaxJobs = 64;

// Parses the arguments after the program name (UTF-8). A usage error is
// returned as its message in `error` (and the result is then not to be used).
CommandLine ParseCommandLine(const std::vector<std::string>& args, texts::Message& error);

// What a command line that cannot be parsed still tells, from the words
// before a "--": the command it names as its reports name it ("sync",
// "restore", "backups", "backups-show", "backups-delete", "about"; empty when
// none), whether it asks for JSON and whether for a check, so that a usage
// error is reported as the script asked.
struct UsageErrorContext {
    std::string command;
    bool json = false;
    bool dryRun = false;
};
UsageErrorContext ContextOfUnparsed(const std::vector<std::string>& args);

}  // namespace tw::cli

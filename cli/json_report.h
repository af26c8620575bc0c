// The reports of tarnwell-cli as JSON, for scripts (docs/json.md, and one
// JSON Schema per command in docs/json/). UTF-8; bytes of a path or message
// that are not valid UTF-8 come out as \xHH (package::shownBytes).
//
// Every report is one object that begins the same way whatever the command
// and however it ended: schemaVersion, command, outcome, exitCode, success,
// dryRun, reason (null, or the stable key of why it ended so and its Chinese
// text), then what the command has to say, and last its items. The JSON is
// the same whatever the user's language.
#pragma once

#include <string>
#include <vector>

#include "backup/backup_sets.h"
#include "backup/restore.h"
#include "platform/file_lock.h"
#include "run/synchronisation_run.h"
#include "texts/message.h"

namespace tw::cli {

// Raised when a field changes its meaning or leaves; a field added keeps it.
inline constexpr int kJsonSchemaVersion = 1;

// The commands as the reports name them.
inline constexpr const char* kJsonSync = "sync";
inline constexpr const char* kJsonRestore = "restore";
inline constexpr const char* kJsonBackups = "backups";
inline constexpr const char* kJsonBackupsShow = "backups-show";
inline constexpr const char* kJsonBackupsDelete = "backups-delete";
inline constexpr const char* kJsonAbout = "about";

// The outcome of a command refused because another holds the save folder.
inline constexpr const char* kJsonFolderBusy = "folder-busy";

// How a command ended before it had anything else to report: a usage error,
// a start-up failure, a refusal, a question answered no.
struct JsonEnd {
    std::string command;  // one of the names above; empty when the command line names none
    std::string outcome;  // "usage-error", "startup-failed", "folder-busy", ...
    int exitCode = 0;
    texts::Message reason;
    bool dryRun = false;
    // folder-busy: the command that holds the folder (reported as `holder`).
    platform::LockHolder holder;
};

// The report of a command that ended that way: no items.
std::string JsonEndReport(const JsonEnd& end);

// sync: the outcome, the backup set, and per save its path, status, scenario,
// backup copy, text counts and message. In a check (`report.dryRun`) the
// statuses say what a run would do.
std::string JsonReport(const sync::RunReport& report, int exitCode);

// restore: the set and per save its path, copy, status and message; in a
// dry run "restored" means "would be restored".
std::string JsonRestoreReport(const backup::RestoreReport& report, bool dryRun, int exitCode);

// backups: the sets of `backupFolder`, newest first, each with its check
// (`checks` in the same order).
std::string JsonBackupSets(const std::string& backupFolder,
                           const std::vector<backup::BackupSetInfo>& sets,
                           const std::vector<backup::SetCheck>& checks);

// backups --show: the set, its integrity, and per save (in name order) what
// restoring it would do.
std::string JsonBackupSetSaves(const std::string& setPath, const std::string& created,
                               const backup::SetInspection& inspection);

// backups --delete: the set, how many of its copies went, whether its folder
// went, and what stayed (where, by name); exit 1 when anything stayed.
std::string JsonDeleteReport(const std::string& setPath, const backup::DeletedSet& deleted,
                             int exitCode);

// about: the information text of the embedded package, exact, and the
// program's version.
std::string JsonAboutReport(const std::string& informationText, const std::string& version);

}  // namespace tw::cli

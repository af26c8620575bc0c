// The reports of tarnwell-cli as JSON, for scripts. UTF-8; bytes of a path or
// message that are not valid UTF-8 come out as U+FFFD.
#pragma once

#include <string>
#include <vector>

#include "backup/backup_sets.h"
#include "backup/restore.h"
#include "run/synchronisation_run.h"

namespace tw::cli {

// sync: the outcome, the backup set, and per save its path, status, scenario,
// backup copy, text counts and message.
std::string JsonReport(const sync::RunReport& report, bool dryRun);

// restore: the set and per save its path, copy, status and message.
std::string JsonRestoreReport(const backup::RestoreReport& report, bool dryRun);

// backups: the sets, newest first, each with its check (`checks` in the
// same order).
std::string JsonBackupSets(const std::vector<backup::BackupSetInfo>& sets,
                           const std::vector<backup::SetCheck>& checks);

// backups --show: the set, its integrity, and per save what restoring it
// would do.
std::string JsonBackupSetSaves(const std::string& setPath, const std::string& created,
                               const backup::SetInspection& inspection);

}  // namespace tw::cli

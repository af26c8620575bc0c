// The reports of tarnwell-cli as JSON, for scripts. UTF-8; bytes of a path or
// message that are not valid UTF-8 come out as U+FFFD.
#pragma once

#include <string>
#include <vector>

#include "backup/restore.h"
#include "run/synchronisation_run.h"

namespace tw::cli {

// sync: the outcome, the backup set, and per save its path, status, scenario,
// backup copy, text counts and message.
std::string JsonReport(const sync::RunReport& report, bool dryRun);

// restore: the set and per save its path, copy, status and message.
std::string JsonRestoreReport(const backup::RestoreReport& report, bool dryRun);

// backups: the sets, newest first.
std::string JsonBackupSets(const std::vector<backup::BackupSetInfo>& sets);

}  // namespace tw::cli

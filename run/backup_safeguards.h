// Restoring a backup set and deleting one under the same safeguards as a
// run: the save folder's lock first (one writer at a time), and for a
// restore, which writes saves, the game not running and the write check of
// the save folder. Both front ends call these, never RestoreBackupSet or
// DeleteBackupSet directly.
#pragma once

#include <string>

#include "backup/backup_sets.h"
#include "backup/restore.h"
#include "platform/file_lock.h"
#include "texts/message.h"

namespace tw::sync {

class GameWatch;

enum class GuardedOutcome {
    Done,          // the restore or deletion ran (its report says how it went)
    FolderBusy,    // another command holds the save folder: nothing touched
    GameRunning,   // the game runs: nothing touched
    WriteRefused,  // the save folder refused a new file: nothing touched
};

struct GuardedRestore {
    GuardedOutcome outcome = GuardedOutcome::Done;
    texts::Message refusal;       // the one message for the player when not Done
    platform::LockHolder holder;  // FolderBusy: who holds the folder (empty program: unknown)
    backup::RestoreReport report;
};

// Restores the set at `setPath` into `saveDirectory` (RestoreBackupSet)
// while holding the folder's lock, once the game (looked for with `game`,
// when given) is not running and the save folder takes a new file; the look
// for the game is repeated before each save is put back (one the game
// started before is left as it was, reported failed). A dry run only takes
// the lock. Throws what RestoreBackupSet throws, and
// platform::FileError when the lock file cannot be made in a real restore.
// With `chosen`, only those saves of the set are put back
// (RestoreChosenSaves).
GuardedRestore RestoreWithSafeguards(const std::string& saveDirectory, const std::string& setPath,
                                     const backup::RestoreOptions& options, const GameWatch* game,
                                     const backup::ChosenSaves* chosen = nullptr);

struct GuardedDeletion {
    GuardedOutcome outcome = GuardedOutcome::Done;
    texts::Message refusal;
    platform::LockHolder holder;  // as for a restore
    backup::DeletedSet deleted;
};

// Deletes the set at `setPath` (DeleteBackupSet) while holding the lock of
// `saveDirectory`: never while a run or a restore works on that folder.
// Throws what DeleteBackupSet throws; a lock file that cannot be made or
// taken refuses the deletion (WriteRefused) before anything is touched.
GuardedDeletion DeleteWithSafeguards(const std::string& saveDirectory, const std::string& setPath);

// Finishes what earlier commands cut short in the backup folder of
// `saveDirectory` (sets left being deleted or being made, temporary files),
// while holding its lock; nothing when the lock cannot be had now (the next
// command tries again). A deletion runs it first, so that a set a killed
// deletion left aside goes, whatever the set it is asked to delete.
void FinishLeftoversWithSafeguards(const std::string& saveDirectory);

}  // namespace tw::sync

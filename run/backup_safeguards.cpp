#include "run/backup_safeguards.h"

#include "backup/backup_session.h"
#include "backup/folder_lock.h"
#include "run/run_safeguards.h"

namespace tw::sync {

GuardedRestore RestoreWithSafeguards(const std::string& saveDirectory, const std::string& setPath,
                                     const backup::RestoreOptions& options, const GameWatch* game) {
    GuardedRestore done;
    backup::SaveFolderLock lock;
    bool unlocked = false;
    try {
        lock = backup::LockSaveFolder(saveDirectory);
    } catch (const platform::FileError& error) {
        // A dry run writes nothing: it goes on without the lock.
        if (!options.dryRun) {
            done.outcome = GuardedOutcome::WriteRefused;
            done.refusal = WriteRefusedMessage(
                platform::withSeparator(saveDirectory) + backup::kBackupFolderName, error);
            return done;
        }
        unlocked = true;
    }
    if (!unlocked && !lock.held()) {
        done.outcome = GuardedOutcome::FolderBusy;
        done.refusal = backup::FolderBusyMessage(saveDirectory, lock.holder);
        return done;
    }
    if (!options.dryRun) {
        if (game) {
            if (const auto running = game->runningGame()) {
                done.outcome = GuardedOutcome::GameRunning;
                done.refusal = GameRunningMessage(*running);
                return done;
            }
        }
        done.refusal = WriteCheckMessage({saveDirectory});
        if (!done.refusal.empty()) {
            done.outcome = GuardedOutcome::WriteRefused;
            return done;
        }
    }
    done.report = backup::RestoreBackupSet(saveDirectory, setPath, options);
    return done;
}

GuardedDeletion DeleteWithSafeguards(const std::string& saveDirectory,
                                     const std::string& setPath) {
    GuardedDeletion done;
    // The backup folder holds the set, so the lock file can be made beside it.
    const backup::SaveFolderLock lock = backup::LockSaveFolder(saveDirectory);
    if (!lock.held()) {
        done.outcome = GuardedOutcome::FolderBusy;
        done.refusal = backup::FolderBusyMessage(saveDirectory, lock.holder);
        return done;
    }
    done.deleted = backup::DeleteBackupSet(setPath);
    return done;
}

}  // namespace tw::sync

#include "run/backup_safeguards.h"

#include "backup/backup_session.h"
#include "backup/folder_lock.h"
#include "run/run_safeguards.h"

namespace tw::sync {

GuardedRestore RestoreWithSafeguards(const std::string& saveDirectory, const std::string& setPath,
                                     const backup::RestoreOptions& options, const GameWatch* game,
                                     const backup::ChosenSaves* chosen) {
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
        done.holder = lock.holder;
        return done;
    }
    if (!options.dryRun) {
        if (game) {
            // A list of processes that cannot be taken refuses as the game
            // would: nobody can tell that the game is not running.
            try {
                if (const auto running = game->runningGame())
                    done.refusal = GameRunningBeforeRestoreMessage(*running);
            } catch (const platform::FileError& error) {
                done.refusal = GameUnknownBeforeRestoreMessage(error);
            }
            if (!done.refusal.empty()) {
                done.outcome = GuardedOutcome::GameRunning;
                return done;
            }
        }
        done.refusal = WriteCheckMessage({saveDirectory});
        if (!done.refusal.empty()) {
            done.outcome = GuardedOutcome::WriteRefused;
            return done;
        }
    }
    // The look for the game is repeated before each save is put back.
    backup::RestoreOptions guarded = options;
    if (game && !options.dryRun) {
        guarded.beforeReplace = [game, before = options.beforeReplace](const std::string& save) {
            if (before) before(save);
            std::optional<platform::RunningProcess> running;
            try {
                running = game->runningGame();
            } catch (const platform::FileError& error) {
                throw GameUnknownDuringRestoreError(save, error);
            }
            if (running) throw GameStartedDuringRestoreError(save, *running);
        };
    }
    done.report = chosen ? backup::RestoreChosenSaves(saveDirectory, setPath, *chosen, guarded)
                         : backup::RestoreBackupSet(saveDirectory, setPath, guarded);
    return done;
}

GuardedDeletion DeleteWithSafeguards(const std::string& saveDirectory, const std::string& setPath) {
    GuardedDeletion done;
    // The backup folder holds the set, so the lock file can be made beside it.
    // One that cannot be taken (a link, a file of several names) refuses the
    // deletion as it refuses a restore: nothing is touched.
    backup::SaveFolderLock lock;
    try {
        lock = backup::LockSaveFolder(saveDirectory);
    } catch (const platform::FileError& error) {
        done.outcome = GuardedOutcome::WriteRefused;
        done.refusal = WriteRefusedMessage(
            platform::withSeparator(saveDirectory) + backup::kBackupFolderName, error);
        return done;
    }
    if (!lock.held()) {
        done.outcome = GuardedOutcome::FolderBusy;
        done.refusal = backup::FolderBusyMessage(saveDirectory, lock.holder);
        done.holder = lock.holder;
        return done;
    }
    done.deleted = backup::DeleteBackupSet(setPath);
    return done;
}

void FinishLeftoversWithSafeguards(const std::string& saveDirectory) {
    if (!platform::isDirectory(platform::withSeparator(saveDirectory) + backup::kBackupFolderName))
        return;
    try {
        const backup::SaveFolderLock lock = backup::LockSaveFolder(saveDirectory);
        if (lock.held()) backup::RemoveAbandonedTemporaryFiles(saveDirectory);
    } catch (const platform::FileError&) {
        // Best effort: what cannot be finished now waits for the next command.
    }
}

}  // namespace tw::sync

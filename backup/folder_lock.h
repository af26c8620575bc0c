// One writer at a time on a save folder: every command that reads or writes
// the saves of a folder (a run, the check, a restore, deleting a set) first
// takes the folder's lock, a lock file in the backup folder that the system
// lets go when the holder ends in any way. A second command on the same
// folder is refused at once and told who holds it.
//
// The lock also keeps the sweeps of abandoned temporary files (the save
// folder's and the sets') from reaching a temporary file another live
// writer is about to rename: only the holder of the lock writes or sweeps.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"
#include "texts/message.h"

namespace tw::backup {

// The lock file, in the backup folder below the save folder. A file, not a
// folder, so no listing of sets takes it for one.
inline constexpr const char* kLockFileName = "tarnwell.lock";
// The lock file when something that is not a folder stands where the backup
// folder should be: in the save folder, a name no search for saves takes.
// Both names are fixed by the save folder alone; a command that finds one
// lock file also takes the other where another command may hold it, so the
// folder has one holder however the thing in the way comes and goes.
inline constexpr const char* kBlockedLockFileName = "Tarnwell-backups.lock";

// The save folder's lock as taken by this process, or who holds it instead.
struct SaveFolderLock {
    std::unique_ptr<platform::FileLock> lock;  // null when another holds the folder
    platform::LockHolder holder;               // that other one, as far as it has said
    bool held() const { return lock != nullptr; }
};

// Takes the lock of `saveDirectory` for this program, making the backup
// folder and the lock file when missing; never waits. Throws
// platform::FileError when the backup folder or the lock file cannot be
// made or opened.
SaveFolderLock LockSaveFolder(const std::string& saveDirectory);

// The one message for a command refused because another holds the folder:
// who (program, process id, since when in local time), that only one
// program at a time may work on a save folder, and that nothing was changed.
texts::Message FolderBusyMessage(const std::string& saveDirectory,
                                 const platform::LockHolder& holder);

}  // namespace tw::backup

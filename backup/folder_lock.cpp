#include "backup/folder_lock.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "backup/backup_session.h"
#include "backup/restore.h"
#include "platform/process.h"
#include "platform/safeguards.h"

namespace tw::backup {

namespace {

// How long a refused command waits for the holder to write who it is: it
// writes right after taking the lock.
constexpr int kHolderLooks = 10;
constexpr std::chrono::milliseconds kHolderWait{20};

platform::LockHolder thisProgram() {
    platform::LockHolder self;
    try {
        self.program = platform::fileNameOf(platform::executablePath());
    } catch (const platform::FileError&) {
        self.program = "Tarnwell";
    }
    self.processId = platform::currentProcessId();
    self.since = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    return self;
}

// The lock on the lock file at `path`, or who holds it.
SaveFolderLock lockOne(const std::string& path) {
    SaveFolderLock taken;
    for (int look = 0; look < kHolderLooks; ++look) {
        taken.holder = {};
        taken.lock = platform::tryLockFile(path, thisProgram(), taken.holder);
        if (taken.held() || !taken.holder.program.empty()) break;
        // Held, but its holder has not said who it is yet.
        std::this_thread::sleep_for(kHolderWait);
    }
    return taken;
}

// Both lock files of a folder, held together.
class BothLocks : public platform::FileLock {
  public:
    BothLocks(std::unique_ptr<platform::FileLock> first, std::unique_ptr<platform::FileLock> second)
        : first_(std::move(first)), second_(std::move(second)) {}

  private:
    std::unique_ptr<platform::FileLock> first_, second_;
};

}  // namespace

SaveFolderLock LockSaveFolder(const std::string& saveDirectory) {
    const std::string root = platform::withSeparator(saveDirectory) + kBackupFolderName;
    const std::string inRoot = root + platform::kSeparator + kLockFileName;
    const std::string blocked = platform::withSeparator(saveDirectory) + kBlockedLockFileName;
    // Something else in the way of the backup folder (a file of its name)
    // keeps no set from being made there, but must not leave the folder
    // unlocked: the lock file then lies in the save folder itself.
    const bool made = platform::createDirectory(root);
    // Never a lock, a set or a sweep through a link or junction.
    RefuseLink(root);
    // Only something that is there and is no folder sends the lock into the
    // save folder; a look that fails (pathKind throws) takes no lock at all,
    // since a moment later the backup folder may answer again.
    const bool inBackups = made || platform::pathKind(root) != platform::PathKind::Other;
    SaveFolderLock taken = lockOne(inBackups ? inRoot : blocked);
    if (!taken.held()) return taken;
    // The thing in the way may come or go between two commands, and each
    // decides on what it finds. So that two of them never hold the folder
    // at once, each then takes the other lock file too where another may be
    // holding it: one in the backup folder checks the lock file a blocked
    // command made, one that made that file checks whether the backup folder
    // has appeared since. Of two commands that found things differently, the
    // later check always meets the other's lock.
    const bool otherMayBeHeld = inBackups
                                    ? platform::pathKind(blocked) != platform::PathKind::Nothing
                                    : platform::pathKind(root) == platform::PathKind::Folder;
    if (!otherMayBeHeld) return taken;
    SaveFolderLock other = lockOne(inBackups ? blocked : inRoot);
    if (!other.held()) return other;
    taken.lock = std::make_unique<BothLocks>(std::move(taken.lock), std::move(other.lock));
    return taken;
}

texts::Message FolderBusyMessage(const std::string& saveDirectory,
                                 const platform::LockHolder& holder) {
    using texts::Message;
    using texts::MessageId;
    // "存档目录正在被 Tarnwell.exe（进程 4242，从 2026-12-14 19:30:05 起）使用：<folder>"
    Message who(MessageId::FolderHolderUnknown);
    if (!holder.program.empty()) {
        who = Message(MessageId::FolderHolder, {holder.program, Message::number(holder.processId),
                                                LocalTimeText(IsoUtcText(holder.since))});
    }
    return Message(MessageId::FolderBusy, {std::move(who), saveDirectory});
}

}  // namespace tw::backup

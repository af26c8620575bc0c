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

}  // namespace

SaveFolderLock LockSaveFolder(const std::string& saveDirectory) {
    const std::string root = platform::withSeparator(saveDirectory) + kBackupFolderName;
    // Something else in the way of the backup folder (a file of its name)
    // keeps no set from being made there, but must not leave the folder
    // unlocked: the lock file then lies in the save folder itself.
    const bool made = platform::createDirectory(root);
    RefuseLink(root);
    const bool inBackups = made || platform::isDirectory(root);
    const std::string path = inBackups
                                 ? root + platform::kSeparator + kLockFileName
                                 : platform::withSeparator(saveDirectory) + kBlockedLockFileName;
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

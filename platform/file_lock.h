// The lock one writer takes on a save folder: an exclusive system lock on a
// lock file that goes with its holder however the holder ends, and the
// holder's description written into the file for the one who is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tw::platform {

// Who holds a folder lock: the program's file name ("Tarnwell.exe",
// "tarnwell-cli.exe"), its process id and since when (seconds since
// 1970-01-01 UTC). An empty program: the holder has not said yet.
struct LockHolder {
    std::string program;
    unsigned long processId = 0;
    int64_t since = 0;
};

// An exclusive lock on a lock file, held until destroyed. The system drops
// it when the process ends in any way (POSIX flock, Windows LockFileEx), so a
// lock file a crashed holder left behind is free again: only a live lock
// counts, never the file's presence or its content.
class FileLock {
  public:
    virtual ~FileLock() = default;
};

// Takes the lock on the file at `path` (made if missing) without waiting and
// writes `self` into the file. When another process (or another lock of this
// process) holds it, returns null and puts into `heldBy` what the holder
// wrote (empty when it has not written yet). The lock is not handed to child
// processes. Throws FileError when the file cannot be made or opened.
std::unique_ptr<FileLock> tryLockFile(const std::string& path, const LockHolder& self,
                                      LockHolder& heldBy);

// The length of the record a holder writes over the start of the lock file,
// which is never truncated: the same length every time, so a record always
// covers the previous one, and the length a refused command reads.
inline constexpr std::size_t kLockRecordLength = 256;

// The text of a lock file: "<program>\n<process id>\n<since>\n" padded with
// spaces to kLockRecordLength, and back; a text that is not of that form
// reads as an empty holder.
std::string lockHolderText(const LockHolder& holder);
LockHolder parseLockHolder(const std::string& text);

}  // namespace tw::platform

// What a player's own machine does to the saves besides Tarnwell, and what we
// ask the system about it: the processes that run and what a file or folder
// is whatever path reaches it (is the game still running?), whether a refused write looks like
// Windows' ransomware protection, which programs hold a file open, and reasons a player can act on
// for the errors of cloud files and of locked files. posix/ and win32/ answer the questions; the
// reasons are the same code everywhere, so that they are tested on every system.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "texts/message.h"

namespace tw::platform {

// One running process.
struct RunningProcess {
    unsigned long id = 0;
    unsigned long parentId = 0;
    std::string name;       // the image file's name ("NOBU14.exe")
    std::string imagePath;  // the image file's full path; empty when it cannot be read
};

// Every process this user can see that runs a program, in no particular
// order. Processes that end while they are listed may be missing; so are
// those that have ended and wait for their parent, and (Linux) the kernel's
// own threads. Throws FileError (operation
// ListProcesses) when the system gives no list: an empty or partial list
// would say that nothing runs. Without `withParents` every parentId is 0 on
// systems where the parent costs a file of its own per process (Linux), so
// the look for the game before every replace asks the system less.
std::vector<RunningProcess> runningProcesses(bool withParents = true);

// The running processes as runningProcesses(false) lists them, for a watch
// that looks again and again (before every replace of a run): what cannot
// change while a process is known is asked for once. Windows: a process's
// image never changes, and its id is given to no other process while a
// handle to it is open, so each process seen keeps its handle and its image
// path until a list no longer holds it. POSIX: a process may load another
// image (exec) under its id, so every list reads every image again. Safe to
// call from any thread; the lister guards what it keeps.
class ProcessLister {
  public:
    ProcessLister();
    ~ProcessLister();
    ProcessLister(const ProcessLister&) = delete;
    ProcessLister& operator=(const ProcessLister&) = delete;

    // Throws FileError as runningProcesses does.
    std::vector<RunningProcess> list();

  private:
    struct Known;
    std::unique_ptr<Known> known_;
};

// What a file or folder is, whatever path reaches it: the volume it lies on
// and its number there. Junctions, symbolic links, subst and mapped drives
// and 8.3 names reach the same identity (Windows: GetFileInformationByHandle;
// POSIX: stat's st_dev and st_ino).
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file or folder at `path`; none when it cannot be
// opened.
std::optional<FileIdentity> fileIdentity(const std::string& path);

// This process's id.
unsigned long currentProcessId();

// `path` as the system spells it in the paths of running images: full, with
// long names (Windows) or links resolved (POSIX). `path` unchanged when the
// system cannot say.
std::string canonicalPath(const std::string& path);

// True for the error codes with which a write is refused on a folder that
// exists: Windows 2, 3 and 5 (the ransomware protection answers a new file
// with any of them); POSIX EACCES, EPERM, EROFS and ENOENT.
bool isWriteRefusal(int code);

// Whether Windows' ransomware protection (controlled folder access) is on,
// as far as the registry says: true when it blocks, false when it is off or
// only audits, none when the setting cannot be read (or on other systems).
std::optional<bool> controlledFolderAccessEnabled();

// A program that holds a file open.
struct FileHolder {
    std::string name;  // as Windows names the program
    unsigned long id = 0;
};

// Who holds a file open. Windows asks the Restart Manager; other systems
// know nobody.
class FileHolderLister {
  public:
    virtual ~FileHolderLister() = default;
    virtual std::vector<FileHolder> holdersOf(const std::string& path) const = 0;
};
const FileHolderLister& systemFileHolders();

// Windows error codes that a player gets our own reason for.
inline constexpr int kWindowsSharingViolation = 32;
inline constexpr int kWindowsInternalError = 1359;

// The reason for a Windows error of a cloud file (362, 383, 388, 390, 395,
// 396, 404, and 1359 for a path in a OneDrive folder): OneDrive
// could not provide the file, and what to do. Empty for other errors.
texts::Message CloudFileReason(int windowsCode, const std::string& path);

// True when a folder of `path` is a OneDrive folder ("OneDrive",
// "OneDrive - <organisation>").
bool IsInOneDriveFolder(const std::string& path);

// The reason for a file that stays locked (a sharing violation after the
// retries), naming the programs that `holders` says hold it.
texts::Message LockedFileReason(const std::string& path, const FileHolderLister& holders);

}  // namespace tw::platform

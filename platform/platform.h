// The operating-system services Tarnwell's portable core needs, behind one
// small interface. posix/ and win32/ implement it; nothing else in the core
// talks to the system directly.
//
// Paths and texts are UTF-8 std::string throughout the core; the Windows layer
// converts to UTF-16 at the system call and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "texts/message.h"

namespace tw::platform {

// The folder separator the system uses in paths it builds and returns.
#if defined(_WIN32)
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

// `folder` ending in the separator (one is added unless it ends in one).
inline std::string withSeparator(std::string folder) {
    if (folder.empty() || folder.back() != kSeparator) folder += kSeparator;
    return folder;
}

// The last part of a path: the file name after the last separator ('/' also
// counts on Windows; on POSIX a backslash is a plain name character).
inline std::string fileNameOf(const std::string& path) {
    const auto cut = path.find_last_of(kSeparator == '\\' ? "\\/" : "/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// What was being done to a file or folder when it failed, named once with
// both its texts: English for logs and the CLI's messages, Chinese for the
// player.
enum class FileOperation : uint8_t {
    ReadStatus,
    SetAttributes,
    SetPermissions,
    SetTimes,
    Open,
    Measure,
    Read,
    Write,
    Flush,
    Close,
    Replace,
    Remove,
    Create,
    CreateTemporaryBeside,
    CreateUniqueIn,
    CreateFolder,
    OpenFolder,
    FlushFolder,
    LoadDynamicLibrary,
    Locate,
    Start,
    RemoveFolder,
    ListProcesses,
};

// "replace", "open folder", ... (the English table's words)
const char* englishName(FileOperation operation) noexcept;
// "替换文件", "打开目录", ... (the Chinese table's words)
const char* chineseName(FileOperation operation) noexcept;
// The operation's key in the tables of texts/.
texts::MessageId operationText(FileOperation operation) noexcept;

// A file operation that failed. Carries the system's error code (errno or
// GetLastError), the path and what was being done, so a front end can show
// "<operation> <path>: <system text>".
class FileError : public std::runtime_error {
  public:
    FileError(FileOperation operation, std::string path, int code);
    // `detail`, our own explanation, stands in place of the system's text.
    FileError(FileOperation operation, std::string path, int code, const std::string& detail);
    FileError(FileOperation operation, std::string path, int code, const char* detail)
        : FileError(operation, std::move(path), code, std::string(detail)) {}
    FileError(FileOperation operation, std::string path, int code, texts::Message detail);

    FileOperation operation() const noexcept { return operation_; }
    const std::string& path() const noexcept { return path_; }
    int code() const noexcept { return code_; }
    // Our own explanation in place of the system's text; usually empty. In
    // Chinese when it is one of our texts.
    const std::string& detail() const noexcept { return detail_; }
    // The same explanation, in either language.
    const texts::Message& detailText() const noexcept { return detailText_; }

  private:
    FileOperation operation_;
    std::string path_;
    int code_;
    std::string detail_;
    texts::Message detailText_;
};

// The error for the player: what could not be done and to which path, then
// the system's own text (or our explanation) and its code; on Windows, for a
// cloud file, what to do.
texts::Message errorText(const FileError& error);
// errorText in Chinese, for the window.
std::string chineseText(const FileError& error);

// The system's text for an error code (strerror / FormatMessageW), UTF-8.
std::string systemErrorText(int code);

// Windows file attribute bits. On POSIX, read-only is the absence of the
// owner-write permission bit and directory the file type; the others are
// carried as zero.
enum Attribute : uint32_t {
    kAttrReadOnly = 0x01,
    kAttrHidden = 0x02,
    kAttrSystem = 0x04,
    kAttrDirectory = 0x10,
    kAttrArchive = 0x20,
};

// Time stamps in whole seconds since 1970-01-01 UTC. POSIX has no creation
// time: creation reads as the change time and is not written.
struct FileTimes {
    int64_t creation = 0;
    int64_t lastAccess = 0;
    int64_t lastWrite = 0;
};

struct FileStatus {
    uint32_t attributes = 0;
    FileTimes times;
    uint64_t size = 0;
};

// Status of the file or folder at `path`. Throws FileError.
FileStatus fileStatus(const std::string& path);

// Writes attributes and time stamps back by path. Throws FileError.
void setFileStatus(const std::string& path, const FileStatus& status);

// True when anything (file or folder) of that name exists.
bool pathExists(const std::string& path);

// True when `path` names an existing folder.
bool isDirectory(const std::string& path);

// Reads a whole file. The file is opened exclusively where the system allows
// it (Windows: no sharing), so a file another program holds open fails.
// Throws FileError.
std::vector<uint8_t> readWholeFile(const std::string& path);

// True when the file at `path` is still the one read earlier as `bytes` with
// `status`: the same size and last-write time, and the same bytes read again.
// False when it is gone or differs. Throws FileError when it cannot be read.
bool stillAsRead(const std::string& path, const FileStatus& status,
                 std::span<const uint8_t> bytes);

// The last look before a replacement: true when the file may still be
// replaced (it is still the one the caller compared), false to leave it.
using ReplacePrecondition = std::function<bool()>;

// Replaces the file at `path` with the concatenation of `parts`, atomically:
// the bytes go to a temporary file in the same folder (a name that "*.n14"
// cannot match), a short write counts as a failure, the data is flushed to
// disk, the temporary file gets `status` (attributes and creation time), and
// it is renamed over `path` in one step; POSIX then flushes the folder. On any
// failure the temporary file is removed, `path` is unchanged, and FileError is
// thrown.
//
// `stillValid`, when given, runs after the temporary file is written, flushed
// and closed, immediately before the rename (again before each retry of it):
// nothing slow lies between it and the rename. When it says false, the
// temporary file is removed, `path` is left as it is and the call returns
// false. True when `path` was replaced. An exception from `stillValid` is
// treated like a failure of the replacement (the temporary file goes).
bool replaceFileAtomically(const std::string& path, std::span<const std::span<const uint8_t>> parts,
                           const FileStatus& status, const ReplacePrecondition& stillValid = {});

// Removes a file. Throws FileError.
void removeFile(const std::string& path);

// Removes a folder if it is empty. False when it still holds something (it is
// then left as it is); throws FileError on other failures.
bool removeEmptyDirectory(const std::string& path);

// Removes the temporary files that an interrupted replaceFileAtomically (a
// killed process, a power loss) left in `folder`; one another replacement is
// still writing is left to it. replaceFileAtomically does this for its own
// folder. Best effort: a file that cannot be removed stays for a later call.
void removeAbandonedTemporaryFiles(const std::string& folder);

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

// The text of a lock file: "<program>\n<process id>\n<since>\n", and back; a
// text that is not of that form reads as an empty holder.
std::string lockHolderText(const LockHolder& holder);
LockHolder parseLockHolder(const std::string& text);

// Creates a folder. False when something of that name exists already (the
// folder is then not made by this call); throws FileError on other failures.
// POSIX then flushes the parent folder, so the new folder survives a power
// loss together with what is written into it; when that fails, the new
// folder is removed again and FileError thrown.
bool createDirectory(const std::string& path);

// Removes an empty folder. Throws FileError.
void removeFolder(const std::string& path);

// One entry of a directory search.
struct DirectoryEntry {
    std::string name;      // file name only
    std::string fullPath;  // folder of the pattern, a separator, the name
    bool isDirectory = false;
};

// Lists the entries matching a wildcard pattern "<folder><sep><wildcard>", in
// the order the file system returns them (no sorting). Matching ignores case,
// as Windows does. Returns an empty list when nothing matches, the folder does
// not exist or the pattern is refused.
std::vector<DirectoryEntry> findFiles(const std::string& pattern);

// A loaded dynamic library; unloaded when destroyed.
class Library {
  public:
    virtual ~Library() = default;
    // Address of an export, looked up by its decorated Windows name
    // ("_LW_Free@4"). On POSIX the decoration is dropped ("LW_Free"), since
    // ELF names cannot carry '@'. Null when the library has no such export.
    virtual void* symbol(const std::string& decoratedName) const = 0;
};

// Loads the library at a full path. Throws FileError (operation "load
// library") when it cannot be loaded.
std::unique_ptr<Library> loadLibrary(const std::string& path);

// The plain symbol name a decorated Windows export name maps to on POSIX:
// "_X@N" -> "X"; other names are returned unchanged.
std::string undecoratedSymbolName(const std::string& decoratedName);

// Folder of the running executable, ending in the separator.
std::string executableDirectory();

// The user's temporary folder, ending in the separator.
std::string temporaryDirectory();

// Creates a new, empty file with a unique name in `folder`, starting with
// the first three characters of `prefix` and ending in a three-letter
// extension (".tmp"), readable and writable by the owner only. Returns its
// full path. Throws FileError.
std::string createUniqueFile(const std::string& folder, const std::string& prefix);

// Creates (or replaces) a hidden file at `path` holding `bytes`, written in
// one write. Throws FileError.
void writeHiddenFile(const std::string& path, std::span<const uint8_t> bytes);

// The bytes of the executable's own resource of `type` and `id` (Windows:
// FindResource; Linux: a table the build generates). Empty when missing.
std::optional<std::span<const uint8_t>> findResource(const std::string& type, int id);

// The user's Documents folder, without a trailing separator; empty when it
// cannot be resolved.
std::string documentsDirectory();

// The language the user reads: Chinese when the user's interface language is
// Chinese (Windows: GetUserDefaultUILanguage; POSIX: the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty begins with "zh"), English
// otherwise.
texts::Language userLanguage();

}  // namespace tw::platform

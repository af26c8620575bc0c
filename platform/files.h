// One file at a time: its attributes and times, reading it whole, the look
// that tells whether it is still the file read earlier, and the atomic
// replacement (temporary file, flush, rename) with its last look, removal and
// the sweep of temporary files an interrupted replacement left behind.
// Every failure is a FileError.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include "platform/file_error.h"

namespace tw::platform {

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

// `status` with its read-only mark cleared; the rest as it is.
inline FileStatus withoutReadOnly(FileStatus status) {
    status.attributes &= ~static_cast<uint32_t>(kAttrReadOnly);
    return status;
}

// Status of the file or folder at `path`. Throws FileError.
FileStatus fileStatus(const std::string& path);

// Writes attributes and time stamps back by path. Of the attributes, those a
// program sets (read-only, hidden, system, archive, temporary, not indexed)
// are written as `status` says; the system's and a cloud client's bits stay
// as the file has them. Throws FileError.
void setFileStatus(const std::string& path, const FileStatus& status);

// True when anything (file or folder) of that name exists.
bool pathExists(const std::string& path);

// True when `path` names an existing folder.
bool isDirectory(const std::string& path);

// Whether a read goes through a link under the name. A file Tarnwell wrote
// itself (a backup copy, a manifest) is never a link and has one name, so
// there a link, or a file with more than one name (a hard link), is refused:
// its bytes would come from wherever it points.
enum class Links : uint8_t { Follow, Refuse };

// What a look at `path` found (links followed).
enum class PathKind : uint8_t { Nothing, Folder, Other };

// What is at `path`: nothing, a folder, or something else. Throws FileError
// (operation "read status") when the system cannot tell, as on an I/O error
// or a refused look: a look that failed is never taken for "nothing there".
PathKind pathKind(const std::string& path);

// Reads a whole regular file of at most `largest` bytes. The file is opened
// sharing reading, writing and deletion (Windows), so no other program is
// ever refused because of this read; one that holds the file without sharing
// reading is waited for (held_files.h). Anything else under the name (a
// folder, a FIFO, a device, a socket) is refused without blocking and
// without reading from it, and a file of more than `largest` bytes before
// anything is allocated for it: both are a FileError of operation Read whose
// detail says so (isRefusedFile). With Links::Refuse the name is opened
// itself, never followed (POSIX O_NOFOLLOW, Windows
// FILE_FLAG_OPEN_REPARSE_POINT), and a link or a file with more than one name
// is a FileError whose text says so. Throws FileError.
std::vector<uint8_t> readWholeFile(const std::string& path, uint64_t largest,
                                   Links links = Links::Follow);

// True for readWholeFile's refusal of a file for its kind or its size: the
// file is what it is, so the error concerns that one file alone.
bool isRefusedFile(const FileError& error);

// True when `path` itself is a link or junction (isLink), or a file with
// more than one name (a hard link): changing it in place, its attributes or
// times, would change a file elsewhere too. On Windows also a name that opens
// a file elsewhere (a Unix symbolic link seen through Wine). False when
// nothing of that name exists.
bool isLinkOrHardLinked(const std::string& path);

// True when the file at `path` is still the one read earlier as `bytes` with
// `status`: the same size and last-write time, and the same bytes read again.
// False when it is gone or differs. Throws FileError when it cannot be read.
bool stillAsRead(const std::string& path, const FileStatus& status, std::span<const uint8_t> bytes);

// The last look before a replacement: true when the file may still be
// replaced (it is still the one the caller compared), false to leave it.
using ReplacePrecondition = std::function<bool()>;

// How a replacement put the new file in place (Windows has two ways; POSIX
// has one rename).
enum class ReplaceWay : uint8_t {
    None,    // nothing was renamed
    Rename,  // POSIX rename(2)
    // Windows 10 and later: a rename with POSIX semantics, which replaces a
    // file that others hold open with delete sharing.
    PosixSemanticsRename,
    // MoveFileExW, where the rename above is refused (older Windows, FAT, a
    // network share, Wine): it waits for those holders to let go.
    MoveFile,
};

// What a replacement did. `replaced` tells whether `path` now holds the new
// bytes; once it does, nothing that depends on it (the copy kept of the old
// bytes, the set naming it) may be taken back, whatever else went wrong.
struct Replacement {
    bool replaced = false;
    // Set when the file was replaced but the system could not confirm that
    // the rename is on disk (POSIX: the folder could not be opened or
    // flushed; Windows: the renamed file could not be flushed): a power loss
    // may still bring the old file back. The error says which call failed.
    std::optional<FileError> unconfirmed;
    ReplaceWay way = ReplaceWay::None;

    // Replaced, and known to be on disk.
    bool durable() const { return replaced && !unconfirmed; }
};

// Replaces the file at `path` with the concatenation of `parts`, atomically:
// the bytes go to a temporary file in the same folder (a name that "*.n14"
// cannot match), a short write counts as a failure, the data is flushed to
// disk, the temporary file gets `status` (creation time and the attributes a
// program sets, read-only excepted), and it is renamed over `path` in one
// step, which is then made durable (POSIX flushes the folder). On any
// failure before the rename the temporary file is removed, `path` is
// unchanged, and FileError is thrown; a failure after it is no throw but
// Replacement::unconfirmed. Another program holding the file or the
// temporary file for a moment is waited for (held_files.h).
//
// `stillValid`, when given, runs after the temporary file is written, flushed
// and closed, immediately before the rename (again before each retry of it):
// nothing slow lies between it and the rename. When it says false, the
// temporary file is removed, `path` is left as it is and the result says not
// replaced. An exception from `stillValid` is treated like a failure of the
// replacement (the temporary file goes).
Replacement replaceFileAtomically(const std::string& path,
                                  std::span<const std::span<const uint8_t>> parts,
                                  const FileStatus& status,
                                  const ReplacePrecondition& stillValid = {});

// Removes a file. Throws FileError.
void removeFile(const std::string& path);

// Removes a folder if it is empty. False when it still holds something (it is
// then left as it is); throws FileError on other failures.
bool removeEmptyDirectory(const std::string& path);

// Renames the folder `from` to `to` in the same parent folder, in one step;
// never over something that exists at `to`. Its use is taking a folder out
// of sight whole before it is removed, so a failure is a FileError of
// operation RemoveFolder. Windows refuses while a file inside is open: the
// rename waits for that holder as every file call does (retryWhileHeld).
void renameFolder(const std::string& from, const std::string& to);

// Removes the temporary files that an interrupted replaceFileAtomically (a
// killed process, a power loss) left in `folder`; one another replacement is
// still writing is left to it. replaceFileAtomically does this for its own
// folder. Best effort: a file that cannot be removed stays for a later call.
void removeAbandonedTemporaryFiles(const std::string& folder);

}  // namespace tw::platform

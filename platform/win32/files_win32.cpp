// File services for Windows: status and attributes, whole-file reads, the
// atomic replacement of a save, hidden files, removal and error texts, and a
// folder held while it is written.
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <limits>

#include "platform/platform.h"
#include "platform/safeguards.h"
#include "platform/win32/time_convert.h"
#include "platform/win32/user_only_security.h"
#include "platform/win32/wide.h"

namespace tw::platform {

namespace {

// A file opened for writing whose path is removed again unless the caller
// keeps it. Declared before the handle that writes it, so the handle is
// closed first and the removal can succeed.
class TemporaryPath {
  public:
    TemporaryPath() = default;
    TemporaryPath(const TemporaryPath&) = delete;
    TemporaryPath& operator=(const TemporaryPath&) = delete;
    ~TemporaryPath() {
        if (!path_.empty()) DeleteFileW(path_.c_str());
    }
    void set(std::wstring path) { path_ = std::move(path); }
    const std::wstring& path() const { return path_; }
    void keep() { path_.clear(); }

  private:
    std::wstring path_;
};

// The folder part of a path, including its final separator; empty for a
// bare file name (the current folder).
std::wstring folderOf(const std::wstring& path) {
    const auto cut = path.find_last_of(L"\\/:");
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}

// Writes all of `bytes`; a write that stores fewer bytes than asked (disk
// full) is a failure. Returns 0 or the error code.
DWORD writeAll(HANDLE file, std::span<const uint8_t> bytes) {
    constexpr std::size_t kChunk = 1u << 30;
    while (!bytes.empty()) {
        const DWORD ask = static_cast<DWORD>(bytes.size() < kChunk ? bytes.size() : kChunk);
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), ask, &written, nullptr)) return GetLastError();
        if (written != ask) return ERROR_DISK_FULL;
        bytes = bytes.subspan(ask);
    }
    return 0;
}

// Creates a new file in `folder` under a name of the form "~twXXXXX.tmp":
// eight characters and ".tmp", so the name is its own 8.3 short name and
// neither it nor a short alias can match "*.n14". CREATE_NEW never reuses a
// name that exists.
HANDLE createTemporaryBeside(const std::wstring& folder, std::wstring& path, DWORD& error) {
    static std::atomic<unsigned> counter{0};
    const unsigned seed = GetCurrentProcessId() * 2654435761u + GetTickCount();
    for (int attempt = 0; attempt < 64; ++attempt) {
        const unsigned number = (seed + counter.fetch_add(1) * 40503u) & 0xFFFFFu;
        wchar_t name[16];
        std::swprintf(name, 16, L"~tw%05x.tmp", number);
        path = folder + name;
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    path.clear();
    return INVALID_HANDLE_VALUE;
}

// True for a name that createTemporaryBeside makes: "~tw", five lower-case
// hexadecimal digits, ".tmp". Only such names are ever removed as abandoned.
bool isTemporaryName(const wchar_t* name) {
    if (std::wcslen(name) != 12 || std::wcsncmp(name, L"~tw", 3) != 0) return false;
    for (int i = 3; i < 8; ++i) {
        const wchar_t c = name[i];
        if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return false;
    }
    return std::wcscmp(name + 8, L".tmp") == 0;
}

// Removes the temporary files that an interrupted write-back (a killed
// process, a power loss) left in `folder`. A write-back under way holds its
// temporary file open without delete sharing, so deleting that one fails with
// a sharing violation and it is left to its writer. Best effort: a file that
// cannot be removed is left for a later run.
void removeAbandonedTemporaryFilesIn(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    // The search also matches short 8.3 aliases; the long name is checked
    // again below, so only our own names count.
    HANDLE search = FindFirstFileExW((folder + L"~tw?????.tmp").c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
            continue;
        }
        if (!isTemporaryName(found.cFileName)) continue;
        DeleteFileW((folder + found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// The attribute bits a status written back sets as it says. The others
// belong to the system (directory, compressed, encrypted, sparse, reparse
// point, ...) or to a cloud client (offline, pinned, unpinned, ...).
constexpr DWORD kWrittenAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                     FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                     FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// A cloud client's bits that a status written back keeps as the file has them.
constexpr DWORD kAttributePinned = 0x80000;
constexpr DWORD kAttributeUnpinned = 0x100000;
constexpr DWORD kCloudAttributes = FILE_ATTRIBUTE_OFFLINE | kAttributePinned | kAttributeUnpinned;

// The attributes a file we write is given: the written ones but read-only;
// zero means "normal", which SetFileAttributesW wants spelled.
DWORD attributesOfNewFile(uint32_t attributes) {
    const DWORD bits =
        attributes & kWrittenAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    return bits == 0 ? FILE_ATTRIBUTE_NORMAL : bits;
}

// Every file we read is opened sharing all three ways: a game saving, a
// scanner or a cloud client is never refused because of us. Whether the
// bytes are still the ones read is the last look's concern, not a lock's.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The error of a file call; a file that another program holds open or locked
// (still after the wait for it) names the programs that hold it and is marked
// as concerning that one file.
// `heldAnyway` says so for another error (a rename refused as access denied).
FileError fileErrorNamingHolders(FileOperation operation, const std::string& path, DWORD error,
                                 bool heldAnyway = false) {
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION && !heldAnyway)
        return FileError(operation, path, static_cast<int>(error));
    FileError held(operation, path, static_cast<int>(error),
                   texts::Message::joined({systemErrorText(static_cast<int>(error)), "\n",
                                           LockedFileReason(path, systemFileHolders())}));
    held.markHeldByAnother();
    return held;
}

// True when another program has `path` open now, in a way that keeps anyone
// from opening it without sharing.
bool openElsewhere(const std::wstring& path) {
    ScopedHandle probe(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    return !probe.valid() && GetLastError() == ERROR_SHARING_VIOLATION;
}

// The rename with POSIX semantics (Windows 10 1607 and later, NTFS): it
// replaces a file that others hold open with delete sharing, as scanners,
// the indexer and cloud clients open files. The headers of the Windows
// version the program targets do not name it, so its information class,
// flags and buffer layout (FILE_RENAME_INFO with its flags) are spelled here.
constexpr int kFileRenameInfoEx = 22;
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;
struct RenameInformation {
    DWORD flags;
    HANDLE rootDirectory;
    DWORD fileNameLength;  // in bytes, without the closing zero
    WCHAR fileName[1];
};

// The answers with which a system, a file system (FAT, a network share) or
// Wine refuses that rename: MoveFileExW is used instead.
bool renameRefused(DWORD error) {
    return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
           error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED;
}

struct RenameAttempt {
    DWORD error = 0;       // 0 once renamed
    DWORD flushError = 0;  // renamed, but the file could not be flushed
};

// Renames the closed file `from` over `to` with POSIX semantics, through a
// handle of its own, then flushes it so the rename is on disk.
RenameAttempt renameWithPosixSemantics(const std::wstring& from, const std::wstring& to) {
    ScopedHandle file(CreateFileW(from.c_str(), DELETE | SYNCHRONIZE | GENERIC_WRITE, kShareAll,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return {GetLastError(), 0};
    const std::size_t nameBytes = to.size() * sizeof(wchar_t);
    const std::size_t size = offsetof(RenameInformation, fileName) + nameBytes + sizeof(wchar_t);
    // Storage aligned for the handle inside.
    std::vector<uintptr_t> storage((size + sizeof(uintptr_t) - 1) / sizeof(uintptr_t), 0);
    auto* info = reinterpret_cast<RenameInformation*>(storage.data());
    info->flags = kRenameReplaceIfExists | kRenamePosixSemantics;
    info->rootDirectory = nullptr;
    info->fileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(info->fileName, to.c_str(), nameBytes + sizeof(wchar_t));
    if (!SetFileInformationByHandle(file.get(),
                                    static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileRenameInfoEx), info,
                                    static_cast<DWORD>(size)))
        return {GetLastError(), 0};
    return {0, FlushFileBuffers(file.get()) ? 0 : GetLastError()};
}

// Opens `path` with `access` and all sharing, waiting for a holder that
// shares less; the error code when it stays refused.
HANDLE openSharing(const std::wstring& path, DWORD access, DWORD flags, DWORD& error) {
    HANDLE file = INVALID_HANDLE_VALUE;
    error = static_cast<DWORD>(retryWhileHeld(
        [&]() -> int {
            file = CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags,
                               nullptr);
            return file == INVALID_HANDLE_VALUE ? static_cast<int>(GetLastError()) : 0;
        },
        HeldErrors::SharingOrLock));
    return file;
}

// Sets attributes by path, waiting for a holder that refuses it for a moment.
DWORD setAttributesWaiting(const std::wstring& path, DWORD attributes) {
    return static_cast<DWORD>(retryWhileHeld(
        [&]() -> int {
            return SetFileAttributesW(path.c_str(), attributes) ? 0
                                                                : static_cast<int>(GetLastError());
        },
        HeldErrors::SharingOrLock));
}

// The path the system gives for an open file or folder; empty when it
// gives none.
std::wstring finalPathOf(HANDLE file) {
    const DWORD needed = GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED);
    if (needed == 0) return {};
    std::wstring path(needed, L'\0');
    const DWORD got = GetFinalPathNameByHandleW(file, path.data(), needed, FILE_NAME_NORMALIZED);
    if (got == 0 || got >= needed) return {};
    path.resize(got);
    return path;
}

// The codes of a file that is not its name's own: a link, and a file with
// more than one name.
constexpr DWORD kIsLink = ERROR_CANT_ACCESS_FILE;
constexpr DWORD kHasOtherNames = ERROR_TOO_MANY_LINKS;

// Whether `file`, opened by the name `path` with FILE_FLAG_OPEN_REPARSE_POINT,
// is that name's own file: kIsLink for a link or junction, or for a file that
// lies elsewhere than its folder and name say (Wine opens the target of a Unix
// symbolic link even with that flag, and reports no reparse point);
// kHasOtherNames for a file with more than one name; 0 for its own file.
DWORD notOwnFile(HANDLE file, const std::wstring& path) {
    BY_HANDLE_FILE_INFORMATION opened{};
    if (!GetFileInformationByHandle(file, &opened)) return 0;
    if (opened.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return kIsLink;
    if (!(opened.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && opened.nNumberOfLinks > 1)
        return kHasOtherNames;
    const std::wstring folder = folderOf(path);
    ScopedHandle parent(CreateFileW(folder.empty() ? L"." : folder.c_str(), FILE_READ_ATTRIBUTES,
                                    kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                    nullptr));
    if (!parent.valid()) return 0;
    std::wstring expected = finalPathOf(parent.get());
    const std::wstring found = finalPathOf(file);
    // A system that gives no final path (some network file systems) is
    // taken at its attributes' word.
    if (expected.empty() || found.empty()) return 0;
    if (expected.back() != L'\\') expected += L'\\';
    expected += path.substr(folder.size());
    return CompareStringOrdinal(expected.c_str(), -1, found.c_str(), -1, TRUE) == CSTR_EQUAL
               ? 0
               : kIsLink;
}

// The error for a name that is not its own file (notOwnFile's `code`).
FileError notOwnFileError(const std::string& path, DWORD code) {
    return FileError(FileOperation::Open, path, static_cast<int>(code),
                     texts::Message(code == kHasOtherNames ? texts::MessageId::FileHasOtherNames
                                                           : texts::MessageId::FileIsLink,
                                    {path}));
}

// readAllOf's refusals of a file for what it is, beside the system's codes
// (which leave bit 29 clear).
constexpr DWORD kNotRegularFile = 0x20000001;
constexpr DWORD kFileTooLarge = 0x20000002;

// Reads the whole file at `path` into `bytes`, when it is a file on a disk
// of at most `largest` bytes (its size in `size`); 0 or the error code, with
// the operation that failed in `failed`. With Links::Refuse, a name that is not
// its own file gives notOwnFile's code.
DWORD readAllOf(const std::wstring& path, uint64_t largest, std::vector<uint8_t>& bytes,
                uint64_t& size, FileOperation& failed, Links links) {
    failed = FileOperation::Read;
    const DWORD named = GetFileAttributesW(path.c_str());
    if (named != INVALID_FILE_ATTRIBUTES && (named & FILE_ATTRIBUTE_DIRECTORY))
        return kNotRegularFile;
    failed = FileOperation::Open;
    const bool refuse = links == Links::Refuse;
    ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  refuse ? FILE_FLAG_OPEN_REPARSE_POINT : FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
    if (!file.valid()) return GetLastError();
    if (refuse) {
        if (const DWORD code = notOwnFile(file.get(), path)) return code;
    }
    failed = FileOperation::Read;
    // A pipe, a console or another device is never read from (a pipe would
    // wait for its writer); nor is a folder.
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(file.get()) != FILE_TYPE_DISK) return kNotRegularFile;
    failed = FileOperation::Measure;
    if (!GetFileInformationByHandle(file.get(), &information)) return GetLastError();
    failed = FileOperation::Read;
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return kNotRegularFile;
    size = (static_cast<uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    if (size > largest || size > std::numeric_limits<std::size_t>::max() / 2) return kFileTooLarge;
    bytes.assign(static_cast<std::size_t>(size), 0);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t left = bytes.size() - done;
        const DWORD ask = static_cast<DWORD>(left < (1u << 30) ? left : (1u << 30));
        DWORD got = 0;
        if (!ReadFile(file.get(), bytes.data() + done, ask, &got, nullptr)) return GetLastError();
        // Shared with writers, the file may shrink while it is read: an
        // early end is a failure rather than a short image.
        if (got == 0) return ERROR_HANDLE_EOF;
        done += got;
    }
    return 0;
}

}  // namespace

std::string systemErrorText(int code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) return "unknown error";
    std::wstring text(buffer, length);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                             text.back() == L'.')) {
        text.pop_back();
    }
    return narrow(text);
}

int systemCode(SystemCondition condition) noexcept {
    switch (condition) {
        case SystemCondition::NameTaken:
            return ERROR_FILE_EXISTS;
        case SystemCondition::TimedOut:
            return ERROR_TIMEOUT;
        case SystemCondition::ChannelClosed:
            return ERROR_BROKEN_PIPE;
    }
    return ERROR_GEN_FAILURE;
}

FileStatus fileStatus(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(systemPath(path).c_str(), GetFileExInfoStandard, &data)) {
        throw FileError(FileOperation::ReadStatus, path, static_cast<int>(GetLastError()));
    }
    FileStatus status;
    status.attributes = data.dwFileAttributes;
    status.times.creation = secondsFromFileTime(data.ftCreationTime);
    status.times.lastAccess = secondsFromFileTime(data.ftLastAccessTime);
    status.times.lastWrite = secondsFromFileTime(data.ftLastWriteTime);
    status.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return status;
}

void setFileStatus(const std::string& path, const FileStatus& status) {
    const std::wstring wide = systemPath(path);
    DWORD attributes = status.attributes & kWrittenAttributes;
    const DWORD current = GetFileAttributesW(wide.c_str());
    if (current != INVALID_FILE_ATTRIBUTES) attributes |= current & kCloudAttributes;
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
    if (const DWORD error = setAttributesWaiting(wide, attributes)) {
        throw fileErrorNamingHolders(FileOperation::SetAttributes, path, error);
    }
    // FILE_WRITE_ATTRIBUTES is granted on a read-only file too; backup
    // semantics lets the same call stamp a folder.
    DWORD error = 0;
    ScopedHandle file(openSharing(wide, FILE_WRITE_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS, error));
    if (!file.valid()) throw fileErrorNamingHolders(FileOperation::SetTimes, path, error);
    const FILETIME creation = fileTimeFromSeconds(status.times.creation);
    const FILETIME lastAccess = fileTimeFromSeconds(status.times.lastAccess);
    const FILETIME lastWrite = fileTimeFromSeconds(status.times.lastWrite);
    if (!SetFileTime(file.get(), &creation, &lastAccess, &lastWrite)) {
        throw FileError(FileOperation::SetTimes, path, static_cast<int>(GetLastError()));
    }
}

bool pathExists(const std::string& path) {
    return GetFileAttributesW(systemPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isDirectory(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(systemPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

PathKind pathKind(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(systemPath(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Folder : PathKind::Other;
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return PathKind::Nothing;
    throw FileError(FileOperation::ReadStatus, path, static_cast<int>(code));
}

bool isLinkOrHardLinked(const std::string& path) {
    const std::wstring wide = systemPath(path);
    ScopedHandle file(
        CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.valid() && notOwnFile(file.get(), wide) != 0;
}

std::vector<uint8_t> readWholeFile(const std::string& path, uint64_t largest, Links links) {
    const std::wstring wide = systemPath(path);
    std::vector<uint8_t> bytes;
    uint64_t size = 0;
    FileOperation failed = FileOperation::Open;
    // A holder that shares no reading (or has locked a range) refuses the
    // open or a read: the whole read is tried again once it may have let go.
    // A file cut shorter while it was read (the game saving) is read again.
    constexpr int kReadings = 3;
    DWORD error = 0;
    for (int reading = 0; reading < kReadings; ++reading) {
        error = static_cast<DWORD>(retryWhileHeld(
            [&] { return static_cast<int>(readAllOf(wide, largest, bytes, size, failed, links)); },
            HeldErrors::SharingOrLock));
        if (error != ERROR_HANDLE_EOF) break;
    }
    if (links == Links::Refuse && failed == FileOperation::Open &&
        (error == kIsLink || error == kHasOtherNames))
        throw notOwnFileError(path, error);
    if (error == kNotRegularFile) {
        throw FileError(FileOperation::Read, path, 0,
                        texts::Message(texts::MessageId::FileNotRegular));
    }
    if (error == kFileTooLarge) {
        throw FileError(
            FileOperation::Read, path, 0,
            texts::Message(texts::MessageId::FileTooLarge,
                           {texts::Message::number(size), texts::Message::number(largest)}));
    }
    if (error) throw fileErrorNamingHolders(failed, path, error);
    return bytes;
}

Replacement replaceFileAtomically(const std::string& path,
                                  std::span<const std::span<const uint8_t>> parts,
                                  const FileStatus& status, const ReplacePrecondition& stillValid) {
    const std::wstring target = systemPath(path);
    const std::wstring folder = folderOf(target);
    removeAbandonedTemporaryFilesIn(folder);
    TemporaryPath temporary;
    {
        std::wstring temporaryName;
        DWORD error = 0;
        // Opened without sharing until it is closed, which also keeps another
        // run's clean-up from removing it.
        HANDLE created = INVALID_HANDLE_VALUE;
        error = static_cast<DWORD>(retryWhileHeld(
            [&]() -> int {
                created = createTemporaryBeside(folder, temporaryName, error);
                return created == INVALID_HANDLE_VALUE ? static_cast<int>(error) : 0;
            },
            HeldErrors::SharingOrLock));
        ScopedHandle file(created);
        if (!file.valid())
            throw fileErrorNamingHolders(FileOperation::CreateTemporaryBeside, path, error);
        temporary.set(temporaryName);
        for (const auto& part : parts) {
            if (const DWORD failed = writeAll(file.get(), part)) {
                throw FileError(FileOperation::Write, shownPath(temporaryName),
                                static_cast<int>(failed));
            }
        }
        if (!FlushFileBuffers(file.get())) {
            throw FileError(FileOperation::Flush, shownPath(temporaryName),
                            static_cast<int>(GetLastError()));
        }
        const FILETIME creation = fileTimeFromSeconds(status.times.creation);
        if (!SetFileTime(file.get(), &creation, nullptr, nullptr)) {
            throw FileError(FileOperation::SetTimes, shownPath(temporaryName),
                            static_cast<int>(GetLastError()));
        }
        if (!file.close()) {
            throw FileError(FileOperation::Close, shownPath(temporaryName),
                            static_cast<int>(GetLastError()));
        }
    }
    // A scanner may open the new file the moment it is closed.
    if (const DWORD error =
            setAttributesWaiting(temporary.path(), attributesOfNewFile(status.attributes))) {
        throw fileErrorNamingHolders(FileOperation::SetAttributes, shownPath(temporary.path()),
                                     error);
    }
    // One rename replaces the save: with POSIX semantics where the system
    // offers it, which a scanner, the indexer or a cloud client holding the
    // save with delete sharing does not stop; else MoveFileExW, which such a
    // holder (or one of the new file) makes fail for a moment: it is tried
    // again within the save's wait. Never copy: a copy is not atomic. The
    // last look comes right before each attempt: the new content is on disk,
    // only the rename is left.
    constexpr int kLeftAlone = -1;
    Replacement done{true, std::nullopt, ReplaceWay::PosixSemanticsRename};
    DWORD flushError = 0;
    const int error = retryWhileHeld(
        [&]() -> int {
            if (stillValid && !stillValid()) return kLeftAlone;
            if (done.way == ReplaceWay::PosixSemanticsRename) {
                const RenameAttempt renamed = renameWithPosixSemantics(temporary.path(), target);
                flushError = renamed.flushError;
                if (!renameRefused(renamed.error)) return static_cast<int>(renamed.error);
                done.way = ReplaceWay::MoveFile;
            }
            return MoveFileExW(temporary.path().c_str(), target.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                       ? 0
                       : static_cast<int>(GetLastError());
        },
        HeldErrors::SharingLockOrDenied);
    if (error == kLeftAlone) return {};
    if (error != 0) {
        // Refused as "access denied" while another program has the save (or
        // the new file) open: that program holds it, and the error concerns
        // this one file.
        const bool held = error == ERROR_ACCESS_DENIED &&
                          (openElsewhere(target) || openElsewhere(temporary.path()));
        throw fileErrorNamingHolders(FileOperation::Replace, path, static_cast<DWORD>(error), held);
    }
    temporary.keep();
    if (flushError != 0) {
        done.unconfirmed = FileError(FileOperation::Flush, path, static_cast<int>(flushError),
                                     systemErrorText(static_cast<int>(flushError)) + " (" + path +
                                         " was replaced, but it could not be flushed to disk)");
    }
    return done;
}

bool createDirectory(const std::string& path) {
    if (CreateDirectoryW(systemPath(path).c_str(), nullptr)) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS) return false;
    throw FileError(FileOperation::CreateFolder, path, static_cast<int>(error));
}

void removeAbandonedTemporaryFiles(const std::string& folder) {
    removeAbandonedTemporaryFilesIn(systemPath(withSeparator(folder)));
}

namespace {

// The lock lies on one byte far past anything the file holds: a lock on
// Windows also keeps others from reading the bytes it covers, and the
// refused one must read who holds the folder.
constexpr DWORD kLockedByteHigh = 0;
constexpr DWORD kLockedByteLow = 0x40000000;

class LockedFile : public FileLock {
  public:
    explicit LockedFile(HANDLE file) : file_(file) {}
    // Closing the handle drops the lock; so does the end of the process.
  private:
    ScopedHandle file_;
};

LockHolder readHolder(HANDLE file) {
    char text[kLockRecordLength];
    DWORD got = 0;
    OVERLAPPED at{};
    if (!ReadFile(file, text, sizeof text, &got, &at)) return {};
    return parseLockHolder(std::string(text, got));
}

}  // namespace

std::unique_ptr<FileLock> tryLockFile(const std::string& path, const LockHolder& self,
                                      LockHolder& heldBy) {
    // Shared for reading and writing, so the refused one can open and read
    // it, but not for deletion: nobody (a cloud client, Explorer) removes
    // the file while it is held, so the next command meets this same file.
    // The handle is not inheritable, so no worker process holds the lock.
    // A link or junction under the lock file's name is opened itself, not
    // followed, and refused; so is a file with a second name elsewhere (a
    // hard link), or a name that opened a file elsewhere all the same.
    const std::wstring wide = systemPath(path);
    ScopedHandle file(CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) throw fileErrorNamingHolders(FileOperation::Create, path, GetLastError());
    if (const DWORD code = notOwnFile(file.get(), wide)) throw notOwnFileError(path, code);
    OVERLAPPED region{};
    region.Offset = kLockedByteLow;
    region.OffsetHigh = kLockedByteHigh;
    if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                    &region)) {
        const DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING)
            throw FileError(FileOperation::Open, path, static_cast<int>(error));
        heldBy = readHolder(file.get());
        return nullptr;
    }
    // The description is told, not relied on: a failure to write it leaves
    // the lock held all the same. It is written over the file's start in a
    // record of fixed length, never truncating the file.
    const std::string text = lockHolderText(self);
    DWORD written = 0;
    OVERLAPPED atStart{};
    WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, &atStart);
    return std::make_unique<LockedFile>(file.release());
}

void removeFolder(const std::string& path) {
    if (!RemoveDirectoryW(systemPath(path).c_str())) {
        throw FileError(FileOperation::RemoveFolder, path, static_cast<int>(GetLastError()));
    }
}

void removeFile(const std::string& path) {
    if (!DeleteFileW(systemPath(path).c_str())) {
        throw FileError(FileOperation::Remove, path, static_cast<int>(GetLastError()));
    }
}

bool removeEmptyDirectory(const std::string& path) {
    if (RemoveDirectoryW(systemPath(path).c_str())) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_DIR_NOT_EMPTY) return false;
    throw FileError(FileOperation::RemoveFolder, path, static_cast<int>(error));
}

void renameFolder(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING: never over something at `to`. A
    // file inside that another program (a scanner, our own check) has open
    // refuses the rename for a moment, as "access denied" too: waited for
    // like every held file.
    const std::wstring source = systemPath(from), target = systemPath(to);
    const int error = retryWhileHeld(
        [&]() -> int {
            return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)
                       ? 0
                       : static_cast<int>(GetLastError());
        },
        HeldErrors::SharingLockOrDenied);
    if (error != 0) throw FileError(FileOperation::RemoveFolder, from, error);
}

std::optional<std::vector<uint8_t>> createPrivateHiddenFile(const std::string& path,
                                                            std::span<const uint8_t> bytes) {
    if (bytes.size() > std::numeric_limits<DWORD>::max()) {
        throw FileError(FileOperation::Write, path, ERROR_FILE_TOO_LARGE);
    }
    // CREATE_NEW never opens what stands under the name, and with
    // FILE_FLAG_OPEN_REPARSE_POINT a link or junction there counts as taken
    // instead of being followed. Nobody else may open the file while it is
    // written and read back; its DACL keeps other users out after that.
    UserOnlySecurity security(FileOperation::Create, path);
    const std::wstring wide = systemPath(path);
    ScopedHandle file(CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                  security.attributes(), CREATE_NEW,
                                  FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return std::nullopt;
        // A folder of that name is refused with "access denied".
        if (error == ERROR_ACCESS_DENIED &&
            GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES)
            return std::nullopt;
        throw FileError(FileOperation::Create, path, static_cast<int>(error));
    }
    TemporaryPath unlessWritten;
    unlessWritten.set(wide);
    if (const DWORD error = writeAll(file.get(), bytes); error != 0) {
        file.close();
        throw FileError(FileOperation::Write, path, static_cast<int>(error));
    }
    // Read back through the same handle, from its start.
    LARGE_INTEGER start{};
    std::vector<uint8_t> read(bytes.size());
    DWORD got = 0;
    if (!SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN) ||
        !ReadFile(file.get(), read.data(), static_cast<DWORD>(read.size()), &got, nullptr)) {
        const DWORD error = GetLastError();
        file.close();
        throw FileError(FileOperation::Read, path, static_cast<int>(error));
    }
    read.resize(got);
    if (!file.close())
        throw FileError(FileOperation::Close, path, static_cast<int>(GetLastError()));
    unlessWritten.keep();
    return read;
}

// The held folder's handle: without delete sharing, so that nobody renames
// or removes the folder while it is held, and with reading and writing
// shared, so that the files inside (and their renames, which open the
// folder for writing) work as usual. A folder the holder made itself is
// also held with delete access, so that it can be renamed through the
// handle; one it found (the backup folder) without, which no other
// program's open of it can refuse.
struct HeldFolder::System {
    explicit System(HANDLE handle) : folder(handle) {}
    ScopedHandle folder;
};

namespace {

// Opens the folder `path` itself as a held folder holds it, with `access`
// beside what every held folder has; throws FileError.
HANDLE openHeld(const std::string& path, DWORD access) {
    const std::wstring wide = systemPath(path);
    ScopedHandle folder(
        CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE | access,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!folder.valid())
        throw fileErrorNamingHolders(FileOperation::OpenFolder, path, GetLastError());
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(folder.get(), &information))
        throw FileError(FileOperation::OpenFolder, path, static_cast<int>(GetLastError()));
    // A junction or a symbolic link, or under Wine a folder reached through
    // a Unix link, is not the folder its name says.
    if (notOwnFile(folder.get(), wide) != 0)
        throw FileError(FileOperation::OpenFolder, path, static_cast<int>(kIsLink),
                        texts::Message(texts::MessageId::FolderIsLink, {path}));
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        throw FileError(FileOperation::OpenFolder, path, ERROR_DIRECTORY);
    return folder.release();
}

bool sameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

constexpr int kFileRenameInfo = 3;

}  // namespace

HeldFolder::HeldFolder(std::string path) : path_(std::move(path)) {
    // "C:\" keeps its separator; "folder\" would be opened through a
    // junction of that name.
    while (path_.size() > 3 && (path_.back() == '\\' || path_.back() == '/')) path_.pop_back();
    system_ = std::make_unique<System>(openHeld(path_, 0));
}

HeldFolder::HeldFolder(std::string path, std::unique_ptr<System> system)
    : path_(std::move(path)), system_(std::move(system)) {}

HeldFolder::~HeldFolder() = default;

std::unique_ptr<HeldFolder> HeldFolder::makeFolder(const std::string& name) const {
    const std::string made = pathOf(name);
    if (!createDirectory(made)) return nullptr;
    try {
        return std::unique_ptr<HeldFolder>(
            new HeldFolder(made, std::make_unique<System>(openHeld(made, DELETE))));
    } catch (const FileError&) {
        // A link or junction put in its place meanwhile is removed by its
        // own name only.
        RemoveDirectoryW(systemPath(made).c_str());
        throw;
    }
}

bool HeldFolder::holds(const HeldFolder& folder, const std::string& name) const {
    const std::string entry = pathOf(name);
    const std::wstring wide = systemPath(entry);
    ScopedHandle named(
        CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!named.valid()) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
        throw FileError(FileOperation::ReadStatus, entry, static_cast<int>(error));
    }
    BY_HANDLE_FILE_INFORMATION held{}, found{};
    if (!GetFileInformationByHandle(folder.system_->folder.get(), &held))
        throw FileError(FileOperation::ReadStatus, folder.path(), static_cast<int>(GetLastError()));
    if (!GetFileInformationByHandle(named.get(), &found))
        throw FileError(FileOperation::ReadStatus, entry, static_cast<int>(GetLastError()));
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && sameFile(held, found) &&
           notOwnFile(named.get(), wide) == 0;
}

void HeldFolder::renameFolder(HeldFolder& folder, const std::string& from,
                              const std::string& to) const {
    const std::string renamed = pathOf(to);
    const auto swapped = [&] {
        return FileError(FileOperation::CreateFolder, renamed, 0,
                         texts::Message(texts::MessageId::FolderSwapped, {folder.path()}));
    };
    if (!holds(folder, from)) throw swapped();
    // Through the held handle, which alone may rename the folder; never over
    // something of the new name. A file inside that another program (a
    // scanner) has open refuses it for a moment, as every held file does.
    const std::wstring target = systemPath(renamed);
    const std::size_t nameBytes = target.size() * sizeof(wchar_t);
    const std::size_t size = offsetof(RenameInformation, fileName) + nameBytes + sizeof(wchar_t);
    std::vector<uintptr_t> storage((size + sizeof(uintptr_t) - 1) / sizeof(uintptr_t), 0);
    auto* info = reinterpret_cast<RenameInformation*>(storage.data());
    info->flags = 0;  // ReplaceIfExists: no
    info->rootDirectory = nullptr;
    info->fileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(info->fileName, target.c_str(), nameBytes + sizeof(wchar_t));
    const int error = retryWhileHeld(
        [&]() -> int {
            return SetFileInformationByHandle(
                       folder.system_->folder.get(),
                       static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileRenameInfo), info,
                       static_cast<DWORD>(size))
                       ? 0
                       : static_cast<int>(GetLastError());
        },
        HeldErrors::SharingLockOrDenied);
    if (error != 0) throw FileError(FileOperation::CreateFolder, renamed, error);
    {
        const std::lock_guard<std::mutex> lock(folder.pathLock_);
        folder.path_ = renamed;
    }
    if (!holds(folder, to)) throw swapped();
}

// Held, the folder stays where its name says: the calls by path inside it
// reach it.
Replacement HeldFolder::replaceFile(const std::string& name,
                                    std::span<const std::span<const uint8_t>> parts,
                                    const FileStatus& status) const {
    return replaceFileAtomically(pathOf(name), parts, status);
}

std::vector<uint8_t> HeldFolder::readFile(const std::string& name, uint64_t largest) const {
    return readWholeFile(pathOf(name), largest, Links::Refuse);
}

FileStatus HeldFolder::fileStatus(const std::string& name) const {
    // The attributes of the name itself: a reparse point is not followed.
    return platform::fileStatus(pathOf(name));
}

void HeldFolder::setFileStatus(const std::string& name, const FileStatus& status) const {
    const std::string path = pathOf(name);
    const std::wstring wide = systemPath(path);
    ScopedHandle file(
        CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file.valid()) {
        if (const DWORD code = notOwnFile(file.get(), wide)) throw notOwnFileError(path, code);
    }
    platform::setFileStatus(path, status);
}

void HeldFolder::removeFile(const std::string& name) const { platform::removeFile(pathOf(name)); }

}  // namespace tw::platform

// File services on POSIX systems: status, whole-file reads and the atomic
// replacement of a save, by path and inside a folder held open.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

#include "platform/platform.h"

namespace tw::platform {

namespace {

// Closes a descriptor on every path out of a function unless released.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Hands the descriptor back for an explicit, checked close.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

int64_t seconds(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec); }

// The permission bits `mode` with the owner-write bit following read-only.
mode_t modeWith(mode_t mode, const FileStatus& status) {
    return (status.attributes & kAttrReadOnly) ? (mode & ~static_cast<mode_t>(S_IWUSR))
                                               : (mode | S_IWUSR);
}

// Permission bits a replaced file gets: those of the file it replaces (or the
// usual 0644 for a new one), with the owner-write bit following read-only.
mode_t permissionFor(const std::string& path, const FileStatus& status) {
    struct stat st {};
    return modeWith((::stat(path.c_str(), &st) == 0) ? (st.st_mode & 07777) : 0644, status);
}

FileStatus statusOf(const struct stat& st) {
    FileStatus status;
    if (S_ISDIR(st.st_mode)) status.attributes |= kAttrDirectory;
    if ((st.st_mode & S_IWUSR) == 0) status.attributes |= kAttrReadOnly;
    status.times.creation = seconds(st.st_ctim);
    status.times.lastAccess = seconds(st.st_atim);
    status.times.lastWrite = seconds(st.st_mtim);
    status.size = static_cast<uint64_t>(st.st_size);
    return status;
}

// Temporary files of a write-back: ".~tw-" and six characters from mkstemps,
// then ".tmp".
constexpr char kTemporaryPrefix[] = ".~tw-";
constexpr char kTemporarySuffix[] = ".tmp";
constexpr std::size_t kTemporaryNameLength =
    sizeof kTemporaryPrefix - 1 + 6 + sizeof kTemporarySuffix - 1;

bool isTemporaryName(const std::string& name) {
    return name.size() == kTemporaryNameLength && name.rfind(kTemporaryPrefix, 0) == 0 &&
           name.compare(name.size() - (sizeof kTemporarySuffix - 1), std::string::npos,
                        kTemporarySuffix) == 0;
}

// Removes the temporary files that an interrupted write-back (a killed
// process, a power loss) left in `folder`. A write-back under way holds a lock
// on its temporary file, so only abandoned ones are removed. Best effort: a
// file that cannot be examined or removed is left for a later run.
void removeAbandonedTemporaryFilesIn(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!isTemporaryName(name)) continue;
        Descriptor candidate(
            ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (candidate.get() < 0) continue;
        struct stat st {};
        if (::fstat(candidate.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::flock(candidate.get(), LOCK_EX | LOCK_NB) != 0) continue;
        ::unlinkat(::dirfd(dir), name.c_str(), 0);
    }
    ::closedir(dir);
}

// Refuses the file opened as `fd` by the name `path` when it has more than
// one name: a hard link to a file elsewhere, whose bytes, mode and times
// would be changed through it.
void refuseOtherNames(int fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode) && st.st_nlink > 1) {
        throw FileError(FileOperation::Open, path, EMLINK,
                        texts::Message(texts::MessageId::FileHasOtherNames, {path}));
    }
}

// Opens `name` in the folder `dir` (AT_FDCWD: `name` is the path) for
// reading; with Links::Refuse the name itself, a link there refused rather
// than followed, and so is a file with more than one name. `path` is the
// file's path as errors show it.
int openForReading(int dir, const char* name, const std::string& path, Links links) {
    const bool refuse = links == Links::Refuse;
    // Without blocking: a name that became a FIFO since it was looked at
    // never waits for a writer.
    Descriptor fd(::openat(
        dir, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (refuse ? O_NOFOLLOW : 0)));
    if (fd.get() < 0 && refuse && errno == ELOOP) {
        throw FileError(FileOperation::Open, path, ELOOP,
                        texts::Message(texts::MessageId::FileIsLink, {path}));
    }
    if (fd.get() < 0) throw FileError(FileOperation::Open, path, errno);
    if (refuse) refuseOtherNames(fd.get(), path);
    return fd.release();
}

}  // namespace

std::string systemErrorText(int code) {
    char buffer[256] = {};
    // GNU strerror_r may return a static string instead of filling the buffer.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    return ::strerror_r(code, buffer, sizeof buffer);
#else
    if (::strerror_r(code, buffer, sizeof buffer) != 0) return "error " + std::to_string(code);
    return buffer;
#endif
}

int systemCode(SystemCondition condition) noexcept {
    switch (condition) {
        case SystemCondition::NameTaken:
            return EEXIST;
        case SystemCondition::TimedOut:
            return ETIMEDOUT;
        case SystemCondition::ChannelClosed:
            return EPIPE;
    }
    return EIO;
}

FileStatus fileStatus(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw FileError(FileOperation::ReadStatus, path, errno);
    return statusOf(st);
}

namespace {

// The access and modification times of `status` as the system takes them.
struct SystemTimes {
    struct timespec times[2] = {};
    explicit SystemTimes(const FileStatus& status) {
        times[0].tv_sec = static_cast<time_t>(status.times.lastAccess);
        times[1].tv_sec = static_cast<time_t>(status.times.lastWrite);
    }
};

}  // namespace

void setFileStatus(const std::string& path, const FileStatus& status) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw FileError(FileOperation::ReadStatus, path, errno);
    const mode_t mode = modeWith(st.st_mode & 07777, status);
    if (mode != (st.st_mode & 07777) && ::chmod(path.c_str(), mode) != 0) {
        throw FileError(FileOperation::SetPermissions, path, errno);
    }
    const SystemTimes times(status);
    if (::utimensat(AT_FDCWD, path.c_str(), times.times, 0) != 0) {
        throw FileError(FileOperation::SetTimes, path, errno);
    }
}

bool pathExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

PathKind pathKind(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::Other;
    if (errno == ENOENT || errno == ENOTDIR) return PathKind::Nothing;
    throw FileError(FileOperation::ReadStatus, path, errno);
}

bool isLinkOrHardLinked(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISLNK(st.st_mode) || (!S_ISDIR(st.st_mode) && st.st_nlink > 1);
}

namespace {

// Reads the whole regular file `name` of at most `largest` bytes in the
// folder `dir` (AT_FDCWD: `name` is the path), `path` as errors show it.
std::vector<uint8_t> readWholeFileAt(int dir, const char* name, const std::string& path,
                                     uint64_t largest, Links links) {
    const auto notRegular = [&] {
        return FileError(FileOperation::Read, path, 0,
                         texts::Message(texts::MessageId::FileNotRegular));
    };
    // Opening a FIFO for reading waits for a writer, and opening a device may
    // act on it: anything but a regular file is refused before it is opened.
    struct stat named {};
    if (::fstatat(dir, name, &named, 0) == 0 && !S_ISREG(named.st_mode)) throw notRegular();
    // Without blocking all the same, in case the name was taken by one since.
    Descriptor fd(openForReading(dir, name, path, links));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw FileError(FileOperation::Measure, path, errno);
    if (!S_ISREG(st.st_mode)) throw notRegular();
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size > largest || size > std::numeric_limits<std::size_t>::max() / 2) {
        throw FileError(
            FileOperation::Read, path, 0,
            texts::Message(texts::MessageId::FileTooLarge,
                           {texts::Message::number(size), texts::Message::number(largest)}));
    }
    std::vector<uint8_t> bytes;
    resizeFaultedIn(bytes, static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError(FileOperation::Read, path, errno);
        }
        if (n == 0)
            throw FileError(FileOperation::Read, path, EIO,
                            "the file ended before its measured length");
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

}  // namespace

std::vector<uint8_t> readWholeFile(const std::string& path, uint64_t largest, Links links) {
    return readWholeFileAt(AT_FDCWD, path.c_str(), path, largest, links);
}

namespace {

// Writes all of `parts` to `fd`, the temporary file `tempPath`; a short write
// counts as a failure. Throws FileError.
void writeParts(int fd, std::span<const std::span<const uint8_t>> parts,
                const std::string& tempPath) {
    for (const auto& part : parts) {
        std::size_t done = 0;
        while (done < part.size()) {
            const ssize_t n = ::write(fd, part.data() + done, part.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw FileError(FileOperation::Write, tempPath, errno);
            }
            if (static_cast<std::size_t>(n) != part.size() - done) {
                // A device that takes fewer bytes than asked is full.
                throw FileError(FileOperation::Write, tempPath, ENOSPC,
                                systemErrorText(ENOSPC) + " (fewer bytes were written than asked)");
            }
            done += static_cast<std::size_t>(n);
        }
    }
}

std::string notFlushedAfter(const std::string& path, int code) {
    return systemErrorText(code) + " (" + path +
           " was replaced, but the folder could not be flushed to disk)";
}

// Flushes the folder `dir` (`folder`) after the rename over `path`: the
// error when it fails.
std::optional<FileError> flushFolder(int dir, const std::string& folder, const std::string& path) {
    if (::fsync(dir) == 0 || errno == EINVAL) return std::nullopt;
    const int code = errno;
    return FileError(FileOperation::FlushFolder, folder, code, notFlushedAfter(path, code));
}

}  // namespace

Replacement replaceFileAtomically(const std::string& path,
                                  std::span<const std::span<const uint8_t>> parts,
                                  const FileStatus& status, const ReplacePrecondition& stillValid) {
    const std::string folder = folderOf(path);
    removeAbandonedTemporaryFilesIn(folder);

    // The temporary name starts with a dot and ends in ".tmp", so neither a
    // "*.n14" search nor a directory listing of saves picks it up.
    std::string tempPath = folder + "/" + kTemporaryPrefix + "XXXXXX" + kTemporarySuffix;
    Descriptor fd(::mkstemps(tempPath.data(), sizeof kTemporarySuffix - 1));
    if (fd.get() < 0) throw FileError(FileOperation::CreateTemporaryBeside, path, errno);
    // Marks the file as in use until it is closed, so that another run's
    // clean-up leaves it alone.
    ::flock(fd.get(), LOCK_EX | LOCK_NB);

    // Removes the temporary file on every failure path below.
    struct TempGuard {
        const std::string& path;
        bool armed = true;
        ~TempGuard() {
            if (armed) ::unlink(path.c_str());
        }
    } guard{tempPath};

    writeParts(fd.get(), parts, tempPath);
    if (::fchmod(fd.get(), permissionFor(path, status)) != 0) {
        throw FileError(FileOperation::SetPermissions, tempPath, errno);
    }
    if (::fsync(fd.get()) != 0) throw FileError(FileOperation::Flush, tempPath, errno);
    if (::close(fd.release()) != 0) throw FileError(FileOperation::Close, tempPath, errno);
    // The last look: the new content is on disk, only the rename is left.
    if (stillValid && !stillValid()) return {};
    if (::rename(tempPath.c_str(), path.c_str()) != 0)
        throw FileError(FileOperation::Replace, path, errno);
    guard.armed = false;

    // Make the rename itself durable. The file already holds its new content
    // here, whatever happens next; a failure is still told, since the folder
    // may not keep it over a power loss.
    Replacement done{true, std::nullopt, ReplaceWay::Rename};
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        const int code = errno;
        done.unconfirmed =
            FileError(FileOperation::OpenFolder, folder, code, notFlushedAfter(path, code));
    } else {
        done.unconfirmed = flushFolder(dir.get(), folder, path);
    }
    return done;
}

void removeAbandonedTemporaryFiles(const std::string& folder) {
    removeAbandonedTemporaryFilesIn(folder);
}

namespace {

class FlockedFile : public FileLock {
  public:
    explicit FlockedFile(int fd) : fd_(fd) {}
    // Closing the descriptor drops the lock.
  private:
    Descriptor fd_;
};

// What the holder of a lock file wrote into it.
LockHolder readHolder(int fd) {
    std::string text(kLockRecordLength, '\0');
    const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return parseLockHolder(text);
}

}  // namespace

std::unique_ptr<FileLock> tryLockFile(const std::string& path, const LockHolder& self,
                                      LockHolder& heldBy) {
    // Close-on-exec: a worker process started meanwhile must not inherit it,
    // since a flock belongs to the open file, whoever holds its descriptor.
    // A link under the lock file's name is refused, not followed.
    Descriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (fd.get() < 0 && errno == ELOOP) {
        throw FileError(FileOperation::Open, path, ELOOP,
                        texts::Message(texts::MessageId::FileIsLink, {path}));
    }
    if (fd.get() < 0) throw FileError(FileOperation::Create, path, errno);
    // A hard link under the name is another file's second name: nothing is
    // written into that file.
    refuseOtherNames(fd.get(), path);
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) throw FileError(FileOperation::Open, path, errno);
        heldBy = readHolder(fd.get());
        return nullptr;
    }
    // The description is told, not relied on: a failure to write it leaves
    // the lock held all the same. It is written over the file's start in a
    // record of fixed length, never truncating the file.
    const std::string text = lockHolderText(self);
    (void)!::pwrite(fd.get(), text.data(), text.size(), 0);
    return std::make_unique<FlockedFile>(fd.release());
}

bool createDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) != 0) {
        if (errno == EEXIST) return false;
        throw FileError(FileOperation::CreateFolder, path, errno);
    }
    // The new folder's entry lives in its parent: flushed there, the folder
    // and what is later flushed inside it survive a power loss. A folder
    // that cannot be made durable is taken away again.
    const std::string parent = folderOf(path);
    Descriptor dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || (::fsync(dir.get()) != 0 && errno != EINVAL)) {
        const int code = errno;
        ::rmdir(path.c_str());
        throw FileError(dir.get() < 0 ? FileOperation::OpenFolder : FileOperation::FlushFolder,
                        parent, code);
    }
    return true;
}

void removeFolder(const std::string& path) {
    if (::rmdir(path.c_str()) != 0) throw FileError(FileOperation::RemoveFolder, path, errno);
}

void removeFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0) throw FileError(FileOperation::Remove, path, errno);
}

bool removeEmptyDirectory(const std::string& path) {
    if (::rmdir(path.c_str()) == 0) return true;
    if (errno == ENOTEMPTY || errno == EEXIST) return false;
    throw FileError(FileOperation::RemoveFolder, path, errno);
}

void renameFolder(const std::string& from, const std::string& to) {
    // rename() would put a folder over an empty one of that name.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS)
            throw FileError(FileOperation::RemoveFolder, from, errno);
        // A file system without the flag: looked at first, under the
        // folder's lock that every writer takes.
        if (pathExists(to)) throw FileError(FileOperation::RemoveFolder, from, EEXIST);
        if (::rename(from.c_str(), to.c_str()) != 0)
            throw FileError(FileOperation::RemoveFolder, from, errno);
    }
    // The new name lives in the parent folder: flushed there, it survives a
    // power loss (best effort: the rename itself has happened).
    Descriptor dir(::open(folderOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) (void)::fsync(dir.get());
}

// The held folder's descriptor, through which every call inside goes.
struct HeldFolder::System {
    explicit System(int fd) : dir(fd) {}
    Descriptor dir;
};

namespace {

// Opens the folder `name` in `dir` (AT_FDCWD: `name` is the path) itself, as
// a held folder holds it, `path` as errors show it. Throws FileError.
int openHeld(int dir, const char* name, const std::string& path) {
    const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    const int code = errno;
    struct stat st {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        throw FileError(FileOperation::OpenFolder, path, ELOOP,
                        texts::Message(texts::MessageId::FolderIsLink, {path}));
    }
    throw FileError(FileOperation::OpenFolder, path, code);
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A temporary name as replaceFileAtomically gives one (isTemporaryName).
std::string randomTemporaryName() {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
    std::string name = kTemporaryPrefix;
    for (int i = 0; i < 6; ++i) name += kLetters[letter(random)];
    return name + kTemporarySuffix;
}

}  // namespace

HeldFolder::HeldFolder(std::string path) : path_(std::move(path)) {
    // "link/" would be opened through the link.
    while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
    system_ = std::make_unique<System>(openHeld(AT_FDCWD, path_.c_str(), path_));
}

HeldFolder::HeldFolder(std::string path, std::unique_ptr<System> system)
    : path_(std::move(path)), system_(std::move(system)) {}

HeldFolder::~HeldFolder() = default;

std::unique_ptr<HeldFolder> HeldFolder::makeFolder(const std::string& name) const {
    const int dir = system_->dir.get();
    const std::string made = pathOf(name);
    if (::mkdirat(dir, name.c_str(), 0777) != 0) {
        if (errno == EEXIST) return nullptr;
        throw FileError(FileOperation::CreateFolder, made, errno);
    }
    // Taken away again when it cannot be made durable or held; a link put in
    // its place meanwhile is not a folder and stays.
    const auto undo = [&] { ::unlinkat(dir, name.c_str(), AT_REMOVEDIR); };
    if (::fsync(dir) != 0 && errno != EINVAL) {
        const int code = errno;
        undo();
        throw FileError(FileOperation::FlushFolder, path(), code);
    }
    int fd = -1;
    try {
        fd = openHeld(dir, name.c_str(), made);
    } catch (const FileError&) {
        undo();
        throw;
    }
    auto held = std::make_unique<System>(fd);
    // The folder opened is the one of that name, not one put there since.
    struct stat opened {
    }, named{};
    if (::fstat(held->dir.get(), &opened) != 0 ||
        ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(opened, named))
        throw FileError(FileOperation::CreateFolder, made, 0,
                        texts::Message(texts::MessageId::FolderSwapped, {made}));
    return std::unique_ptr<HeldFolder>(new HeldFolder(made, std::move(held)));
}

bool HeldFolder::holds(const HeldFolder& folder, const std::string& name) const {
    struct stat held {
    }, named{};
    if (::fstat(folder.system_->dir.get(), &held) != 0)
        throw FileError(FileOperation::ReadStatus, folder.path(), errno);
    if (::fstatat(system_->dir.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return false;
        throw FileError(FileOperation::ReadStatus, pathOf(name), errno);
    }
    return S_ISDIR(named.st_mode) && sameFile(held, named);
}

void HeldFolder::renameFolder(HeldFolder& folder, const std::string& from,
                              const std::string& to) const {
    const int dir = system_->dir.get();
    const std::string renamed = pathOf(to);
    const auto swapped = [&] {
        return FileError(FileOperation::CreateFolder, renamed, 0,
                         texts::Message(texts::MessageId::FolderSwapped, {folder.path()}));
    };
    if (!holds(folder, from)) throw swapped();
    // Never over something of the new name: with RENAME_NOREPLACE, or on a
    // file system without it, looked at first (under the folder's lock that
    // every writer takes).
    if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS)
            throw FileError(FileOperation::CreateFolder, renamed, errno);
        struct stat st {};
        if (::fstatat(dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            throw FileError(FileOperation::CreateFolder, renamed, EEXIST);
        if (::renameat(dir, from.c_str(), dir, to.c_str()) != 0)
            throw FileError(FileOperation::CreateFolder, renamed, errno);
    }
    {
        const std::lock_guard<std::mutex> lock(folder.pathLock_);
        folder.path_ = renamed;
    }
    // The new name lives in this folder: flushed, it survives a power loss
    // (best effort: the rename itself has happened).
    (void)::fsync(dir);
    // What was renamed was the folder held, not one put in its place just
    // before.
    if (!holds(folder, to)) throw swapped();
}

Replacement HeldFolder::replaceFile(const std::string& name,
                                    std::span<const std::span<const uint8_t>> parts,
                                    const FileStatus& status) const {
    const int dir = system_->dir.get();
    const std::string folder = path();
    const std::string target = folder + "/" + name;
    // Made new under a name nothing has, never through a link; in use until
    // closed (flock), so that another run's clean-up leaves it alone.
    std::string tempName;
    int made = -1;
    for (int attempt = 0; attempt < 100 && made < 0; ++attempt) {
        tempName = randomTemporaryName();
        made = ::openat(dir, tempName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
        if (made < 0 && errno != EEXIST) break;
    }
    Descriptor fd(made);
    if (fd.get() < 0) throw FileError(FileOperation::CreateTemporaryBeside, target, errno);
    ::flock(fd.get(), LOCK_EX | LOCK_NB);
    const std::string tempPath = folder + "/" + tempName;
    struct TempGuard {
        int dir;
        const std::string& name;
        bool armed = true;
        ~TempGuard() {
            if (armed) ::unlinkat(dir, name.c_str(), 0);
        }
    } guard{dir, tempName};

    writeParts(fd.get(), parts, tempPath);
    struct stat old {};
    const mode_t kept =
        ::fstatat(dir, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)
            ? (old.st_mode & 07777)
            : 0644;
    if (::fchmod(fd.get(), modeWith(kept, status)) != 0)
        throw FileError(FileOperation::SetPermissions, tempPath, errno);
    if (::fsync(fd.get()) != 0) throw FileError(FileOperation::Flush, tempPath, errno);
    if (::close(fd.release()) != 0) throw FileError(FileOperation::Close, tempPath, errno);
    if (::renameat(dir, tempName.c_str(), dir, name.c_str()) != 0)
        throw FileError(FileOperation::Replace, target, errno);
    guard.armed = false;
    return {true, flushFolder(dir, folder, target), ReplaceWay::Rename};
}

std::vector<uint8_t> HeldFolder::readFile(const std::string& name, uint64_t largest) const {
    return readWholeFileAt(system_->dir.get(), name.c_str(), pathOf(name), largest, Links::Refuse);
}

FileStatus HeldFolder::fileStatus(const std::string& name) const {
    struct stat st {};
    if (::fstatat(system_->dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        throw FileError(FileOperation::ReadStatus, pathOf(name), errno);
    return statusOf(st);
}

void HeldFolder::setFileStatus(const std::string& name, const FileStatus& status) const {
    const std::string path = pathOf(name);
    // The file itself, never a link, and only when it has no other name:
    // its mode and times are set through that descriptor.
    Descriptor fd(openForReading(system_->dir.get(), name.c_str(), path, Links::Refuse));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw FileError(FileOperation::ReadStatus, path, errno);
    const mode_t mode = modeWith(st.st_mode & 07777, status);
    if (mode != (st.st_mode & 07777) && ::fchmod(fd.get(), mode) != 0)
        throw FileError(FileOperation::SetPermissions, path, errno);
    const SystemTimes times(status);
    if (::futimens(fd.get(), times.times) != 0)
        throw FileError(FileOperation::SetTimes, path, errno);
}

void HeldFolder::removeFile(const std::string& name) const {
    if (::unlinkat(system_->dir.get(), name.c_str(), 0) != 0)
        throw FileError(FileOperation::Remove, pathOf(name), errno);
}

}  // namespace tw::platform

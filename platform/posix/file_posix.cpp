// File services on POSIX systems: status, whole-file reads and the atomic
// replacement of a save.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

// Permission bits a replaced file gets: those of the file it replaces (or the
// usual 0644 for a new one), with the owner-write bit following read-only.
mode_t permissionFor(const std::string& path, const FileStatus& status) {
    struct stat st {};
    mode_t mode = (::stat(path.c_str(), &st) == 0) ? (st.st_mode & 07777) : 0644;
    if (status.attributes & kAttrReadOnly) {
        mode &= ~static_cast<mode_t>(S_IWUSR);
    } else {
        mode |= S_IWUSR;
    }
    return mode;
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

FileStatus fileStatus(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw FileError("read status of", path, errno);
    FileStatus status;
    if (S_ISDIR(st.st_mode)) status.attributes |= kAttrDirectory;
    if ((st.st_mode & S_IWUSR) == 0) status.attributes |= kAttrReadOnly;
    status.times.creation = seconds(st.st_ctim);
    status.times.lastAccess = seconds(st.st_atim);
    status.times.lastWrite = seconds(st.st_mtim);
    status.size = static_cast<uint64_t>(st.st_size);
    return status;
}

void setFileStatus(const std::string& path, const FileStatus& status) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw FileError("read status of", path, errno);
    mode_t mode = st.st_mode & 07777;
    if (status.attributes & kAttrReadOnly) {
        mode &= ~static_cast<mode_t>(S_IWUSR);
    } else {
        mode |= S_IWUSR;
    }
    if (mode != (st.st_mode & 07777) && ::chmod(path.c_str(), mode) != 0) {
        throw FileError("set permissions of", path, errno);
    }
    struct timespec times[2] = {};
    times[0].tv_sec = static_cast<time_t>(status.times.lastAccess);
    times[1].tv_sec = static_cast<time_t>(status.times.lastWrite);
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        throw FileError("set time stamps of", path, errno);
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

std::vector<uint8_t> readWholeFile(const std::string& path) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw FileError("open", path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw FileError("measure", path, errno);
    if (S_ISDIR(st.st_mode)) throw FileError("read", path, EISDIR);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError("read", path, errno);
        }
        if (n == 0) throw FileError("read", path, EIO, "the file ended before its measured length");
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

void replaceFileAtomically(const std::string& path, std::span<const std::span<const uint8_t>> parts,
                           const FileStatus& status) {
    // The temporary name starts with a dot and ends in ".tmp", so neither a
    // "*.n14" search nor a directory listing of saves picks it up.
    std::string tempPath = folderOf(path) + "/.~tw-XXXXXX.tmp";
    Descriptor fd(::mkstemps(tempPath.data(), 4));
    if (fd.get() < 0) throw FileError("create a temporary file beside", path, errno);

    // Removes the temporary file on every failure path below.
    struct TempGuard {
        const std::string& path;
        bool armed = true;
        ~TempGuard() {
            if (armed) ::unlink(path.c_str());
        }
    } guard{tempPath};

    for (const auto& part : parts) {
        std::size_t done = 0;
        while (done < part.size()) {
            const ssize_t n = ::write(fd.get(), part.data() + done, part.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw FileError("write", tempPath, errno);
            }
            if (static_cast<std::size_t>(n) != part.size() - done) {
                // A device that takes fewer bytes than asked is full.
                throw FileError("write", tempPath, ENOSPC, "fewer bytes were written than asked");
            }
            done += static_cast<std::size_t>(n);
        }
    }
    if (::fchmod(fd.get(), permissionFor(path, status)) != 0) {
        throw FileError("set permissions of", tempPath, errno);
    }
    if (::fsync(fd.get()) != 0) throw FileError("flush", tempPath, errno);
    if (::close(fd.release()) != 0) throw FileError("close", tempPath, errno);
    if (::rename(tempPath.c_str(), path.c_str()) != 0) throw FileError("replace", path, errno);
    guard.armed = false;

    // Make the rename itself durable.
    const std::string folder = folderOf(path);
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) throw FileError("open folder", folder, errno);
    if (::fsync(dir.get()) != 0 && errno != EINVAL) throw FileError("flush folder", folder, errno);
}

void removeFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0) throw FileError("remove", path, errno);
}

}  // namespace tw::platform

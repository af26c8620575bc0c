// Start-up services on POSIX systems: the temporary folder, unique file
// names, the file the embedded package is written to, and the executable's
// resource table.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/resource_table.h"

namespace tw::platform {

// Executables that embed resources link a generated definition that replaces
// this one.
__attribute__((weak)) std::span<const EmbeddedResource> embeddedResources() { return {}; }

namespace {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now, so that a failing close is seen. Returns errno or 0.
    int close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

  private:
    int fd_;
};

std::string asFolderPrefix(std::string folder) {
    if (!folder.empty() && folder.back() != kSeparator) folder += kSeparator;
    return folder;
}

}  // namespace

std::string temporaryDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    return asFolderPrefix(tmp != nullptr && *tmp != '\0' ? std::string(tmp) : std::string("/tmp"));
}

std::string createUniqueFile(const std::string& folder, const std::string& prefix) {
    // As the Windows call does: three characters of the prefix, a unique part
    // and a three-letter extension. mkstemps creates the file exclusively with
    // owner-only permissions, so nobody else can hold or predict it.
    static constexpr char kExtension[] = ".tmp";
    std::string name = asFolderPrefix(folder) + prefix.substr(0, 3) + "XXXXXX" + kExtension;
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int fd = ::mkstemps(buffer.data(), static_cast<int>(std::strlen(kExtension)));
    if (fd < 0) throw FileError(FileOperation::CreateUniqueIn, folder, errno);
    FileDescriptor file(fd);
    if (const int error = file.close(); error != 0) {
        ::unlink(buffer.data());
        throw FileError(FileOperation::Close, buffer.data(), error);
    }
    return std::string(buffer.data());
}

std::string randomHexDigits(std::size_t count) {
    std::vector<unsigned char> bytes(count);
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::getrandom(bytes.data() + got, count - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw FileError(FileOperation::Create, "random bytes", n < 0 ? errno : EIO);
        got += static_cast<std::size_t>(n);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

std::optional<std::vector<uint8_t>> createPrivateHiddenFile(const std::string& path,
                                                            std::span<const uint8_t> bytes) {
    // POSIX has no hidden attribute: the file is readable by its owner only.
    // O_EXCL refuses any name that exists, a link included, so nothing is
    // ever written through whatever another user put under the name.
    FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               S_IRUSR | S_IWUSR));
    if (file.get() < 0 && errno == EEXIST) return std::nullopt;
    if (file.get() < 0) throw FileError(FileOperation::Create, path, errno);
    const auto failed = [&path](FileOperation operation, int error) {
        ::unlink(path.c_str());
        return FileError(operation, path, error);
    };
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(file.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw failed(FileOperation::Write, n < 0 ? errno : ENOSPC);
        written += static_cast<std::size_t>(n);
    }
    // Read back through the same descriptor, from its start.
    if (::lseek(file.get(), 0, SEEK_SET) != 0) throw failed(FileOperation::Read, errno);
    std::vector<uint8_t> read(bytes.size());
    std::size_t got = 0;
    while (got < read.size()) {
        const ssize_t n = ::read(file.get(), read.data() + got, read.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw failed(FileOperation::Read, errno);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    read.resize(got);
    if (const int error = file.close(); error != 0) throw failed(FileOperation::Close, error);
    return read;
}

std::optional<std::span<const uint8_t>> findResource(const std::string& type, int id) {
    // Type names match without regard to case, as Windows resource types do.
    const auto sameType = [&type](const char* name) {
        if (name == nullptr || std::strlen(name) != type.size()) return false;
        for (std::size_t i = 0; i < type.size(); ++i) {
            const auto a = static_cast<unsigned char>(type[i]);
            const auto b = static_cast<unsigned char>(name[i]);
            if (std::tolower(a) != std::tolower(b)) return false;
        }
        return true;
    };
    for (const EmbeddedResource& resource : embeddedResources()) {
        if (resource.id == id && sameType(resource.type)) {
            return std::span<const uint8_t>(resource.bytes, resource.size);
        }
    }
    return std::nullopt;
}

}  // namespace tw::platform

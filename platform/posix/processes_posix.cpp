// Running processes on Linux, from /proc: each process's image is the link
// /proc/<id>/exe, its parent the fourth field of /proc/<id>/stat. Other
// users' images cannot be read; their names come from /proc/<id>/comm. A
// link that names nothing (ENOENT: a kernel thread, or a process that has
// ended) leaves the process out, without a look at its name: the system
// runs hundreds of kernel threads, and none of them is a program. What a
// file or folder is comes from stat (links followed).
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string_view>

#include "platform/platform.h"
#include "platform/safeguards.h"

namespace tw::platform {

namespace {

// The first line of a small file of /proc (at most a page), read with one
// call: no stream is set up for each of the hundreds of processes a look
// goes over. Empty when the file cannot be read (the process ended).
std::string firstLineOf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0) return {};
    const std::string_view text(buffer, static_cast<std::size_t>(n));
    return std::string(text.substr(0, text.find('\n')));
}

// The parent id from /proc/<id>/stat: "<id> (<name>) <state> <parent> ...";
// the name may hold spaces and parentheses, so the fields are read after the
// last ')'.
unsigned long parentOf(const std::string& folder) {
    const std::string stat = firstLineOf(folder + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    unsigned long parent = 0;
    fields >> state >> parent;
    return parent;
}

class NoHolders final : public FileHolderLister {
  public:
    std::vector<FileHolder> holdersOf(const std::string&) const override { return {}; }
};

}  // namespace

std::vector<RunningProcess> runningProcesses(bool withParents) {
    std::vector<RunningProcess> processes;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
    if (!proc) throw FileError(FileOperation::ListProcesses, "/proc", errno);
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(proc.get());
        if (entry == nullptr) {
            if (errno != 0) throw FileError(FileOperation::ListProcesses, "/proc", errno);
            break;
        }
        char* end = nullptr;
        const unsigned long id = std::strtoul(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0') continue;
        const std::string folder = std::string("/proc/") + entry->d_name;
        RunningProcess process;
        process.id = id;
        if (withParents) process.parentId = parentOf(folder);
        std::string image(PATH_MAX, '\0');
        const ssize_t n = ::readlink((folder + "/exe").c_str(), image.data(), image.size());
        if (n > 0 && static_cast<std::size_t>(n) < image.size()) {
            image.resize(static_cast<std::size_t>(n));
            process.imagePath = image;
            process.name = fileNameOf(image);
        } else if (n < 0 && errno == ENOENT) {
            // No program at all: a kernel thread, or a process that has
            // ended and waits for its parent (or is gone).
            continue;
        } else {
            process.name = firstLineOf(folder + "/comm");
        }
        if (process.name.empty() && process.imagePath.empty()) continue;  // already gone
        processes.push_back(std::move(process));
    }
    return processes;
}

// Nothing is kept: an image may change under its id.
struct ProcessLister::Known {};

ProcessLister::ProcessLister() = default;
ProcessLister::~ProcessLister() = default;

std::vector<RunningProcess> ProcessLister::list() {
    return runningProcesses(/*withParents=*/false);
}

unsigned long currentProcessId() { return static_cast<unsigned long>(::getpid()); }

std::optional<FileIdentity> fileIdentity(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

std::string canonicalPath(const std::string& path) {
    std::unique_ptr<char, void (*)(void*)> resolved(::realpath(path.c_str(), nullptr), std::free);
    if (!resolved) return path;
    std::string result = resolved.get();
    // A folder keeps its closing separator.
    if (!path.empty() && path.back() == '/' && result.back() != '/') result += '/';
    return result;
}

bool isWriteRefusal(int code) {
    return code == EACCES || code == EPERM || code == EROFS || code == ENOENT;
}

std::optional<bool> controlledFolderAccessEnabled() { return std::nullopt; }

const FileHolderLister& systemFileHolders() {
    static const NoHolders none;
    return none;
}

}  // namespace tw::platform

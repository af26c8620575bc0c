// Helper processes on POSIX. The channel is a Unix socket pair, a two-way
// pipe: the helper gets its end as standard input and output, and we send
// with MSG_NOSIGNAL, so a helper that died makes a write fail instead of
// raising SIGPIPE in this process. posix_spawn closes every other descriptor
// in the helper; ours are close-on-exec, so no other helper inherits them
// and a helper's end of file is exactly "the other side is gone".
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <climits>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/platform.h"
#include "platform/process.h"

extern char** environ;

namespace tw::platform {

namespace {

// Milliseconds left before `deadline`, for poll: -1 without a deadline,
// rounded up so that a wait never ends just before its moment.
int pollTimeout(const Deadline& deadline) {
    if (!deadline) return -1;
    const auto left = *deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Waits until `fd` is ready for `events` (or has hung up, which the
// transfer that follows reports).
IoStatus waitReady(int fd, short events, const Deadline& deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, pollTimeout(deadline));
        if (n > 0) return IoStatus::Done;
        if (n == 0) return IoStatus::TimedOut;
        if (errno != EINTR) return IoStatus::Closed;
    }
}

// One end of a two-way stream over descriptors: a socket we send on with
// MSG_NOSIGNAL, or a helper's standard input and output.
class DescriptorChannel : public Channel {
  public:
    DescriptorChannel(int readFd, int writeFd, bool socket)
        : readFd_(readFd), writeFd_(writeFd), socket_(socket) {}

    IoStatus writeAll(std::span<const uint8_t> bytes, Deadline deadline) override {
        while (!bytes.empty()) {
            if (const IoStatus s = waitReady(writeFd_, POLLOUT, deadline); s != IoStatus::Done)
                return s;
            const ssize_t n =
                socket_ ? ::send(writeFd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                        : ::write(writeFd_, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
                return IoStatus::Closed;
            }
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        }
        return IoStatus::Done;
    }

    IoStatus readExact(std::span<uint8_t> bytes, Deadline deadline) override {
        while (!bytes.empty()) {
            if (const IoStatus s = waitReady(readFd_, POLLIN, deadline); s != IoStatus::Done)
                return s;
            const ssize_t n = socket_ ? ::recv(readFd_, bytes.data(), bytes.size(), MSG_DONTWAIT)
                                      : ::read(readFd_, bytes.data(), bytes.size());
            if (n == 0) return IoStatus::Closed;
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
                return IoStatus::Closed;
            }
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        }
        return IoStatus::Done;
    }

  private:
    int readFd_, writeFd_;
    bool socket_;
};

class PosixChildProcess final : public ChildProcess {
  public:
    PosixChildProcess(pid_t pid, int socket)
        : pid_(pid), socket_(socket), channel_(socket, socket, true) {}
    PosixChildProcess(const PosixChildProcess&) = delete;
    PosixChildProcess& operator=(const PosixChildProcess&) = delete;

    ~PosixChildProcess() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!reaped_) {
                ::kill(pid_, SIGKILL);
                int status = 0;
                while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
                }
                reaped_ = true;
            }
        }
        ::close(socket_);
    }

    bool finish(std::chrono::milliseconds grace) override {
        // The helper reads end of file and returns from its loop.
        ::shutdown(socket_, SHUT_WR);
        const auto until = std::chrono::steady_clock::now() + grace;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (reaped_) return false;
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                    reaped_ = true;
                    return !WIFSIGNALED(status);
                }
            }
            if (std::chrono::steady_clock::now() >= until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kill();
        return false;
    }

    IoStatus writeAll(std::span<const uint8_t> bytes, Deadline deadline) override {
        return channel_.writeAll(bytes, deadline);
    }
    IoStatus readExact(std::span<uint8_t> bytes, Deadline deadline) override {
        return channel_.readExact(bytes, deadline);
    }

    void kill() override {
        // The pid stays ours until it is reaped, which happens under the
        // same lock: a kill never reaches a process that reused the number.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!reaped_) ::kill(pid_, SIGKILL);
    }

    long id() const override { return static_cast<long>(pid_); }

  private:
    std::mutex mutex_;
    bool reaped_ = false;
    pid_t pid_;
    int socket_;
    DescriptorChannel channel_;
};

// Owners of the spawn attributes, released on every path.
struct FileActions {
    posix_spawn_file_actions_t actions;
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

}  // namespace

std::unique_ptr<ChildProcess> startChildProcess(const std::string& program,
                                                const std::vector<std::string>& arguments) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw FileError(FileOperation::Start, program, errno);
    const int ours = ends[0], theirs = ends[1];

    // The helper's standard input and output are its end of the pair (it
    // moves the channel to a descriptor of its own and points them at the
    // null device, see parentChannel); every other descriptor is closed.
    FileActions files;
    posix_spawn_file_actions_adddup2(&files.actions, theirs, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&files.actions, theirs, STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&files.actions, STDERR_FILENO + 1);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int rc =
        ::posix_spawn(&pid, program.c_str(), &files.actions, nullptr, argv.data(), environ);
    ::close(theirs);
    if (rc != 0) {
        ::close(ours);
        throw FileError(FileOperation::Start, program, rc);
    }
    return std::make_unique<PosixChildProcess>(pid, ours);
}

namespace {

// The file a running program was started from, as the kernel holds it
// (found even once its name is gone or changed).
std::optional<struct stat> programFileOf(const std::string& process) {
    struct stat file {};
    if (::stat(("/proc/" + process + "/exe").c_str(), &file) != 0) return std::nullopt;
    return file;
}

// Why the process at the other end of standard input is not one this helper
// serves; empty when it is: startChildProcess's socket, made by the parent,
// which runs this same program as the same user.
std::string refusalOfStandardInput() {
    struct stat input {};
    if (::fstat(STDIN_FILENO, &input) != 0 || !S_ISSOCK(input.st_mode))
        return "standard input is no socket";
    sockaddr_storage address{};
    socklen_t addressLength = sizeof address;
    if (::getsockname(STDIN_FILENO, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0 ||
        address.ss_family != AF_UNIX)
        return "standard input is no Unix socket";
#if defined(__linux__)
    ucred peer{};
    socklen_t peerLength = sizeof peer;
    if (::getsockopt(STDIN_FILENO, SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0 ||
        peerLength != sizeof peer || peer.pid <= 0)
        return "the process at the other end of standard input cannot be told";
    if (peer.uid != ::geteuid()) return "the other end of standard input is another user's";
    if (peer.pid != ::getppid())
        return "the other end of standard input is not the process that started this one";
    const std::optional<struct stat> theirs = programFileOf(std::to_string(peer.pid));
    const std::optional<struct stat> ours = programFileOf("self");
    if (!theirs || !ours) return "the program at the other end of standard input cannot be told";
    if (theirs->st_dev != ours->st_dev || theirs->st_ino != ours->st_ino)
        return "the other end of standard input is another program";
    return {};
#else
    return "the process at the other end of standard input cannot be told on this system";
#endif
}

}  // namespace

ParentChannel parentChannel() {
    if (std::string refusal = refusalOfStandardInput(); !refusal.empty())
        return {nullptr, std::move(refusal)};
#if defined(__linux__)
    // Killed when the thread that started us ends (with its process).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    // A write to a parent that went away fails instead of killing us, and
    // the terminal's Ctrl+C is the parent's to handle.
    // (Fixed, valid arguments: signal cannot fail here.)
    (void)::signal(SIGPIPE, SIG_IGN);
    (void)::signal(SIGINT, SIG_IGN);
    // The channel moves to a descriptor of its own, and standard input,
    // output and error become the null device: whatever the codec library
    // (or its C runtime) prints or reads never touches the channel.
    const int channel = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int nowhere = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (channel < 0 || nowhere < 0) {
        // Without descriptors to spare the channel stays where it came.
        if (channel >= 0) ::close(channel);
        if (nowhere >= 0) ::close(nowhere);
        return {std::make_unique<DescriptorChannel>(STDIN_FILENO, STDOUT_FILENO, false), {}};
    }
    for (const int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        ::dup2(nowhere, standard);
    ::close(nowhere);
    return {std::make_unique<DescriptorChannel>(channel, channel, false), {}};
}

std::string executablePath() {
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0 || static_cast<std::size_t>(n) >= buffer.size()) {
        throw FileError(FileOperation::Locate, "/proc/self/exe", n < 0 ? errno : ENAMETOOLONG);
    }
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

std::vector<std::string> commandLineArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        arguments.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    if (!arguments.empty()) arguments.erase(arguments.begin());
    return arguments;
}

}  // namespace tw::platform

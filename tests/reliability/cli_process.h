// Helpers of the reliability tests: tarnwell-cli run as a child process (with
// extra environment, optionally killed after a delay), save folders copied and
// compared byte for byte, and the generated demo folders.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "demo_data.h"

namespace tw::reliability {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Environment = std::vector<std::pair<std::string, std::string>>;

inline std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline Bytes readBytes(const fs::path& path) {
    const std::string text = readText(path);
    return {text.begin(), text.end()};
}

// A fresh folder under the system's temporary folder, removed when done.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "tw-reliability-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        std::error_code ignored;
        // Read-only folders made by a test must become writable to be removed.
        for (auto it = fs::recursive_directory_iterator(path_, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored)) {
            if (it->is_directory(ignored))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

struct ProcessResult {
    bool exited = false;  // ended by itself (else by a signal)
    int exitCode = -1;
    int signal = 0;
    std::string out, err;
    double seconds = 0;
};

// Runs `program args...` with stdin from /dev/null, the given variables added
// to the environment, and stdout/stderr captured through files in `scratch`.
// With `killAfter`, the child is sent SIGKILL once that time has passed
// (unless it ended before).
inline ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                                const Environment& environment, const fs::path& scratch,
                                std::optional<std::chrono::microseconds> killAfter = {}) {
    const fs::path outFile = scratch / "child.out", errFile = scratch / "child.err";
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    if (killAfter) {
        // Poll so that a child that ends early is not waited for in vain.
        const auto deadline = start + *killAfter;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                ProcessResult r;
                r.exited = WIFEXITED(status);
                r.exitCode = r.exited ? WEXITSTATUS(status) : -1;
                r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
                r.out = readText(outFile);
                r.err = readText(errFile);
                return r;
            }
            const auto left = deadline - std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                left, std::chrono::microseconds(200)));
        }
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ProcessResult r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.exited = WIFEXITED(status);
    r.exitCode = r.exited ? WEXITSTATUS(status) : -1;
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    r.out = readText(outFile);
    r.err = readText(errFile);
    return r;
}

// The arguments of a sync run over `saves` with `game`, confirmed.
inline std::vector<std::string> syncArgs(const fs::path& game, const fs::path& saves,
                                         const std::string& codec = TW_CODEC_PATH) {
    return {"sync", "--game", game.string(), "--saves", saves.string(), "--codec", codec, "--yes"};
}

inline ProcessResult runCli(const std::vector<std::string>& args, const fs::path& scratch,
                            const Environment& environment = {},
                            std::optional<std::chrono::microseconds> killAfter = {}) {
    return runProcess(TW_CLI_PATH, args, environment, scratch, killAfter);
}

// Every regular file under `folder` (recursively), by path relative to it.
inline std::map<std::string, Bytes> snapshot(const fs::path& folder) {
    std::map<std::string, Bytes> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (e.is_regular_file())
            files[fs::relative(e.path(), folder).string()] = readBytes(e.path());
    }
    return files;
}

// Names of the temporary files of a write-back left in `folder`.
inline std::vector<std::string> temporaryFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(".~tw-", 0) == 0) names.push_back(name);
    }
    return names;
}

// Replaces `to` with a copy of `from` (files, folders and permissions).
inline void copyFolder(const fs::path& from, const fs::path& to) {
    std::error_code ignored;
    if (fs::exists(to)) {
        for (const auto& e : fs::recursive_directory_iterator(to)) {
            fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add, ignored);
        }
        fs::remove_all(to);
    }
    fs::copy(from, to, fs::copy_options::recursive);
}

// The small demo: a game folder and a save folder of a few tens of kilobytes
// per save, under `root`.
struct Demo {
    fs::path game, saves;
};

inline Demo writeSmallDemo(const fs::path& root, uint32_t seed = 14) {
    const demo::DemoSummary summary = demo::WriteDemo(root.string(), demo::Scale::Small, seed);
    return {summary.gameDirectory, summary.saveDirectory};
}

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace tw::reliability

// Programs of the build run as child processes by the tests (POSIX only):
// stdin from /dev/null, stdout and stderr captured through files, extra
// environment, and optionally killed after a delay.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/files.h"

namespace tw::testing {

using Environment = std::vector<std::pair<std::string, std::string>>;

// `s` as one word of a shell command line.
inline std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct ProcessResult {
    bool exited = false;  // ended by itself (else by a signal)
    int exitCode = -1;
    int signal = 0;
    std::string out, err;
    double seconds = 0;
};

// Runs `program args...` with stdin from /dev/null, the given variables added
// to the environment, and stdout/stderr captured through files in `scratch`.
// With `killAfter`, the child is sent `killSignal` (SIGKILL unless told)
// once that time has passed (unless it ended before).
inline ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                                const Environment& environment,
                                const std::filesystem::path& scratch,
                                std::optional<std::chrono::microseconds> killAfter = {},
                                int killSignal = SIGKILL) {
    const std::filesystem::path outFile = scratch / "child.out", errFile = scratch / "child.err";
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
    // The result of the child that ended with wait status `status`.
    const auto ended = [&](int status) {
        ProcessResult r;
        r.exited = WIFEXITED(status);
        r.exitCode = r.exited ? WEXITSTATUS(status) : -1;
        r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        r.out = readText(outFile);
        r.err = readText(errFile);
        return r;
    };
    if (killAfter) {
        // Poll so that a child that ends early is not waited for in vain.
        const auto deadline = start + *killAfter;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) return ended(status);
            const auto left = deadline - std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                left, std::chrono::microseconds(200)));
        }
        ::kill(pid, killSignal);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ProcessResult r = ended(status);
    r.seconds = seconds;
    return r;
}

// Runs `program` with `args` given as one shell command-line tail (words
// quoted by the caller), TMPDIR set to `temporary` and the variables of
// `environment` added, output captured in `scratch`.
inline ProcessResult runWithShellArguments(const std::string& program, const std::string& args,
                                           const std::filesystem::path& temporary,
                                           const std::filesystem::path& scratch,
                                           Environment environment = {}) {
    environment.emplace_back("TMPDIR", temporary.string());
    return runProcess("/bin/sh", {"-c", "exec " + quote(program) + " " + args}, environment,
                      scratch);
}

// The environment that makes our programs speak English, or Chinese: the
// first locale variable they look at.
inline const Environment kEnglish = {{"LC_ALL", "C.UTF-8"}};
inline const Environment kChinese = {{"LC_ALL", "zh_CN.UTF-8"}};

// Writes the small demo game and save folders under `folder` with the demo
// generator `demoProgram`; false when the generator fails.
inline bool makeDemoFolder(const std::string& demoProgram, const std::filesystem::path& folder) {
    const std::string command =
        quote(demoProgram) + " " + quote(folder.string()) + " --small >/dev/null";
    return std::system(command.c_str()) == 0;
}

}  // namespace tw::testing

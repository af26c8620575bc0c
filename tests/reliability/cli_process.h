// Helpers of the reliability tests: tarnwell-cli run as a child process (with
// extra environment, optionally killed after a delay), save folders copied and
// compared byte for byte, and the generated demo folders.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "demo_data.h"
#include "tests/support/demo_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

namespace tw::reliability {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using testing::Environment;
using testing::ProcessResult;
using testing::readFile;
using testing::readText;
using testing::runProcess;
using testing::writeFile;

// A fresh folder under the system's temporary folder, removed when done.
class ScratchFolder : public testing::TempFolder {
  public:
    ScratchFolder() : TempFolder("tw-reliability-") {}
};

// The arguments of a sync run over `saves` with `game`, confirmed. The
// environment variable TW_TEST_JOBS, when set, is passed on as --jobs, so a
// table of runs can be repeated with one worker and with several.
inline std::vector<std::string> syncArgs(const fs::path& game, const fs::path& saves,
                                         const std::string& codec = TW_CODEC_PATH) {
    std::vector<std::string> args = {"sync",         "--game",  game.string(), "--saves",
                                     saves.string(), "--codec", codec,         "--yes"};
    if (const char* jobs = std::getenv("TW_TEST_JOBS"); jobs && *jobs) {
        args.push_back("--jobs");
        args.push_back(jobs);
    }
    return args;
}

// tarnwell-cli with `args`, speaking Chinese (the reasons these tests look
// for are the ones the window shows) unless `environment` says otherwise.
inline ProcessResult runCli(const std::vector<std::string>& args, const fs::path& scratch,
                            const Environment& environment = {},
                            std::optional<std::chrono::microseconds> killAfter = {},
                            int killSignal = SIGKILL) {
    Environment inChinese = testing::kChinese;
    inChinese.insert(inChinese.end(), environment.begin(), environment.end());
    return runProcess(TW_CLI_PATH, args, inChinese, scratch, killAfter, killSignal);
}

// The save folder's lock file, which every command takes; it tells only who
// took it last.
inline constexpr const char* kLockFile = "tarnwell.lock";

// Every regular file under `folder` (recursively), by path relative to it,
// but the lock file.
inline std::map<std::string, Bytes> snapshot(const fs::path& folder) {
    std::map<std::string, Bytes> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (e.is_regular_file() && e.path().filename() != kLockFile)
            files[fs::relative(e.path(), folder).string()] = readFile(e.path());
    }
    return files;
}

// The folder below a save folder that holds the backup sets.
inline constexpr const char* kBackupFolder = "Tarnwell-backups";

// Like snapshot, without the backup sets: the saves and whatever else the
// save folder holds.
inline std::map<std::string, Bytes> saveSnapshot(const fs::path& folder) {
    std::map<std::string, Bytes> files = snapshot(folder);
    std::erase_if(files, [](const auto& file) {
        return fs::path(file.first).begin()->string() == kBackupFolder;
    });
    return files;
}

// One system call of a write-back, as the fault library logs it: its kind,
// its number among calls of that kind, and the temporary file or folder it
// works on (for a rename, the file it replaces).
struct LoggedCall {
    std::string kind;
    unsigned n = 0;
    std::string path;

    // A call of a backup copy's or manifest's write rather than the save's.
    bool inBackupSet() const {
        return path.find(std::string("/") + kBackupFolder + "/") != std::string::npos;
    }
    // A call on a folder (its flush or close after a rename).
    bool onFolder() const { return kind != "rename" && path.find("/.~tw-") == std::string::npos; }
    std::string what() const { return kind + " " + std::to_string(n) + " (" + path + ")"; }
};

inline std::vector<LoggedCall> readCallLog(const fs::path& log) {
    std::vector<LoggedCall> calls;
    std::istringstream in(readText(log));
    LoggedCall call;
    while (in >> call.kind >> call.n && std::getline(in >> std::ws, call.path))
        calls.push_back(call);
    return calls;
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

// The small demo, under a folder of the test.
using Demo = testing::DemoFolders;
using testing::writeSmallDemo;

// Random kill delays spread over the length of an uninterrupted run. That
// length is measured while other tests may be loading the machine, so it is
// measured again now and then (`measured`), and a run that ends before its
// kill comes (from the same starting folder) shows the machine got faster:
// its length becomes the span. So the kills keep falling all over a run,
// whatever runs beside the test.
class KillDelays {
  public:
    KillDelays(double runSeconds, std::uint32_t seed) : span_(runSeconds), random_(seed) {}

    std::chrono::microseconds next() {
        const double seconds = std::uniform_real_distribution<double>(0.0, span_)(random_);
        return std::chrono::microseconds(static_cast<long long>(seconds * 1e6));
    }
    // A whole run, not killed, took `seconds`.
    void ranToTheEnd(double seconds) { span_ = std::min(span_, seconds); }
    // An uninterrupted run timed just now took `seconds`.
    void measured(double seconds) { span_ = seconds; }
    double span() const { return span_; }

  private:
    double span_;
    std::mt19937 random_;
};

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace tw::reliability

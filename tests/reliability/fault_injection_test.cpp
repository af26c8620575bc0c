// The write-back of one save under failing system calls: every write, flush,
// close and rename that the write-back makes is failed in turn (no space,
// input/output error, a short write), and a real, nearly full disk holds the
// save folder. The save keeps its old bytes (or, for a failure after the
// rename, holds its complete new ones), the error names the file and the
// cause, the exit code is 1, and no temporary file is left.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cstring>
#include <sstream>

#include "cli_process.h"
#include "preload.h"

namespace tw::reliability {
namespace {

constexpr const char* kSave = "SAVEDATA_000.n14";

struct LoggedCall {
    std::string kind;
    unsigned n = 0;
};

class FaultInjection : public ::testing::Test {
  protected:
    void SetUp() override {
        const Demo demo = writeSmallDemo(scratch_.path() / "demo");
        game_ = demo.game;
        original_ = scratch_.path() / "original";
        fs::create_directories(original_);
        fs::copy(demo.saves / kSave, original_ / kSave);
        work_ = scratch_.path() / "saves";
        oldBytes_ = readFile(original_ / kSave);

        const fs::path reference = scratch_.path() / "reference";
        copyFolder(original_, reference);
        const ProcessResult run = runCli(syncArgs(game_, reference), scratch_.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        newBytes_ = readFile(reference / kSave);
        ASSERT_NE(newBytes_, oldBytes_);
    }

    // The write-back's calls, in order, counted by the fault library.
    std::vector<LoggedCall> countCalls() {
        copyFolder(original_, work_);
        const fs::path log = scratch_.path() / "calls.log";
        fs::remove(log);
        const ProcessResult run =
            runCli(syncArgs(game_, work_), scratch_.path(),
                   {{"LD_PRELOAD", faultPreload()}, {"TW_FAULT_LOG", log.string()}});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(readFile(work_ / kSave), newBytes_);
        std::vector<LoggedCall> calls;
        std::istringstream in(readText(log));
        LoggedCall call;
        while (in >> call.kind >> call.n) calls.push_back(call);
        return calls;
    }

    ScratchFolder scratch_;
    fs::path game_, original_, work_;
    Bytes oldBytes_, newBytes_;
};

TEST_F(FaultInjection, EveryFailingCallOfTheWriteBackLeavesTheSaveWhole) {
    const std::vector<LoggedCall> calls = countCalls();
    // Two writes (prefix, block), a flush and a close of the temporary file,
    // the rename, then a flush and a close of the folder.
    std::map<std::string, unsigned> perKind;
    for (const LoggedCall& c : calls) ++perKind[c.kind];
    EXPECT_GE(perKind["write"], 2u);
    EXPECT_GE(perKind["fsync"], 2u);
    EXPECT_GE(perKind["close"], 1u);
    EXPECT_EQ(perKind["rename"], 1u);

    const struct {
        const char* action;
        std::string cause;
    } faults[] = {
        {"ENOSPC", std::strerror(ENOSPC)},
        {"EIO", std::strerror(EIO)},
        {"short", std::strerror(ENOSPC)},
    };
    std::size_t injected = 0;
    bool renamed = false;
    for (const LoggedCall& call : calls) {
        for (const auto& fault : faults) {
            if (std::string(fault.action) == "short" && call.kind != "write") continue;
            copyFolder(original_, work_);
            const std::string what =
                std::string(fault.action) + " at " + call.kind + " " + std::to_string(call.n);
            const ProcessResult run = runCli(syncArgs(game_, work_), scratch_.path(),
                                             {{"LD_PRELOAD", faultPreload()},
                                              {"TW_FAULT_CALL", call.kind},
                                              {"TW_FAULT_N", std::to_string(call.n)},
                                              {"TW_FAULT_ACTION", fault.action}});
            ++injected;
            EXPECT_TRUE(run.exited) << what;
            EXPECT_TRUE(temporaryFiles(work_).empty()) << what;
            const Bytes now = readFile(work_ / kSave);
            if (!renamed) {
                // Before the save is replaced: it keeps its old bytes.
                EXPECT_EQ(run.exitCode, 1) << what << "\n" << run.err;
                EXPECT_TRUE(now == oldBytes_) << what << ": the save changed";
                EXPECT_TRUE(contains(run.err, (work_ / kSave).string())) << what << "\n" << run.err;
                EXPECT_TRUE(contains(run.err, fault.cause)) << what << "\n" << run.err;
            } else if (call.kind == "fsync") {
                // The folder flush after the rename: the save holds its new
                // bytes, and the failure is still reported.
                EXPECT_EQ(run.exitCode, 1) << what << "\n" << run.err;
                EXPECT_TRUE(now == newBytes_) << what;
                EXPECT_TRUE(contains(run.err, "flush folder " + work_.string())) << run.err;
                EXPECT_TRUE(contains(run.err, (work_ / kSave).string() + " was replaced"))
                    << run.err;
                EXPECT_TRUE(contains(run.err, fault.cause)) << what << "\n" << run.err;
            } else {
                // Closing the folder after its flush: nothing is lost.
                EXPECT_EQ(run.exitCode, 0) << what << "\n" << run.err;
                EXPECT_TRUE(now == newBytes_) << what;
            }
        }
        if (call.kind == "rename") renamed = true;
    }
    EXPECT_TRUE(renamed);
    std::printf("fault injection: %zu write-back calls, %zu failures injected\n", calls.size(),
                injected);
    RecordProperty("calls", static_cast<int>(calls.size()));
    RecordProperty("failuresInjected", static_cast<int>(injected));
}

// The save folder on a tiny file system of its own that has less room left
// than the new save needs. The file system is mounted in a private mount
// namespace (as root), or in a user namespace otherwise.
TEST_F(FaultInjection, AFullDiskLeavesTheSaveWholeAndNoTemporaryFile) {
    std::string unshare;
    for (const char* candidate : {"unshare -m --propagation private", "unshare -rm"}) {
        if (std::system((std::string(candidate) + " true >/dev/null 2>&1").c_str()) == 0 &&
            std::system((std::string(candidate) +
                         " sh -c 'mount -t tmpfs -o size=64k tmpfs /mnt' >/dev/null 2>&1")
                            .c_str()) == 0) {
            unshare = candidate;
            break;
        }
    }
    if (unshare.empty()) {
        GTEST_SKIP() << "cannot mount a small file system here: neither a private mount "
                        "namespace (root) nor a user namespace is available";
    }

    const fs::path mount = scratch_.path() / "disk";
    const fs::path out = scratch_.path() / "out";
    fs::create_directories(mount);
    fs::create_directories(out);
    // Room for the save plus 64 KiB; the filler then takes all but half the
    // save's size, so the new save cannot fit.
    const std::size_t saveSize = oldBytes_.size();
    const std::size_t room = (saveSize / 4096 + 1) * 4096 + 64 * 1024;
    const std::size_t leave = (saveSize / 2 / 4096) * 4096;
    // Run as: sh SCRIPT MOUNT SAVE OUT COMMAND...
    std::ostringstream script;
    script << "set -u\n"
           << "mnt=$1 save=$2 out=$3; shift 3\n"
           << "mount -t tmpfs -o size=" << room << " tmpfs \"$mnt\" || exit 90\n"
           << "cp \"$save\" \"$mnt\"/ || exit 91\n"
           << "dd if=/dev/zero of=\"$mnt/filler\" bs=4096 2>/dev/null\n"
           << "truncate -s -" << leave << " \"$mnt/filler\" || exit 92\n"
           << "df -B1 --output=avail \"$mnt\" | tail -1 >\"$out/avail\"\n"
           << "\"$@\" </dev/null >\"$out/stdout\" 2>\"$out/stderr\"\n"
           << "echo $? >\"$out/rc\"\n"
           << "ls -A \"$mnt\" >\"$out/listing\"\n"
           << "cp \"$mnt/" << kSave << "\" \"$out/save\"\n";
    const fs::path scriptFile = scratch_.path() / "full_disk.sh";
    std::ofstream(scriptFile) << script.str();

    std::vector<std::string> args = {scriptFile.string(), mount.string(),
                                     (original_ / kSave).string(), out.string(), TW_CLI_PATH};
    for (const std::string& a : syncArgs(game_, mount)) args.push_back(a);
    std::string command = unshare + " sh";
    for (const std::string& a : args) {
        std::string q = "'";
        for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        command += " " + q + "'";
    }
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const std::string err = readText(out / "stderr");
    const long avail = std::stol(readText(out / "avail"));
    EXPECT_LT(static_cast<std::size_t>(avail), newBytes_.size());
    EXPECT_EQ(std::stoi(readText(out / "rc")), 1) << err;
    EXPECT_TRUE(readFile(out / "save") == oldBytes_) << "the save changed on a full disk";
    EXPECT_EQ(readText(out / "listing"), std::string(kSave) + "\nfiller\n");
    EXPECT_TRUE(contains(err, (mount / kSave).string())) << err;
    EXPECT_TRUE(contains(err, std::strerror(ENOSPC))) << err;
}

}  // namespace
}  // namespace tw::reliability

// tarnwell-cli killed with SIGKILL at many moments of a run over a save
// folder: after every kill each save holds exactly its old bytes or exactly
// its new bytes, and a follow-up run ends with exactly what an uninterrupted
// run gives, with no temporary file left behind.
//
// Kills come two ways: after random delays spread over the length of an
// uninterrupted run, and at fixed points inside the write-back (just before
// and just after each write, flush, close and rename of every save), placed
// by the fault library.
//
// TW_KILL_TEST_KILLS sets the number of random kills (default 200);
// TW_KILL_TEST_FULL=1 runs over the whole demo save folder instead of four of
// its files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <sstream>

#include "cli_process.h"
#include "preload.h"

namespace tw::reliability {
namespace {

struct LoggedCall {
    std::string kind;
    unsigned n = 0;
};

std::vector<LoggedCall> readCallLog(const fs::path& log) {
    std::vector<LoggedCall> calls;
    std::istringstream in(readText(log));
    LoggedCall call;
    while (in >> call.kind >> call.n) calls.push_back(call);
    return calls;
}

unsigned envNumber(const char* name, unsigned fallback) {
    const char* value = std::getenv(name);
    return value && *value ? static_cast<unsigned>(std::strtoul(value, nullptr, 10)) : fallback;
}

class KillTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const Demo demo = writeSmallDemo(scratch_.path() / "demo");
        game_ = demo.game;
        original_ = scratch_.path() / "original";
        if (std::getenv("TW_KILL_TEST_FULL")) {
            fs::copy(demo.saves, original_, fs::copy_options::recursive);
        } else {
            // Two saves to rewrite (one of them read-only), one already up to
            // date, one without a block marker.
            fs::create_directories(original_);
            for (const char* name :
                 {"SAVEDATA_000.n14", "SAVEDATA_003.n14", "SAVEDATA_005.n14", "SAVEDATA_006.n14"})
                fs::copy(demo.saves / name, original_ / name);
        }
        work_ = scratch_.path() / "saves";
        old_ = snapshot(original_);

        // The reference: an uninterrupted run on a separate copy, its call log
        // of the write-back, and its length.
        const fs::path reference = scratch_.path() / "reference";
        copyFolder(original_, reference);
        const fs::path log = scratch_.path() / "calls.log";
        const ProcessResult run =
            runCli(syncArgs(game_, reference), scratch_.path(),
                   {{"LD_PRELOAD", faultPreload()}, {"TW_FAULT_LOG", log.string()}});
        ASSERT_TRUE(run.exited) << run.err;
        referenceExit_ = run.exitCode;
        new_ = snapshot(reference);
        calls_ = readCallLog(log);
        ASSERT_TRUE(temporaryFiles(reference).empty());
        ASSERT_NE(old_, new_) << "the reference run changed nothing";

        // The length of a plain uninterrupted run: the shortest of three.
        referenceSeconds_ = 1e9;
        for (int i = 0; i < 3; ++i) {
            copyFolder(original_, work_);
            const ProcessResult plain = runCli(syncArgs(game_, work_), scratch_.path());
            ASSERT_EQ(plain.exitCode, referenceExit_) << plain.err;
            ASSERT_TRUE(snapshot(work_) == new_);
            referenceSeconds_ = std::min(referenceSeconds_, plain.seconds);
        }
    }

    // Checks the folder after a kill; returns the number of saves checked.
    std::size_t checkAfterKill(const std::string& what) {
        std::size_t saves = 0;
        const auto now = snapshot(work_);
        for (const auto& [name, bytes] : now) {
            if (name.rfind(".~tw-", 0) == 0) continue;  // a write-back cut short
            const bool known = old_.count(name) && new_.count(name);
            if (!known || (bytes != old_.at(name) && bytes != new_.at(name))) {
                ++damaged_;
                ADD_FAILURE() << what << ": " << name << " is neither its old nor its new content";
            }
            ++saves;
        }
        for (const auto& [name, bytes] : old_) {
            if (!now.count(name)) {
                ++damaged_;
                ADD_FAILURE() << what << ": " << name << " is missing";
            }
        }
        leftovers_ += temporaryFiles(work_).size();
        return saves;
    }

    // A follow-up run must end exactly as the reference did, leaving no
    // temporary file.
    void followUp(const std::string& what) {
        const ProcessResult run = runCli(syncArgs(game_, work_), scratch_.path());
        EXPECT_TRUE(run.exited) << what;
        EXPECT_EQ(run.exitCode, referenceExit_) << what << "\n" << run.err;
        EXPECT_TRUE(snapshot(work_) == new_)
            << what << ": follow-up run differs from the reference";
        EXPECT_TRUE(temporaryFiles(work_).empty()) << what << ": temporary files left";
        ++followUps_;
    }

    ScratchFolder scratch_;
    fs::path game_, original_, work_;
    std::map<std::string, Bytes> old_, new_;
    std::vector<LoggedCall> calls_;
    int referenceExit_ = -1;
    double referenceSeconds_ = 0;
    std::size_t damaged_ = 0, leftovers_ = 0, followUps_ = 0;
};

TEST_F(KillTest, EverySaveIsOldOrNewAfterEachKill) {
    ASSERT_FALSE(calls_.empty());
    std::size_t kills = 0, savesChecked = 0, killsMidWriteBack = 0;

    // Fixed kills inside the write-back.
    for (const LoggedCall& call : calls_) {
        for (const char* when : {"kill-before", "kill-after"}) {
            copyFolder(original_, work_);
            const std::string what =
                std::string(when) + " " + call.kind + " " + std::to_string(call.n);
            const ProcessResult run = runCli(syncArgs(game_, work_), scratch_.path(),
                                             {{"LD_PRELOAD", faultPreload()},
                                              {"TW_FAULT_CALL", call.kind},
                                              {"TW_FAULT_N", std::to_string(call.n)},
                                              {"TW_FAULT_ACTION", when}});
            EXPECT_EQ(run.signal, SIGKILL) << what << " did not kill the run\n" << run.err;
            ++kills;
            ++killsMidWriteBack;
            savesChecked += checkAfterKill(what);
            followUp(what);
        }
    }

    // Random kills over the length of a whole run. Most start from the
    // original folder; every fourth goes on from what the previous kill left.
    const unsigned randomKills = envNumber("TW_KILL_TEST_KILLS", 200);
    std::mt19937 random(20240714u);
    std::uniform_real_distribution<double> delay(0.0, referenceSeconds_);
    copyFolder(original_, work_);
    for (unsigned i = 0; i < randomKills; ++i) {
        if (i % 4 != 3) copyFolder(original_, work_);
        const double seconds = delay(random);
        const std::string what =
            "random kill " + std::to_string(i) + " after " + std::to_string(seconds) + " s";
        const ProcessResult run =
            runCli(syncArgs(game_, work_), scratch_.path(), {},
                   std::chrono::microseconds(static_cast<long long>(seconds * 1e6)));
        if (run.signal == SIGKILL) ++kills;
        const std::size_t leftBefore = leftovers_;
        savesChecked += checkAfterKill(what);
        const bool midWriteBack = leftovers_ != leftBefore;
        killsMidWriteBack += midWriteBack;
        // Every tenth kill, and every kill that cut a write-back short, is
        // followed by a full run.
        if (i % 10 == 9 || midWriteBack) followUp(what);
    }

    std::printf("kill test: uninterrupted run %.3f s\n", referenceSeconds_);
    std::printf(
        "kill test: %zu kills (%zu inside a write-back), %zu saves checked, saves damaged: %zu; "
        "%zu temporary files left by kills, all removed by %zu follow-up runs\n",
        kills, killsMidWriteBack, savesChecked, damaged_, leftovers_, followUps_);
    RecordProperty("kills", static_cast<int>(kills));
    RecordProperty("savesChecked", static_cast<int>(savesChecked));
    RecordProperty("savesDamaged", static_cast<int>(damaged_));
    EXPECT_EQ(damaged_, 0u);
    EXPECT_GE(kills, static_cast<std::size_t>(randomKills) / 2);
}

}  // namespace
}  // namespace tw::reliability

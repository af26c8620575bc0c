// tarnwell-cli killed with SIGKILL at many moments of a run over a save
// folder: after every kill each save holds exactly its old bytes or exactly
// its new bytes, every save found new has an intact backup of its old bytes
// (a set's manifest names it with the old bytes' hash and the copy matches),
// every backup set matches its manifest, and a follow-up run ends with
// exactly what an uninterrupted run gives, with no temporary file left beside
// the saves.
//
// Kills come two ways: at fixed points inside the write-backs (just before
// and just after each write, flush, close and rename of every save, of its
// backup copy and of the set's manifest), placed by the fault library, and
// after random delays spread over the length of an uninterrupted run. The
// kills just before, those just after and the random ones are three tests,
// which run side by side.
//
// TW_KILL_TEST_KILLS sets the number of random kills (default 200);
// TW_KILL_TEST_FULL=1 runs over the whole demo save folder instead of four of
// its files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "backup_check.h"
#include "cli_process.h"
#include "preload.h"

namespace tw::reliability {
namespace {

// Temporary files left in the backup folder of `saves` (the write check's)
// and in its sets.
std::size_t temporaryFilesInSets(const fs::path& saves) {
    const fs::path root = saves / kBackupFolder;
    if (!fs::exists(root)) return 0;
    std::size_t n = temporaryFiles(root).size();
    for (const auto& set : fs::directory_iterator(root)) {
        if (set.is_directory()) n += temporaryFiles(set.path()).size();
    }
    return n;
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
        new_ = saveSnapshot(reference);
        calls_ = readCallLog(log);
        ASSERT_TRUE(temporaryFiles(reference).empty());
        ASSERT_NE(old_, new_) << "the reference run changed nothing";

        // The length of a plain uninterrupted run: the shortest of three.
        referenceSeconds_ = 1e9;
        for (int i = 0; i < 3; ++i) {
            copyFolder(original_, work_);
            const ProcessResult plain = runCli(syncArgs(game_, work_), scratch_.path());
            ASSERT_EQ(plain.exitCode, referenceExit_) << plain.err;
            ASSERT_TRUE(saveSnapshot(work_) == new_);
            referenceSeconds_ = std::min(referenceSeconds_, plain.seconds);
        }
    }

    // Checks the folder after a kill; returns the number of saves checked.
    std::size_t checkAfterKill(const std::string& what) {
        std::size_t saves = 0;
        const auto now = saveSnapshot(work_);
        for (const auto& [name, bytes] : now) {
            // A write-back, or the write check before it, cut short.
            if (name.rfind(".~tw-", 0) == 0 || name.rfind("~tw-write-check-", 0) == 0) continue;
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
        checkBackups(what, now);
        leftovers_ += temporaryFiles(work_).size();
        leftoversInSets_ += temporaryFilesInSets(work_);
        return saves;
    }

    // Every set matches its manifest, and every save that holds its new
    // bytes has an intact copy of its old ones in some set.
    void checkBackups(const std::string& what, const std::map<std::string, Bytes>& now) {
        const BackupSets sets = checkBackupSets(work_);
        for (const std::string& problem : sets.problems) {
            ++damaged_;
            ADD_FAILURE() << what << ": " << problem;
        }
        for (const auto& [name, bytes] : now) {
            if (!old_.count(name) || bytes == old_.at(name) || !new_.count(name) ||
                bytes != new_.at(name))
                continue;
            ++rewrittenChecked_;
            if (!sets.holds(name, old_.at(name))) {
                ++unprotected_;
                ADD_FAILURE() << what << ": " << name
                              << " was rewritten without an intact backup of its old bytes";
            }
        }
    }

    // A follow-up run must end exactly as the reference did, leaving no
    // temporary file.
    void followUp(const std::string& what) {
        const ProcessResult run = runCli(syncArgs(game_, work_), scratch_.path());
        EXPECT_TRUE(run.exited) << what;
        EXPECT_EQ(run.exitCode, referenceExit_) << what << "\n" << run.err;
        const auto now = saveSnapshot(work_);
        EXPECT_TRUE(now == new_) << what << ": follow-up run differs from the reference";
        checkBackups(what + ", then a follow-up run", now);
        EXPECT_TRUE(temporaryFiles(work_).empty()) << what << ": temporary files left";
        // The follow-up run's backup session clears those the kill left in
        // the sets as well, and the copies no manifest names.
        EXPECT_EQ(temporaryFilesInSets(work_), 0u) << what << ": temporary files left in sets";
        EXPECT_EQ(checkBackupSets(work_).unnamed, std::vector<std::string>{})
            << what << ": copies no manifest names left in sets";
        ++followUps_;
    }

    // What the kills left of the backups, printed and recorded.
    void reportBackups() {
        std::printf(
            "kill test: %zu rewritten saves checked for a backup, %zu without an intact backup "
            "of their old bytes; %zu temporary files left in backup sets, all removed by the "
            "follow-up runs\n",
            rewrittenChecked_, unprotected_, leftoversInSets_);
        RecordProperty("savesDamaged", static_cast<int>(damaged_));
        RecordProperty("savesWithoutBackup", static_cast<int>(unprotected_));
    }

    ScratchFolder scratch_;
    fs::path game_, original_, work_;
    std::map<std::string, Bytes> old_, new_;
    std::vector<LoggedCall> calls_;
    int referenceExit_ = -1;
    double referenceSeconds_ = 0;
    std::size_t damaged_ = 0, leftovers_ = 0, followUps_ = 0;
    std::size_t rewrittenChecked_ = 0, unprotected_ = 0, leftoversInSets_ = 0;
};

// Kills at fixed points inside the write-backs of the saves, their copies
// and the manifest: just before each call, or just after it (one test each).
class KillInsideAWriteBack : public KillTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(KillInsideAWriteBack, EverySaveIsOldOrNew) {
    ASSERT_FALSE(calls_.empty());
    const std::string when = GetParam();
    std::size_t kills = 0, savesChecked = 0, killsInBackups = 0;
    for (const LoggedCall& call : calls_) {
        copyFolder(original_, work_);
        const std::string what = when + " " + call.what();
        killsInBackups += call.inBackupSet();
        const ProcessResult run = runCli(syncArgs(game_, work_), scratch_.path(),
                                         {{"LD_PRELOAD", faultPreload()},
                                          {"TW_FAULT_CALL", call.kind},
                                          {"TW_FAULT_N", std::to_string(call.n)},
                                          {"TW_FAULT_ACTION", when}});
        EXPECT_EQ(run.signal, SIGKILL) << what << " did not kill the run\n" << run.err;
        ++kills;
        savesChecked += checkAfterKill(what);
        followUp(what);
    }
    std::printf(
        "kill test, %s a write-back's calls: %zu kills (%zu inside a backup), %zu saves checked, "
        "saves damaged: %zu; %zu temporary files left beside the saves, all removed by %zu "
        "follow-up runs\n",
        when.c_str(), kills, killsInBackups, savesChecked, damaged_, leftovers_, followUps_);
    reportBackups();
    EXPECT_EQ(damaged_, 0u);
    EXPECT_EQ(unprotected_, 0u);
    EXPECT_GT(killsInBackups, 0u);
}

INSTANTIATE_TEST_SUITE_P(KillTest, KillInsideAWriteBack,
                         ::testing::Values("kill-before", "kill-after"), [](const auto& info) {
                             return std::string(info.param) == "kill-before" ? "JustBefore"
                                                                             : "JustAfter";
                         });

// Random kills over the length of a whole run. Most start from the original
// folder; every fourth goes on from what the previous kill left.
TEST_F(KillTest, EverySaveIsOldOrNewAfterAKillAtARandomMoment) {
    const unsigned randomKills = envNumber("TW_KILL_TEST_KILLS", 200);
    KillDelays delays(referenceSeconds_, 20240714u);
    std::size_t kills = 0, savesChecked = 0, killsMidWriteBack = 0;
    copyFolder(original_, work_);
    const fs::path timing = scratch_.path() / "timing";
    for (unsigned i = 0; i < randomKills; ++i) {
        // Every twentieth kill, the length of a run is measured again, on a
        // folder of its own, as the load of the tests beside changes.
        if (i % 20 == 19) {
            copyFolder(original_, timing);
            const ProcessResult plain = runCli(syncArgs(game_, timing), scratch_.path());
            ASSERT_EQ(plain.exitCode, referenceExit_) << plain.err;
            delays.measured(plain.seconds);
        }
        const bool fromTheOriginal = i % 4 != 3;
        if (fromTheOriginal) copyFolder(original_, work_);
        const std::chrono::microseconds delay = delays.next();
        const std::string what =
            "random kill " + std::to_string(i) + " after " + std::to_string(delay.count()) + " us";
        const ProcessResult run = runCli(syncArgs(game_, work_), scratch_.path(), {}, delay);
        if (run.signal == SIGKILL)
            ++kills;
        else if (fromTheOriginal)
            delays.ranToTheEnd(run.seconds);
        const std::size_t leftBefore = leftovers_ + leftoversInSets_;
        savesChecked += checkAfterKill(what);
        const bool midWriteBack = leftovers_ + leftoversInSets_ != leftBefore;
        killsMidWriteBack += midWriteBack;
        // Every tenth kill, and every kill that cut a write-back short, is
        // followed by a full run.
        if (i % 10 == 9 || midWriteBack) followUp(what);
    }
    std::printf(
        "kill test, at random moments: uninterrupted run %.3f s at first, %.3f s at the end\n",
        referenceSeconds_, delays.span());
    std::printf(
        "kill test, at random moments: %zu kills (%zu inside a write-back), %zu saves checked, "
        "saves damaged: %zu; %zu temporary files left beside the saves, all removed by %zu "
        "follow-up runs\n",
        kills, killsMidWriteBack, savesChecked, damaged_, leftovers_, followUps_);
    reportBackups();
    EXPECT_EQ(damaged_, 0u);
    EXPECT_EQ(unprotected_, 0u);
    EXPECT_GE(kills, static_cast<std::size_t>(randomKills) / 2);
}

}  // namespace
}  // namespace tw::reliability

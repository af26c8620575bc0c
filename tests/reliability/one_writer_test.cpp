// Newer play is never overwritten. tarnwell-cli as a process, on a slow disk
// (every flush waits 0.6 s), with its save saved over in place at the worst
// moments of a run and of a restore: while the backup copy is written, once
// the write-back's temporary file is written and flushed, and once the
// restore's is. The newer bytes survive every time, the save is reported
// failed, and no backup set offers a rewrite that did not happen.
//
// And one writer at a time: a run held in the middle of its commit keeps the
// save folder; a second run, a check, a restore and a deletion beside it end
// at once with exit code 3, name the holder and change nothing, and the first
// ends as if it had been alone. Killed, the holder leaves no lock behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "backup_check.h"
#include "cli_process.h"
#include "held_run.h"
#include "preload.h"

namespace tw::reliability {
namespace {

constexpr const char* kSave = "SAVEDATA_000.n14";
constexpr const char* kSlowDisk = "600";

// A call on a file in a set folder, not on the write check's file in the
// backup folder itself.
bool inASet(const LoggedCall& c) {
    return c.inBackupSet() &&
           fs::path(c.path).parent_path().parent_path().filename() == kBackupFolder;
}

// The calls of a run that count, as the fault library numbers them.
struct Calls {
    std::vector<LoggedCall> all;

    // The first call of `kind` for which `where` holds.
    const LoggedCall* first(const std::string& kind,
                            const std::function<bool(const LoggedCall&)>& where) const {
        const auto found = std::find_if(all.begin(), all.end(), [&](const LoggedCall& c) {
            return c.kind == kind && where(c);
        });
        return found == all.end() ? nullptr : &*found;
    }
    // The first call of `kind` after the last call in a backup set: the
    // save's own write-back, which comes after its copy and the manifest.
    const LoggedCall* ofTheSave(const std::string& kind) const {
        std::size_t after = 0;
        for (std::size_t i = 0; i < all.size(); ++i)
            if (inASet(all[i])) after = i + 1;
        for (std::size_t i = after; i < all.size(); ++i)
            if (all[i].kind == kind && !all[i].onFolder()) return &all[i];
        return nullptr;
    }
    // The last call of `kind` on a temporary file.
    const LoggedCall* last(const std::string& kind) const {
        for (auto c = all.rbegin(); c != all.rend(); ++c)
            if (c->kind == kind && !c->onFolder()) return &*c;
        return nullptr;
    }
};

class OneWriter : public ::testing::Test {
  protected:
    void SetUp() override {
        const Demo demo = writeSmallDemo(scratch_.path() / "demo");
        game_ = demo.game;
        demoSaves_ = demo.saves;
        original_ = scratch_.path() / "original";
        fs::create_directories(original_);
        fs::copy(demo.saves / kSave, original_ / kSave);
        work_ = scratch_.path() / "saves";
        oldBytes_ = readFile(original_ / kSave);
        // The game saving again: the same size, other bytes, so that only
        // the bytes can tell (the time may fall in the same second).
        newerBytes_ = oldBytes_;
        for (std::size_t i = 0x10; i < 0x40; ++i) newerBytes_[i] ^= 0x5A;
        newerFile_ = scratch_.path() / "newer.n14";
        writeFile(newerFile_, newerBytes_);
    }

    std::vector<std::string> syncOfWork() const { return syncArgs(game_, work_); }
    std::vector<std::string> restoreOfWork(const std::vector<std::string>& more = {}) const {
        std::vector<std::string> args = {"restore", "--saves", work_.string(), "--yes"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    // The calls `args` makes on a copy of the folder as it is now, ending
    // with `exitCode`.
    Calls countCalls(const std::vector<std::string>& args, int exitCode = 0) {
        const fs::path copy = scratch_.path() / "counted";
        copyFolder(work_, copy);
        const fs::path log = scratch_.path() / "calls.log";
        fs::remove(log);
        std::vector<std::string> onCopy = args;
        for (std::string& a : onCopy)
            if (a == work_.string()) a = copy.string();
        const ProcessResult run = runCli(onCopy, scratch_.path(),
                                         {{"LD_PRELOAD", faultPreload()}, {"TW_FAULT_LOG", log}});
        EXPECT_EQ(run.exitCode, exitCode) << run.err;
        Calls calls{readCallLog(log)};
        for (LoggedCall& c : calls.all) {
            if (c.path.rfind(copy.string(), 0) == 0)
                c.path = work_.string() + c.path.substr(copy.string().size());
        }
        fs::remove_all(copy);
        return calls;
    }

    // Runs `args` on a slow disk with the save saved over in place just
    // before `call`.
    ProcessResult saveOverAt(const std::vector<std::string>& args, const LoggedCall& call) {
        return runCli(args, scratch_.path(),
                      {{"LD_PRELOAD", faultPreload()},
                       {"TW_FAULT_SLOW_MS", kSlowDisk},
                       {"TW_FAULT_CALL", call.kind},
                       {"TW_FAULT_N", std::to_string(call.n)},
                       {"TW_FAULT_ACTION", "rewrite"},
                       {"TW_FAULT_REWRITE", (work_ / kSave).string()},
                       {"TW_FAULT_REWRITE_FROM", newerFile_.string()}});
    }

    // Temporary files left in the save folder or in any backup set.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names = temporaryFiles(work_);
        if (fs::exists(work_ / kBackupFolder)) {
            for (const auto& set : fs::directory_iterator(work_ / kBackupFolder)) {
                if (!set.is_directory()) continue;
                for (const std::string& name : temporaryFiles(set.path()))
                    names.push_back(set.path().filename().string() + "/" + name);
            }
        }
        return names;
    }

    ScratchFolder scratch_;
    fs::path game_, demoSaves_, original_, work_, newerFile_;
    Bytes oldBytes_, newerBytes_;
};

TEST_F(OneWriter, ASaveSavedOverDuringTheCommitKeepsItsNewerBytes) {
    copyFolder(original_, work_);
    const Calls calls = countCalls(syncOfWork());
    const LoggedCall* copyWrite = calls.first("write", inASet);
    const LoggedCall* saveFlush = calls.ofTheSave("fsync");
    ASSERT_TRUE(copyWrite && saveFlush);
    ASSERT_EQ(saveFlush->path.rfind((work_ / ".~tw-").string(), 0), 0u) << saveFlush->what();

    const struct {
        const char* moment;
        const LoggedCall* call;
    } moments[] = {
        {"while the backup copy is written", copyWrite},
        // The temporary file holds the new save; only its flush, its close
        // and the rename are left.
        {"once the write-back's temporary file is written", saveFlush},
    };
    for (const auto& m : moments) {
        SCOPED_TRACE(m.moment);
        copyFolder(original_, work_);
        const ProcessResult run = saveOverAt(syncOfWork(), *m.call);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_TRUE(readFile(work_ / kSave) == newerBytes_) << "the newer play was lost";
        const std::string save = (work_ / kSave).string();
        EXPECT_TRUE(contains(run.err, save + "（失败）")) << run.err;
        EXPECT_TRUE(contains(run.err, "在同步过程中被改动过")) << run.err;
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
        // No set names the copy of a rewrite that did not happen, so no
        // restore offers it.
        const BackupSets sets = checkBackupSets(work_);
        EXPECT_EQ(sets.problems, std::vector<std::string>{});
        EXPECT_FALSE(sets.holds(kSave, oldBytes_));
        const ProcessResult restore = runCli(restoreOfWork({"--dry-run"}), scratch_.path());
        EXPECT_EQ(restore.exitCode, 4) << restore.err;  // no backup set
        EXPECT_TRUE(contains(restore.err, "中没有备份")) << restore.err;
    }
}

// Among other saves the run rewrites, the one saved over loses its copy in
// the set again; the others keep theirs, and the manifest names only them.
TEST_F(OneWriter, ASaveSavedOverAmongOthersLeavesTheSetToTheOthers) {
    const std::string name = "SAVEDATA_001.n14";
    copyFolder(demoSaves_, work_);
    // The demo holds a save without a block marker: the run ends with 1.
    const Calls calls = countCalls(syncOfWork(), 1);
    // Its write-back: the flush of the temporary file renamed over it.
    const auto rename = std::find_if(calls.all.begin(), calls.all.end(), [&](const LoggedCall& c) {
        return c.kind == "rename" && fs::path(c.path) == work_ / name;
    });
    ASSERT_NE(rename, calls.all.end());
    const auto flush = std::find_if(std::make_reverse_iterator(rename), calls.all.rend(),
                                    [](const LoggedCall& c) { return c.kind == "fsync"; });
    ASSERT_NE(flush, calls.all.rend());
    ASSERT_FALSE(flush->onFolder());

    copyFolder(demoSaves_, work_);
    Bytes newer = readFile(work_ / name);
    newer[0x20] ^= 0x5A;
    writeFile(newerFile_, newer);
    const ProcessResult run = runCli(syncOfWork(), scratch_.path(),
                                     {{"LD_PRELOAD", faultPreload()},
                                      {"TW_FAULT_CALL", "fsync"},
                                      {"TW_FAULT_N", std::to_string(flush->n)},
                                      {"TW_FAULT_ACTION", "rewrite"},
                                      {"TW_FAULT_REWRITE", (work_ / name).string()},
                                      {"TW_FAULT_REWRITE_FROM", newerFile_.string()}});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(readFile(work_ / name) == newer) << "the newer play was lost";
    EXPECT_TRUE(contains(run.err, (work_ / name).string() + "（失败）")) << run.err;
    EXPECT_EQ(leftovers(), std::vector<std::string>{});

    const BackupSets sets = checkBackupSets(work_);
    EXPECT_EQ(sets.sets, 1u);
    EXPECT_EQ(sets.problems, std::vector<std::string>{});
    EXPECT_EQ(sets.intact.count(name), 0u) << "the set claims a rewrite that did not happen";
    for (const char* other : {"AUTOSAVE.N14", "SAVEDATA_000.n14", "SAVEDATA_002.n14"})
        EXPECT_TRUE(sets.holds(other, readFile(demoSaves_ / other))) << other;
    // Nothing but the manifest and the others' copies is in the set.
    for (const auto& set : fs::directory_iterator(work_ / kBackupFolder)) {
        if (set.is_directory()) {
            EXPECT_FALSE(fs::exists(set.path() / (name + ".bak")));
        }
    }
}

TEST_F(OneWriter, ASaveSavedOverDuringTheRestoreKeepsItsNewerBytes) {
    copyFolder(original_, work_);
    ASSERT_EQ(runCli(syncOfWork(), scratch_.path()).exitCode, 0);
    const Bytes synchronised = readFile(work_ / kSave);
    // The restore's own write-back is its last write: before it comes only
    // the write check's.
    const Calls calls = countCalls(restoreOfWork());
    const LoggedCall* restoreWrite = calls.last("write");
    ASSERT_TRUE(restoreWrite);
    const ProcessResult run = saveOverAt(restoreOfWork(), *restoreWrite);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(readFile(work_ / kSave) == newerBytes_) << "the newer play was lost";
    EXPECT_FALSE(readFile(work_ / kSave) == synchronised);
    EXPECT_TRUE(contains(run.err, "没有恢复（之后又被保存过）")) << run.err;
    EXPECT_TRUE(contains(run.err, "存档在恢复过程中又被保存过")) << run.err;
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    // The set is as it was: it can still be restored on purpose.
    EXPECT_TRUE(checkBackupSets(work_).holds(kSave, oldBytes_));
}

// The process id the lock file of `saves` names.
unsigned long lockHolder(const fs::path& saves) {
    const std::string text = readText(saves / kBackupFolder / kLockFile);
    const auto line = text.find('\n');
    return line == std::string::npos ? 0 : std::stoul(text.substr(line + 1));
}

TEST_F(OneWriter, ASecondCommandBesideARunIsRefusedAndChangesNothing) {
    // A set from an earlier run, and the save old again, so that the run
    // held below rewrites it and has a set to restore or delete beside it.
    copyFolder(original_, work_);
    ASSERT_EQ(runCli(syncOfWork(), scratch_.path()).exitCode, 0);
    const Bytes synchronised = readFile(work_ / kSave);
    fs::copy_file(original_ / kSave, work_ / kSave, fs::copy_options::overwrite_existing);
    std::string setName;
    for (const auto& e : fs::directory_iterator(work_ / kBackupFolder))
        if (e.is_directory()) setName = e.path().filename().string();
    ASSERT_FALSE(setName.empty());
    const Calls calls = countCalls(syncOfWork());
    const LoggedCall* copyWrite = calls.first("write", inASet);
    ASSERT_TRUE(copyWrite);

    HeldRun first(syncOfWork(), scratch_.path() / "first", "write", copyWrite->n);
    ASSERT_TRUE(first.waitHeld());
    const unsigned long holder = lockHolder(work_);
    ASSERT_NE(holder, 0u);

    const struct {
        const char* what;
        std::vector<std::string> args;
    } seconds[] = {
        {"a second run", syncOfWork()},
        {"a check",
         [&] {
             auto a = syncOfWork();
             a.push_back("--dry-run");
             return a;
         }()},
        {"a restore", restoreOfWork({"--from", setName})},
        {"a deletion", {"backups", "--saves", work_.string(), "--delete", setName, "--yes"}},
    };
    const auto before = snapshot(work_);
    for (const auto& second : seconds) {
        SCOPED_TRACE(second.what);
        const ProcessResult r = runCli(second.args, scratch_.path());
        EXPECT_EQ(r.exitCode, 3) << r.err;
        EXPECT_TRUE(contains(
            r.err, "存档目录正在被 tarnwell-cli（进程 " + std::to_string(holder) + "，从 "))
            << r.err;
        EXPECT_TRUE(contains(r.err, "没有改动任何存档")) << r.err;
        EXPECT_TRUE(snapshot(work_) == before) << "the refused command changed a file";
        EXPECT_EQ(lockHolder(work_), holder);
    }

    // The first run ends as if it had been alone.
    const ProcessResult ran = first.finish();
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    EXPECT_TRUE(readFile(work_ / kSave) == synchronised);
    const BackupSets sets = checkBackupSets(work_);
    EXPECT_EQ(sets.sets, 2u);
    EXPECT_EQ(sets.problems, std::vector<std::string>{});
    EXPECT_TRUE(sets.holds(kSave, oldBytes_));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(OneWriter, AKilledHolderLeavesNoLockBehind) {
    copyFolder(original_, work_);
    const Calls calls = countCalls(syncOfWork());
    const LoggedCall* copyWrite = calls.first("write", inASet);
    ASSERT_TRUE(copyWrite);
    {
        HeldRun first(syncOfWork(), scratch_.path() / "first", "write", copyWrite->n);
        ASSERT_TRUE(first.waitHeld());
        const unsigned long holder = lockHolder(work_);
        ASSERT_NE(holder, 0u);
        ASSERT_EQ(::kill(static_cast<pid_t>(holder), SIGKILL), 0);
        const ProcessResult killed = first.finish();
        EXPECT_EQ(killed.signal, SIGKILL);
    }
    // The lock file stays, naming the dead process; it is free all the same.
    EXPECT_TRUE(fs::exists(work_ / kBackupFolder / kLockFile));
    const ProcessResult next = runCli(syncOfWork(), scratch_.path());
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_FALSE(readFile(work_ / kSave) == oldBytes_);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    EXPECT_EQ(checkBackupSets(work_).problems, std::vector<std::string>{});
}

}  // namespace
}  // namespace tw::reliability

// The write-back of one save under failing system calls: every write, flush,
// close and rename that the run makes for its write check in the save folder,
// the save's backup copy, the backup set's manifest and the save itself is
// failed in turn (no space,
// input/output error, a short write), and a real, nearly full disk holds the
// save folder, full once while the backup is written and once while the save
// is. The save keeps its old bytes (or, for a failure after its rename,
// holds its complete new ones), the error names the file and the cause, the
// exit code is 1 (2 when the write check failed and nothing was touched), no
// temporary file is left, the backup set matches its manifest, and no set
// names a rewrite that did not happen: a save left with its old bytes after
// its copy was made has that copy taken back out of the set.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <sstream>

#include "backup_check.h"
#include "cli_process.h"
#include "preload.h"

namespace tw::reliability {
namespace {

constexpr const char* kSave = "SAVEDATA_000.n14";

class FaultInjection : public ::testing::Test {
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
        return readCallLog(log);
    }

    // Temporary files left in the save folder or in any backup set, and a
    // set folder still being made once the run has ended.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names = temporaryFiles(work_);
        if (fs::exists(work_ / kBackupFolder)) {
            for (const auto& set : fs::directory_iterator(work_ / kBackupFolder)) {
                if (!set.is_directory()) continue;  // the folder's lock file
                if (set.path().filename().string().ends_with(".making"))
                    names.push_back(set.path().filename().string());
                for (const std::string& name : temporaryFiles(set.path()))
                    names.push_back(set.path().filename().string() + "/" + name);
            }
        }
        return names;
    }

    ScratchFolder scratch_;
    fs::path game_, demoSaves_, original_, work_;
    Bytes oldBytes_, newBytes_;
};

TEST_F(FaultInjection, EveryFailingCallOfTheWriteBackLeavesTheSaveWhole) {
    const std::vector<LoggedCall> calls = countCalls();
    // First the backup folder that holds the save folder's lock (flushed to
    // the save folder: a flush and a close of it), then the write check: in
    // the save folder and then in the backup folder, a file written through
    // a temporary file (a write, a flush and a close, the rename, a flush and
    // a close of the folder), then removed. Then the new set folder, flushed
    // to the backup folder, and the backup copy and the manifest, each
    // through a temporary file in the set (the same calls as the check);
    // then the save: two writes (prefix, block), a flush and a close of the
    // temporary file, the rename, a flush and a close of the save folder.
    // The set folder and the backup folder are held open meanwhile: their
    // flushes go through the held descriptors, closed once the run ends.
    const fs::path backupRoot = work_ / kBackupFolder;
    const auto checkRename = [&](const LoggedCall& c) {
        const fs::path folder = fs::path(c.path).parent_path();
        return c.kind == "rename" && (folder == work_ || folder == backupRoot) &&
               fs::path(c.path).filename().string().rfind("~tw-write-check-", 0) == 0;
    };
    const auto lastCheckRename = std::find_if(calls.rbegin(), calls.rend(), checkRename);
    ASSERT_NE(lastCheckRename, calls.rend());
    ASSERT_EQ(fs::path(lastCheckRename->path).parent_path(), backupRoot);
    const auto checkCalls = static_cast<std::size_t>(calls.rend() - lastCheckRename) - 1 + 3;
    ASSERT_LT(checkCalls, calls.size());
    ASSERT_TRUE(calls[checkCalls - 2].kind == "fsync" && calls[checkCalls - 2].onFolder());
    ASSERT_TRUE(calls[checkCalls - 1].kind == "close" && calls[checkCalls - 1].onFolder());
    std::size_t firstTemporary = checkCalls;
    while (firstTemporary < calls.size() && calls[firstTemporary].onFolder()) ++firstTemporary;
    // The set is made under a temporary name and renamed once its manifest
    // is written: a flush and a close of the backup folder, after the
    // set's first temporary files.
    const auto namingSet = [&](const LoggedCall& c) {
        const auto i = static_cast<std::size_t>(&c - calls.data());
        return i >= firstTemporary && c.onFolder() && fs::path(c.path) == backupRoot;
    };
    const auto forBackup = [&](const LoggedCall& c) {
        const auto i = static_cast<std::size_t>(&c - calls.data());
        return c.inBackupSet() || (i >= checkCalls && i < firstTemporary) || namingSet(c);
    };
    // The set folder and the backup folder are held open while the run
    // writes, and let go (closed) when it ends.
    const auto lettingGo = [&](const LoggedCall& c) {
        return c.kind == "close" && c.onFolder() &&
               (fs::path(c.path) == backupRoot || fs::path(c.path).parent_path() == backupRoot);
    };
    std::map<std::string, unsigned> checkKinds, backupKinds, saveKinds;
    bool backupFirst = true, saveSeen = false;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const LoggedCall& c = calls[i];
        (i < checkCalls ? checkKinds : forBackup(c) ? backupKinds : saveKinds)[c.kind]++;
        if (forBackup(c) && saveSeen && !lettingGo(c)) backupFirst = false;
        saveSeen = saveSeen || (i >= checkCalls && !forBackup(c));
    }
    EXPECT_TRUE(backupFirst) << "a backup call came after the save's write-back began";
    EXPECT_GE(checkKinds["write"], 1u);
    EXPECT_GE(checkKinds["fsync"], 5u);
    EXPECT_EQ(checkKinds["rename"], 2u);  // one in each folder
    EXPECT_GE(saveKinds["write"], 2u);
    EXPECT_GE(saveKinds["fsync"], 2u);
    EXPECT_GE(saveKinds["close"], 1u);
    EXPECT_EQ(saveKinds["rename"], 1u);
    EXPECT_GE(backupKinds["write"], 2u);
    EXPECT_GE(backupKinds["fsync"], 4u);
    EXPECT_GE(backupKinds["close"], 2u);
    EXPECT_EQ(backupKinds["rename"], 2u);

    const struct {
        const char* action;
        std::string cause;
    } faults[] = {
        {"ENOSPC", std::strerror(ENOSPC)},
        {"EIO", std::strerror(EIO)},
        {"short", std::strerror(ENOSPC)},
    };
    const std::string save = (work_ / kSave).string();
    std::size_t injected = 0;
    bool renamed = false;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const LoggedCall& call = calls[i];
        const bool checking = i < checkCalls;
        for (const auto& fault : faults) {
            if (std::string(fault.action) == "short" && call.kind != "write") continue;
            copyFolder(original_, work_);
            const std::string what = std::string(fault.action) + " at " + call.what();
            const ProcessResult run = runCli(syncArgs(game_, work_), scratch_.path(),
                                             {{"LD_PRELOAD", faultPreload()},
                                              {"TW_FAULT_CALL", call.kind},
                                              {"TW_FAULT_N", std::to_string(call.n)},
                                              {"TW_FAULT_ACTION", fault.action}});
            ++injected;
            EXPECT_TRUE(run.exited) << what;
            EXPECT_EQ(leftovers(), std::vector<std::string>{}) << what;
            const BackupSets sets = checkBackupSets(work_);
            EXPECT_EQ(sets.problems, std::vector<std::string>{}) << what;
            const Bytes now = readFile(work_ / kSave);
            if (checking && !(call.kind == "close" && call.onFolder())) {
                // The backup folder for the save folder's lock, or the write
                // check, failed: nothing is touched and no set is made; the
                // one message names the folder and the cause.
                EXPECT_EQ(run.exitCode, 4) << what << "\n" << run.err;
                EXPECT_TRUE(now == oldBytes_) << what << ": the save changed";
                EXPECT_EQ(sets.sets, 0u) << what;
                EXPECT_TRUE(contains(run.err, "无法在这个目录中写入文件：" + work_.string()))
                    << what << "\n"
                    << run.err;
                EXPECT_TRUE(contains(run.err, fault.cause)) << what << "\n" << run.err;
            } else if (checking) {
                // Closing the folder after its flush: the check passed.
                EXPECT_EQ(run.exitCode, 0) << what << "\n" << run.err;
                EXPECT_TRUE(now == newBytes_) << what;
            } else if (namingSet(call)) {
                // The backup folder's flush after the set took its name is
                // best effort: a set whose new name a power loss took back
                // is its temporary folder with the manifest, which the next
                // command names.
                EXPECT_EQ(run.exitCode, 0) << what << "\n" << run.err;
                EXPECT_TRUE(now == newBytes_) << what;
                EXPECT_TRUE(sets.holds(kSave, oldBytes_)) << what;
            } else if (forBackup(call) && !(call.kind == "close" && call.onFolder())) {
                // The backup could not be made: the save is not rewritten, and
                // is reported failed with the reason.
                EXPECT_EQ(run.exitCode, 1) << what << "\n" << run.err;
                EXPECT_TRUE(now == oldBytes_) << what << ": the save changed";
                EXPECT_TRUE(contains(run.err, save + "（失败）：无法为存档文件 " + save +
                                                  " 做备份，所以没有改写它："))
                    << what << "\n"
                    << run.err;
                EXPECT_TRUE(contains(run.err, fault.cause)) << what << "\n" << run.err;
            } else if (forBackup(call)) {
                // Closing the set folder after its flush: nothing is lost.
                EXPECT_EQ(run.exitCode, 0) << what << "\n" << run.err;
                EXPECT_TRUE(now == newBytes_) << what;
                EXPECT_TRUE(sets.holds(kSave, oldBytes_)) << what;
            } else if (!renamed) {
                // Before the save is replaced: it keeps its old bytes, and the
                // copy made of them is withdrawn: no set names the rewrite.
                EXPECT_EQ(run.exitCode, 1) << what << "\n" << run.err;
                EXPECT_TRUE(now == oldBytes_) << what << ": the save changed";
                EXPECT_TRUE(contains(run.err, save)) << what << "\n" << run.err;
                EXPECT_TRUE(contains(run.err, fault.cause)) << what << "\n" << run.err;
                EXPECT_FALSE(sets.holds(kSave, oldBytes_)) << what;
                EXPECT_EQ(sets.sets, 0u) << what;
            } else if (call.kind == "fsync") {
                // The folder flush after the rename: the save holds its new
                // bytes, and the failure is still reported.
                EXPECT_EQ(run.exitCode, 1) << what << "\n" << run.err;
                EXPECT_TRUE(now == newBytes_) << what;
                EXPECT_TRUE(contains(run.err, "无法将目录写入磁盘：" + work_.string())) << run.err;
                EXPECT_TRUE(contains(run.err, save + " was replaced")) << run.err;
                EXPECT_TRUE(contains(run.err, fault.cause)) << what << "\n" << run.err;
                EXPECT_TRUE(sets.holds(kSave, oldBytes_)) << what;
            } else {
                // Closing the folder after its flush: nothing is lost.
                EXPECT_EQ(run.exitCode, 0) << what << "\n" << run.err;
                EXPECT_TRUE(now == newBytes_) << what;
                EXPECT_TRUE(sets.holds(kSave, oldBytes_)) << what;
            }
        }
        if (call.kind == "rename" && !call.inBackupSet() && !checking) renamed = true;
    }
    EXPECT_TRUE(renamed);
    std::printf("fault injection: %zu write-back calls, %zu failures injected\n", calls.size(),
                injected);
    RecordProperty("calls", static_cast<int>(calls.size()));
    RecordProperty("failuresInjected", static_cast<int>(injected));
}

// The folder flush after a rename failing: the rename has happened. A save
// replaced so (by a run, or by a forced restore) counts as done: the set
// holding the bytes it overwrote stays, and the report says the save was
// synchronised or restored and that writing it to disk could not be
// confirmed (exit 1). A manifest put in place so is no backup to rewrite a
// save on, be it the set's first or one recording a later save in the set
// already named: the save keeps its bytes and no set names that rewrite.
TEST_F(FaultInjection, AFolderFlushFailingAfterARenameLeavesTheStepDone) {
    const std::string save = (work_ / kSave).string();
    // A save the run takes after kSave, for a manifest of a set named already.
    constexpr const char* kLater = "SAVEDATA_006.n14";
    const Bytes laterBytes = readFile(demoSaves_ / kLater);
    // The flush of `folder` right after the rename over `target`, in a
    // command's call log.
    const auto flushAfter = [](const std::vector<LoggedCall>& calls, const fs::path& target,
                               const fs::path& folder) -> std::optional<LoggedCall> {
        for (std::size_t i = 0; i + 1 < calls.size(); ++i) {
            if (calls[i].kind == "rename" && fs::path(calls[i].path) == target &&
                calls[i + 1].kind == "fsync" && fs::path(calls[i + 1].path) == folder)
                return calls[i + 1];
        }
        return std::nullopt;
    };
    const std::vector<std::string> restoreForced = {"restore", "--saves", work_.string(), "--yes",
                                                    "--force"};
    // Synchronised, then played again: what a forced restore overwrites.
    const auto played = [&] {
        copyFolder(original_, work_);
        ASSERT_EQ(runCli(syncArgs(game_, work_), scratch_.path()).exitCode, 0);
        Bytes again = newBytes_;
        again.back() ^= 0x5A;
        writeFile(work_ / kSave, again);
    };
    Bytes playedBytes = newBytes_;
    playedBytes.back() ^= 0x5A;
    const struct {
        const char* what;
        bool restores;
        bool ofManifest;
        bool later;  // kLater is in the folder too, and its manifest fails
    } cases[] = {
        {"the save's rename in a run", false, false, false},
        {"the save's rename in a forced restore", true, false, false},
        {"the manifest's rename in a run", false, true, false},
        {"the manifest's rename for a later save in a run", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> command =
            c.restores ? restoreForced : syncArgs(game_, work_);
        const fs::path log = scratch_.path() / "calls.log";
        fs::remove(log);
        const auto prepare = [&] {
            if (c.restores) {
                played();
                return;
            }
            copyFolder(original_, work_);
            if (c.later) fs::copy_file(demoSaves_ / kLater, work_ / kLater);
        };
        prepare();
        const ProcessResult counted =
            runCli(command, scratch_.path(),
                   {{"LD_PRELOAD", faultPreload()}, {"TW_FAULT_LOG", log.string()}});
        ASSERT_EQ(counted.exitCode, 0) << counted.err;
        const std::vector<LoggedCall> calls = readCallLog(log);
        std::optional<LoggedCall> flush;
        if (c.ofManifest) {
            // The first manifest's, or the last one's: kLater's.
            for (const LoggedCall& call : calls)
                if ((!flush || c.later) && call.kind == "rename" &&
                    fs::path(call.path).filename() == "manifest.json")
                    flush = flushAfter(calls, call.path, fs::path(call.path).parent_path());
        } else {
            flush = flushAfter(calls, work_ / kSave, work_);
        }
        ASSERT_TRUE(flush);

        prepare();
        const ProcessResult run = runCli(command, scratch_.path(),
                                         {{"LD_PRELOAD", faultPreload()},
                                          {"TW_FAULT_CALL", "fsync"},
                                          {"TW_FAULT_N", std::to_string(flush->n)},
                                          {"TW_FAULT_ACTION", "EIO"}});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        const BackupSets sets = checkBackupSets(work_);
        EXPECT_EQ(sets.problems, std::vector<std::string>{});
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
        const Bytes now = readFile(work_ / kSave);
        if (c.ofManifest && c.later) {
            EXPECT_TRUE(now == newBytes_) << "the save before it was not synchronised";
            EXPECT_TRUE(sets.holds(kSave, oldBytes_)) << "the old bytes are in no set";
            EXPECT_TRUE(readFile(work_ / kLater) == laterBytes) << "the later save changed";
            EXPECT_FALSE(sets.holds(kLater, laterBytes))
                << "a set names a rewrite that did not happen";
            EXPECT_TRUE(
                contains(run.err, "无法为存档文件 " + (work_ / kLater).string() + " 做备份"))
                << run.err;
        } else if (c.ofManifest) {
            EXPECT_TRUE(now == oldBytes_) << "the save changed";
            EXPECT_FALSE(sets.holds(kSave, oldBytes_))
                << "a set names a rewrite that did not happen";
            EXPECT_TRUE(contains(run.err, "无法为存档文件 " + save + " 做备份")) << run.err;
        } else if (c.restores) {
            EXPECT_TRUE(now == oldBytes_) << "the save was not restored";
            EXPECT_TRUE(sets.holds(kSave, playedBytes)) << "the newer play is in no set";
            EXPECT_TRUE(contains(run.err, "已恢复存档 " + save + "，但无法确认它已可靠地写入磁盘"))
                << run.err;
        } else {
            EXPECT_TRUE(now == newBytes_) << "the save was not synchronised";
            EXPECT_TRUE(sets.holds(kSave, oldBytes_)) << "the old bytes are in no set";
            EXPECT_TRUE(contains(run.err, "存档文件 " + save + " 已经同步，但无法确认")) << run.err;
        }
        EXPECT_TRUE(contains(run.err, std::strerror(EIO))) << run.err;
    }
}

// The save folder on a tiny file system of its own, filled up so that the
// disk is full while the backup copy is written, or, with room for the copy
// and the manifest, while the save itself is. The file system is mounted in a
// private mount namespace (as root), or in a user namespace otherwise.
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

    constexpr std::size_t kPage = 4096;
    auto pages = [](std::size_t bytes) { return (bytes + kPage - 1) / kPage * kPage; };
    const std::size_t oldSize = oldBytes_.size(), newSize = newBytes_.size();
    ASSERT_GT(newSize, 4 * kPage);
    const struct {
        const char* what;
        bool whileBackingUp;
        std::size_t leave;  // free bytes when the run starts
    } cases[] = {
        // Not even half the save's size: the copy does not fit.
        {"full while the backup is written", true, oldSize / 2 / kPage * kPage},
        // The copy and the manifest fit, then half the new save.
        {"full while the save is written", false,
         pages(oldSize) + 2 * kPage + newSize / 2 / kPage * kPage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path mount = scratch_.path() / "disk";
        const fs::path out = scratch_.path() / "out";
        fs::remove_all(out);
        fs::create_directories(mount);
        fs::create_directories(out);
        // Room for the save, its copy and the new save; the filler then
        // takes all but `leave`.
        const std::size_t room = 2 * pages(oldSize) + pages(newSize) + 64 * 1024;
        // Run as: sh SCRIPT MOUNT SAVE OUT COMMAND...
        std::ostringstream script;
        script << "set -u\n"
               << "mnt=$1 save=$2 out=$3; shift 3\n"
               << "mount -t tmpfs -o size=" << room << " tmpfs \"$mnt\" || exit 90\n"
               << "cp \"$save\" \"$mnt\"/ || exit 91\n"
               << "dd if=/dev/zero of=\"$mnt/filler\" bs=4096 2>/dev/null\n"
               << "truncate -s -" << c.leave << " \"$mnt/filler\" || exit 92\n"
               << "df -B1 --output=avail \"$mnt\" | tail -1 >\"$out/avail\"\n"
               << "\"$@\" </dev/null >\"$out/stdout\" 2>\"$out/stderr\"\n"
               << "echo $? >\"$out/rc\"\n"
               << "(cd \"$mnt\" && find . -mindepth 1 | sort) >\"$out/listing\"\n"
               << "cp \"$mnt/" << kSave << "\" \"$out/save\"\n"
               << "if [ -d \"$mnt/" << kBackupFolder << "\" ]; then cp -a \"$mnt/" << kBackupFolder
               << "\" \"$out\"/; fi\n";
        const fs::path scriptFile = scratch_.path() / "full_disk.sh";
        std::ofstream(scriptFile) << script.str();

        std::vector<std::string> args = {scriptFile.string(), mount.string(),
                                         (original_ / kSave).string(), out.string(), TW_CLI_PATH};
        for (const std::string& a : syncArgs(game_, mount)) args.push_back(a);
        // The tool speaks Chinese here, as to the player.
        std::string command = "LC_ALL=zh_CN.UTF-8 " + unshare + " sh";
        for (const std::string& a : args) {
            std::string q = "'";
            for (char ch : a) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
            command += " " + q + "'";
        }
        ASSERT_EQ(std::system(command.c_str()), 0) << command;

        const std::string err = readText(out / "stderr");
        const std::size_t avail = std::stoul(readText(out / "avail"));
        EXPECT_GE(avail, c.leave);
        EXPECT_LT(avail, c.leave + kPage);
        EXPECT_EQ(std::stoi(readText(out / "rc")), 1) << err;
        EXPECT_TRUE(readFile(out / "save") == oldBytes_) << "the save changed on a full disk";
        const std::string save = (mount / kSave).string();
        EXPECT_TRUE(contains(err, save)) << err;
        EXPECT_TRUE(contains(err, std::strerror(ENOSPC))) << err;

        // Nothing but the save, the filler and the backup folder; no
        // temporary file anywhere.
        std::istringstream listing(readText(out / "listing"));
        std::vector<std::string> copies;
        for (std::string line; std::getline(listing, line);) {
            EXPECT_TRUE(line == std::string("./") + kSave || line == "./filler" ||
                        line.rfind(std::string("./") + kBackupFolder, 0) == 0)
                << line;
            EXPECT_FALSE(contains(line, ".~tw-")) << line;
            if (line.rfind(std::string("./") + kBackupFolder + "/", 0) == 0 &&
                contains(line, "/" + std::string(kSave)))
                copies.push_back(line);
        }
        const BackupSets sets = checkBackupSets(out);
        EXPECT_EQ(sets.problems, std::vector<std::string>{});
        if (c.whileBackingUp) {
            // The save is reported failed with the reason, and no set claims it.
            EXPECT_TRUE(contains(
                err, save + "（失败）：无法为存档文件 " + save + " 做备份，所以没有改写它："))
                << err;
            EXPECT_EQ(copies, std::vector<std::string>{});
            EXPECT_FALSE(contains(err, "改写前的存档已备份到")) << err;
        } else {
            // The run stops at the save, which keeps its bytes; the copy
            // made of them is taken back out: no set names the rewrite.
            EXPECT_TRUE(contains(err, "同步在 " + save + " 处停止")) << err;
            EXPECT_EQ(copies, std::vector<std::string>{});
            EXPECT_FALSE(sets.holds(kSave, oldBytes_));
        }
    }
}

// The fault table: every file call that sync, restore (plain, forced, of
// chosen saves) and `backups --delete` make inside the save folder, failed
// once in turn (no space, input/output error, permission denied, a call
// interrupted by a signal, a short write or read) or killed at, sampled
// evenly where a command makes many. After
// each: every save holds its bytes from before the command or those a clean
// run leaves; every save changed has an intact copy of its bytes from before
// in a set; no manifest names what is not on disk; an exit code of 0 comes
// only with the folder a clean run leaves, and no copy in a set that its
// manifest does not name; a save left as it was keeps its modification time;
// and the same command run again completes, leaving no such copy either.
namespace table {

constexpr const char* kPlayed = "SAVEDATA_000.n14";
constexpr const char* kChosen = "SAVEDATA_006.n14";

struct Row {
    const char* name;
    const char* start;  // "original", "synced" or "played"
    std::vector<std::string> extra;
};

// The calls of one command to fail: every one where they are few, else an
// even sample, the renames and flushes (where a step becomes real) among
// them first.
std::vector<LoggedCall> sample(const std::vector<LoggedCall>& calls, std::size_t most) {
    if (calls.size() <= most) return calls;
    std::vector<LoggedCall> chosen, steps, others;
    for (const LoggedCall& c : calls)
        (c.kind == "rename" || c.kind == "fsync" ? steps : others).push_back(c);
    const auto spread = [&](const std::vector<LoggedCall>& from, std::size_t n) {
        for (std::size_t i = 0; i < n && i < from.size(); ++i)
            chosen.push_back(from[i * from.size() / std::min(n, from.size())]);
    };
    spread(steps, most / 2);
    spread(others, most - std::min(steps.size(), most / 2));
    return chosen;
}

// The faults tried at a call: every one, and a short transfer only at a read
// or a write.
const std::vector<const char*> kEveryFault = {"ENOSPC", "EIO",   "EACCES",
                                              "EINTR",  "short", "kill-before"};
// At a read and a write that the sample above missed: the faults that only
// those calls meet, so that every command has a transfer interrupted and cut
// short.
const std::vector<const char*> kTransferFaults = {"EINTR", "short"};

struct Point {
    LoggedCall call;
    const std::vector<const char*>* faults;
};

std::vector<Point> faultPoints(const std::vector<LoggedCall>& calls, std::size_t most) {
    std::vector<Point> points;
    for (const LoggedCall& call : sample(calls, most)) points.push_back({call, &kEveryFault});
    for (const std::string kind : {"read", "write"}) {
        const auto ofKind = [&](const LoggedCall& c) { return c.kind == kind; };
        if (std::any_of(points.begin(), points.end(),
                        [&](const Point& p) { return ofKind(p.call); }))
            continue;
        std::vector<LoggedCall> transfers;
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(transfers), ofKind);
        if (!transfers.empty())
            points.push_back({transfers[transfers.size() / 2], &kTransferFaults});
    }
    return points;
}

std::map<std::string, fs::file_time_type> modificationTimes(const fs::path& folder) {
    std::map<std::string, fs::file_time_type> times;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.is_regular_file()) times[e.path().filename().string()] = e.last_write_time();
    return times;
}

class FaultTable : public ::testing::TestWithParam<Row> {
  protected:
    void SetUp() override {
        const Demo demo = writeSmallDemo(scratch_.path() / "demo");
        game_ = demo.game;
        original_ = scratch_.path() / "original";
        fs::create_directories(original_);
        for (const char* name : {kPlayed, kChosen}) fs::copy(demo.saves / name, original_ / name);
        synced_ = scratch_.path() / "synced";
        copyFolder(original_, synced_);
        const ProcessResult run = runCli(syncArgs(game_, synced_), scratch_.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        for (const auto& e : fs::directory_iterator(synced_ / kBackupFolder))
            if (e.is_directory()) set_ = e.path().filename().string();
        ASSERT_FALSE(set_.empty());
        // Played again after the run: only a forced restore puts it back.
        played_ = scratch_.path() / "played";
        copyFolder(synced_, played_);
        Bytes again = readFile(played_ / kPlayed);
        again.back() ^= 0x5A;
        fs::permissions(played_ / kPlayed, fs::perms::owner_write, fs::perm_options::add);
        writeFile(played_ / kPlayed, again);
        work_ = scratch_.path() / "saves";
    }

    std::vector<std::string> args() const {
        const Row& row = GetParam();
        std::vector<std::string> all;
        if (std::string(row.name) == "sync") {
            // One codec worker: the table runs many commands.
            all = syncArgs(game_, work_);
            all.insert(all.end(), {"--jobs", "1"});
        } else if (std::string(row.name).rfind("backups", 0) == 0) {
            all = {"backups", "--saves", work_.string(), "--delete", set_, "--yes"};
        } else {
            all = {"restore", "--saves", work_.string(), "--yes"};
        }
        all.insert(all.end(), row.extra.begin(), row.extra.end());
        return all;
    }

    fs::path start() const {
        const std::string from = GetParam().start;
        return from == "original" ? original_ : from == "synced" ? synced_ : played_;
    }

    bool deletes() const { return std::string(GetParam().name).rfind("backups", 0) == 0; }

    // The set the deletion takes is gone, under its name and while deleted.
    bool setGone() const {
        return !fs::exists(work_ / kBackupFolder / set_) &&
               !fs::exists(work_ / kBackupFolder / (set_ + ".deleting"));
    }

    ScratchFolder scratch_;
    fs::path game_, original_, synced_, played_, work_;
    std::string set_;
};

TEST_P(FaultTable, EveryFileCallFailingOnceLeavesNothingLostAndTellsTheTruth) {
    const std::vector<std::string> command = args();
    // The clean run: its call log, exit code and the saves it leaves.
    copyFolder(start(), work_);
    const fs::path log = scratch_.path() / "calls.log";
    fs::remove(log);
    const ProcessResult clean = runCli(command, scratch_.path(),
                                       {{"LD_PRELOAD", faultPreload()},
                                        {"TW_FAULT_UNDER", work_.string()},
                                        {"TW_FAULT_LOG", log.string()}});
    ASSERT_EQ(clean.exitCode, 0) << clean.err;
    const auto cleanSaves = saveSnapshot(work_);
    const std::vector<LoggedCall> calls = readCallLog(log);
    ASSERT_FALSE(calls.empty());

    const std::size_t most = std::getenv("TW_FAULT_TABLE_POINTS")
                                 ? std::stoul(std::getenv("TW_FAULT_TABLE_POINTS"))
                                 : 10;
    std::size_t injected = 0;
    for (const auto& [call, faults] : faultPoints(calls, most)) {
        for (const char* action : *faults) {
            if (std::string(action) == "short" && call.kind != "write" && call.kind != "read")
                continue;
            const std::string what = std::string(action) + " at " + call.what();
            copyFolder(start(), work_);
            const auto before = saveSnapshot(work_);
            const auto timesBefore = modificationTimes(work_);
            const ProcessResult run = runCli(command, scratch_.path(),
                                             {{"LD_PRELOAD", faultPreload()},
                                              {"TW_FAULT_UNDER", work_.string()},
                                              {"TW_FAULT_CALL", call.kind},
                                              {"TW_FAULT_N", std::to_string(call.n)},
                                              {"TW_FAULT_ACTION", action}});
            ++injected;
            if (std::string(action) == "kill-before")
                EXPECT_EQ(run.signal, SIGKILL) << what << "\n" << run.err;
            else
                EXPECT_TRUE(run.exited) << what << "\n" << run.err;

            const auto now = saveSnapshot(work_);
            const auto timesNow = modificationTimes(work_);
            const BackupSets sets = checkBackupSets(work_);
            EXPECT_EQ(sets.problems, std::vector<std::string>{}) << what;
            for (const auto& [name, bytes] : before) {
                if (name.rfind(".~tw-", 0) == 0 || name.rfind("~tw-write-check-", 0) == 0) continue;
                const auto found = now.find(name);
                if (found == now.end()) {
                    ADD_FAILURE() << what << ": " << name << " is gone";
                    continue;
                }
                const bool old = found->second == bytes;
                const bool made = cleanSaves.count(name) && found->second == cleanSaves.at(name);
                EXPECT_TRUE(old || made)
                    << what << ": " << name << " is neither as before nor as a clean run leaves it";
                if (!old) {
                    EXPECT_TRUE(sets.holds(name, bytes))
                        << what << ": " << name
                        << " changed without an intact copy of its bytes before";
                } else {
                    EXPECT_TRUE(timesNow.at(name) == timesBefore.at(name))
                        << what << ": " << name << " left as it was got another modification time";
                }
            }
            if (run.exited && run.exitCode == 0) {
                EXPECT_TRUE(now == cleanSaves) << what << ": exit 0 but not as a clean run ends\n"
                                               << run.err;
                EXPECT_EQ(sets.unnamed, std::vector<std::string>{}) << what;
                if (deletes()) {
                    EXPECT_TRUE(setGone()) << what << ": exit 0 but the set stays\n" << run.err;
                }
                continue;
            }
            // The same command again completes.
            const ProcessResult again = runCli(command, scratch_.path());
            if (deletes()) {
                EXPECT_TRUE(again.exitCode == 0 || again.exitCode == 2) << what << ", again\n"
                                                                        << again.err;
                EXPECT_TRUE(setGone()) << what << ", again: the set stays\n" << again.err;
            } else {
                EXPECT_EQ(again.exitCode, 0) << what << ", again\n" << again.err;
                EXPECT_TRUE(saveSnapshot(work_) == cleanSaves)
                    << what << ", again: not as a clean run ends";
            }
            const BackupSets setsAgain = checkBackupSets(work_);
            EXPECT_EQ(setsAgain.problems, std::vector<std::string>{}) << what << ", again";
            EXPECT_EQ(setsAgain.unnamed, std::vector<std::string>{}) << what << ", again";
        }
    }
    std::printf("fault table, %s: %zu calls, %zu faults injected\n", GetParam().name, calls.size(),
                injected);
}

INSTANTIATE_TEST_SUITE_P(Commands, FaultTable,
                         ::testing::Values(Row{"sync", "original", {}},
                                           Row{"restore", "synced", {}},
                                           Row{"restore_force", "played", {"--force"}},
                                           Row{"restore_only", "synced", {"--only", kChosen}},
                                           Row{"backups_delete", "synced", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace table

}  // namespace
}  // namespace tw::reliability

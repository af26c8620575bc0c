// The save folder's and the backup folder's own troubles, run through
// tarnwell-cli as a process: a listing that fails part-way or is refused
// (readdir or opendir failed by the fault library), a newest set whose
// manifest cannot be read, a copy that cannot be removed, a backup folder
// that refuses writing, and the write check's folder flush failing. Each
// ends with the outcome the exit table gives it, changes no save, and leaves
// nothing of Tarnwell's behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "backup_check.h"
#include "cli_process.h"
#include "preload.h"

namespace tw::reliability {
namespace {

constexpr const char* kSave = "SAVEDATA_000.n14";

class SetFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        const Demo demo = writeSmallDemo(scratch_.path() / "demo");
        game_ = demo.game;
        original_ = scratch_.path() / "original";
        copyFolder(demo.saves, original_);
        work_ = scratch_.path() / "saves";
        copyFolder(original_, work_);
    }

    ProcessResult cli(const std::vector<std::string>& args, const Environment& environment = {}) {
        return runCli(args, scratch_.path(), environment);
    }

    // A synchronised folder with a run's set in it (the demo holds a save
    // without a block marker, which the run skips: exit 1).
    void syncOnce() {
        const ProcessResult run = cli(syncArgs(game_, work_));
        ASSERT_EQ(run.exitCode, 1) << run.err;
        ASSERT_TRUE(contains(run.err, "Tarnwell-backups")) << run.err;
    }

    std::vector<fs::path> setFolders() const {
        std::vector<fs::path> sets;
        if (!fs::exists(work_ / kBackupFolder)) return sets;
        for (const auto& e : fs::directory_iterator(work_ / kBackupFolder))
            if (e.is_directory()) sets.push_back(e.path());
        std::sort(sets.begin(), sets.end());
        return sets;
    }

    // The fault library's settings that count the calls of `kind` (readdir
    // or opendir) on the folders of a listing.
    Environment listingCalls(const std::string& kind) const {
        if (kind == "readdir") return {{"LD_PRELOAD", faultPreload()}, {"TW_FAULT_LISTINGS", "1"}};
        return {{"LD_PRELOAD", faultPreload()}, {"TW_FAULT_UNDER", work_.string()}};
    }

    // The number of the first call of `kind` on `folder` in a run of `args`,
    // as the fault library counts them; 0 when there is none.
    unsigned firstListingOf(const std::vector<std::string>& args, const fs::path& folder,
                            const std::string& kind) {
        const fs::path log = scratch_.path() / "calls.log";
        fs::remove(log);
        Environment environment = listingCalls(kind);
        environment.emplace_back("TW_FAULT_LOG", log.string());
        (void)cli(args, environment);
        for (const LoggedCall& call : readCallLog(log)) {
            // A folder opened for listing is named with its separator.
            std::string path = call.path;
            while (path.size() > 1 && path.back() == '/') path.pop_back();
            if (call.kind == kind && fs::path(path) == folder) return call.n;
        }
        return 0;
    }

    ScratchFolder scratch_;
    fs::path game_, original_, work_;
};

// A listing that fails part-way, or a folder that refuses being listed at
// all, is the folder-unreadable outcome, exit 4, with nothing touched: never
// "no saves", "no such save", "no backup set" or a run that says every save
// is synchronised.
TEST_F(SetFaults, AFolderThatCannotBeListedIsUnreadable) {
    const std::string saves = work_.string();
    const fs::path backups = work_ / kBackupFolder;
    const struct {
        const char* what;
        bool synced;  // the folder holds a run's set first (and synchronised saves)
        std::vector<std::string> args;
        fs::path failing;
    } cases[] = {
        {"sync", false, syncArgs(game_, work_), work_},
        {"the check",
         false,
         {"sync", "--game", game_.string(), "--saves", saves, "--codec", TW_CODEC_PATH,
          "--dry-run"},
         work_},
        {"sync --only",
         false,
         {"sync", "--game", game_.string(), "--saves", saves, "--codec", TW_CODEC_PATH, "--only",
          kSave, "--yes"},
         work_},
        {"restore", true, {"restore", "--saves", saves, "--yes"}, backups},
        {"restore --dry-run", true, {"restore", "--saves", saves, "--dry-run"}, backups},
        {"backups", true, {"backups", "--saves", saves}, backups},
    };
    const struct {
        const char* call;
        const char* action;
        int code;
    } failures[] = {
        {"readdir", "EIO", EIO},        // cut short part-way
        {"opendir", "EACCES", EACCES},  // refused from the start
    };
    for (const auto& c : cases) {
        for (const auto& failure : failures) {
            SCOPED_TRACE(std::string(c.what) + ", " + failure.call + " " + failure.action);
            fs::remove_all(work_);
            copyFolder(original_, work_);
            if (c.synced) syncOnce();
            std::vector<std::string> args = c.args;
            args.emplace_back("--json");
            const unsigned n = firstListingOf(args, c.failing, failure.call);
            ASSERT_GT(n, 0u) << "no listing of " << c.failing;
            const std::map<std::string, Bytes> before = saveSnapshot(work_);
            Environment environment = listingCalls(failure.call);
            environment.insert(environment.end(), {{"TW_FAULT_CALL", failure.call},
                                                   {"TW_FAULT_N", std::to_string(n)},
                                                   {"TW_FAULT_ACTION", failure.action}});
            const ProcessResult run = cli(args, environment);
            EXPECT_EQ(run.exitCode, 4) << run.err;
            EXPECT_TRUE(contains(run.out, "\"folder-unreadable\"")) << run.out;
            EXPECT_TRUE(contains(run.err, std::strerror(failure.code))) << run.err;
            EXPECT_TRUE(saveSnapshot(work_) == before) << "a save changed";
        }
    }
}

// The newest set's manifest cannot be read: restore without --from refuses,
// naming it, and never puts the saves back to before an older run.
TEST_F(SetFaults, RestoreRefusesWhenTheNewestSetCannotBeRead) {
    syncOnce();
    // A second run's set: the old bytes back, synchronised again.
    fs::copy_file(original_ / kSave, work_ / kSave, fs::copy_options::overwrite_existing);
    syncOnce();
    const std::vector<fs::path> sets = setFolders();
    ASSERT_EQ(sets.size(), 2u);
    const fs::path newest = sets.back();
    const std::map<std::string, Bytes> before = saveSnapshot(work_);
    const struct {
        const char* what;
        std::function<void()> damage;
    } cases[] = {
        {"not a manifest", [&] { writeFile(newest / "manifest.json", Bytes{'{'}); }},
        {"cannot be opened as a file",
         [&] {
             fs::remove(newest / "manifest.json");
             fs::create_directory(newest / "manifest.json");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage();
        for (const char* mode : {"--yes", "--dry-run"}) {
            const ProcessResult run = cli({"restore", "--saves", work_.string(), mode, "--json"});
            EXPECT_EQ(run.exitCode, 4) << run.err;
            EXPECT_TRUE(contains(run.out, "\"set-unreadable\"")) << run.out;
            EXPECT_TRUE(contains(run.err, newest.string())) << run.err;
            EXPECT_TRUE(saveSnapshot(work_) == before) << "an older set was restored";
        }
    }
}

// Deleting a set whose copy cannot be removed (immutable) names what
// stayed and exits 1; the manifest stays, naming only what is there, until
// the next command finishes the deletion; `backups` shows it meanwhile. A
// backup folder that refuses writing removes nothing: exit 4.
TEST_F(SetFaults, ADeletionReportsWhatStayed) {
    syncOnce();
    const fs::path set = setFolders().at(0);
    const fs::path aside = set.string() + ".deleting";
    std::vector<std::string> copies;
    for (const auto& e : fs::directory_iterator(set))
        if (e.path().filename() != "manifest.json") copies.push_back(e.path().filename().string());
    ASSERT_GE(copies.size(), 2u);
    const std::string held = copies.front();
    const auto immutable = [](const fs::path& path, bool on) {
        return std::system(("chattr " + std::string(on ? "+i" : "-i") + " '" + path.string() +
                            "' 2>/dev/null")
                               .c_str()) == 0;
    };
    if (!immutable(set / held, true)) GTEST_SKIP() << "no immutable files on this file system";
    const std::vector<std::string> del = {
        "backups", "--saves", work_.string(), "--delete", set.filename().string(), "--yes"};

    ProcessResult run = cli(del);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(contains(run.err, held)) << run.err;
    EXPECT_TRUE(contains(run.err, "manifest.json")) << run.err;
    EXPECT_FALSE(contains(run.err, "已删除备份")) << run.err;
    // The copy and a manifest naming only it, aside.
    ASSERT_TRUE(fs::exists(aside / held));
    const backup::Manifest left = backup::ManifestFromJson(readText(aside / "manifest.json"));
    ASSERT_EQ(left.saves.size(), 1u);
    EXPECT_EQ(left.saves[0].copy, held);
    EXPECT_EQ(checkBackupSets(work_).problems, std::vector<std::string>{});
    run = cli({"backups", "--saves", work_.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.err, aside.string()) && contains(run.err, held)) << run.err;

    // Once the copy can go, the next command finishes the deletion.
    ASSERT_TRUE(immutable(aside / held, false));
    run = cli(syncArgs(game_, work_));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_FALSE(fs::exists(aside));

    // The backup folder refuses writing: the set cannot be taken aside, and
    // nothing of it is removed.
    fs::copy_file(original_ / kSave, work_ / kSave, fs::copy_options::overwrite_existing);
    syncOnce();
    const fs::path second = setFolders().at(0);
    const std::map<std::string, Bytes> kept = snapshot(second);
    ASSERT_TRUE(immutable(work_ / kBackupFolder, true));
    run = cli(
        {"backups", "--saves", work_.string(), "--delete", second.filename().string(), "--yes"});
    ASSERT_TRUE(immutable(work_ / kBackupFolder, false));
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_TRUE(snapshot(second) == kept) << "a file of the set went";
}

// A look at a copy that fails (a device error) while the set is deleted is
// never taken for "gone": whichever of the deletion's looks at it fails,
// either the whole set goes (exit 0), or the copy stays, named in the
// report and by the manifest beside it (exit 1).
TEST_F(SetFaults, AFailedLookAtACopyIsNeverGone) {
    syncOnce();
    const fs::path set = setFolders().at(0);
    const fs::path aside = set.string() + ".deleting";
    std::string copy;
    for (const auto& e : fs::directory_iterator(set))
        if (copy.empty() && e.path().filename() != "manifest.json")
            copy = e.path().filename().string();
    ASSERT_FALSE(copy.empty());
    const fs::path synced = scratch_.path() / "synced";
    copyFolder(work_, synced);
    const std::vector<std::string> del = {
        "backups", "--saves", work_.string(), "--delete", set.filename().string(), "--yes"};
    const fs::path log = scratch_.path() / "calls.log";
    fs::remove(log);
    ProcessResult run = cli(del, {{"LD_PRELOAD", faultPreload()},
                                  {"TW_FAULT_STAT_PATH", (aside / copy).string()},
                                  {"TW_FAULT_LOG", log.string()}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::size_t looks = readCallLog(log).size();
    ASSERT_GT(looks, 0u) << "no look at " << copy;
    for (unsigned n = 1; n <= looks; ++n) {
        SCOPED_TRACE("stat " + std::to_string(n));
        copyFolder(synced, work_);
        run = cli(del, {{"LD_PRELOAD", faultPreload()},
                        {"TW_FAULT_STAT_PATH", (aside / copy).string()},
                        {"TW_FAULT_CALL", "stat"},
                        {"TW_FAULT_N", std::to_string(n)},
                        {"TW_FAULT_ACTION", "EIO"}});
        EXPECT_TRUE(run.exited);
        fs::path left;
        for (const fs::path& folder : {set, aside})
            if (fs::exists(folder / copy)) left = folder;
        if (left.empty()) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_FALSE(fs::exists(set) || fs::exists(aside)) << run.err;
            continue;
        }
        EXPECT_EQ(run.exitCode, 1) << "the copy stays in " << left << "\n" << run.err;
        EXPECT_TRUE(contains(run.err, copy)) << run.err;
        EXPECT_FALSE(contains(run.err, "已删除备份")) << run.err;
        ASSERT_TRUE(fs::exists(left / "manifest.json")) << "a copy stays without its manifest";
        const backup::Manifest manifest =
            backup::ManifestFromJson(readText(left / "manifest.json"));
        EXPECT_TRUE(std::any_of(manifest.saves.begin(), manifest.saves.end(),
                                [&](const backup::ManifestEntry& e) { return e.copy == copy; }))
            << "the manifest beside the copy does not name it";
    }
}

// The write check's file goes even when the folder flush after its rename
// fails; the run is refused (exit 4) and leaves nothing behind.
TEST_F(SetFaults, TheWriteCheckLeavesNoFile) {
    const fs::path log = scratch_.path() / "calls.log";
    ProcessResult run = cli(syncArgs(game_, work_),
                            {{"LD_PRELOAD", faultPreload()}, {"TW_FAULT_LOG", log.string()}});
    ASSERT_EQ(run.exitCode, 1) << run.err;
    const std::vector<LoggedCall> calls = readCallLog(log);
    // Each check's rename, then the flush of its folder.
    std::vector<unsigned> flushes;
    for (std::size_t i = 0; i + 1 < calls.size(); ++i) {
        if (calls[i].kind == "rename" &&
            fs::path(calls[i].path).filename().string().starts_with("~tw-write-check-") &&
            calls[i + 1].kind == "fsync")
            flushes.push_back(calls[i + 1].n);
    }
    ASSERT_EQ(flushes.size(), 2u);  // the save folder and the backup folder
    for (const unsigned n : flushes) {
        SCOPED_TRACE("fsync " + std::to_string(n));
        fs::remove_all(work_);
        copyFolder(original_, work_);
        run = cli(syncArgs(game_, work_), {{"LD_PRELOAD", faultPreload()},
                                           {"TW_FAULT_CALL", "fsync"},
                                           {"TW_FAULT_N", std::to_string(n)},
                                           {"TW_FAULT_ACTION", "EIO"}});
        EXPECT_EQ(run.exitCode, 4) << run.err;
        for (const fs::path& folder : {work_, work_ / kBackupFolder}) {
            for (const auto& e : fs::directory_iterator(folder))
                EXPECT_FALSE(e.path().filename().string().starts_with("~tw-write-check-"))
                    << e.path();
        }
    }
}

// A look at the backup folder that fails for a moment (EIO) refuses the run,
// touching nothing; the lock never goes into the save folder for it.
TEST_F(SetFaults, AFailedLookAtTheBackupFolderMakesNoFallbackLock) {
    syncOnce();  // the backup folder is there
    fs::copy_file(original_ / kSave, work_ / kSave, fs::copy_options::overwrite_existing);
    const std::map<std::string, Bytes> before = saveSnapshot(work_);
    const std::string root = (work_ / kBackupFolder).string();
    const fs::path log = scratch_.path() / "calls.log";
    fs::remove(log);
    ProcessResult run = cli(syncArgs(game_, work_), {{"LD_PRELOAD", faultPreload()},
                                                     {"TW_FAULT_STAT_PATH", root},
                                                     {"TW_FAULT_LOG", log.string()}});
    const std::size_t looks = readCallLog(log).size();
    ASSERT_GT(looks, 0u) << "no look at " << root;
    fs::remove_all(work_);
    copyFolder(original_, work_);
    syncOnce();
    fs::copy_file(original_ / kSave, work_ / kSave, fs::copy_options::overwrite_existing);
    // The lock's look comes first, before any save is read; the looks after
    // it are the run's own, each failing what it is for.
    bool refused = false;
    for (unsigned n = 1; n <= std::min<std::size_t>(looks, 3); ++n) {
        SCOPED_TRACE("stat " + std::to_string(n));
        run = cli(syncArgs(game_, work_), {{"LD_PRELOAD", faultPreload()},
                                           {"TW_FAULT_STAT_PATH", root},
                                           {"TW_FAULT_CALL", "stat"},
                                           {"TW_FAULT_N", std::to_string(n)},
                                           {"TW_FAULT_ACTION", "EIO"}});
        EXPECT_TRUE(run.exited);
        EXPECT_FALSE(fs::exists(work_ / "Tarnwell-backups.lock")) << run.err;
        if (run.exitCode == 4) {
            refused = true;
            EXPECT_TRUE(saveSnapshot(work_) == before) << "a save changed";
        }
    }
    EXPECT_TRUE(refused);
}

// A run killed while its set is made leaves no folder that lists as a set
// without a manifest: killed before the first copy is recorded, the next
// command removes what it wrote; killed once the manifest names the copy,
// the next command gives the set its name.
TEST_F(SetFaults, AKilledRunLeavesNoHalfMadeSet) {
    const fs::path log = scratch_.path() / "calls.log";
    ProcessResult run = cli(syncArgs(game_, work_),
                            {{"LD_PRELOAD", faultPreload()}, {"TW_FAULT_LOG", log.string()}});
    ASSERT_EQ(run.exitCode, 1) << run.err;
    const std::vector<LoggedCall> calls = readCallLog(log);
    // A write in a set's folder, not the write check's in the backup folder.
    const auto firstCopyWrite = std::find_if(calls.begin(), calls.end(), [](const LoggedCall& c) {
        return c.kind == "write" &&
               fs::path(c.path).parent_path().parent_path().filename() == kBackupFolder;
    });
    const auto manifestRename = std::find_if(calls.begin(), calls.end(), [](const LoggedCall& c) {
        return c.kind == "rename" && fs::path(c.path).filename() == "manifest.json";
    });
    ASSERT_NE(firstCopyWrite, calls.end());
    ASSERT_NE(manifestRename, calls.end());
    const struct {
        const char* what;
        LoggedCall call;
        const char* action;
        bool setNamed;  // the next command gives the set its name
    } cases[] = {
        {"killed at the first copy's write", *firstCopyWrite, "kill-before", false},
        {"killed right after the manifest's rename", *manifestRename, "kill-after", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(work_);
        copyFolder(original_, work_);
        run = cli(syncArgs(game_, work_), {{"LD_PRELOAD", faultPreload()},
                                           {"TW_FAULT_CALL", c.call.kind},
                                           {"TW_FAULT_N", std::to_string(c.call.n)},
                                           {"TW_FAULT_ACTION", c.action}});
        ASSERT_FALSE(run.exited);
        // Nothing lists as a set without a manifest.
        run = cli({"backups", "--saves", work_.string(), "--json"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_FALSE(contains(run.out, "manifest-unreadable")) << run.out;
        // The next command finishes or removes what the killed one left.
        run = cli(syncArgs(game_, work_));
        EXPECT_LE(run.exitCode, 1) << run.err;
        std::vector<std::string> folders;
        for (const fs::path& set : setFolders()) folders.push_back(set.filename().string());
        for (const std::string& name : folders) EXPECT_FALSE(name.ends_with(".making")) << name;
        // The killed run's set, named, and the one of the run after it.
        EXPECT_EQ(folders.size(), c.setNamed ? 2u : 1u);
        const BackupSets sets = checkBackupSets(work_);
        EXPECT_EQ(sets.problems, std::vector<std::string>{});
        EXPECT_TRUE(sets.holds(kSave, readFile(original_ / kSave)));
    }
}

}  // namespace
}  // namespace tw::reliability

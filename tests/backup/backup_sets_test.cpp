// Checking a backup set against its manifest and deleting exactly what its
// manifest names. The sets are made by hand, so the copies can carry any
// name the manifest gives them.
#include "backup/backup_sets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>

#include "backup/backup_session.h"
#include "backup/folder_lock.h"
#include "backup/manifest.h"
#include "backup/restore.h"
#include "backup/sha256.h"
#include "platform/platform.h"
#include "platform/safeguards.h"
#include "tests/support/temp_folder.h"

namespace tw::backup {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using testing::readFile;
using testing::writeFile;

class BackupSetsTest : public ::testing::Test {
  public:  // the cases below damage the set through a reference to it
    void SetUp() override { makeSet(); }

    // A set of three saves: one copy named "<save>.bak", one named as the
    // save, one read-only.
    void makeSet() {
        set_ = folder_.path() / kBackupFolderName / "20261214-113005Z";
        if (fs::exists(set_)) {
            if (fs::exists(copy(copies_[2])))
                fs::permissions(copy(copies_[2]), fs::perms::owner_write, fs::perm_options::add);
            fs::remove_all(set_);
        }
        copies_.clear();
        fs::create_directories(set_);
        Manifest manifest;
        manifest.created = "2026-12-14T11:30:05Z";
        manifest.saveDirectory = folder_.path().string();
        const struct {
            const char* file;
            const char* copy;
            uint32_t attributes;
        } saves[] = {{"SAVEDATA_000.n14", "SAVEDATA_000.n14.bak", 0x20},
                     {"SAVEDATA_001.n14", "SAVEDATA_001.n14", 0x20},
                     {"SAVEDATA_002.n14", "SAVEDATA_002.n14.bak", 0x21}};
        for (std::size_t i = 0; i < std::size(saves); ++i) {
            const Bytes bytes(100 + i, static_cast<uint8_t>('a' + i));
            writeFile(copy(saves[i].copy), bytes);
            ManifestEntry e;
            e.file = saves[i].file;
            e.copy = saves[i].copy;
            e.size = bytes.size();
            e.sha256 = sha256Hex(bytes);
            e.writtenSize = 1;
            e.writtenSha256 = sha256Hex(Bytes{1});
            e.scenario = "sceda03.n14";
            e.status.attributes = saves[i].attributes;
            manifest.saves.push_back(e);
            copies_.push_back(saves[i].copy);
        }
        writeManifest(ManifestToJson(manifest));
        // Read-only as a run leaves the copy of a read-only save.
        fs::permissions(copy(copies_[2]),
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }

    std::string copy(const std::string& name) const { return (set_ / name).string(); }
    std::string set() const { return set_.string(); }
    void writeManifest(const std::string& text) const {
        writeFile(copy(kManifestName), Bytes(text.begin(), text.end()));
    }
    std::vector<std::string> filesInSet() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(set_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    testing::TempFolder folder_{"tw-backup-sets-"};
    fs::path set_;
    std::vector<std::string> copies_;
};

TEST_F(BackupSetsTest, CheckFindsWhatNoLongerMatchesTheManifest) {
    struct Case {
        const char* what;
        std::function<void(BackupSetsTest&)> damage;
        SetIntegrity integrity;
        std::size_t damaged;
        std::size_t unreadable;
        const char* text;
    } cases[] = {
        {"untouched", [](BackupSetsTest&) {}, SetIntegrity::Complete, 0, 0, "完整"},
        {"one byte changed",
         [](BackupSetsTest& t) {
             Bytes b = readFile(t.copy(t.copies_[1]));
             b[50] ^= 1;
             writeFile(t.copy(t.copies_[1]), b);
         },
         SetIntegrity::DamagedCopies, 1, 0, "有副本损坏"},
        // A copy that is there but cannot be read (here: a folder in its
        // place, as a locked file or a cloud file offline on Windows) is
        // not called damaged, and the reason is told.
        {"a copy that cannot be read right now",
         [](BackupSetsTest& t) {
             fs::remove(t.copy(t.copies_[0]));
             fs::create_directory(t.copy(t.copies_[0]));
         },
         SetIntegrity::UnreadableCopies, 0, 1, "暂时无法读取（"},
        {"one damaged, one unreadable",
         [](BackupSetsTest& t) {
             fs::remove(t.copy(t.copies_[0]));
             fs::create_directory(t.copy(t.copies_[0]));
             writeFile(t.copy(t.copies_[1]), Bytes{'x'});
         },
         SetIntegrity::DamagedCopies, 1, 1, "有副本损坏"},
        {"copies cut short or gone",
         [](BackupSetsTest& t) {
             fs::remove(t.copy(t.copies_[0]));
             Bytes b = readFile(t.copy(t.copies_[1]));
             b.pop_back();
             writeFile(t.copy(t.copies_[1]), b);
         },
         SetIntegrity::DamagedCopies, 2, 0, "有副本损坏"},
        {"manifest gone", [](BackupSetsTest& t) { fs::remove(t.copy(kManifestName)); },
         SetIntegrity::ManifestUnreadable, 0, 0, "清单无法读取"},
        {"manifest not ours", [](BackupSetsTest& t) { t.writeManifest("{\"format\": 7}"); },
         SetIntegrity::ManifestUnreadable, 0, 0, "清单无法读取"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeSet();
        c.damage(*this);
        const SetCheck check = CheckBackupSet(set());
        EXPECT_EQ(check.integrity, c.integrity);
        EXPECT_EQ(check.damaged, c.damaged);
        EXPECT_EQ(check.unreadable, c.unreadable);
        EXPECT_EQ(check.problem.empty(),
                  c.unreadable == 0 && c.integrity != SetIntegrity::ManifestUnreadable);
        EXPECT_EQ(texts::Chinese(IntegrityMessage(check)).rfind(c.text, 0), 0u)
            << texts::Chinese(IntegrityMessage(check));
    }
}

// What restoring each save would do, by the restore's rules: the copy first,
// then the save's current bytes against the backed-up and the written ones.
// Then a restore of one chosen save leaves the others as they are.
TEST_F(BackupSetsTest, EachSaveOfASetSaysWhatRestoringItWouldDo) {
    const fs::path saves = folder_.path();
    auto save = [&](const std::string& name) { return (saves / name).string(); };
    struct Case {
        const char* what;
        std::function<void(BackupSetsTest&)> arrange;  // on SAVEDATA_001 and its copy
        RestoreOutlook outlook;
        const char* text;
    } cases[] = {
        {"the run's bytes", [&](BackupSetsTest&) { writeFile(save("SAVEDATA_001.n14"), Bytes{1}); },
         RestoreOutlook::Restorable, "可以恢复"},
        {"gone", [&](BackupSetsTest&) { fs::remove(save("SAVEDATA_001.n14")); },
         RestoreOutlook::Restorable, "可以恢复"},
        {"already the backed-up bytes",
         [&](BackupSetsTest& t) {
             writeFile(save("SAVEDATA_001.n14"), readFile(t.copy(t.copies_[1])));
         },
         RestoreOutlook::AlreadyAsBackedUp, "已是备份中的版本"},
        {"saved over since",
         [&](BackupSetsTest&) {
             writeFile(save("SAVEDATA_001.n14"), Bytes{7, 7});
         },
         RestoreOutlook::ChangedSince, "同步后又保存过"},
        {"copy damaged",
         [&](BackupSetsTest& t) {
             writeFile(save("SAVEDATA_001.n14"), Bytes{1});
             writeFile(t.copy(t.copies_[1]), Bytes{'x'});
         },
         RestoreOutlook::DamagedCopy, "副本损坏"},
        {"copy cannot be read now",
         [&](BackupSetsTest& t) {
             writeFile(save("SAVEDATA_001.n14"), Bytes{1});
             fs::remove(t.copy(t.copies_[1]));
             fs::create_directory(t.copy(t.copies_[1]));
         },
         RestoreOutlook::Unreadable, "暂时无法读取"},
        {"save cannot be read now",
         [&](BackupSetsTest&) {
             fs::remove(save("SAVEDATA_001.n14"));
             fs::create_directory(save("SAVEDATA_001.n14"));
         },
         RestoreOutlook::Unreadable, "暂时无法读取"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeSet();
        fs::remove_all(save("SAVEDATA_001.n14"));
        c.arrange(*this);
        const SetInspection inspection = InspectBackupSet(saves.string(), set());
        ASSERT_EQ(inspection.saves.size(), 3u);
        const SaveOutlook& one = inspection.saves[1];
        EXPECT_EQ(one.file, "SAVEDATA_001.n14");
        EXPECT_EQ(one.outlook, c.outlook);
        EXPECT_EQ(texts::Chinese(OutlookMessage(one.outlook)), c.text);
        EXPECT_EQ(one.reason.empty(), c.outlook != RestoreOutlook::DamagedCopy &&
                                          c.outlook != RestoreOutlook::Unreadable);
        // The other two saves are gone: restoring would put them back.
        EXPECT_EQ(inspection.saves[0].outlook, RestoreOutlook::Restorable);
        EXPECT_EQ(inspection.saves[2].outlook, RestoreOutlook::Restorable);
    }
    fs::remove_all(save("SAVEDATA_001.n14"));
}

TEST_F(BackupSetsTest, RestoringChosenSavesLeavesTheOthersAsTheyAre) {
    const fs::path saves = folder_.path();
    // Every save as the run wrote it, with an old time.
    std::vector<platform::FileStatus> before;
    for (const char* name : {"SAVEDATA_000.n14", "SAVEDATA_001.n14", "SAVEDATA_002.n14"}) {
        writeFile((saves / name).string(), Bytes{1});
        platform::FileStatus status = platform::fileStatus((saves / name).string());
        status.times.lastWrite -= 86400;
        platform::setFileStatus((saves / name).string(), status);
        before.push_back(platform::fileStatus((saves / name).string()));
    }
    EXPECT_EQ(SavesNotInSet(set(), {"SAVEDATA_001.n14", "SAVEDATA_009.n14", "x"}),
              (std::vector<std::string>{"SAVEDATA_009.n14", "x"}));
    const RestoreReport report =
        RestoreChosenSaves(saves.string(), set(), {"SAVEDATA_001.n14"}, {});
    ASSERT_EQ(report.saves.size(), 1u);
    EXPECT_EQ(report.saves[0].status, RestoreStatus::Restored);
    EXPECT_EQ(readFile((saves / "SAVEDATA_001.n14").string()), readFile(copy(copies_[1])));
    for (const std::size_t other : {0u, 2u}) {
        const std::string path =
            (saves / ("SAVEDATA_00" + std::to_string(other) + ".n14")).string();
        EXPECT_EQ(readFile(path), Bytes{1}) << path;
        EXPECT_EQ(platform::fileStatus(path).times.lastWrite, before[other].times.lastWrite)
            << path;
    }
    EXPECT_NE(
        texts::Chinese(RestoreSummaryText(report, false)).find("中选中了1个存档，1个已经恢复。"),
        std::string::npos)
        << texts::Chinese(RestoreSummaryText(report, false));
}

TEST_F(BackupSetsTest, DeleteRemovesOnlyWhatTheManifestNames) {
    // A file of the player's own and a copy already gone.
    writeFile(copy("notes.txt"), Bytes{'n'});
    fs::remove(copy(copies_[1]));
    const DeletedSet deleted = DeleteBackupSet(set());
    EXPECT_EQ(deleted.copiesRemoved, 2u);
    EXPECT_FALSE(deleted.folderRemoved);
    EXPECT_EQ(filesInSet(), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(readFile(copy("notes.txt")), Bytes{'n'});
}

TEST_F(BackupSetsTest, DeleteRemovesTheEmptiedFolderButNotTheBackupFolder) {
    const DeletedSet deleted = DeleteBackupSet(set());
    EXPECT_EQ(deleted.copiesRemoved, 3u);
    EXPECT_TRUE(deleted.folderRemoved);
    EXPECT_FALSE(fs::exists(set_));
    EXPECT_TRUE(fs::is_directory(folder_.path() / kBackupFolderName));
}

// A deletion is whole or nothing: the set leaves the listing at once and
// never lists half-deleted (with damaged copies). Cut short after the set
// went aside, the rest goes with the next run, restore or deletion of the
// folder; refused before, the set stays complete.
TEST_F(BackupSetsTest, DeletionIsWholeOrNothing) {
    const fs::path saves = folder_.path();
    const fs::path aside = set_.string() + kDeletingSuffix;
    struct Case {
        const char* what;
        std::function<void(BackupSetsTest&)> arrange;
        bool throws;
        bool listed;  // still listed, complete, after the deletion
        std::function<void(BackupSetsTest&)> unblock;
    } cases[] = {
        {"nothing in the way", [](BackupSetsTest&) {}, false, false, nullptr},
        // A copy that cannot be removed (here: a folder with a file in its
        // place) stops the removal half-way, the set being aside already.
        {"a copy cannot be removed",
         [](BackupSetsTest& t) {
             fs::remove(t.copy(t.copies_[1]));
             fs::create_directory(t.copy(t.copies_[1]));
             writeFile(t.copy(t.copies_[1]) + "/inside", Bytes{'i'});
         },
         false, false, [&](BackupSetsTest&) { fs::remove_all(aside / "SAVEDATA_001.n14"); }},
        // The set cannot be taken aside (here: a file of that name is in the
        // way): nothing is deleted.
        {"the set cannot be taken aside",
         [&](BackupSetsTest&) { writeFile(aside.string(), Bytes{'x'}); }, true, true,
         [&](BackupSetsTest&) { fs::remove(aside); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeSet();
        c.arrange(*this);
        bool threw = false;
        try {
            DeleteBackupSet(set());
        } catch (const platform::FileError&) {
            threw = true;
        }
        EXPECT_EQ(threw, c.throws);
        const std::vector<BackupSetInfo> sets = ListBackupSets(saves.string());
        ASSERT_EQ(sets.size(), c.listed ? 1u : 0u);
        if (c.listed) {
            EXPECT_EQ(CheckBackupSet(sets[0].path).integrity, SetIntegrity::Complete)
                << "half-deleted";
        }
        if (c.unblock) c.unblock(*this);
        // The next run, restore or deletion in the folder finishes the job.
        RemoveAbandonedTemporaryFiles(saves.string());
        EXPECT_FALSE(fs::exists(aside));
        EXPECT_EQ(fs::exists(set_), c.listed);
    }
}

TEST_F(BackupSetsTest, DeleteWithAnUnreadableManifestRemovesNothing) {
    const std::vector<std::string> before = filesInSet();
    writeManifest("not json");
    EXPECT_THROW(DeleteBackupSet(set()), ManifestError);
    fs::remove(copy(kManifestName));
    EXPECT_THROW(DeleteBackupSet(set()), platform::FileError);
    std::vector<std::string> after = filesInSet();
    after.push_back(kManifestName);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
}

// One holder per save folder, whatever stands where the backup folder should
// be and however that changes between two commands: both find the same lock
// (or each also takes the other's), so the second is refused and told who
// holds the folder. Once the first lets go, the second takes it.
TEST(SaveFolderLockFiles, EveryCommandMeetsTheSameLockWhateverStandsInTheWay) {
    enum class Way { Folder, File, Nothing };
    const struct {
        const char* what;
        Way forFirst;
        Way forSecond;
        bool staleBlockedLock;  // a blocked command's lock file left, held by none
    } cases[] = {
        {"the backup folder is there for both", Way::Folder, Way::Folder, false},
        {"a file stands in its way for both", Way::File, Way::File, false},
        {"the file in the way is removed between the two", Way::File, Way::Nothing, false},
        {"a blocked command's lock file is left over", Way::Folder, Way::Folder, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempFolder folder{"tw-lock-"};
        const fs::path saves = folder.path();
        const fs::path root = saves / kBackupFolderName;
        const auto make = [&](Way way) {
            if (way == Way::Nothing) {
                fs::remove(root);
            } else if (way == Way::File && !fs::exists(root)) {
                writeFile(root, Bytes{'x'});
            } else if (way == Way::Folder) {
                fs::create_directories(root);
            }
        };
        if (c.staleBlockedLock) writeFile(saves / kBlockedLockFileName, Bytes{});
        make(c.forFirst);
        SaveFolderLock first = LockSaveFolder(saves.string());
        ASSERT_TRUE(first.held());
        make(c.forSecond);
        const SaveFolderLock second = LockSaveFolder(saves.string());
        EXPECT_FALSE(second.held());
        EXPECT_EQ(second.holder.processId, platform::currentProcessId());
        first.lock.reset();
        EXPECT_TRUE(LockSaveFolder(saves.string()).held());
    }
}

// A set named for a command on a save folder: by its name in the folder's
// backup folder or by any path that reaches it there; a set of another save
// folder, any other folder, a link, a set being deleted or a folder whose
// name is no set's name names none, each said apart.
TEST_F(BackupSetsTest, ASetIsNamedByItsNameOrAPathIntoTheSaveFoldersBackupFolder) {
    const fs::path saves = folder_.path();
    const fs::path backups = saves / kBackupFolderName;
    const std::string name = set_.filename().string();
    // Another save folder with a set of the same name.
    const fs::path other = folder_.path() / "other";
    fs::create_directories(other / kBackupFolderName / name);
    fs::create_directory(backups / "zz-planted");
    fs::create_directory(backups / "99991399-000000Z");
    fs::create_directory(backups / (name + kDeletingSuffix));
    fs::create_directory_symlink(other / kBackupFolderName / name, backups / "20991231-235959Z");
    struct Case {
        std::string given;
        SetNotNamed why;  // None: names the set
    };
    const std::vector<Case> cases = {
        {name, SetNotNamed::None},
        {name + "/", SetNotNamed::None},
        {set_.string(), SetNotNamed::None},
        {set_.string() + "//", SetNotNamed::None},
        {(backups / ".." / kBackupFolderName / name).string(), SetNotNamed::None},
        {"20000101-000000Z", SetNotNamed::NoSuchSet},
        {(backups / "20000101-000000Z").string(), SetNotNamed::NoSuchSet},
        {(other / kBackupFolderName / name).string(), SetNotNamed::InOtherFolder},
        {(other / kBackupFolderName).string(), SetNotNamed::InOtherFolder},
        {other.string(), SetNotNamed::InOtherFolder},
        {"..", SetNotNamed::InOtherFolder},
        {(backups / "20991231-235959Z").string(), SetNotNamed::Link},
        {"20991231-235959Z/", SetNotNamed::Link},
        {"zz-planted", SetNotNamed::NotASet},
        {(backups / "zz-planted").string(), SetNotNamed::NotASet},
        {"99991399-000000Z", SetNotNamed::NotASet},
        {name + kDeletingSuffix, SetNotNamed::NoSuchSet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const NamedSet named = FindNamedSet(saves.string(), c.given);
        EXPECT_EQ(named.why, c.why);
        EXPECT_EQ(named.path, c.why == SetNotNamed::None ? set_.string() : std::string());
    }
}

// Only the names a session gives its sets are sets: the UTC time, a real
// one, and a number within the second; the newest is the latest time, then
// the highest number, whatever sorts last as text.
TEST(SetNames, OnlyTheTimeOfASetAndItsNumberMakeASetName) {
    for (const char* name : {"20261214-113005Z", "20261214-113005Z-01", "20261214-113005Z-99",
                             "20240229-235959Z", "19700101-000000Z"})
        EXPECT_TRUE(IsSetName(name)) << name;
    for (const char* name :
         {"zz-planted", "", "20261214-113005", "20261214-113005Z-00", "20261214-113005Z-1",
          "20261214-113005Z-100", "20261214-113005Z-ab", "20261214-113005Z.deleting",
          "20261214_113005Z", "20261214-113005z", "99991399-000000Z", "20250229-000000Z",
          "20261232-000000Z", "20261214-240000Z", "20261214-116000Z", "20261214-113060Z",
          "2026121a-113005Z", " 20261214-113005Z", "20261214-113005Z-01x"})
        EXPECT_FALSE(IsSetName(name)) << name;
    const struct {
        const char* newer;
        const char* older;
    } order[] = {{"20261214-113006Z", "20261214-113005Z-99"},
                 {"20261214-113005Z-01", "20261214-113005Z"},
                 {"20261214-113005Z-10", "20261214-113005Z-09"},
                 {"20270101-000000Z", "20261231-235959Z"}};
    for (const auto& [newer, older] : order) {
        EXPECT_TRUE(IsNewerSetName(newer, older)) << newer << " " << older;
        EXPECT_FALSE(IsNewerSetName(older, newer)) << newer << " " << older;
    }
    EXPECT_FALSE(IsNewerSetName("20261214-113005Z", "20261214-113005Z"));
}

// A set's time as the player reads it: local time, with its distance from
// UTC where asked; a text that is no UTC moment stays as it is.
TEST(SetTimes, LocalTimeWithAndWithoutItsZone) {
    const char* const before = std::getenv("TZ");
    const std::string saved = before ? before : "";
    const auto setZone = [](const char* zone) {
#if defined(_WIN32)
        _putenv_s("TZ", zone);
        _tzset();
#else
        setenv("TZ", zone, 1);
        tzset();
#endif
    };
    struct Case {
        const char* zone;
        const char* iso;
        bool withZone;
        const char* local;
    };
    const Case cases[] = {
        {"CST-8", "2026-12-14T23:30:05Z", false, "2026-12-15 07:30:05"},
        {"CST-8", "2026-12-14T23:30:05Z", true, "2026-12-15 07:30:05 UTC+08:00"},
        {"EST5", "2026-12-15T02:18:53Z", true, "2026-12-14 21:18:53 UTC-05:00"},
        {"IST-5:30", "2026-12-15T02:18:53Z", true, "2026-12-15 07:48:53 UTC+05:30"},
        {"UTC0", "2026-12-15T02:18:53Z", true, "2026-12-15 02:18:53 UTC+00:00"},
        {"CST-8", "2026-12-15 02:18:53", true, "2026-12-15 02:18:53"},
        {"CST-8", "2026-13-15T02:18:53Z", true, "2026-13-15T02:18:53Z"},
    };
    for (const Case& c : cases) {
        setZone(c.zone);
        EXPECT_EQ(LocalTimeText(c.iso, c.withZone), c.local) << c.zone << " " << c.iso;
    }
    if (before) {
        setZone(saved.c_str());
    } else {
#if defined(_WIN32)
        _putenv_s("TZ", "");
        _tzset();
#else
        unsetenv("TZ");
        tzset();
#endif
    }
}

}  // namespace
}  // namespace tw::backup

// Checking a backup set against its manifest and deleting exactly what its
// manifest names. The sets are made by hand, so the copies can carry any
// name the manifest gives them.
#include "backup/backup_sets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "backup/backup_session.h"
#include "backup/manifest.h"
#include "backup/sha256.h"
#include "platform/platform.h"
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
        const char* text;
    } cases[] = {
        {"untouched", [](BackupSetsTest&) {}, SetIntegrity::Complete, 0, "完整"},
        {"one byte changed",
         [](BackupSetsTest& t) {
             Bytes b = readFile(t.copy(t.copies_[1]));
             b[50] ^= 1;
             writeFile(t.copy(t.copies_[1]), b);
         },
         SetIntegrity::DamagedCopies, 1, "有副本损坏"},
        {"copies cut short or gone",
         [](BackupSetsTest& t) {
             fs::remove(t.copy(t.copies_[0]));
             Bytes b = readFile(t.copy(t.copies_[1]));
             b.pop_back();
             writeFile(t.copy(t.copies_[1]), b);
         },
         SetIntegrity::DamagedCopies, 2, "有副本损坏"},
        {"manifest gone", [](BackupSetsTest& t) { fs::remove(t.copy(kManifestName)); },
         SetIntegrity::ManifestUnreadable, 0, "清单无法读取"},
        {"manifest not ours", [](BackupSetsTest& t) { t.writeManifest("{\"format\": 7}"); },
         SetIntegrity::ManifestUnreadable, 0, "清单无法读取"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeSet();
        c.damage(*this);
        const SetCheck check = CheckBackupSet(set());
        EXPECT_EQ(check.integrity, c.integrity);
        EXPECT_EQ(check.damaged, c.damaged);
        EXPECT_EQ(check.problem.empty(), c.integrity != SetIntegrity::ManifestUnreadable);
        EXPECT_EQ(IntegrityText(check), c.text);
    }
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

}  // namespace
}  // namespace tw::backup

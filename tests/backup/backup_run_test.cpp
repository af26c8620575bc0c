// Backup sets made by real runs over demo save folders, and their restore.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "backup/backup_session.h"
#include "backup/backup_sets.h"
#include "backup/manifest.h"
#include "backup/restore.h"
#include "backup/sha256.h"
#include "demo_data.h"
#include "linked_lwcodec.h"
#include "platform/platform.h"
#include "run/synchronisation_run.h"
#include "tests/support/demo_fixture.h"
#include "tests/support/in_process_computer.h"
#include "tests/support/temp_folder.h"
#include "workers/save_computer.h"

namespace {

// The path of what the descriptor `fd` has open.
std::string descriptorPath(int fd) {
    std::error_code ignored;
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ignored).string();
}

// The whole path of `name` relative to the folder descriptor `dir`, as the
// *at calls take it.
std::string wholePath(int dir, const char* name) {
    if (dir == AT_FDCWD || name[0] == '/') return name;
    return descriptorPath(dir) + "/" + name;
}

}  // namespace

// The time stamps of this one path cannot be set while it is not empty:
// utimensat and futimens, which the platform layer calls to set them, are
// taken over here and pass every other call on.
std::string failTimesOf;

extern "C" int utimensat(int dir, const char* path, const struct timespec times[2], int flags) {
    using Real = int (*)(int, const char*, const struct timespec*, int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "utimensat"));
    if (!failTimesOf.empty() && failTimesOf == wholePath(dir, path)) {
        errno = EPERM;
        return -1;
    }
    return real(dir, path, times, flags);
}

extern "C" int futimens(int fd, const struct timespec times[2]) {
    using Real = int (*)(int, const struct timespec*);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "futimens"));
    if (!failTimesOf.empty() && failTimesOf == descriptorPath(fd)) {
        errno = EPERM;
        return -1;
    }
    return real(fd, times);
}

// The rename over this one save fails (an input/output error); once it has,
// the set's manifest can no longer be written or removed either, when
// `manifestStuckAfter` says so. rename, renameat, unlink and unlinkat, which
// the platform layer calls, are taken over here and pass every other call on.
std::string failRenameTo;
bool manifestStuckAfter = false;
// Set by whichever thread renames, while the run's copying thread may look.
std::atomic<bool> manifestStuck = false;

namespace {

bool isManifestPath(const std::string& p) {
    return p.size() >= 14 && p.compare(p.size() - 14, 14, "/manifest.json") == 0;
}

// Whether a rename over `to` fails, with errno set.
bool renameFails(const std::string& to) {
    if (!failRenameTo.empty() && failRenameTo == to) {
        manifestStuck = manifestStuckAfter;
        errno = EIO;
        return true;
    }
    if (manifestStuck && isManifestPath(to)) {
        errno = EIO;
        return true;
    }
    return false;
}

// Whether removing `path` fails, with errno set.
bool unlinkFails(const std::string& path) {
    if (manifestStuck && isManifestPath(path)) {
        errno = EIO;
        return true;
    }
    return false;
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
    using Real = int (*)(const char*, const char*);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "rename"));
    return renameFails(to) ? -1 : real(from, to);
}

extern "C" int renameat(int fromDir, const char* from, int toDir, const char* to) {
    using Real = int (*)(int, const char*, int, const char*);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "renameat"));
    return renameFails(wholePath(toDir, to)) ? -1 : real(fromDir, from, toDir, to);
}

extern "C" int unlink(const char* path) {
    using Real = int (*)(const char*);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "unlink"));
    return unlinkFails(path) ? -1 : real(path);
}

extern "C" int unlinkat(int dir, const char* path, int flags) {
    using Real = int (*)(int, const char*, int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "unlinkat"));
    return unlinkFails(wholePath(dir, path)) ? -1 : real(dir, path, flags);
}

namespace tw::backup {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using sync::RunReport;
using sync::SaveResult;
using sync::SaveStatus;
using testing::readFile;
using testing::readText;
using testing::writeFile;

// What `work` gives back when every file this process writes may grow only
// to `limit` bytes, as on a disk that fills up (the write fails; SIGXFSZ is
// ignored meanwhile).
template <typename Work>
auto withFileSizeLimit(rlim_t limit, Work&& work) {
    struct rlimit saved {};
    EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = limit;
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto result = work();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);
    return result;
}

// An encoder that hands back no buffer: every save it should rewrite fails.
int FailingEncode(const void*, uint32_t, void** out, uint32_t* outLength, uint32_t, uint32_t) {
    *out = nullptr;
    *outLength = 0;
    return 0;
}

class QuietUi : public sync::UserInterface {
  public:
    void reportMissingMarker(const std::string&) override {}
    bool confirmRun() override { return true; }
    void announceEnd(const texts::Message& message, bool) override {
        closing = texts::Chinese(message);
    }
    std::string closing;
};

// A file as a test found it.
struct Found {
    platform::FileStatus status;
    Bytes bytes;
};

// Reading moves the access time: the time stamps are put back afterwards, so
// that the next reader finds the file as it was.
Found find(const fs::path& path) {
    Found f;
    f.status = platform::fileStatus(path.string());
    f.bytes = readFile(path.string());
    platform::setFileStatus(path.string(), f.status);
    return f;
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

void expectSameStatus(const platform::FileStatus& now, const platform::FileStatus& was,
                      const std::string& what) {
    EXPECT_EQ(now.attributes & platform::kAttrReadOnly, was.attributes & platform::kAttrReadOnly)
        << what;
    EXPECT_EQ(now.times.lastWrite, was.times.lastWrite) << what;
    EXPECT_EQ(now.times.lastAccess, was.times.lastAccess) << what;
}

class BackupRun : public ::testing::Test {
  protected:
    void SetUp() override {
        const testing::DemoFolders demo = testing::writeSmallDemo(folder_.path() / "demo");
        demoSaves_ = demo.saves;
        saves_ = folder_.path() / "saves";
        fs::copy(demoSaves_, saves_, fs::copy_options::recursive);
        settings_ = testing::demoRunSettings(demo.game);
        // Time stamps of their own, far from now, so that a copy that merely
        // got the time of its making is told apart.
        int i = 0;
        for (const auto& e : fs::directory_iterator(saves_)) {
            if (!e.is_regular_file()) continue;
            platform::FileStatus s = platform::fileStatus(e.path().string());
            s.times.lastWrite = 1500000000 + 1000 * ++i;
            s.times.lastAccess = 1400000000 + i;
            platform::setFileStatus(e.path().string(), s);
        }
    }

    RunReport run(const fs::path& saves) {
        QuietUi ui;
        RunReport report = testing::RunInProcess(saves.string(), ui, settings_);
        EXPECT_EQ(texts::Chinese(report.closing), ui.closing);
        return report;
    }

    // The saves (the "*.n14" files) of a folder as they are now.
    std::map<std::string, Found> capture(const fs::path& saves) const {
        std::map<std::string, Found> all;
        for (const auto& e : fs::directory_iterator(saves)) {
            if (e.is_regular_file() && e.path().extension() != ".txt")
                all[e.path().filename().string()] = find(e.path());
        }
        return all;
    }

    fs::path backupRoot() const { return saves_ / kBackupFolderName; }

    // Temporary files of a write-back left in the save folder.
    std::vector<std::string> temporaryNames() const {
        std::vector<std::string> names;
        for (const std::string& name : namesIn(saves_)) {
            if (name.rfind(".~tw-", 0) == 0) names.push_back(name);
        }
        return names;
    }

    testing::TempFolder folder_{"tw-backup-"};
    fs::path demoSaves_, saves_;
    sync::SyncSettings settings_;
};

std::string nameOf(const std::string& path) { return fs::path(path).filename().string(); }

const std::set<std::string> kRewritten = {"AUTOSAVE.N14", "SAVEDATA_000.n14", "SAVEDATA_001.n14",
                                          "SAVEDATA_002.n14", "SAVEDATA_006.n14"};

TEST_F(BackupRun, CopiesHoldTheRewrittenSavesAsTheyWere) {
    const auto before = capture(saves_);
    ASSERT_TRUE(before.at("SAVEDATA_006.n14").status.attributes & platform::kAttrReadOnly);
    const RunReport report = run(saves_);
    ASSERT_EQ(report.outcome, sync::RunOutcome::Completed);
    ASSERT_FALSE(report.backupSet.empty());
    EXPECT_EQ(fs::path(report.backupSet).parent_path(), backupRoot());
    // Named within the save folder, which the message names once.
    EXPECT_NE(texts::Chinese(report.closing)
                  .find(std::string(kBackupFolderName) + "/" +
                        fs::path(report.backupSet).filename().string()),
              std::string::npos)
        << texts::Chinese(report.closing);

    std::set<std::string> rewritten;
    std::map<std::string, std::string> scenarioOf;
    for (const SaveResult& r : report.saves) {
        if (r.status == SaveStatus::Synchronised) {
            rewritten.insert(nameOf(r.path));
            scenarioOf[nameOf(r.path)] = r.scenarioPath;
            EXPECT_EQ(r.backupPath, report.backupSet + "/" + nameOf(r.path) + ".bak");
        } else {
            EXPECT_EQ(r.backupPath, "") << r.path << " " << sync::toString(r.status);
        }
    }
    // Synchronised, and the unchanged, skipped saves that must not be copied.
    EXPECT_EQ(rewritten, kRewritten);
    EXPECT_EQ(report.count(SaveStatus::Unchanged), 2u);
    EXPECT_EQ(report.count(SaveStatus::Skipped), 1u);

    // Each copy is "<save name>.bak", never a name that "*.n14" matches.
    std::set<std::string> expectedInSet = {kManifestName};
    for (const std::string& name : kRewritten) expectedInSet.insert(name + ".bak");
    EXPECT_EQ(namesIn(report.backupSet), expectedInSet);
    for (const std::string& name : kRewritten) {
        const Found copy = find(fs::path(report.backupSet) / (name + ".bak"));
        expectSameStatus(copy.status, before.at(name).status, name);
        EXPECT_TRUE(copy.bytes == before.at(name).bytes) << name << ": the copy's bytes differ";
    }

    const Manifest manifest =
        ManifestFromJson(readText(fs::path(report.backupSet) / kManifestName));
    EXPECT_EQ(manifest.saveDirectory, saves_.string());
    ASSERT_EQ(manifest.saves.size(), kRewritten.size());
    for (const ManifestEntry& e : manifest.saves) {
        SCOPED_TRACE(e.file);
        ASSERT_TRUE(kRewritten.count(e.file));
        const Found& was = before.at(e.file);
        const Bytes now = readFile((saves_ / e.file).string());
        EXPECT_EQ(e.copy, e.file + ".bak");
        EXPECT_EQ(e.size, was.bytes.size());
        EXPECT_EQ(e.sha256, sha256Hex(was.bytes));
        EXPECT_EQ(e.writtenSize, now.size());
        EXPECT_EQ(e.writtenSha256, sha256Hex(now));
        EXPECT_NE(e.writtenSha256, e.sha256);
        EXPECT_EQ(e.scenario, scenarioOf.at(e.file));
        EXPECT_EQ(e.status.attributes, was.status.attributes);
        EXPECT_EQ(e.status.times.lastWrite, was.status.times.lastWrite);
        EXPECT_EQ(e.status.times.lastAccess, was.status.times.lastAccess);
    }
}

// A run that rewrites nothing makes no set, and neither does a dry run or a
// run without backups.
TEST_F(BackupRun, NoSetUnlessASaveIsRewritten) {
    const struct {
        const char* what;
        bool dryRun;
        bool failingEncoder;
        bool makeBackups;
        std::size_t synchronised;
    } cases[] = {
        {"dry run", true, false, true, 5},
        {"every encode fails", false, true, true, 0},
        {"backups not asked for", false, false, false, 5},
    };
    int n = 0;
    for (const auto& c : cases) {
        const fs::path saves = folder_.path() / ("case" + std::to_string(++n));
        fs::copy(demoSaves_, saves, fs::copy_options::recursive);
        sync::SyncSettings plain = settings_;
        settings_.dryRun = c.dryRun;
        settings_.makeBackups = c.makeBackups;
        if (c.failingEncoder) settings_.codec.encode = &FailingEncode;
        const RunReport report = run(saves);
        settings_ = plain;
        EXPECT_EQ(report.outcome, sync::RunOutcome::Completed) << c.what;
        EXPECT_EQ(report.count(SaveStatus::Synchronised), c.synchronised) << c.what;
        EXPECT_EQ(report.count(SaveStatus::Failed), c.failingEncoder ? 5u : 0u) << c.what;
        EXPECT_EQ(report.backupSet, "") << c.what;
        // Only the folder's lock file, no set.
        EXPECT_TRUE(ListBackupSets(saves.string()).empty()) << c.what;
        EXPECT_FALSE(fs::exists(saves / kBackupFolderName / "manifest.json")) << c.what;
        for (const SaveResult& r : report.saves) EXPECT_EQ(r.backupPath, "") << c.what;
    }

    // A second run finds every save up to date: still only the first set.
    ASSERT_FALSE(run(saves_).backupSet.empty());
    const RunReport again = run(saves_);
    EXPECT_EQ(again.count(SaveStatus::Synchronised), 0u);
    EXPECT_EQ(again.backupSet, "");
    EXPECT_EQ(ListBackupSets(saves_.string()).size(), 1u);
}

// When the copy cannot be made, the save is reported failed and left as it
// was, and the run goes on to the next save.
TEST_F(BackupRun, ABackupThatCannotBeMadeLeavesTheSaveAndTheRunGoesOn) {
    writeFile(backupRoot().string(), Bytes{'x'});  // a file where the folder should be
    const auto before = capture(saves_);
    const RunReport report = run(saves_);
    EXPECT_EQ(report.outcome, sync::RunOutcome::Completed);
    EXPECT_EQ(report.saves.size(), 8u);
    EXPECT_EQ(report.count(SaveStatus::Failed), kRewritten.size());
    for (const SaveResult& r : report.saves) {
        if (!kRewritten.count(nameOf(r.path))) continue;
        EXPECT_EQ(r.status, SaveStatus::Failed) << r.path;
        EXPECT_NE(texts::Chinese(r.reason).find("无法为存档文件 " + r.path +
                                                " 做备份，所以没有改写它：无法创建目录"),
                  std::string::npos)
            << texts::Chinese(r.reason);
        EXPECT_EQ(r.backupPath, "");
    }
    for (const auto& [name, was] : before) {
        EXPECT_TRUE(readFile((saves_ / name).string()) == was.bytes) << name << " changed";
        // Its read-only flag and time stamps too (the run's reading may move
        // the access time).
        if (!kRewritten.count(name)) continue;
        const platform::FileStatus now = platform::fileStatus((saves_ / name).string());
        EXPECT_EQ(now.attributes & platform::kAttrReadOnly,
                  was.status.attributes & platform::kAttrReadOnly)
            << name;
        EXPECT_EQ(now.times.lastWrite, was.status.times.lastWrite) << name;
    }
    ASSERT_TRUE(before.at("SAVEDATA_006.n14").status.attributes & platform::kAttrReadOnly);
    EXPECT_EQ(report.backupSet, "");
    EXPECT_EQ(texts::Chinese(report.closing).find("已备份"), std::string::npos)
        << texts::Chinese(report.closing);
}

// A save whose replacement fails for good after its copy was made keeps its
// bytes, and its copy is taken back out of the set: no set names a rewrite
// that did not happen. When the set's manifest cannot be written either, the
// set keeps naming the copy (the save still holds exactly its bytes) and the
// error says so beside its own cause.
TEST_F(BackupRun, ASaveNotReplacedAfterItsCopyLeavesNoSetNamingTheRewrite) {
    const std::string save = (saves_ / "SAVEDATA_000.n14").string();
    for (const bool withdrawalFails : {false, true}) {
        SCOPED_TRACE(withdrawalFails ? "the manifest stuck" : "the manifest written");
        fs::remove_all(saves_);
        fs::copy(demoSaves_, saves_, fs::copy_options::recursive);
        const Bytes old = readFile(save);
        failRenameTo = save;
        manifestStuckAfter = withdrawalFails;
        const RunReport report = run(saves_);
        failRenameTo.clear();
        manifestStuck = manifestStuckAfter = false;

        EXPECT_EQ(report.outcome, sync::RunOutcome::StoppedByFileError);
        EXPECT_EQ(report.errorSavePath, save);
        const std::string reason = texts::Chinese(report.errorReason);
        EXPECT_NE(reason.find(std::strerror(EIO)), std::string::npos) << reason;
        EXPECT_TRUE(readFile(save) == old);
        // Which sets name the save, with its old bytes.
        bool named = false;
        for (const BackupSetInfo& set : ListBackupSets(saves_.string())) {
            if (!set.problem.empty()) continue;
            for (const ManifestEntry& e : ReadManifest(set.path).saves)
                named = named || (e.file == "SAVEDATA_000.n14" && e.sha256 == sha256Hex(old));
        }
        EXPECT_EQ(named, withdrawalFails);
        EXPECT_EQ(reason.find("仍列着它的副本") != std::string::npos, withdrawalFails) << reason;
    }
}

// The codec work of this process, with a save saved over (by the game or the
// player) after it was read and before its result comes back.
class SavedOverMidRun final : public sync::SaveComputer {
  public:
    SavedOverMidRun(sync::LwCodec codec, std::string name,
                    std::function<void(const fs::path&)> save)
        : inner_(codec), name_(std::move(name)), saveOver_(std::move(save)) {}
    std::size_t capacity() const override { return inner_.capacity(); }
    void submit(const sync::SaveJob& job) override {
        paths_.push_back(job.savePath);
        inner_.submit(job);
    }
    sync::ComputedSave takeNext() override {
        const fs::path path = paths_.front();
        paths_.pop_front();
        sync::ComputedSave computed = inner_.takeNext();
        if (path.filename() == name_) saveOver_(path);
        return computed;
    }
    void discardPending() override {
        paths_.clear();
        inner_.discardPending();
    }

  private:
    testing::InProcessComputer inner_;
    std::string name_;
    std::function<void(const fs::path&)> saveOver_;
    std::deque<std::string> paths_;
};

// Newer play of the same size written over the save, its time stamps put
// back: only the bytes tell it from the save that was read.
void saveOverKeepingSizeAndTimes(const fs::path& path) {
    const platform::FileStatus status = platform::fileStatus(path.string());
    Bytes newer = readFile(path.string());
    newer[0x40] ^= 0x5A;
    writeFile(path.string(), newer);
    platform::setFileStatus(path.string(), status);
}

// A save the game writes while the run is under way keeps the newer play: it
// is reported failed, and the backup set holds no copy of it.
TEST_F(BackupRun, ASaveWrittenDuringTheRunIsLeftAloneAndNotBackedUp) {
    const std::string name = "SAVEDATA_001.n14";
    const struct {
        const char* what;
        std::function<void(const fs::path&)> saveOver;
    } cases[] = {
        {"another size", [](const fs::path& p) { writeFile(p.string(), Bytes(4000, 0x33)); }},
        {"same size and time stamps", saveOverKeepingSizeAndTimes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(saves_);
        fs::copy(demoSaves_, saves_, fs::copy_options::recursive);
        Bytes newer;
        SavedOverMidRun computer(settings_.codec, name, [&](const fs::path& p) {
            c.saveOver(p);
            newer = readFile(p.string());
        });
        QuietUi ui;
        const RunReport report = sync::RunSynchronisation(saves_.string(), ui, settings_, computer);
        ASSERT_EQ(report.outcome, sync::RunOutcome::Completed);
        ASSERT_FALSE(newer.empty());
        EXPECT_TRUE(readFile((saves_ / name).string()) == newer) << "the newer play is gone";
        for (const SaveResult& r : report.saves) {
            if (nameOf(r.path) != name) {
                EXPECT_EQ(r.status == SaveStatus::Synchronised,
                          kRewritten.count(nameOf(r.path)) == 1)
                    << r.path;
                continue;
            }
            EXPECT_EQ(r.status, SaveStatus::Failed);
            EXPECT_EQ(texts::Chinese(r.reason),
                      "存档文件 " + r.path +
                          " 在同步过程中被改动过（游戏或玩家又保存了它），"
                          "为了不丢失新的进度，没有改写它，也没有备份它");
            EXPECT_EQ(r.backupPath, "");
        }
        ASSERT_FALSE(report.backupSet.empty());
        std::set<std::string> expectedInSet = {kManifestName};
        for (const std::string& rewritten : kRewritten) {
            if (rewritten != name) expectedInSet.insert(rewritten + ".bak");
        }
        EXPECT_EQ(namesIn(report.backupSet), expectedInSet);
        const Manifest manifest =
            ManifestFromJson(readText(fs::path(report.backupSet) / kManifestName));
        for (const ManifestEntry& e : manifest.saves) EXPECT_NE(e.file, name);
    }
}

// A save the run does not replace gets its status back only while it is the
// file the run read: one saved over meanwhile keeps its own newer time.
TEST_F(BackupRun, ASaveNotReplacedKeepsTheStatusOfNewerPlay) {
    const std::string name = "SAVEDATA_003.n14";
    ASSERT_EQ(kRewritten.count(name), 0u);
    Bytes newer;
    int64_t newerTime = 0;
    SavedOverMidRun computer(settings_.codec, name, [&](const fs::path& p) {
        platform::FileStatus status = platform::fileStatus(p.string());
        newer = readFile(p.string());
        newer[0x40] ^= 0x5A;
        writeFile(p.string(), newer);
        status.times.lastWrite += 3600;
        newerTime = status.times.lastWrite;
        platform::setFileStatus(p.string(), status);
    });
    QuietUi ui;
    const RunReport report = sync::RunSynchronisation(saves_.string(), ui, settings_, computer);
    ASSERT_EQ(report.outcome, sync::RunOutcome::Completed);
    ASSERT_FALSE(newer.empty());
    EXPECT_TRUE(readFile((saves_ / name).string()) == newer);
    EXPECT_EQ(platform::fileStatus((saves_ / name).string()).times.lastWrite, newerTime)
        << "the newer play was given the old time";
}

// Save names with characters that are ordinary in a POSIX file name go
// through the manifest and back; a name that is not UTF-8 cannot be named in
// the manifest, so that save is not rewritten.
TEST_F(BackupRun, OddSaveNames) {
    const fs::path saves = folder_.path() / "odd";
    fs::create_directories(saves);
    const Bytes save = readFile((demoSaves_ / "SAVEDATA_000.n14").string());
    const std::string restorable[] = {"空格 存档.n14", "-01.n14"};
    // Names a manifest cannot carry: not UTF-8, or (POSIX names only) with a
    // separator or a colon of a Windows path, refused on every system. Such
    // a save is not backed up, so not rewritten either, and says why.
    const struct {
        std::string name;
        const char* reason;
    } refused[] = {
        {"\xff\xfe.n14", "UTF-8"},
        {"a:b.n14", "Windows"},
        {"back\\slash.n14", "Windows"},
    };
    for (const std::string& name : restorable) writeFile((saves / name).string(), save);
    for (const auto& r : refused) writeFile((saves / r.name).string(), save);

    const RunReport report = run(saves);
    EXPECT_EQ(report.outcome, sync::RunOutcome::Completed);
    ASSERT_EQ(report.saves.size(), std::size(restorable) + std::size(refused));
    for (const SaveResult& r : report.saves) {
        const auto* found = std::find_if(std::begin(refused), std::end(refused),
                                         [&](const auto& c) { return c.name == nameOf(r.path); });
        if (found != std::end(refused)) {
            EXPECT_EQ(r.status, SaveStatus::Failed) << r.path;
            EXPECT_NE(texts::Chinese(r.reason).find("做备份"), std::string::npos)
                << texts::Chinese(r.reason);
            EXPECT_NE(texts::Chinese(r.reason).find(found->reason), std::string::npos)
                << texts::Chinese(r.reason);
            EXPECT_TRUE(readFile(r.path) == save) << r.path;
        } else {
            EXPECT_EQ(r.status, SaveStatus::Synchronised)
                << r.path << ": " << texts::Chinese(r.reason);
        }
    }
    const RestoreReport restored = RestoreBackupSet(saves.string(), report.backupSet, {});
    EXPECT_EQ(restored.count(RestoreStatus::Restored), std::size(restorable));
    for (const std::string& name : restorable)
        EXPECT_TRUE(readFile((saves / name).string()) == save) << name;
}

std::string stampAt(std::chrono::system_clock::time_point t) {
    const time_t seconds = std::chrono::system_clock::to_time_t(t);
    struct tm utc {};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%SZ", &utc);
    return text;
}

// "20261214-113005Z", optionally followed by "-01" to "-99".
bool looksLikeSetName(const std::string& name) {
    const std::string shape = "dddddddd-ddddddZ-dd";
    if (name.size() != 16 && name.size() != 19) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const bool ok = shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(name[i])) != 0
                                        : name[i] == shape[i];
        if (!ok) return false;
    }
    return true;
}

// Sets made in the same second get names of their own that still sort by
// the order they were made in; the listing is newest first, and the newest
// set to restore is the newest whose manifest reads.
TEST_F(BackupRun, SetNamesNeverCollideAndSortByTime) {
    const fs::path save = saves_ / "SAVEDATA_000.n14";
    const Bytes bytes = readFile(save.string());
    const platform::FileStatus status = platform::fileStatus(save.string());
    // Folders already named for this second and the next two, as if other
    // runs had made them.
    const auto now = std::chrono::system_clock::now();
    fs::create_directories(backupRoot());
    for (int s = 0; s < 3; ++s)
        fs::create_directory(backupRoot() / stampAt(now + std::chrono::seconds(s)));

    std::vector<std::string> made;
    for (int i = 0; i < 3; ++i) {
        BackupSession session(saves_.string());
        EXPECT_EQ(session.setPath(), "");
        const std::span<const uint8_t> parts[] = {bytes};
        session.keep(SaveToKeep{save.string(), bytes, status, parts, "scenario"});
        made.push_back(nameOf(session.setPath()));
        EXPECT_TRUE(looksLikeSetName(made.back())) << made.back();
        if (i > 0) {
            EXPECT_GT(made[i], made[i - 1]);
        }
    }
    EXPECT_GT(made[0], stampAt(now));

    // Newer-named folders that are not sets we can use: no manifest, a damaged one.
    fs::create_directory(backupRoot() / "99991231-235959Z");
    fs::create_directory(backupRoot() / "99991231-235958Z");
    writeFile((backupRoot() / "99991231-235958Z" / kManifestName).string(), Bytes{'{'});

    const std::vector<BackupSetInfo> sets = ListBackupSets(saves_.string());
    ASSERT_EQ(sets.size(), 8u);
    for (std::size_t i = 1; i < sets.size(); ++i) EXPECT_GT(sets[i - 1].name, sets[i].name);
    EXPECT_EQ(sets[0].name, "99991231-235959Z");
    EXPECT_FALSE(sets[0].problem.empty());
    EXPECT_FALSE(sets[1].problem.empty());
    std::vector<std::string> usable;
    for (const BackupSetInfo& s : sets) {
        if (!s.problem.empty()) continue;
        usable.push_back(s.name);
        EXPECT_EQ(s.saves, 1u);
        EXPECT_EQ(s.bytes, bytes.size());
        EXPECT_FALSE(s.created.empty());
        EXPECT_EQ(s.path, (backupRoot() / s.name).string());
    }
    EXPECT_EQ(usable, (std::vector<std::string>{made[2], made[1], made[0]}));
    // The newest folder cannot be read: it is the one given, with why, so
    // that no older set is restored in its place unasked.
    auto newest = NewestBackupSet(saves_.string());
    ASSERT_TRUE(newest.has_value());
    EXPECT_EQ(newest->name, "99991231-235959Z");
    EXPECT_FALSE(newest->problem.empty());
    // Without the folders that are no usable set (the planted ones too), the
    // newest run's set.
    for (const BackupSetInfo& s : sets) {
        if (!s.problem.empty()) fs::remove_all(s.path);
    }
    for (int s = 0; s < 3; ++s) fs::remove(backupRoot() / stampAt(now + std::chrono::seconds(s)));
    newest = NewestBackupSet(saves_.string());
    ASSERT_TRUE(newest.has_value());
    EXPECT_EQ(newest->name, made[2]);
    EXPECT_TRUE(newest->problem.empty());

    // A folder without any set.
    EXPECT_TRUE(ListBackupSets(demoSaves_.string()).empty());
    EXPECT_FALSE(NewestBackupSet(demoSaves_.string()).has_value());
}

// A write into a set that was cut short (a killed run) leaves a temporary
// file there. It is never counted as a copy, and the next run that makes a
// set and the next restore of the save folder remove it; a dry run leaves it.
TEST_F(BackupRun, TemporaryFilesInASetGoWithTheNextRunOrRestore) {
    const fs::path save = saves_ / "SAVEDATA_000.n14";
    const Bytes bytes = readFile(save.string());
    const platform::FileStatus status = platform::fileStatus(save.string());
    const std::span<const uint8_t> parts[] = {bytes};
    const SaveToKeep keep{save.string(), bytes, status, parts, "scenario"};
    auto keepInANewSet = [&] {
        BackupSession session(saves_.string());
        session.keep(keep);
        return fs::path(session.setPath());
    };
    const fs::path set = keepInANewSet();
    const fs::path left = set / ".~tw-Ab3dE9.tmp";

    writeFile(left.string(), Bytes(100, 'x'));
    ASSERT_EQ(ListBackupSets(saves_.string()).size(), 1u);
    EXPECT_EQ(ListBackupSets(saves_.string())[0].saves, 1u);
    keepInANewSet();
    EXPECT_FALSE(fs::exists(left)) << "the next run's backup left it";

    writeFile(left.string(), Bytes(100, 'x'));
    RestoreBackupSet(saves_.string(), set.string(), RestoreOptions{false, true});
    EXPECT_TRUE(fs::exists(left)) << "a dry run changed the set";
    const RestoreReport report =
        RestoreBackupSet(saves_.string(), set.string(), RestoreOptions{false, false});
    EXPECT_TRUE(report.complete());
    EXPECT_FALSE(fs::exists(left)) << "the restore left it";
    EXPECT_EQ(namesIn(set), (std::set<std::string>{"SAVEDATA_000.n14.bak", kManifestName}));
}

// A set whose first save cannot be kept names nothing to restore: it is gone
// when its run ends, whether the copy or the manifest could not be written.
// A later save that cannot be kept leaves the set as the earlier ones made
// it, with neither the failed copy nor a temporary file in it.
// Digests made where the bytes were (the codec worker) go into the manifest
// as they are; the copy read back must still match the old bytes' digest,
// so one that does not (bytes that changed on the way) makes no copy.
TEST_F(BackupRun, DigestsGivenWithASaveAreRecordedAndTheCopyIsCheckedAgainstThem) {
    const fs::path save = saves_ / "SAVEDATA_000.n14";
    const Bytes bytes = readFile(save.string());
    const Bytes written(5000, 'w');
    const platform::FileStatus status = platform::fileStatus(save.string());
    const std::span<const uint8_t> parts[] = {written};
    const auto digestOf = [](std::span<const uint8_t> b) {
        platform::Sha256 hash;
        hash.update(b);
        return hash.finish();
    };
    {
        BackupSession session(saves_.string());
        SaveToKeep kept{save.string(), bytes, status, parts, "scenario"};
        kept.oldDigest = digestOf(bytes);
        kept.writtenDigest = digestOf(written);
        session.keep(kept);
        const Manifest manifest = ReadManifest(session.setPath());
        ASSERT_EQ(manifest.saves.size(), 1u);
        EXPECT_EQ(manifest.saves[0].sha256, sha256Hex(bytes));
        EXPECT_EQ(manifest.saves[0].writtenSha256, sha256Hex(written));
    }
    fs::remove_all(backupRoot());

    BackupSession session(saves_.string());
    SaveToKeep kept{save.string(), bytes, status, parts, "scenario"};
    Bytes other = bytes;
    other[other.size() / 2] ^= 1;
    kept.oldDigest = digestOf(other);
    try {
        session.keep(kept);
        ADD_FAILURE() << "a copy that does not match its digest was kept";
    } catch (const platform::FileError& error) {
        EXPECT_EQ(error.detail().id, texts::MessageId::BackupCopyMismatch);
    }
    EXPECT_EQ(session.setPath(), "");
    for (const auto& set : fs::directory_iterator(backupRoot()))
        EXPECT_TRUE(fs::is_empty(set.path())) << set.path();
}

TEST_F(BackupRun, ASetWithoutACopyIsRemovedAndAFailedCopyLeavesNothing) {
    const platform::FileStatus status =
        platform::fileStatus((saves_ / "SAVEDATA_000.n14").string());
    const Bytes small(100, 's');
    const Bytes large(64 * 1024, 'l');
    const std::span<const uint8_t> smallParts[] = {small};
    const std::span<const uint8_t> largeParts[] = {large};
    const SaveToKeep smallSave{(saves_ / "SMALL.n14").string(), small, status, smallParts, "s"};
    const SaveToKeep largeSave{(saves_ / "LARGE.n14").string(), large, status, largeParts, "s"};

    // Files may grow only to the case's limit, so a write past it fails.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    auto limitFiles = [&](rlim_t bytes) {
        struct rlimit limited = saved;
        limited.rlim_cur = bytes;
        return ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    };
    struct Case {
        const char* what;
        const SaveToKeep& save;
        rlim_t limit;
    };
    // The manifest of one save is some 600 bytes: 300 let the small copy
    // through and stop the manifest.
    const Case cases[] = {{"the copy cannot be written", largeSave, 16 * 1024},
                          {"the manifest cannot be written", smallSave, 300}};
    for (const Case& c : cases) {
        std::string failed;
        ASSERT_TRUE(limitFiles(c.limit));
        {
            BackupSession session(saves_.string());
            try {
                session.keep(c.save);
            } catch (const platform::FileError& error) {
                failed = texts::Chinese(platform::errorText(error));
            }
            EXPECT_EQ(session.setPath(), "") << c.what;
        }
        ::setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_NE(failed.find("无法写入文件"), std::string::npos) << c.what << ": " << failed;
        EXPECT_TRUE(fs::is_empty(backupRoot())) << c.what << ": the set is still there";
    }

    std::string laterFailed, kept;
    ASSERT_TRUE(limitFiles(16 * 1024));
    {
        BackupSession session(saves_.string());
        kept = session.keep(smallSave);
        try {
            session.keep(largeSave);
        } catch (const platform::FileError& error) {
            laterFailed = texts::Chinese(platform::errorText(error));
        }
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_NE(laterFailed.find("无法写入文件"), std::string::npos) << laterFailed;
    const std::vector<BackupSetInfo> sets = ListBackupSets(saves_.string());
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].saves, 1u);
    EXPECT_TRUE(sets[0].problem.empty()) << texts::Chinese(sets[0].problem);
    EXPECT_EQ(namesIn(sets[0].path), (std::set<std::string>{"SMALL.n14.bak", kManifestName}));
    EXPECT_EQ(readFile(kept), small);
}

// Restore after a real run.
class Restore : public BackupRun {
  protected:
    void SetUp() override {
        BackupRun::SetUp();
        before_ = capture(saves_);
        const RunReport report = run(saves_);
        ASSERT_EQ(report.count(SaveStatus::Synchronised), kRewritten.size());
        set_ = report.backupSet;
        ASSERT_FALSE(set_.empty());
        after_ = capture(saves_);
    }

    RestoreReport restore(bool force = false, bool dryRun = false) {
        return RestoreBackupSet(saves_.string(), set_, RestoreOptions{force, dryRun});
    }

    const RestoredSave& entry(const RestoreReport& report, const std::string& name) {
        for (const RestoredSave& s : report.saves) {
            if (nameOf(s.savePath) == name) return s;
        }
        throw std::runtime_error("no " + name + " in the restore report");
    }

    RestoreReport restoreTimed() {
        restoreStart_ = nowSeconds();
        RestoreReport report = restore();
        restoreEnd_ = nowSeconds();
        return report;
    }

    // A save that the last restoreTimed put back: its old bytes and
    // attributes, and the restore's time as its last write (a cloud client
    // then keeps it over its own copy of the synchronised save). The copy in
    // the set keeps the old times.
    void expectRestored(const std::string& name) {
        const Found now = find(saves_ / name);
        const Found& was = before_.at(name);
        EXPECT_TRUE(now.bytes == was.bytes) << name << ": not the old bytes";
        EXPECT_EQ(now.status.attributes & platform::kAttrReadOnly,
                  was.status.attributes & platform::kAttrReadOnly)
            << name;
        EXPECT_GE(now.status.times.lastWrite, restoreStart_) << name;
        EXPECT_LE(now.status.times.lastWrite, restoreEnd_) << name;
        // (The restore read the copy, which may move its access time.)
        EXPECT_EQ(platform::fileStatus((fs::path(set_) / (name + ".bak")).string()).times.lastWrite,
                  was.status.times.lastWrite)
            << name;
    }

    static int64_t nowSeconds() {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    std::string set_;
    std::map<std::string, Found> before_, after_;
    int64_t restoreStart_ = 0, restoreEnd_ = 0;
};

TEST_F(Restore, PutsBackBytesAttributesAndTimes) {
    // A dry run checks everything and writes nothing.
    const RestoreReport dry = restore(false, true);
    EXPECT_EQ(dry.count(RestoreStatus::Restored), kRewritten.size());
    for (const auto& [name, was] : after_) {
        EXPECT_TRUE(readFile((saves_ / name).string()) == was.bytes) << name;
        EXPECT_EQ(platform::fileStatus((saves_ / name).string()).times.lastWrite,
                  was.status.times.lastWrite);
    }
    EXPECT_NE(texts::Chinese(RestoreSummaryText(dry, true)).find("检查存档"), std::string::npos);

    const RestoreReport report = restoreTimed();
    EXPECT_TRUE(report.complete());
    EXPECT_EQ(report.setPath, set_);
    EXPECT_NE(texts::Chinese(RestoreSummaryText(report, false)).find("请选择本地文件"),
              std::string::npos);
    EXPECT_EQ(report.saves.size(), kRewritten.size());
    for (const RestoredSave& s : report.saves) {
        EXPECT_EQ(s.status, RestoreStatus::Restored)
            << s.savePath << ": " << texts::Chinese(s.reason);
        EXPECT_EQ(s.copyPath, set_ + "/" + nameOf(s.savePath) + ".bak");
    }
    // The run read the other saves too (moving their access times), but
    // neither it nor the restore wrote them.
    for (const auto& [name, was] : before_) {
        if (kRewritten.count(name)) {
            expectRestored(name);
        } else {
            EXPECT_TRUE(readFile((saves_ / name).string()) == was.bytes) << name;
        }
    }
    EXPECT_TRUE(temporaryNames().empty());

    // Once more: every save already holds its backed-up bytes.
    const RestoreReport again = restore();
    EXPECT_EQ(again.count(RestoreStatus::AlreadyRestored), kRewritten.size());
    EXPECT_TRUE(again.complete());
    // The set itself is kept, and so are, in a set of their own, the saves
    // as the restore found them; restoring again overwrote nothing.
    ASSERT_EQ(ListBackupSets(saves_.string()).size(), 2u);
    EXPECT_EQ(again.keptIn, "");
    EXPECT_EQ(ListBackupSets(saves_.string())[0].path, report.keptIn);
}

TEST_F(Restore, ASaveChangedSinceIsLeftAloneUnlessForced) {
    const fs::path played = saves_ / "SAVEDATA_000.n14";
    Bytes newer = after_.at("SAVEDATA_000.n14").bytes;
    newer[0x20] ^= 0x01;  // the player saved over it since
    writeFile(played.string(), newer);

    const RestoreReport report = restore();
    EXPECT_FALSE(report.complete());
    const RestoredSave& left = entry(report, "SAVEDATA_000.n14");
    EXPECT_EQ(left.status, RestoreStatus::ChangedSince);
    EXPECT_TRUE(left.forceable);
    EXPECT_NE(texts::Chinese(left.reason).find(played.string()), std::string::npos)
        << texts::Chinese(left.reason);
    EXPECT_NE(texts::Chinese(RestoreSummaryText(report, false)).find(texts::Chinese(left.reason)),
              std::string::npos);
    EXPECT_TRUE(readFile(played.string()) == newer);
    EXPECT_EQ(report.count(RestoreStatus::Restored), kRewritten.size() - 1);

    restoreStart_ = nowSeconds();
    const RestoreReport forced = restore(true);
    restoreEnd_ = nowSeconds();
    EXPECT_EQ(entry(forced, "SAVEDATA_000.n14").status, RestoreStatus::Restored);
    EXPECT_TRUE(forced.complete());
    expectRestored("SAVEDATA_000.n14");
}

// Every restore keeps what it overwrites: the bytes of each save it replaces
// go into a set of their own first (newer play saved after the run above
// all), so restoring that set undoes the restore; a set already holding
// those bytes makes a second copy needless.
TEST_F(Restore, WhatARestoreOverwritesIsKeptAndRestoringItBringsItBack) {
    const std::string name = "SAVEDATA_000.n14";
    const fs::path played = saves_ / name;
    const struct {
        const char* what;
        bool savedOver;  // the player saved over the synchronised save since
        std::function<RestoreReport(const std::string& set)> restore;
    } cases[] = {
        {"a forced restore of the whole set", true,
         [&](const std::string& set) {
             return RestoreBackupSet(saves_.string(), set, RestoreOptions{true, false});
         }},
        {"a forced restore of the chosen save", true,
         [&](const std::string& set) {
             return RestoreChosenSaves(saves_.string(), set, {name}, RestoreOptions{true, false});
         }},
        {"a restore of the run's own bytes", false,
         [&](const std::string& set) {
             return RestoreChosenSaves(saves_.string(), set, {name}, RestoreOptions{});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [file, was] : after_) writeFile((saves_ / file).string(), was.bytes);
        Bytes newer = after_.at(name).bytes;
        if (c.savedOver) newer[0x30] ^= 0x11;
        writeFile(played.string(), newer);

        const RestoreReport report = c.restore(set_);
        EXPECT_EQ(entry(report, name).status, RestoreStatus::Restored);
        EXPECT_TRUE(readFile(played.string()) == before_.at(name).bytes);
        ASSERT_FALSE(report.keptIn.empty());
        EXPECT_EQ(fs::path(report.keptIn).parent_path(), backupRoot());
        EXPECT_NE(texts::Chinese(RestoreSummaryText(report, false)).find(report.keptIn),
                  std::string::npos);
        const std::string kept = entry(report, name).keptCopy;
        EXPECT_EQ(kept, report.keptIn + "/" + name + ".bak");
        EXPECT_TRUE(readFile(kept) == newer) << "the overwritten bytes are not in the set";
        const auto listed = ListBackupSets(saves_.string());
        const auto made = std::find_if(listed.begin(), listed.end(), [&](const BackupSetInfo& s) {
            return s.path == report.keptIn;
        });
        ASSERT_NE(made, listed.end());
        EXPECT_EQ(made->madeBy, SetMaker::Restore);
        EXPECT_EQ(made->restoredFrom, fs::path(set_).filename().string());
        // "Undo the last run" still means the run's set.
        EXPECT_EQ(NewestBackupSet(saves_.string())->path, set_);

        // Restoring the kept set brings the overwritten bytes back, without
        // being forced: they are what the restore wrote over. What it
        // overwrites now is the run's set's copy, so it keeps nothing new.
        const RestoreReport undone = RestoreBackupSet(saves_.string(), report.keptIn, {});
        EXPECT_TRUE(undone.complete()) << texts::Chinese(RestoreSummaryText(undone, false));
        EXPECT_TRUE(readFile(played.string()) == newer) << "the newer play did not come back";
        EXPECT_EQ(undone.keptIn, "");
        fs::remove_all(report.keptIn);
    }
}

// A save whose present bytes cannot be kept (here: a file size limit lower
// than the save stops its copy) is not overwritten.
TEST_F(Restore, ASaveWhoseBytesCannotBeKeptIsNotOverwritten) {
    const std::string name = "SAVEDATA_000.n14";
    Bytes newer = after_.at(name).bytes;
    newer[0x30] ^= 0x11;
    writeFile((saves_ / name).string(), newer);
    const RestoreReport report = withFileSizeLimit(newer.size() / 2, [&] {
        return RestoreChosenSaves(saves_.string(), set_, {name}, RestoreOptions{true, false});
    });

    const RestoredSave& s = entry(report, name);
    EXPECT_EQ(s.status, RestoreStatus::Failed);
    EXPECT_EQ(texts::Chinese(s.reason).rfind("无法先把存档现在的内容备份下来，所以没有恢复它", 0),
              0u)
        << texts::Chinese(s.reason);
    EXPECT_TRUE(readFile((saves_ / name).string()) == newer);
    EXPECT_EQ(report.keptIn, "");
    EXPECT_EQ(ListBackupSets(saves_.string()).size(), 1u) << "a set naming nothing was left";
}

// A save already as backed up only gets its status written, and that write
// has the same last look as a run's: a save the game wrote meanwhile keeps
// its new bytes and time.
TEST_F(Restore, AnAlreadyRestoredSaveWrittenMeanwhileKeepsItsStatus) {
    const std::string name = "SAVEDATA_001.n14";
    const fs::path save = saves_ / name;
    writeFile(save.string(), before_.at(name).bytes);
    platform::FileStatus old = platform::fileStatus(save.string());
    old.times.lastWrite = 1500000000;
    platform::setFileStatus(save.string(), old);
    Found newer;
    RestoreOptions options;
    options.beforeReplace = [&](const std::string& path) {
        if (nameOf(path) != name) return;
        Bytes bytes = readFile(path);
        bytes[0x40] ^= 0x5A;
        writeFile(path, bytes);
        newer = find(path);
    };
    const RestoreReport report = RestoreChosenSaves(saves_.string(), set_, {name}, options);
    EXPECT_EQ(entry(report, name).status, RestoreStatus::ChangedSince);
    ASSERT_FALSE(newer.bytes.empty()) << "nothing looked before the status was written";
    const Found now = find(save);
    EXPECT_TRUE(now.bytes == newer.bytes);
    EXPECT_EQ(now.status.times.lastWrite, newer.status.times.lastWrite);
}

// Sets written before copies were named "<save name>.bak" name each copy like
// its save; the manifest says so, and they restore as well.
TEST_F(Restore, ASetWithCopiesNamedLikeTheSavesRestores) {
    const fs::path manifestPath = fs::path(set_) / kManifestName;
    Manifest manifest = ManifestFromJson(readText(manifestPath));
    for (ManifestEntry& e : manifest.saves) {
        fs::rename(fs::path(set_) / e.copy, fs::path(set_) / e.file);
        e.copy = e.file;
    }
    const std::string text = ManifestToJson(manifest);
    writeFile(manifestPath.string(), Bytes(text.begin(), text.end()));

    const RestoreReport report = restoreTimed();
    EXPECT_TRUE(report.complete());
    EXPECT_EQ(report.count(RestoreStatus::Restored), kRewritten.size());
    for (const RestoredSave& s : report.saves) {
        EXPECT_EQ(s.copyPath, set_ + "/" + nameOf(s.savePath));
        const Found now = find(s.savePath);
        EXPECT_TRUE(now.bytes == before_.at(nameOf(s.savePath)).bytes) << s.savePath;
        EXPECT_GE(now.status.times.lastWrite, restoreStart_) << s.savePath;
    }
}

TEST_F(Restore, ADamagedCopyIsNotUsed) {
    const std::string name = "SAVEDATA_006.n14";  // read-only, like its copy
    const fs::path copy = fs::path(set_) / (name + ".bak");
    const Bytes good = readFile(copy.string());
    const struct {
        const char* what;
        Bytes bytes;
        RestoreStatus status;
    } cases[] = {
        {"a byte changed",
         [&] {
             Bytes b = good;
             b[b.size() / 2] ^= 0x40;
             return b;
         }(),
         RestoreStatus::DamagedCopy},
        {"cut short", Bytes(good.begin(), good.end() - 1), RestoreStatus::DamagedCopy},
        {"empty", Bytes{}, RestoreStatus::DamagedCopy},
        {"missing", Bytes{}, RestoreStatus::Failed},
    };
    for (const auto& c : cases) {
        fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
        if (std::string(c.what) == "missing") {
            fs::remove(copy);
        } else {
            writeFile(copy.string(), c.bytes);
        }
        for (const bool force : {false, true}) {
            const RestoreReport report = restore(force);
            const RestoredSave& s = entry(report, name);
            EXPECT_EQ(s.status, c.status) << c.what;
            EXPECT_NE(texts::Chinese(s.reason).find(copy.string()), std::string::npos)
                << texts::Chinese(s.reason);
            EXPECT_FALSE(report.complete());
            EXPECT_TRUE(readFile((saves_ / name).string()) == after_.at(name).bytes) << c.what;
        }
        writeFile(copy.string(), good);
    }
}

TEST_F(Restore, AMissingSaveIsRestored) {
    const std::string name = "SAVEDATA_006.n14";  // read-only
    fs::remove(saves_ / name);
    EXPECT_EQ(entry(restore(false, true), name).status, RestoreStatus::Restored);
    EXPECT_FALSE(fs::exists(saves_ / name)) << "a dry run wrote the save";
    EXPECT_EQ(entry(restoreTimed(), name).status, RestoreStatus::Restored);
    expectRestored(name);
}

// A restore whose write fails (here: a file size limit lower than the save)
// leaves the save as it was, read-only attribute included.
TEST_F(Restore, AFailedRestoreLeavesTheSaveAsItWas) {
    const std::string name = "SAVEDATA_000.n14";
    const fs::path save = saves_ / name;
    // Newer play, small enough for its copy to be kept within the limit;
    // read-only by the player's choice.
    writeFile(save.string(), Bytes(200, 'p'));
    fs::permissions(save, fs::perms::owner_write, fs::perm_options::remove);
    const Found was = find(save);
    ASSERT_TRUE(was.status.attributes & platform::kAttrReadOnly);

    const RestoreReport report = withFileSizeLimit(before_.at(name).bytes.size() / 2, [&] {
        return RestoreChosenSaves(saves_.string(), set_, {name}, RestoreOptions{true, false});
    });

    const RestoredSave& s = entry(report, name);
    EXPECT_EQ(s.status, RestoreStatus::Failed);
    EXPECT_NE(texts::Chinese(s.reason).find("无法写入文件"), std::string::npos)
        << texts::Chinese(s.reason);
    const Found now = find(save);
    EXPECT_TRUE(now.bytes == was.bytes);
    expectSameStatus(now.status, was.status, name);
    EXPECT_TRUE(temporaryNames().empty());
    // The copy kept of it was taken back: no set claims a restore that did
    // not happen.
    EXPECT_EQ(report.keptIn, "");
    EXPECT_EQ(s.keptCopy, "");
    EXPECT_EQ(ListBackupSets(saves_.string()).size(), 1u);
}

// A save the game writes between the restore's check and its replace keeps
// the newer play and is reported as changed.
TEST_F(Restore, ASaveWrittenDuringTheRestoreIsLeftAlone) {
    const std::string name = "SAVEDATA_000.n14";
    Bytes newer;
    RestoreOptions options;
    options.beforeReplace = [&](const std::string& path) {
        if (nameOf(path) != name) return;
        saveOverKeepingSizeAndTimes(path);
        newer = readFile(path);
    };
    const RestoreReport report = RestoreBackupSet(saves_.string(), set_, options);
    const RestoredSave& left = entry(report, name);
    EXPECT_EQ(left.status, RestoreStatus::ChangedSince);
    EXPECT_EQ(texts::Chinese(left.reason),
              "存档在恢复过程中又被保存过，恢复会丢失新的进度，所以没有恢复：" +
                  (saves_ / name).string());
    ASSERT_FALSE(newer.empty());
    EXPECT_TRUE(readFile((saves_ / name).string()) == newer);
    EXPECT_EQ(report.count(RestoreStatus::Restored), kRewritten.size() - 1);
    EXPECT_TRUE(temporaryNames().empty());
}

// Time stamps that cannot be set once the old bytes are back: the save is
// restored, and the report says so with a note instead of calling it failed
// (which would tell the player it is as it was).
TEST_F(Restore, StatusThatCannotBeSetAfterTheReplaceIsANoteOnARestoredSave) {
    const std::string name = "SAVEDATA_001.n14";
    failTimesOf = (saves_ / name).string();
    const RestoreReport report = restore();
    failTimesOf.clear();
    const RestoredSave& s = entry(report, name);
    EXPECT_EQ(s.status, RestoreStatus::Restored);
    EXPECT_EQ(texts::Chinese(s.reason).rfind(
                  "存档已恢复，但无法恢复它原来的属性和时间：无法设置文件时间", 0),
              0u)
        << texts::Chinese(s.reason);
    EXPECT_TRUE(readFile((saves_ / name).string()) == before_.at(name).bytes);
    EXPECT_TRUE(report.complete());
    EXPECT_NE(texts::Chinese(RestoreSummaryText(report, false)).find(texts::Chinese(s.reason)),
              std::string::npos);
}

// A manifest that names a file outside the save folder is refused before
// anything is written.
// A manifest naming a file out of the save folder, or one that Windows would
// take for another file or a device, is refused whole: nothing is written.
TEST_F(Restore, AManifestLeadingOutOfTheSaveFolderIsRefused) {
    const fs::path manifestPath = fs::path(set_) / kManifestName;
    const std::string original = readText(manifestPath);
    const std::string from = "\"file\": \"SAVEDATA_000.n14\"";
    ASSERT_NE(original.find(from), std::string::npos) << original;
    for (const char* name : {"../SAVEDATA_000.n14", "SAVEDATA_000.n14.", "SAVEDATA_000.n14 ", "CON",
                             "nul.n14", "SAVEDA~1.N14"}) {
        SCOPED_TRACE(name);
        std::string text = original;
        text.replace(text.find(from), from.size(), "\"file\": \"" + std::string(name) + "\"");
        writeFile(manifestPath.string(), Bytes(text.begin(), text.end()));

        EXPECT_THROW(restore(true), ManifestError);
        EXPECT_FALSE(fs::exists(saves_.parent_path() / "SAVEDATA_000.n14"));
        EXPECT_FALSE(fs::exists(saves_ / name));
        for (const auto& [file, was] : after_)
            EXPECT_TRUE(readFile((saves_ / file).string()) == was.bytes) << file;
        // Never taken for the newest usable set: it is given with why.
        const auto newest = NewestBackupSet(saves_.string());
        ASSERT_TRUE(newest.has_value());
        EXPECT_FALSE(newest->problem.empty());
    }
}

}  // namespace
}  // namespace tw::backup

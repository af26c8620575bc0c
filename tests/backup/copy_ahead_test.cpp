// The copy into the backup set made apart from its naming in the manifest:
// a run copies the next save on its copying thread while it commits the one
// before, and still commits the saves in order, one at a time. A copy whose
// save is not replaced never stays in the set.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "backup/backup_session.h"
#include "backup/backup_sets.h"
#include "backup/manifest.h"
#include "platform/platform.h"
#include "run/run_safeguards.h"
#include "run/synchronisation_run.h"
#include "tests/support/demo_fixture.h"
#include "tests/support/in_process_computer.h"
#include "tests/support/temp_folder.h"
#include "workers/save_computer.h"

namespace tw::backup {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using sync::RunReport;
using sync::SaveResult;
using sync::SaveStatus;
using testing::readFile;
using testing::writeFile;

// The saves of the small demo a run rewrites, in the order it takes them.
const std::vector<std::string> kRewrittenInOrder = {
    "AUTOSAVE.N14", "SAVEDATA_000.n14", "SAVEDATA_001.n14", "SAVEDATA_002.n14", "SAVEDATA_006.n14"};

std::string nameOf(const fs::path& path) { return path.filename().string(); }

class WatchingUi : public sync::UserInterface {
  public:
    void reportMissingMarker(const std::string&) override {}
    bool confirmRun() override { return true; }
    void saveFinished(const SaveResult& result, std::size_t index, std::size_t) override {
        if (onFinished) onFinished(result, index);
    }
    void announceEnd(const texts::Message&, bool) override {}
    std::function<void(const SaveResult&, std::size_t)> onFinished;
};

// Reports the game from its `startsAt`-th look on (the first is the one
// before the run, then one before each save is replaced), or with
// `listFails` cannot list the processes from then on.
class GameFromLook : public sync::GameWatch {
  public:
    GameFromLook(int startsAt, bool listFails) : startsAt_(startsAt), listFails_(listFails) {}
    std::optional<platform::RunningProcess> runningGame() const override {
        if (++looks_ < startsAt_) return std::nullopt;
        if (listFails_) throw platform::FileError(platform::FileOperation::ListProcesses, "", 5);
        return platform::RunningProcess{4242, 1, "NOBU14.exe", "C:\\Game\\NOBU14.exe"};
    }

  private:
    int startsAt_;
    bool listFails_;
    mutable int looks_ = 0;
};

// The codec work of this process, with the digest of one save's old bytes
// made wrong: its copy, read back, then never matches, and cannot be kept.
class WrongDigestFor final : public sync::SaveComputer {
  public:
    WrongDigestFor(sync::LwCodec codec, std::string name) : inner_(codec), name_(std::move(name)) {}
    std::size_t capacity() const override { return inner_.capacity(); }
    void submit(const sync::SaveJob& job) override {
        paths_.push_back(job.savePath);
        inner_.submit(job);
    }
    sync::ComputedSave takeNext() override {
        const std::string path = paths_.front();
        paths_.erase(paths_.begin());
        sync::ComputedSave computed = inner_.takeNext();
        if (nameOf(path) == name_ && computed.digests) computed.digests->old[0] ^= 1;
        return computed;
    }
    void discardPending() override {
        paths_.clear();
        inner_.discardPending();
    }

  private:
    testing::InProcessComputer inner_;
    std::string name_;
    std::vector<std::string> paths_;
};

class CopyAhead : public ::testing::Test {
  protected:
    void SetUp() override {
        const testing::DemoFolders demo = testing::writeSmallDemo(folder_.path() / "demo");
        saves_ = demo.saves;
        settings_ = testing::demoRunSettings(demo.game);
        for (const auto& e : fs::directory_iterator(saves_)) {
            if (e.is_regular_file() && sync::IsSaveFileName(nameOf(e.path())))
                order_.push_back(e.path().string());
        }
        std::sort(order_.begin(), order_.end(), sync::InNameOrder);
        for (const std::string& save : order_) old_[nameOf(save)] = readFile(save);
    }

    // The set folder of the run (named or still being made); empty when none.
    fs::path setFolder() const {
        const fs::path root = saves_ / kBackupFolderName;
        if (!fs::exists(root)) return {};
        for (const auto& e : fs::directory_iterator(root))
            if (e.is_directory()) return e.path();
        return {};
    }

    // What the set holds: the saves its manifest names, the copies (".bak")
    // it does not name, and its other files but for temporary ones (a copy
    // being made ahead has one).
    struct SetFiles {
        std::set<std::string> named, unnamed, others;
    };
    static SetFiles filesOf(const fs::path& set) {
        SetFiles files;
        if (set.empty()) return files;
        std::set<std::string> copies;
        if (fs::exists(set / kManifestName)) {
            for (const ManifestEntry& e : ReadManifest(set.string()).saves) {
                files.named.insert(e.file);
                copies.insert(e.copy);
            }
        }
        for (const auto& e : fs::directory_iterator(set)) {
            const std::string name = nameOf(e.path());
            if (name == kManifestName || copies.count(name) || name.starts_with(".~tw-")) continue;
            (name.ends_with(kCopySuffix) ? files.unnamed : files.others).insert(name);
        }
        return files;
    }

    // Every save from `first` on (in the run's order) holds its old bytes,
    // every rewritten one before it its new bytes; the set names exactly
    // those before it, holds their copies and nothing else.
    void expectCommittedBefore(std::size_t first, const std::string& what) {
        std::set<std::string> before;
        for (std::size_t i = 0; i < order_.size(); ++i) {
            const std::string name = nameOf(order_[i]);
            const bool rewritten =
                std::count(kRewrittenInOrder.begin(), kRewrittenInOrder.end(), name) != 0;
            const bool changed = readFile(order_[i]) != old_.at(name);
            EXPECT_EQ(changed, rewritten && i < first) << what << ": " << name;
            if (rewritten && i < first) before.insert(name);
        }
        const SetFiles files = filesOf(setFolder());
        EXPECT_EQ(files.named, before) << what;
        EXPECT_EQ(files.unnamed, std::set<std::string>{}) << what;
        EXPECT_EQ(files.others, std::set<std::string>{}) << what;
        for (const auto& e : fs::recursive_directory_iterator(saves_))
            EXPECT_EQ(nameOf(e.path()).find(".~tw-"), std::string::npos)
                << what << ": " << e.path();
    }

    std::size_t indexOf(const std::string& name) const {
        for (std::size_t i = 0; i < order_.size(); ++i)
            if (nameOf(order_[i]) == name) return i;
        ADD_FAILURE() << name << " is no save of the demo";
        return order_.size();
    }

    testing::TempFolder folder_{"tw-copy-ahead-"};
    fs::path saves_;
    sync::SyncSettings settings_;
    std::vector<std::string> order_;
    std::map<std::string, Bytes> old_;
};

// Whenever a save is reported done, it and every save before it are
// committed and no save after it is touched; the set names exactly the
// saves replaced so far, and holds at most one copy more: the one made ahead
// for the very next save.
TEST_F(CopyAhead, SavesAreCommittedInOrderOneAtATime) {
    WatchingUi ui;
    std::size_t finished = 0, seenAhead = 0;
    std::set<std::string> replaced;
    ui.onFinished = [&](const SaveResult& result, std::size_t index) {
        ASSERT_EQ(index, finished);
        ASSERT_EQ(result.path, order_[index]);
        ++finished;
        if (result.status == SaveStatus::Synchronised) replaced.insert(nameOf(result.path));
        for (std::size_t i = 0; i < order_.size(); ++i) {
            const std::string name = nameOf(order_[i]);
            EXPECT_EQ(readFile(order_[i]) != old_.at(name), i <= index && replaced.count(name))
                << "after " << result.path << ": " << name;
        }
        const SetFiles files = filesOf(setFolder());
        EXPECT_EQ(files.named, replaced) << "after " << result.path;
        EXPECT_EQ(files.others, std::set<std::string>{}) << "after " << result.path;
        EXPECT_LE(files.unnamed.size(), 1u) << "after " << result.path;
        for (const std::string& copy : files.unnamed) {
            ++seenAhead;
            ASSERT_LT(index + 1, order_.size());
            EXPECT_EQ(copy, nameOf(order_[index + 1]) + kCopySuffix) << "after " << result.path;
        }
    };
    testing::InProcessComputer computer(settings_.codec);
    const RunReport report = sync::RunSynchronisation(saves_.string(), ui, settings_, computer);
    ASSERT_EQ(report.outcome, sync::RunOutcome::Completed);
    for (const SaveResult& r : report.saves)
        EXPECT_NE(r.status, SaveStatus::Failed) << r.path << ": " << texts::Chinese(r.reason);
    EXPECT_EQ(finished, order_.size());
    EXPECT_EQ(replaced, std::set<std::string>(kRewrittenInOrder.begin(), kRewrittenInOrder.end()));
    expectCommittedBefore(order_.size(), "at the end");
    std::printf("copies seen made ahead when a save was done: %zu\n", seenAhead);
}

// A copy made ahead for a save that the run then does not replace (the
// game started, or whether it runs cannot be told, before its replace) is
// gone when the run ends, wherever the run stopped: at the first save (no
// set yet), or at a later one, with the copies made ahead for it and for the
// save after it, the last save included.
TEST_F(CopyAhead, ACopyMadeForASaveTheRunStopsAtIsRemoved) {
    const struct {
        const char* stopsAt;
        bool listFails;
    } cases[] = {
        {"AUTOSAVE.N14", false},    {"SAVEDATA_000.n14", true},  {"SAVEDATA_001.n14", false},
        {"SAVEDATA_002.n14", true}, {"SAVEDATA_006.n14", false},
    };
    const fs::path original = folder_.path() / "original";
    fs::copy(saves_, original, fs::copy_options::recursive);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stopsAt);
        fs::remove_all(saves_);
        fs::copy(original, saves_, fs::copy_options::recursive);
        // One look before the run, then one before each rewritten save.
        const auto at = std::find(kRewrittenInOrder.begin(), kRewrittenInOrder.end(), c.stopsAt);
        const GameFromLook game(static_cast<int>(at - kRewrittenInOrder.begin()) + 2, c.listFails);
        settings_.gameWatch = &game;
        WatchingUi ui;
        const RunReport report = testing::RunInProcess(saves_.string(), ui, settings_);
        settings_.gameWatch = nullptr;
        EXPECT_EQ(report.outcome, sync::RunOutcome::StoppedByFileError);
        EXPECT_EQ(report.errorSavePath, order_[indexOf(c.stopsAt)]);
        ASSERT_FALSE(report.notReached.empty());
        EXPECT_EQ(report.notReached.front(), order_[indexOf(c.stopsAt)]);
        expectCommittedBefore(indexOf(c.stopsAt), c.stopsAt);
        EXPECT_EQ(report.backupSet.empty(), std::string(c.stopsAt) == "AUTOSAVE.N14");
    }
}

// A save whose copy cannot be made (here: read back, it does not match the
// digest of the old bytes) is reported failed and keeps its bytes, whether
// its copy made the set, was made as it was committed or ahead of it; no
// copy of it stays, and the run goes on with the next save.
TEST_F(CopyAhead, ASaveWhoseCopyFailsIsNotReplaced) {
    const fs::path original = folder_.path() / "original";
    fs::copy(saves_, original, fs::copy_options::recursive);
    for (const std::string& name : kRewrittenInOrder) {
        SCOPED_TRACE(name);
        fs::remove_all(saves_);
        fs::copy(original, saves_, fs::copy_options::recursive);
        WrongDigestFor computer(settings_.codec, name);
        WatchingUi ui;
        const RunReport report = sync::RunSynchronisation(saves_.string(), ui, settings_, computer);
        ASSERT_EQ(report.outcome, sync::RunOutcome::Completed);
        std::set<std::string> replaced;
        for (const SaveResult& r : report.saves) {
            if (r.status == SaveStatus::Synchronised) replaced.insert(nameOf(r.path));
            if (nameOf(r.path) != name) continue;
            EXPECT_EQ(r.status, SaveStatus::Failed);
            EXPECT_EQ(texts::Chinese(r.reason).rfind("无法为存档文件 " + r.path + " 做备份", 0), 0u)
                << texts::Chinese(r.reason);
            EXPECT_NE(texts::Chinese(r.reason).find("备份副本与存档内容不一致"), std::string::npos)
                << texts::Chinese(r.reason);
            EXPECT_EQ(r.backupPath, "");
        }
        std::set<std::string> others(kRewrittenInOrder.begin(), kRewrittenInOrder.end());
        others.erase(name);
        EXPECT_EQ(replaced, others);
        EXPECT_TRUE(readFile(saves_ / name) == old_.at(name));
        const SetFiles files = filesOf(setFolder());
        EXPECT_EQ(files.named, others);
        EXPECT_EQ(files.unnamed, std::set<std::string>{});
        EXPECT_EQ(files.others, std::set<std::string>{});
    }
}

// The two parts of keeping a save, as the run's two threads use them: a copy
// made on another thread while this one withdraws and names others is named
// by the manifest only when named, and one dropped unnamed is gone.
TEST_F(CopyAhead, ACopyMadeOnAnotherThreadIsNamedOrGone) {
    const auto toKeep = [&](const std::string& name,
                            std::span<const std::span<const uint8_t>> parts) {
        const std::string path = (saves_ / name).string();
        return SaveToKeep{path, old_.at(name), platform::fileStatus(path), parts, "scenario"};
    };
    const Bytes written(3000, 'w');
    const std::span<const uint8_t> parts[] = {written};
    BackupSession session(saves_.string());
    EXPECT_FALSE(session.takesCopiesAhead());
    session.keep(toKeep("SAVEDATA_000.n14", parts));
    ASSERT_TRUE(session.takesCopiesAhead());
    const fs::path set = session.setPath();

    // Made while the only copy named is withdrawn: the set names nothing
    // for a moment and keeps its name.
    CopyInSet second;
    std::thread making([&] { second = session.copy(toKeep("SAVEDATA_001.n14", parts)); });
    session.withdraw((saves_ / "SAVEDATA_000.n14").string());
    making.join();
    EXPECT_TRUE(fs::exists(second.path()));
    EXPECT_EQ(filesOf(set).unnamed, std::set<std::string>{"SAVEDATA_001.n14.bak"});

    // Made while the one before is named.
    CopyInSet third;
    making = std::thread([&] { third = session.copy(toKeep("SAVEDATA_002.n14", parts)); });
    const std::string named = session.name(std::move(second));
    making.join();
    EXPECT_EQ(named, (set / "SAVEDATA_001.n14.bak").string());
    EXPECT_EQ(session.setPath(), set.string());
    EXPECT_TRUE(readFile(named) == old_.at("SAVEDATA_001.n14"));
    const std::string thirdPath = third.path();
    EXPECT_TRUE(fs::exists(thirdPath));
    { const CopyInSet dropped = std::move(third); }
    EXPECT_FALSE(fs::exists(thirdPath));

    const SetFiles files = filesOf(set);
    EXPECT_EQ(files.named, std::set<std::string>{"SAVEDATA_001.n14"});
    EXPECT_EQ(files.unnamed, std::set<std::string>{});
    EXPECT_EQ(files.others, std::set<std::string>{});
}

// What a killed command leaves of a copy that no manifest names goes with
// the next command's sweep, read-only or not, in a set and in one being made
// (which takes its name); a set whose manifest cannot be read, and files
// that are no copy, stay.
TEST_F(CopyAhead, TheSweepRemovesCopiesNoManifestNames) {
    const Bytes written(3000, 'w');
    const std::span<const uint8_t> parts[] = {written};
    std::string set;
    {
        BackupSession session(saves_.string());
        for (const char* name : {"SAVEDATA_000.n14", "SAVEDATA_001.n14"}) {
            const std::string path = (saves_ / name).string();
            session.keep(SaveToKeep{path, old_.at(name), platform::fileStatus(path), parts, "s"});
        }
        set = session.setPath();
    }
    const fs::path root = saves_ / kBackupFolderName;
    const fs::path damaged = root / "20200101-000000Z";
    const fs::path making = root / "20200102-000000Z.making";
    fs::copy(set, making);
    fs::create_directory(damaged);
    writeFile(damaged / kManifestName, Bytes{'{'});
    for (const fs::path& folder : {fs::path(set), making, damaged}) {
        writeFile(folder / "SAVEDATA_002.n14.bak", Bytes(100, 'c'));
        writeFile(folder / "notes.txt", Bytes(10, 'n'));
    }
    fs::permissions(fs::path(set) / "SAVEDATA_002.n14.bak", fs::perms::owner_write,
                    fs::perm_options::remove);

    RemoveAbandonedTemporaryFiles(saves_.string());

    const std::set<std::string> kept = {"SAVEDATA_000.n14.bak", "SAVEDATA_001.n14.bak",
                                        kManifestName, "notes.txt"};
    const auto namesIn = [](const fs::path& folder) {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.insert(nameOf(e.path()));
        return names;
    };
    EXPECT_EQ(namesIn(set), kept);
    EXPECT_FALSE(fs::exists(making));
    EXPECT_EQ(namesIn(root / "20200102-000000Z"), kept);
    EXPECT_EQ(namesIn(damaged),
              (std::set<std::string>{"SAVEDATA_002.n14.bak", kManifestName, "notes.txt"}));
}

}  // namespace
}  // namespace tw::backup

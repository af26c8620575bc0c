// A run and the game: which process counts as the game, a run that finds it
// running changes nothing, and a game started during a run stops the run
// before the next save is replaced. Also the message for a folder that
// refuses writing.
#include "run/run_safeguards.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "demo_data.h"
#include "linked_lwcodec.h"
#include "backup/folder_lock.h"
#include "run/backup_safeguards.h"
#include "platform/platform.h"
#include "run/synchronisation_run.h"
#include "tests/support/temp_folder.h"

namespace tw::sync {
namespace {

namespace fs = std::filesystem;
using platform::RunningProcess;

const std::string kSep(1, platform::kSeparator);

TEST(FindGameProcess, OnlyAProcessOfTheGameFolderOrTheGameByNameCounts) {
    const std::string game = kSep + "games" + kSep + "nobu14" + kSep;
    const std::string ours = game + "Tarnwell.exe";
    const unsigned long ownId = 100;
    const struct {
        const char* what;
        RunningProcess process;
        bool isGame;
    } cases[] = {
        {"the game", {7, 1, "NOBU14.exe", game + "NOBU14.exe"}, true},
        {"any program of the game folder", {7, 1, "launcher.exe", game + "launcher.exe"}, true},
        {"one in a folder below it", {7, 1, "x.exe", game + "tools" + kSep + "x.exe"}, true},
        {"ourselves", {ownId, 1, "Tarnwell.exe", ours}, false},
        {"another copy of our program (a worker)", {8, 9, "Tarnwell.exe", ours}, false},
        {"a child of ours", {8, ownId, "helper.exe", game + "helper.exe"}, false},
        {"our command line beside the window",
         {8, 9, "tarnwell-cli.exe", game + "tarnwell-cli.exe"},
         false},
        {"a sibling folder sharing the name's start",
         {7, 1, "NOBU14.exe", kSep + "games" + kSep + "nobu14-old" + kSep + "NOBU14.exe"},
         false},
        {"the game folder's name alone", {7, 1, "nobu14", kSep + "games" + kSep + "nobu14"}, false},
        {"the game by name, path unreadable", {7, 1, "NOBU14.exe", ""}, true},
        {"another name, path unreadable", {7, 1, "explorer.exe", ""}, false},
    };
    for (const auto& c : cases) {
        const auto found = FindGameProcess(
            {{3, 1, "init", kSep + "sbin" + kSep + "init"}, c.process}, game, ours, ownId);
        EXPECT_EQ(found.has_value(), c.isGame) << c.what;
        if (found) {
            EXPECT_EQ(found->id, c.process.id) << c.what;
        }
    }
    // No game folder known (a restore from a program outside it): only the
    // game's own name counts, wherever it lies.
    EXPECT_TRUE(FindGameProcess({{7, 1, "NOBU14.exe", game + "NOBU14.exe"}}, "", ours, ownId));
    EXPECT_FALSE(FindGameProcess({{7, 1, "launcher.exe", game + "launcher.exe"}, {3, 1, "init", ""}},
                                 "", ours, ownId));
    // Windows names a path in any case and with either separator.
    if (platform::kSeparator == '\\') {
        EXPECT_TRUE(FindGameProcess({{7, 1, "NOBU14.EXE", "c:/GAMES/Nobu14/NOBU14.EXE"}},
                                    "C:\\games\\nobu14", ours, ownId));
    }
}

TEST(WriteRefusedMessage, NamesTheProtectionAndTheProgramOnlyForARefusalOnWindows) {
    const std::string program = "C:\\Game\\Tarnwell.exe";
    const struct {
        const char* what;
        bool refused, windows;
    } cases[] = {
        {"refused on Windows", true, true},
        {"disk full on Windows", false, true},
        {"refused elsewhere", true, false},
    };
    const platform::FileError error(platform::FileOperation::CreateTemporaryBeside, "F", 5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text =
            WriteRefusedMessage("F", error, {c.refused, c.windows, program, std::nullopt});
        EXPECT_EQ(text.rfind("无法在这个目录中写入文件：F\n", 0), 0u) << text;
        EXPECT_NE(text.find("没有改动任何存档"), std::string::npos) << text;
        const bool guidance = c.refused && c.windows;
        EXPECT_EQ(text.find("受控文件夹访问") != std::string::npos, guidance) << text;
        EXPECT_EQ(text.find("\n" + program + "\n") != std::string::npos, guidance) << text;
        if (!guidance) continue;
        for (const char* label : {"“Windows 安全中心”", "“病毒和威胁防护”", "“管理勒索软件防护”",
                                  "“通过受控文件夹访问允许应用”", "“添加允许的应用”"})
            EXPECT_NE(text.find(label), std::string::npos) << label;
    }
    // What the registry says makes the wording surer; it decides nothing.
    EXPECT_NE(WriteRefusedMessage("F", error, {true, true, program, true}).find("开启了"),
              std::string::npos);
    EXPECT_EQ(WriteRefusedMessage("F", error, {true, true, program, false}).find("开启了"),
              std::string::npos);
}

// A watch that reports the game from its `startsAt`-th look on.
class ScriptedGame : public GameWatch {
  public:
    explicit ScriptedGame(int startsAt) : startsAt_(startsAt) {}
    std::optional<RunningProcess> runningGame() const override {
        if (++looks_ < startsAt_) return std::nullopt;
        return RunningProcess{4242, 1, "NOBU14.exe", "C:\\Game\\NOBU14.exe"};
    }
    int looks() const { return looks_; }

  private:
    int startsAt_;
    mutable int looks_ = 0;
};

class QuietUi : public UserInterface {
  public:
    void reportMissingMarker(const std::string&) override {}
    bool confirmRun() override { return true; }
    void announceEnd(const std::string& message, bool success) override {
        ends.emplace_back(message, success);
    }
    std::vector<std::pair<std::string, bool>> ends;
};

class GameDuringRun : public ::testing::Test {
  protected:
    void SetUp() override {
        const demo::DemoSummary demo = demo::WriteDemo(root_.file("demo"), demo::Scale::Small, 14);
        saves_ = demo.saveDirectory;
        settings_.codec = tw::demo::LinkedLwCodec();
        settings_.gameDirectory = demo.gameDirectory + "/";
        settings_.makeBackups = true;
    }
    // Every file below the save folder, with its bytes; the folder's lock
    // file, which the run takes, tells only who took it last.
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> all;
        for (const auto& e : fs::recursive_directory_iterator(saves_)) {
            if (!e.is_regular_file() || e.path().filename() == tw::backup::kLockFileName) continue;
            std::ifstream in(e.path(), std::ios::binary);
            all[e.path().string()] = {std::istreambuf_iterator<char>(in), {}};
        }
        return all;
    }

    testing::TempFolder root_{"tw-game-"};
    fs::path saves_;
    SyncSettings settings_;
};

TEST_F(GameDuringRun, ARunWhileTheGameRunsChangesNothing) {
    const ScriptedGame game(1);
    settings_.gameWatch = &game;
    const auto before = files();
    QuietUi ui;
    const RunReport report = RunSynchronisation(saves_.string(), ui, settings_);
    EXPECT_EQ(report.outcome, RunOutcome::GameRunning);
    EXPECT_TRUE(report.saves.empty());
    EXPECT_TRUE(report.backupSet.empty());
    EXPECT_TRUE(files() == before);
    EXPECT_FALSE(fs::exists(saves_ / "Tarnwell-backups"));
    ASSERT_EQ(ui.ends.size(), 1u);
    EXPECT_FALSE(ui.ends[0].second);
    EXPECT_EQ(ui.ends[0].first, report.closingMessage);
    for (const char* part :
         {"游戏正在运行", "NOBU14.exe", "4242", "请先关闭游戏", "没有改动任何存档"})
        EXPECT_NE(report.closingMessage.find(part), std::string::npos) << part;

    // A dry run writes nothing, so it is not refused.
    settings_.dryRun = true;
    QuietUi dryUi;
    EXPECT_EQ(RunSynchronisation(saves_.string(), dryUi, settings_).outcome, RunOutcome::Completed);
    EXPECT_TRUE(files() == before);
}

TEST_F(GameDuringRun, AGameStartedDuringTheRunStopsItBeforeTheNextReplace) {
    // The look before the run and the one before the first replace find
    // nothing; the game is there at the second replace.
    const ScriptedGame game(3);
    settings_.gameWatch = &game;
    const auto before = files();
    QuietUi ui;
    const RunReport report = RunSynchronisation(saves_.string(), ui, settings_);
    ASSERT_EQ(report.outcome, RunOutcome::StoppedByFileError);
    ASSERT_EQ(report.count(SaveStatus::Synchronised), 1u);
    EXPECT_NE(report.errorMessage.find("同步期间游戏启动了：NOBU14.exe"), std::string::npos)
        << report.errorMessage;
    EXPECT_EQ(report.errorMessage.rfind("同步在存档 " + report.errorSavePath, 0), 0u);

    // Only the one save synchronised before the game started was changed
    // (and backed up); the save at which the run stopped and every later
    // one are as they were.
    std::string written;
    for (const SaveResult& r : report.saves)
        if (r.status == SaveStatus::Synchronised) written = r.path;
    const auto after = files();
    for (const auto& [path, bytes] : before)
        EXPECT_EQ(after.at(path) == bytes, path != written) << path;
    EXPECT_FALSE(report.backupSet.empty());
}

// The write check leaves nothing behind in the save folder or the backup
// folder, and removes the file of a check that an ended run left.
TEST_F(GameDuringRun, TheWriteCheckLeavesNoFile) {
    std::ofstream(saves_ / "~tw-write-check-1-0.tmp") << "left by a run that was ended";
    QuietUi ui;
    ASSERT_EQ(RunSynchronisation(saves_.string(), ui, settings_).outcome, RunOutcome::Completed);
    QuietUi again;
    ASSERT_EQ(RunSynchronisation(saves_.string(), again, settings_).outcome, RunOutcome::Completed);
    for (const auto& [path, bytes] : files())
        EXPECT_EQ(path.find("~tw-write-check"), std::string::npos) << path;
}

// Restore writes saves as a run does: not while the game runs.
TEST_F(GameDuringRun, ARestoreWhileTheGameRunsChangesNothing) {
    QuietUi ui;
    const RunReport made = RunSynchronisation(saves_.string(), ui, settings_);
    ASSERT_FALSE(made.backupSet.empty());
    const auto before = files();
    const ScriptedGame game(1);
    const GuardedRestore refused = RestoreWithSafeguards(saves_.string(), made.backupSet, {}, &game);
    EXPECT_EQ(refused.outcome, GuardedOutcome::GameRunning);
    EXPECT_EQ(refused.refusal, GameRunningMessage(*game.runningGame()));
    EXPECT_TRUE(refused.report.saves.empty());
    EXPECT_TRUE(files() == before);

    // The game started after the first look: no save is put back.
    const ScriptedGame late(2);
    const GuardedRestore stopped = RestoreWithSafeguards(saves_.string(), made.backupSet, {}, &late);
    EXPECT_EQ(stopped.outcome, GuardedOutcome::Done);
    ASSERT_FALSE(stopped.report.saves.empty());
    for (const backup::RestoredSave& save : stopped.report.saves) {
        EXPECT_EQ(save.status, backup::RestoreStatus::Failed) << save.savePath;
        EXPECT_NE(save.message.find("恢复期间游戏启动了：NOBU14.exe（进程 4242"), std::string::npos)
            << save.message;
    }
    EXPECT_TRUE(files() == before);

    const ScriptedGame gone(1000);
    const GuardedRestore restored = RestoreWithSafeguards(saves_.string(), made.backupSet, {}, &gone);
    EXPECT_EQ(restored.outcome, GuardedOutcome::Done) << restored.refusal;
    EXPECT_TRUE(restored.report.complete());
    EXPECT_FALSE(files() == before);
}

// While one command holds the save folder, a run, a check, a restore and a
// deletion are each refused at once, name the holder and change nothing.
TEST_F(GameDuringRun, EveryCommandIsRefusedWhileAnotherHoldsTheFolder) {
    QuietUi first;
    const RunReport made = RunSynchronisation(saves_.string(), first, settings_);
    ASSERT_FALSE(made.backupSet.empty());
    const auto before = files();
    {
        const backup::SaveFolderLock held = backup::LockSaveFolder(saves_.string());
        ASSERT_TRUE(held.held());
        const std::string named = "（进程 " + std::to_string(platform::currentProcessId()) + "，从 ";
        for (const bool dryRun : {false, true}) {
            SCOPED_TRACE(dryRun ? "a check" : "a run");
            SyncSettings settings = settings_;
            settings.dryRun = dryRun;
            QuietUi ui;
            const RunReport report = RunSynchronisation(saves_.string(), ui, settings);
            EXPECT_EQ(report.outcome, RunOutcome::FolderBusy);
            EXPECT_TRUE(report.saves.empty());
            EXPECT_EQ(report.closingMessage.rfind("存档目录正在被 ", 0), 0u) << report.closingMessage;
            EXPECT_NE(report.closingMessage.find(named), std::string::npos) << report.closingMessage;
            EXPECT_NE(report.closingMessage.find("没有改动任何存档"), std::string::npos);
            ASSERT_EQ(ui.ends.size(), 1u);
            EXPECT_EQ(ui.ends[0].first, report.closingMessage);
        }
        const GuardedRestore restore =
            RestoreWithSafeguards(saves_.string(), made.backupSet, {}, nullptr);
        EXPECT_EQ(restore.outcome, GuardedOutcome::FolderBusy);
        EXPECT_NE(restore.refusal.find(named), std::string::npos) << restore.refusal;
        const GuardedDeletion deletion = DeleteWithSafeguards(saves_.string(), made.backupSet);
        EXPECT_EQ(deletion.outcome, GuardedOutcome::FolderBusy);
        EXPECT_NE(deletion.refusal.find(named), std::string::npos) << deletion.refusal;
        EXPECT_TRUE(files() == before);
    }
    // Let go, the folder takes the next command.
    EXPECT_EQ(DeleteWithSafeguards(saves_.string(), made.backupSet).outcome, GuardedOutcome::Done);
    EXPECT_FALSE(fs::exists(made.backupSet));
}

}  // namespace
}  // namespace tw::sync

// A run and the game: which process counts as the game, a run that finds it
// running changes nothing, and a game started during a run stops the run
// before the next save is replaced. Also the message for a folder that
// refuses writing.
#include "run/run_safeguards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "backup/folder_lock.h"
#include "demo_data.h"
#include "linked_lwcodec.h"
#include "platform/platform.h"
#include "run/backup_safeguards.h"
#include "run/synchronisation_run.h"
#include "tests/support/demo_fixture.h"
#include "tests/support/in_process_computer.h"
#include "tests/support/temp_folder.h"

namespace tw::sync {
namespace {

namespace fs = std::filesystem;
using platform::RunningProcess;

const std::string kSep(1, platform::kSeparator);

// Paths that reach the same folder by different names (a junction or
// symbolic link, a subst drive, an 8.3 name) share one identity; paths it
// knows nothing about have none and compare by name.
platform::FileIdentity sameAs(const std::string& what) {
    static const std::map<std::string, platform::FileIdentity> known = {
        {"game", {1, 100}}, {"tools", {1, 101}}, {"old", {1, 102}}, {"ours", {1, 200}}};
    return known.at(what);
}

IdentityOf fakeIdentities(std::map<std::string, platform::FileIdentity> identities) {
    return [identities = std::move(identities)](const std::string& path) {
        std::string key = path;
        while (key.size() > 1 && key.back() == platform::kSeparator) key.pop_back();
        const auto found = identities.find(key);
        return found == identities.end() ? std::nullopt
                                         : std::optional<platform::FileIdentity>(found->second);
    };
}

TEST(FindGameProcess, OnlyAProcessOfTheGameFolderOrTheGameByNameCounts) {
    const std::string games = kSep + "games" + kSep;
    const std::string game = games + "nobu14" + kSep;
    const std::string link = kSep + "library-link" + kSep + "nobu14" + kSep;
    const std::string subst = kSep + "subst-drive" + kSep;
    const std::string shortName = games + "NOBU14~1" + kSep;
    const std::string ours = game + "Tarnwell-test.exe";
    const IdentityOf identities = fakeIdentities({
        {games + "nobu14", sameAs("game")},
        {kSep + "library-link" + kSep + "nobu14", sameAs("game")},
        {kSep + "subst-drive", sameAs("game")},
        {games + "NOBU14~1", sameAs("game")},
        {game + "tools", sameAs("tools")},
        {games + "nobu14-old", sameAs("old")},
        {ours, sameAs("ours")},
        {link + "Tarnwell-test.exe", sameAs("ours")},
    });
    const unsigned long ownId = 100;
    const struct {
        const char* what;
        RunningProcess process;
        bool isGame;
    } cases[] = {
        {"the game", {7, 1, "NOBU14.exe", game + "NOBU14.exe"}, true},
        {"any program of the game folder", {7, 1, "launcher.exe", game + "launcher.exe"}, true},
        {"one in a folder below it", {7, 1, "x.exe", game + "tools" + kSep + "x.exe"}, true},
        {"one reached through a junction or link", {7, 1, "x.exe", link + "x.exe"}, true},
        {"one on a subst or mapped drive", {7, 1, "x.exe", subst + "x.exe"}, true},
        {"one under the folder's 8.3 name", {7, 1, "x.exe", shortName + "x.exe"}, true},
        {"the game by name, anywhere",
         {7, 1, "NOBU14.exe", kSep + "elsewhere" + kSep + "NOBU14.exe"},
         true},
        {"the game by name, path unreadable", {7, 1, "NOBU14.exe", ""}, true},
        {"a child of ours that is not our program (ids are reused)",
         {8, ownId, "helper.exe", game + "helper.exe"},
         true},
        {"ourselves", {ownId, 1, "Tarnwell-test.exe", ours}, false},
        {"our worker, through a link",
         {8, ownId, "Tarnwell-test.exe", link + "Tarnwell-test.exe"},
         false},
        {"another copy of our program", {8, 9, "Tarnwell.exe", game + "Tarnwell.exe"}, false},
        {"our command line beside the window",
         {8, 9, "tarnwell-cli.exe", game + "tarnwell-cli.exe"},
         false},
        {"a sibling folder sharing the name's start",
         {7, 1, "launcher.exe", games + "nobu14-old" + kSep + "launcher.exe"},
         false},
        {"the game folder's name alone", {7, 1, "nobu14", games + "nobu14"}, false},
        {"another name, path unreadable", {7, 1, "explorer.exe", ""}, false},
    };
    for (const auto& c : cases) {
        const auto found =
            FindGameProcess({{3, 1, "init", kSep + "sbin" + kSep + "init"}, c.process}, game, ours,
                            ownId, identities);
        EXPECT_EQ(found.has_value(), c.isGame) << c.what;
        if (found) {
            EXPECT_EQ(found->id, c.process.id) << c.what;
        }
    }
    // No game folder known (a restore from a program outside it): only the
    // game's own name counts, wherever it lies.
    EXPECT_TRUE(FindGameProcess({{7, 1, "NOBU14.exe", game + "NOBU14.exe"}}, "", ours, ownId));
    EXPECT_FALSE(FindGameProcess(
        {{7, 1, "launcher.exe", game + "launcher.exe"}, {3, 1, "init", ""}}, "", ours, ownId));
    // Where no identity can be told, Windows names a path in any case and
    // with either separator.
    if (platform::kSeparator == '\\') {
        EXPECT_TRUE(FindGameProcess({{7, 1, "LAUNCHER.EXE", "c:/GAMES/Nobu14/LAUNCHER.EXE"}},
                                    "C:\\games\\nobu14", ours, ownId, fakeIdentities({})));
    }
}

// The same with the system's own identities: a program started through a
// symbolic link to the game folder, or the game folder named through one.
TEST(FindGameProcess, AFolderReachedThroughALinkIsTheGameFolder) {
    if (platform::kSeparator == '\\') GTEST_SKIP() << "the Windows tests under Wine show this";
    const testing::TempFolder root("tw-identity-");
    const fs::path real = root.path() / "library" / "nobu14";
    fs::create_directories(real / "tools");
    fs::create_directory_symlink(real, root.path() / "link");
    std::ofstream(real / "tools" / "launcher.exe") << "a program of the game folder";
    const std::string viaLink = (root.path() / "link").string() + kSep;
    const std::string viaReal = real.string() + kSep;
    const struct {
        const char* what;
        std::string gameFolder, image;
    } cases[] = {
        {"started through the link", viaReal, viaLink + "tools" + kSep + "launcher.exe"},
        {"the game folder named through the link", viaLink,
         viaReal + "tools" + kSep + "launcher.exe"},
    };
    for (const auto& c : cases) {
        const auto found =
            FindGameProcess({{7, 1, "launcher.exe", c.image}}, c.gameFolder, "", 100);
        EXPECT_TRUE(found.has_value()) << c.what;
    }
    EXPECT_FALSE(
        FindGameProcess({{7, 1, "launcher.exe", viaReal + "tools" + kSep + "launcher.exe"}},
                        root.path().string() + kSep + "elsewhere", "", 100));
}

TEST(WriteRefusedMessage, NamesTheProtectionOnlyForARefusalOnWindowsWhereItMayBeOn) {
    const std::string program = "C:\\Game\\Tarnwell.exe";
    enum Guidance { None, Protection, Permissions };
    const struct {
        const char* what;
        bool refused, windows;
        std::optional<bool> protectionOn;
        Guidance guidance;
        bool surelyOn;
    } cases[] = {
        {"refused on Windows, protection on", true, true, true, Protection, true},
        {"refused on Windows, protection unknown", true, true, std::nullopt, Protection, false},
        {"refused on Windows, protection off", true, true, false, Permissions, false},
        {"disk full on Windows", false, true, std::nullopt, None, false},
        {"disk full on Windows, protection on", false, true, true, None, false},
        {"refused elsewhere", true, false, std::nullopt, None, false},
    };
    const platform::FileError error(platform::FileOperation::CreateTemporaryBeside, "F", 5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = texts::Chinese(
            WriteRefusedMessage("F", error, {c.refused, c.windows, program, c.protectionOn}));
        EXPECT_EQ(text.rfind("无法在这个目录中写入文件：F\n", 0), 0u) << text;
        EXPECT_NE(text.find("没有改动任何存档"), std::string::npos) << text;
        const bool protection = c.guidance == Protection;
        EXPECT_EQ(text.find("阻止了本程序") != std::string::npos, protection) << text;
        EXPECT_EQ(text.find("\n" + program + "\n") != std::string::npos, protection) << text;
        for (const char* label : {"“Windows 安全中心”", "“病毒和威胁防护”", "“管理勒索软件防护”",
                                  "“通过受控文件夹访问允许应用”", "“添加允许的应用”"})
            EXPECT_EQ(text.find(label) != std::string::npos, protection) << label;
        // What the registry says makes the wording surer.
        EXPECT_EQ(text.find("开启了") != std::string::npos, c.surelyOn) << text;
        const bool permissions = c.guidance == Permissions;
        for (const char* part : {"没有开启", "原因在这个目录的权限", "只读的网络共享",
                                 "“安全”选项卡", "把存档目录移到可以写入的地方"})
            EXPECT_EQ(text.find(part) != std::string::npos, permissions) << part;
    }
}

// A watch that reports the game from its `startsAt`-th look on, or, with
// `listFails`, cannot list the processes from then on.
class ScriptedGame : public GameWatch {
  public:
    explicit ScriptedGame(int startsAt, bool listFails = false)
        : startsAt_(startsAt), listFails_(listFails) {}
    std::optional<RunningProcess> runningGame() const override {
        if (++looks_ < startsAt_) return std::nullopt;
        if (listFails_) throw platform::FileError(platform::FileOperation::ListProcesses, "", 5);
        return RunningProcess{4242, 1, "NOBU14.exe", "C:\\Game\\NOBU14.exe"};
    }
    int looks() const { return looks_; }

  private:
    int startsAt_;
    bool listFails_;
    mutable int looks_ = 0;
};

class QuietUi : public UserInterface {
  public:
    void reportMissingMarker(const std::string&) override {}
    bool confirmRun() override {
        ++questions;
        return true;
    }
    void announceEnd(const texts::Message& message, bool success) override {
        ends.emplace_back(texts::Chinese(message), success);
    }
    std::vector<std::pair<std::string, bool>> ends;
    int questions = 0;
};

class GameDuringRun : public ::testing::Test {
  protected:
    void SetUp() override { useDemo("demo"); }
    // A fresh demo game and save folder named `name`.
    void useDemo(const std::string& name) {
        const testing::DemoFolders demo = testing::writeSmallDemo(root_.file(name));
        saves_ = demo.saves;
        settings_ = testing::demoRunSettings(demo.game);
    }
    // Every file below the save folder, with its bytes; the folder's lock
    // file, which the run takes, tells only who took it last.
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> all;
        for (const auto& e : fs::recursive_directory_iterator(saves_)) {
            if (!e.is_regular_file() || e.path().filename() == tw::backup::kLockFileName) continue;
            all[e.path().string()] = testing::readText(e.path());
        }
        return all;
    }

    testing::TempFolder root_{"tw-game-"};
    fs::path saves_;
    SyncSettings settings_;
};

bool isAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

TEST_F(GameDuringRun, ARunWhileTheGameRunsOrCannotBeSeenChangesNothing) {
    const struct {
        const char* what;
        bool listFails;
        std::vector<const char*> said;
    } cases[] = {
        {"the game runs",
         false,
         {"游戏正在运行", "NOBU14.exe", "4242", "请先关闭游戏", "没有改动任何存档"}},
        {"the processes cannot be listed",
         true,
         {"无法列出正在运行的程序", "无法确定游戏是否正在运行", "错误代码 5",
          "请确认游戏已经关闭后再试", "没有改动任何存档"}},
    };
    const auto before = files();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ScriptedGame game(1, c.listFails);
        settings_.gameWatch = &game;
        settings_.dryRun = false;
        QuietUi ui;
        const RunReport report = testing::RunInProcess(saves_.string(), ui, settings_);
        EXPECT_EQ(report.outcome, RunOutcome::GameRunning);
        // Refused before the backup question: there is nothing to agree to.
        EXPECT_EQ(ui.questions, 0);
        EXPECT_TRUE(report.saves.empty());
        EXPECT_TRUE(report.backupSet.empty());
        EXPECT_TRUE(files() == before);
        EXPECT_FALSE(fs::exists(saves_ / "Tarnwell-backups"));
        ASSERT_EQ(ui.ends.size(), 1u);
        EXPECT_FALSE(ui.ends[0].second);
        EXPECT_EQ(ui.ends[0].first, texts::Chinese(report.closing));
        for (const char* part : c.said)
            EXPECT_NE(texts::Chinese(report.closing).find(part), std::string::npos) << part;
        // The command line's English says it all in English.
        EXPECT_TRUE(isAscii(texts::English(report.closing))) << texts::English(report.closing);

        // A dry run writes nothing, so it is not refused.
        settings_.dryRun = true;
        QuietUi dryUi;
        EXPECT_EQ(testing::RunInProcess(saves_.string(), dryUi, settings_).outcome,
                  RunOutcome::Completed);
        EXPECT_TRUE(files() == before);
        // The check leaves only the backup folder with the folder's lock file.
        fs::remove_all(saves_ / "Tarnwell-backups");
    }
}

TEST_F(GameDuringRun, AGameStartedOrUnseenDuringTheRunStopsItBeforeTheNextReplace) {
    const struct {
        const char* what;
        bool listFails;
        const char* said;
    } cases[] = {
        {"the game starts", false, "同步期间游戏启动了：NOBU14.exe"},
        {"the processes can no longer be listed", true,
         "同步期间无法列出正在运行的程序，不能确定游戏没有启动"},
    };
    // The message for the game starting begins with that, names the save
    // before which the run stopped, and lists that save and every later one
    // as not handled; a file error begins with the save it stopped at.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        useDemo(std::string("demo-") + (c.listFails ? "unseen" : "started"));
        const auto before = files();
        // The look before the run and the one before the first replace find
        // nothing; the game is there at the second replace.
        const ScriptedGame game(3, c.listFails);
        settings_.gameWatch = &game;
        QuietUi ui;
        const RunReport report = testing::RunInProcess(saves_.string(), ui, settings_);
        ASSERT_EQ(report.outcome, RunOutcome::StoppedByFileError);
        ASSERT_EQ(report.count(SaveStatus::Synchronised), 1u);
        const std::string closing = texts::Chinese(report.errorClosing);
        EXPECT_NE(closing.find(c.said), std::string::npos) << closing;
        EXPECT_TRUE(isAscii(texts::English(report.errorReason)))
            << texts::English(report.errorReason);
        const std::string name = fs::path(report.errorSavePath).filename().string();
        if (c.listFails) {
            EXPECT_EQ(closing.rfind("同步在存档 " + report.errorSavePath, 0), 0u);
            EXPECT_TRUE(report.startedGame.empty());
        } else {
            EXPECT_EQ(closing.rfind(c.said, 0), 0u) << closing;
            EXPECT_NE(closing.find("同步在存档 " + name + " 之前停止"), std::string::npos)
                << closing;
            EXPECT_EQ(closing.find("文件错误"), std::string::npos) << closing;
            EXPECT_FALSE(report.startedGame.empty());
            ASSERT_FALSE(report.notReached.empty());
            EXPECT_EQ(report.notReached.front(), report.errorSavePath);
            std::size_t total = 0;
            for (const auto& e : fs::directory_iterator(saves_))
                total += e.path().extension() == ".n14";
            EXPECT_EQ(report.saves.size() + report.notReached.size(), total);
            const std::string listed = closing.substr(closing.find("没有处理的存档："));
            for (const std::string& save : report.notReached)
                EXPECT_NE(listed.find("\n" + fs::path(save).filename().string()), std::string::npos)
                    << save;
        }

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
}

// The write check leaves nothing behind in the save folder or the backup
// folder, and removes the file of a check that an ended run left.
TEST_F(GameDuringRun, TheWriteCheckLeavesNoFile) {
    std::ofstream(saves_ / "~tw-write-check-1-0.tmp") << "left by a run that was ended";
    QuietUi ui;
    ASSERT_EQ(testing::RunInProcess(saves_.string(), ui, settings_).outcome, RunOutcome::Completed);
    QuietUi again;
    ASSERT_EQ(testing::RunInProcess(saves_.string(), again, settings_).outcome,
              RunOutcome::Completed);
    for (const auto& [path, bytes] : files())
        EXPECT_EQ(path.find("~tw-write-check"), std::string::npos) << path;
}

// Restore writes saves as a run does: not while the game runs, nor while
// the running processes cannot be listed, and it says so as a restore.
TEST_F(GameDuringRun, ARestoreWhileTheGameRunsChangesNothing) {
    QuietUi ui;
    const RunReport made = testing::RunInProcess(saves_.string(), ui, settings_);
    ASSERT_FALSE(made.backupSet.empty());
    const auto before = files();
    struct Case {
        bool listFails;
        const char* refusal;  // in the refusal before any save
        const char* perSave;  // in each save's message when it starts later
    };
    for (const Case& c : {Case{false, "覆盖恢复的结果。请先关闭游戏，再恢复存档。",
                               "恢复期间游戏启动了：NOBU14.exe（进程 4242"},
                          Case{true, "覆盖恢复的结果。请确认游戏已经关闭后，再恢复存档。",
                               "恢复期间无法列出正在运行的程序"}}) {
        SCOPED_TRACE(c.listFails ? "processes not listed" : "game running");
        const ScriptedGame game(1, c.listFails);
        const GuardedRestore refused =
            RestoreWithSafeguards(saves_.string(), made.backupSet, {}, &game);
        EXPECT_EQ(refused.outcome, GuardedOutcome::GameRunning);
        if (!c.listFails) {
            EXPECT_EQ(refused.refusal, GameRunningBeforeRestoreMessage(*game.runningGame()));
        }
        // It says what was refused: the restore, not a run.
        const std::string said = texts::Chinese(refused.refusal);
        EXPECT_NE(said.find(c.refusal), std::string::npos) << said;
        EXPECT_EQ(said.find("同步"), std::string::npos) << said;
        const std::string english = texts::English(refused.refusal);
        EXPECT_EQ(english.find("synchronis"), std::string::npos) << english;
        EXPECT_TRUE(refused.report.saves.empty());
        EXPECT_TRUE(files() == before);

        // The game started (or the list failed) after the first look: no
        // save is put back.
        const ScriptedGame late(2, c.listFails);
        const GuardedRestore stopped =
            RestoreWithSafeguards(saves_.string(), made.backupSet, {}, &late);
        EXPECT_EQ(stopped.outcome, GuardedOutcome::Done);
        ASSERT_FALSE(stopped.report.saves.empty());
        for (const backup::RestoredSave& save : stopped.report.saves) {
            EXPECT_EQ(save.status, backup::RestoreStatus::Failed) << save.savePath;
            const std::string said = texts::Chinese(save.reason);
            EXPECT_NE(said.find(c.perSave), std::string::npos) << said;
            EXPECT_EQ(said.find("同步"), std::string::npos) << said;
        }
        EXPECT_TRUE(files() == before);
    }

    const ScriptedGame gone(1000);
    const GuardedRestore restored =
        RestoreWithSafeguards(saves_.string(), made.backupSet, {}, &gone);
    EXPECT_EQ(restored.outcome, GuardedOutcome::Done) << texts::Chinese(restored.refusal);
    EXPECT_TRUE(restored.report.complete());
    EXPECT_FALSE(files() == before);
}

// While one command holds the save folder, a run, a check, a restore and a
// deletion are each refused at once, name the holder and change nothing.
TEST_F(GameDuringRun, EveryCommandIsRefusedWhileAnotherHoldsTheFolder) {
    QuietUi first;
    const RunReport made = testing::RunInProcess(saves_.string(), first, settings_);
    ASSERT_FALSE(made.backupSet.empty());
    const auto before = files();
    {
        const backup::SaveFolderLock held = backup::LockSaveFolder(saves_.string());
        ASSERT_TRUE(held.held());
        const std::string named =
            "（进程 " + std::to_string(platform::currentProcessId()) + "，从 ";
        for (const bool dryRun : {false, true}) {
            SCOPED_TRACE(dryRun ? "a check" : "a run");
            SyncSettings settings = settings_;
            settings.dryRun = dryRun;
            QuietUi ui;
            const RunReport report = testing::RunInProcess(saves_.string(), ui, settings);
            EXPECT_EQ(report.outcome, RunOutcome::FolderBusy);
            EXPECT_EQ(ui.questions, 0);
            EXPECT_TRUE(report.saves.empty());
            const std::string closing = texts::Chinese(report.closing);
            EXPECT_EQ(closing.rfind("存档目录正在被 ", 0), 0u) << closing;
            EXPECT_NE(closing.find(named), std::string::npos) << closing;
            EXPECT_NE(closing.find("没有改动任何存档"), std::string::npos);
            ASSERT_EQ(ui.ends.size(), 1u);
            EXPECT_EQ(ui.ends[0].first, closing);
        }
        const GuardedRestore restore =
            RestoreWithSafeguards(saves_.string(), made.backupSet, {}, nullptr);
        EXPECT_EQ(restore.outcome, GuardedOutcome::FolderBusy);
        EXPECT_NE(texts::Chinese(restore.refusal).find(named), std::string::npos);
        const GuardedDeletion deletion = DeleteWithSafeguards(saves_.string(), made.backupSet);
        EXPECT_EQ(deletion.outcome, GuardedOutcome::FolderBusy);
        EXPECT_NE(texts::Chinese(deletion.refusal).find(named), std::string::npos);
        EXPECT_TRUE(files() == before);
    }
    // Let go, the folder takes the next command.
    EXPECT_EQ(DeleteWithSafeguards(saves_.string(), made.backupSet).outcome, GuardedOutcome::Done);
    EXPECT_FALSE(fs::exists(made.backupSet));
}

}  // namespace
}  // namespace tw::sync

// tarnwell-cli.exe on what a player's Windows does besides Tarnwell: the game
// still running from the game folder (reached by another path, or from
// another folder), and a save folder deeper than MAX_PATH.
#include <gtest/gtest.h>
#include <windows.h>

#include "program_run.h"
#include "tests/support/scratch_folder.h"

namespace tw::platform {
namespace {

using testing::contentOf;
using testing::copyDemoGame;
using testing::copyFile;
using testing::removeTree;
using testing::ScratchFolder;

// A game folder with the demo's scenarios and a save folder with one save the
// run rewrites, both in a scratch folder.
class PlayerWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        demo_ = besideThisTest("demo");
        if (!isDirectory(demo_ + "\\game")) GTEST_SKIP() << "no demo data beside the test";
        game_ = scratch_ / "game";
        copyDemoGame(demo_, game_);
    }
    void TearDown() override {
        for (const std::string& folder : {game_, saves_})
            if (!folder.empty()) removeTree(folder);
    }

    void makeSaves(const std::string& folder) {
        saves_ = folder;
        save_ = saves_ + "\\SAVEDATA_000.n14";
        copyFile(demo_ + "\\saves\\SAVEDATA_000.n14", save_);
    }

    ProgramRun sync() {
        return runProgram(besideThisTest("tarnwell-cli.exe"),
                          {"sync", "--game", game_, "--saves", saves_, "--codec",
                           besideThisTest("lwcodec.dll"), "--yes"},
                          scratch_);
    }

    ScratchFolder scratch_;
    std::string demo_, game_, saves_, save_;
};

TEST_F(PlayerWindows, NothingChangesWhileTheGameRunsFromTheGameFolder) {
    createDirectory(scratch_ / "saves");
    makeSaves(scratch_ / "saves");
    const std::string standIn = besideThisTest("stand_in_game.exe");
    if (!pathExists(standIn)) GTEST_SKIP() << "no stand-in game beside the test";
    copyFile(standIn, game_ + "\\NOBU14.exe");
    const std::string old = contentOf(save_);

    // The stand-in game runs while tarnwell-cli.exe starts.
    std::wstring commandLine = quotedArgument(game_ + "\\NOBU14.exe") + L" 120";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION game{};
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                               CREATE_NO_WINDOW, nullptr, nullptr, &startup, &game));
    CloseHandle(game.hThread);
    ScopedHandle gameProcess(game.hProcess);
    const ProgramRun refused = sync();
    TerminateProcess(gameProcess.get(), 0);
    WaitForSingleObject(gameProcess.get(), 10'000);

    EXPECT_EQ(refused.exitCode, 3u) << refused.err;  // try again later
    EXPECT_NE(
        refused.err.find("游戏正在运行：NOBU14.exe（进程 " + std::to_string(game.dwProcessId)),
        std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("请先关闭游戏"), std::string::npos) << refused.err;
    EXPECT_EQ(contentOf(save_), old);
    EXPECT_EQ(testing::namesIn(saves_ + "\\"), std::vector<std::string>{"SAVEDATA_000.n14"});

    // Once the game has ended, the same command synchronises.
    const ProgramRun ran = sync();
    EXPECT_EQ(ran.exitCode, 0u) << ran.err;
    EXPECT_NE(contentOf(save_), old);
}

// The stand-in game started as `program`, ended with this object.
class StandIn {
  public:
    explicit StandIn(const std::string& program) {
        std::wstring commandLine = quotedArgument(program) + L" 120";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                            nullptr, nullptr, &startup, &started))
            throw std::runtime_error("cannot start " + program);
        CloseHandle(started.hThread);
        process_ = started.hProcess;
        id = started.dwProcessId;
    }
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;
    ~StandIn() {
        TerminateProcess(process_, 0);
        WaitForSingleObject(process_, 10'000);
        CloseHandle(process_);
    }
    DWORD id = 0;

  private:
    HANDLE process_ = nullptr;
};

// A program of the game folder started through one path and Tarnwell given
// the game folder through another that reaches the same folder (a symbolic
// link on the Linux side, which Wine shows as a folder, as a junction or a
// subst drive is one on Windows). The program is the game's launcher, not
// NOBU14.exe, which counts by its name alone.
TEST_F(PlayerWindows, AProgramOfTheGameFolderReachedByAnotherPathIsSeen) {
    const std::string standIn = besideThisTest("stand_in_game.exe");
    const std::string linked = besideThisTest("linked-folder");
    const std::string link = besideThisTest("link-to-folder");
    if (!pathExists(standIn) || !isDirectory(link + "\\"))
        GTEST_SKIP() << "no stand-in game or no linked folder beside the test";
    createDirectory(scratch_ / "saves");
    makeSaves(scratch_ / "saves");
    const std::string old = contentOf(save_);
    // A game folder of this test's own inside the linked folder.
    const std::string name = "game-" + std::to_string(GetCurrentProcessId());
    const std::string real = linked + "\\" + name;
    const std::string viaLink = link + "\\" + name;
    removeTree(game_);
    game_ = real;  // removed when the test ends
    copyDemoGame(demo_, real);
    copyFile(standIn, real + "\\launcher.exe");

    const struct {
        const char* what;
        std::string started, given;
    } cases[] = {
        {"the program started through the link", viaLink, real},
        {"the game folder given through the link", real, viaLink},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        game_ = c.given;
        const StandIn launcher(c.started + "\\launcher.exe");
        const ProgramRun refused = sync();
        EXPECT_EQ(refused.exitCode, 3u) << refused.err;  // try again later
        EXPECT_NE(
            refused.err.find("游戏正在运行：launcher.exe（进程 " + std::to_string(launcher.id)),
            std::string::npos)
            << refused.err;
        EXPECT_TRUE(contentOf(save_) == old);
    }
    game_ = real;
}

// NOBU14.exe is the game wherever it runs: a second installation, a copy.
TEST_F(PlayerWindows, NothingChangesWhileANobu14RunsFromAnotherFolder) {
    const std::string standIn = besideThisTest("stand_in_game.exe");
    if (!pathExists(standIn)) GTEST_SKIP() << "no stand-in game beside the test";
    createDirectory(scratch_ / "saves");
    makeSaves(scratch_ / "saves");
    createDirectory(scratch_ / "elsewhere");
    copyFile(standIn, scratch_ / "elsewhere\\NOBU14.exe");
    const std::string old = contentOf(save_);

    {
        const StandIn game(scratch_ / "elsewhere\\NOBU14.exe");
        const ProgramRun refused = sync();
        EXPECT_EQ(refused.exitCode, 3u) << refused.err;  // try again later
        EXPECT_NE(refused.err.find("游戏正在运行：NOBU14.exe（进程 " + std::to_string(game.id)),
                  std::string::npos)
            << refused.err;
        EXPECT_TRUE(contentOf(save_) == old);
    }
    const ProgramRun ran = sync();
    EXPECT_EQ(ran.exitCode, 0u) << ran.err;
    EXPECT_TRUE(contentOf(save_) != old);
}

TEST_F(PlayerWindows, ASaveFolderDeeperThanMaxPathIsSynchronisedBackedUpAndRestored) {
    std::string folder = scratch_ / "saves";
    createDirectory(folder);
    while (folder.size() <= MAX_PATH + 20) {
        folder += "\\" + std::string(40, 'd');
        createDirectory(folder);
    }
    makeSaves(folder);
    ASSERT_GT(save_.size(), static_cast<std::size_t>(MAX_PATH));
    const std::string old = contentOf(save_);

    const ProgramRun ran = sync();
    ASSERT_EQ(ran.exitCode, 0u) << ran.err;
    EXPECT_NE(contentOf(save_), old);
    const std::vector<DirectoryEntry> sets = findFiles(saves_ + "\\Tarnwell-backups\\2*");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(contentOf(sets[0].fullPath + "\\SAVEDATA_000.n14.bak"), old);

    const ProgramRun restored = runProgram(besideThisTest("tarnwell-cli.exe"),
                                           {"restore", "--saves", saves_, "--yes"}, scratch_);
    EXPECT_EQ(restored.exitCode, 0u) << restored.err;
    EXPECT_EQ(contentOf(save_), old);
}

}  // namespace
}  // namespace tw::platform

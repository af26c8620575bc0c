// tarnwell-cli.exe beside the other programs a player's save folder really
// has: a virus scanner (or the indexer, or a cloud client) that keeps every
// save open for a while, sharing everything, does not change how a run ends;
// and the game opening a save for writing as the C runtime's fopen does is
// never refused while the check or the backup listings read.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <map>
#include <thread>

#include "program_run.h"
#include "tests/support/scratch_folder.h"

namespace tw::platform {
namespace {

using testing::contentOf;
using testing::copyDemoGame;
using testing::copyFile;
using testing::namesIn;
using testing::removeTree;
using testing::ScratchFolder;

bool isSaveName(const std::string& name) {
    if (name.size() < 4) return false;
    std::string ending = name.substr(name.size() - 4);
    for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ending == ".n14";
}

// Another program, on a thread of its own: over and over, it opens every file
// `files()` names the way it was told, keeps them open for `holdMs`, lets go
// for `gapMs`, and counts the opens Windows refused.
class OtherProgram {
  public:
    OtherProgram(std::function<std::vector<std::string>()> files, DWORD access, DWORD sharing,
                 DWORD holdMs, DWORD gapMs)
        : files_(std::move(files)),
          access_(access),
          sharing_(sharing),
          holdMs_(holdMs),
          gapMs_(gapMs),
          thread_([this] { run(); }) {}
    ~OtherProgram() { stop(); }

    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    unsigned long opened() const { return opened_; }
    unsigned long refused() const { return refused_; }

  private:
    void run() {
        while (!stop_) {
            std::vector<HANDLE> held;
            for (const std::string& path : files_()) {
                HANDLE file = CreateFileW(widen(path).c_str(), access_, sharing_, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
                if (file != INVALID_HANDLE_VALUE) {
                    ++opened_;
                    held.push_back(file);
                } else if (GetLastError() == ERROR_SHARING_VIOLATION ||
                           GetLastError() == ERROR_LOCK_VIOLATION) {
                    ++refused_;
                }
            }
            for (DWORD waited = 0; waited < holdMs_ && !stop_; waited += 10) Sleep(10);
            for (HANDLE file : held) CloseHandle(file);
            if (gapMs_) Sleep(gapMs_);
        }
    }

    std::function<std::vector<std::string>()> files_;
    DWORD access_, sharing_, holdMs_, gapMs_;
    std::atomic<bool> stop_{false};
    std::atomic<unsigned long> opened_{0}, refused_{0};
    std::thread thread_;
};

class OtherPrograms : public ::testing::Test {
  protected:
    void SetUp() override {
        demo_ = besideThisTest("demo");
        if (!isDirectory(demo_ + "\\game")) GTEST_SKIP() << "no demo data beside the test";
        game_ = scratch_ / "game";
        copyDemoGame(demo_, game_);
        // The demo's saves (a folder named like one is left out).
        for (const std::string& name : namesIn(demo_ + "\\saves\\"))
            if (isSaveName(name) && !isDirectory(demo_ + "\\saves\\" + name))
                saveNames_.push_back(name);
        ASSERT_FALSE(saveNames_.empty());
    }
    void TearDown() override {
        for (const std::string& folder : made_) removeTree(folder);
    }

    // A save folder with the demo saves.
    std::string saveFolder(const std::string& name) {
        const std::string folder = scratch_ / name;
        if (!CreateDirectoryW(widen(folder).c_str(), nullptr))
            throw std::runtime_error("cannot make " + folder);
        made_.push_back(folder);
        for (const std::string& save : saveNames_)
            copyFile(demo_ + "\\saves\\" + save, folder + "\\" + save);
        return folder;
    }

    std::vector<std::string> savesIn(const std::string& folder) const {
        std::vector<std::string> paths;
        for (const std::string& save : saveNames_) paths.push_back(folder + "\\" + save);
        return paths;
    }

    // The saves, and the copies and manifests of every backup set.
    std::vector<std::string> everyFileIn(const std::string& folder) const {
        std::vector<std::string> paths = savesIn(folder);
        const std::string root = folder + "\\Tarnwell-backups\\";
        for (const std::string& set : namesIn(root)) {
            if (!isDirectory(root + set)) continue;
            for (const std::string& file : namesIn(root + set + "\\"))
                paths.push_back(root + set + "\\" + file);
        }
        return paths;
    }

    ProgramRun cli(std::vector<std::string> arguments) {
        return runProgram(besideThisTest("tarnwell-cli.exe"), arguments, scratch_);
    }
    ProgramRun sync(const std::string& saves, std::vector<std::string> more = {}) {
        std::vector<std::string> arguments = {
            "sync", "--game", game_, "--saves", saves, "--codec", besideThisTest("lwcodec.dll"),
            "--yes"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return cli(arguments);
    }

    ScratchFolder scratch_;
    std::string demo_, game_;
    std::vector<std::string> saveNames_;
    std::vector<std::string> made_;
};

TEST_F(OtherPrograms, AScannerHoldingEverySaveForAWhileChangesNothingInHowTheRunEnds) {
    const std::string alone = saveFolder("alone");
    const ProgramRun reference = sync(alone);
    // The demo's save without a block marker is skipped: 1, not 0.
    ASSERT_LE(reference.exitCode, 1u) << reference.err;
    ASSERT_EQ(reference.err.find("（失败）"), std::string::npos) << reference.err;

    const std::string beside = saveFolder("beside-a-scanner");
    OtherProgram scanner([&] { return savesIn(beside); }, GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 2000, 300);
    // The scanner has every save open before the run starts.
    while (scanner.opened() < saveNames_.size()) Sleep(10);
    const ProgramRun run = sync(beside);
    scanner.stop();

    EXPECT_EQ(run.exitCode, reference.exitCode) << run.err;
    EXPECT_EQ(run.err.find("（失败）"), std::string::npos) << run.err;
    for (const std::string& save : saveNames_)
        EXPECT_EQ(contentOf(beside + "\\" + save), contentOf(alone + "\\" + save)) << save;
}

// A scanner that lets go of every save only for 20 ms between holds of two
// seconds, over a whole run: the run ends as without it, or each save it
// still held after the wait fails alone, naming its holder, while the
// others are synchronised; the run never stops at one.
TEST_F(OtherPrograms, AScannerLettingGoOnlyForMomentsFailsAtMostTheSavesItStillHolds) {
    const std::string alone = saveFolder("alone");
    const ProgramRun reference = sync(alone);
    ASSERT_LE(reference.exitCode, 1u) << reference.err;

    const std::string beside = saveFolder("beside-a-brief-scanner");
    std::map<std::string, std::string> before;
    for (const std::string& save : saveNames_) before[save] = contentOf(beside + "\\" + save);
    OtherProgram scanner([&] { return savesIn(beside); }, GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 2000, 20);
    while (scanner.opened() < saveNames_.size()) Sleep(10);
    const ProgramRun run = sync(beside);
    scanner.stop();

    EXPECT_EQ(run.err.find("处停止"), std::string::npos) << run.err;
    std::size_t failed = 0;
    for (const std::string& save : saveNames_) {
        const std::string path = beside + "\\" + save;
        if (run.err.find(path + "（失败）") == std::string::npos) {
            EXPECT_EQ(contentOf(path), contentOf(alone + "\\" + save)) << save;
            continue;
        }
        // Failed as held, with its holder named, and left as it was.
        ++failed;
        EXPECT_EQ(contentOf(path), before[save]) << save;
        // Its lines run up to the next save's.
        const std::string lines = run.err.substr(run.err.find(path + "（失败）"));
        const std::string own = lines.substr(0, lines.find(beside + "\\", path.size()));
        EXPECT_NE(own.find("占用"), std::string::npos) << own;
    }
    EXPECT_EQ(run.exitCode, failed == 0 ? reference.exitCode : 1u) << run.err;
    std::printf("a scanner letting go for 20 ms: %zu of %zu saves failed as held\n", failed,
                saveNames_.size());
}

// A scanner that keeps one save open for the whole run, sharing everything:
// where the system refuses the rename with POSIX semantics, that save's
// rename is refused until the wait is over, and then it fails alone, naming
// its holder and keeping its bytes, while every other save is synchronised
// and the run goes on to the end.
TEST_F(OtherPrograms, AScannerHoldingOneSaveForTheWholeRunFailsThatSaveAlone) {
    const std::string alone = saveFolder("alone");
    const ProgramRun reference = sync(alone);
    ASSERT_LE(reference.exitCode, 1u) << reference.err;
    ASSERT_EQ(reference.err.find("（失败）"), std::string::npos) << reference.err;

    const std::string beside = saveFolder("beside-a-scanner-of-one");
    std::string heldSave;
    for (const std::string& save : saveNames_)
        if (heldSave.empty() && contentOf(beside + "\\" + save) != contentOf(alone + "\\" + save))
            heldSave = save;
    ASSERT_FALSE(heldSave.empty()) << "no save the run rewrites";
    const std::string heldPath = beside + "\\" + heldSave;
    const std::string heldBefore = contentOf(heldPath);
    OtherProgram scanner([&] { return std::vector<std::string>{heldPath}; }, GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 600'000, 0);
    while (scanner.opened() < 1) Sleep(10);
    const ProgramRun run = sync(beside);
    scanner.stop();

    EXPECT_EQ(run.err.find("处停止"), std::string::npos) << run.err;
    for (const std::string& save : saveNames_) {
        if (save == heldSave) continue;
        EXPECT_TRUE(contentOf(beside + "\\" + save) == contentOf(alone + "\\" + save)) << save;
    }
    const auto failedLine = run.err.find(heldPath + "（失败）");
    if (failedLine == std::string::npos) {
        // Replaced at once, beside the scanner's handle.
        EXPECT_TRUE(contentOf(heldPath) == contentOf(alone + "\\" + heldSave)) << run.err;
        EXPECT_EQ(run.exitCode, reference.exitCode) << run.err;
        return;
    }
    EXPECT_EQ(run.exitCode, 1u) << run.err;
    EXPECT_TRUE(contentOf(heldPath) == heldBefore) << "the held save changed";
    // Its lines run up to the next line that starts with a save's path.
    const std::string lines = run.err.substr(failedLine);
    const std::string own = lines.substr(0, lines.find("\n" + beside + "\\"));
    EXPECT_NE(own.find("占用"), std::string::npos) << run.err;
}

TEST_F(OtherPrograms, TheGameSavingIsNeverRefusedWhileTheCheckAndTheListingsRead) {
    const std::string saves = saveFolder("saves");
    const ProgramRun made = sync(saves);
    ASSERT_EQ(made.err.find("（失败）"), std::string::npos) << made.err;
    std::string set;
    for (const std::string& name : namesIn(saves + "\\Tarnwell-backups\\"))
        if (isDirectory(saves + "\\Tarnwell-backups\\" + name)) set = name;
    ASSERT_FALSE(set.empty());
    std::map<std::string, std::string> before;
    for (const std::string& file : everyFileIn(saves)) before[file] = contentOf(file);
    const std::vector<std::string> reads[] = {
        {"sync", "--dry-run", "--yes", "--game", game_, "--saves", saves, "--codec",
         besideThisTest("lwcodec.dll")},
        {"backups", "--saves", saves},
        {"backups", "--saves", saves, "--show", set},
    };
    // How each read ends with nobody else about.
    std::vector<DWORD> alone;
    for (const auto& arguments : reads) alone.push_back(cli(arguments).exitCode);

    // The game opens its saves for writing as fopen("r+b") does, sharing
    // reading and writing, and a cloud client the set's files the same way;
    // both let go at once and open again.
    OtherProgram game([&] { return everyFileIn(saves); }, GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, 0, 0);
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < std::size(reads); ++i) {
            const ProgramRun read = cli(reads[i]);
            EXPECT_EQ(read.exitCode, alone[i]) << reads[i][0] << " " << reads[i][1] << "\n"
                                               << read.err;
        }
    }
    game.stop();
    EXPECT_GT(game.opened(), 0u);
    EXPECT_EQ(game.refused(), 0u);
    for (const auto& [file, content] : before) EXPECT_EQ(contentOf(file), content) << file;
}

}  // namespace
}  // namespace tw::platform

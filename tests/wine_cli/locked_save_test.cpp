// tarnwell-cli.exe over a save that another program holds open without
// sharing for the whole run: after the wait for its holder, that save is
// reported failed with a message that names it and the cause, the run goes
// on with the next save, exits with 1, and changes no byte of the held save.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "platform/platform.h"
#include "platform/win32/wide.h"
#include "program_run.h"
#include "tests/support/scratch_folder.h"

namespace tw::platform {
namespace {

using testing::contentOf;
using testing::namesIn;
using testing::ScratchFolder;

// A save that names scenario 3 and carries a block marker followed by bytes
// that are no codec data: the lock must stop the run before anything is
// decoded.
std::string saveImage() {
    std::string image(0x400, '\x11');
    image[0x105] = 3;
    image.replace(0x200, 4, "LWC\x1A");
    return image;
}

TEST(LockedSaveCli, ASaveHeldOpenByAnotherProgramFailsAloneAndTheRunGoesOn) {
    ScratchFolder scratch;
    const std::string game = scratch / "game";
    const std::string saves = scratch / "saves";
    ASSERT_TRUE(CreateDirectoryW(widen(game).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(widen(saves).c_str(), nullptr));
    testing::writeFile(game + "\\NOBU14.exe", "not the game");
    const std::string save = saves + "\\SAVEDATA_000.n14";
    const std::string next = saves + "\\SAVEDATA_001.n14";
    const std::string image = saveImage();
    testing::writeFile(save, image);
    // Too short to name a scenario: the run skips it without the game's files.
    testing::writeFile(next, "a save too short to name its scenario");
    const FileStatus before = fileStatus(save);

    // Held as the game holds a save it is writing: no sharing at all.
    ScopedHandle held(CreateFileW(widen(save).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.valid());
    const ProgramRun run = runProgram(besideThisTest("tarnwell-cli.exe"),
                                      {"sync", "--game", game, "--saves", saves, "--codec",
                                       besideThisTest("lwcodec.dll"), "--yes"},
                                      scratch);
    held.close();

    EXPECT_EQ(run.exitCode, 1u) << run.err;
    // The held save's line names it and the sharing violation (in Chinese,
    // as the test runs under a Chinese locale); the run did not stop there
    // but went on to the next save, which is reported too.
    const auto failedLine = run.err.find(save + "（失败）：");
    ASSERT_NE(failedLine, std::string::npos) << run.err;
    EXPECT_NE(run.err.find(systemErrorText(ERROR_SHARING_VIOLATION), failedLine), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("文件正被", failedLine), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("处停止"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(next + "（已跳过）"), std::string::npos) << run.err;

    EXPECT_EQ(contentOf(save), image);
    const FileStatus after = fileStatus(save);
    EXPECT_EQ(after.size, before.size);
    EXPECT_EQ(after.times.lastWrite, before.times.lastWrite);
    // Beside the save only the backup folder, holding the folder's lock file.
    EXPECT_EQ(
        namesIn(saves + "\\"),
        (std::vector<std::string>{"SAVEDATA_000.n14", "SAVEDATA_001.n14", "Tarnwell-backups"}));
    EXPECT_EQ(namesIn(saves + "\\Tarnwell-backups\\"), std::vector<std::string>{"tarnwell.lock"});
}

}  // namespace
}  // namespace tw::platform

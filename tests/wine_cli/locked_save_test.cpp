// tarnwell-cli.exe over a save that another program holds open without
// sharing: the run stops with a message that names the save and the cause,
// exits with 1, and changes no byte of any save.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "platform/platform.h"
#include "platform/win32/wide.h"
#include "program_run.h"
#include "scratch_folder.h"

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

TEST(LockedSaveCli, ASaveHeldOpenByAnotherProgramStopsTheRunUntouched) {
    ScratchFolder scratch;
    const std::string game = scratch / "game";
    const std::string saves = scratch / "saves";
    ASSERT_TRUE(CreateDirectoryW(widen(game).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(widen(saves).c_str(), nullptr));
    testing::writeFile(game + "\\NOBU14.exe", "not the game");
    const std::string save = saves + "\\SAVEDATA_000.n14";
    const std::string image = saveImage();
    testing::writeFile(save, image);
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
    // Whether the status write-back or the read meets the lock first, the
    // message names the save and the sharing violation (in Chinese, as the
    // test runs under a Chinese locale).
    const auto errorLine = run.err.find("错误：无法");
    ASSERT_NE(errorLine, std::string::npos) << run.err;
    const auto named = run.err.find(save, errorLine);
    ASSERT_NE(named, std::string::npos) << run.err;
    EXPECT_NE(run.err.find(systemErrorText(ERROR_SHARING_VIOLATION), named), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("同步在 " + save + " 处停止，"), std::string::npos) << run.err;

    EXPECT_EQ(contentOf(save), image);
    const FileStatus after = fileStatus(save);
    EXPECT_EQ(after.size, before.size);
    EXPECT_EQ(after.times.lastWrite, before.times.lastWrite);
    // Beside the save only the backup folder, holding the folder's lock file.
    EXPECT_EQ(namesIn(saves + "\\"),
              (std::vector<std::string>{"SAVEDATA_000.n14", "Tarnwell-backups"}));
    EXPECT_EQ(namesIn(saves + "\\Tarnwell-backups\\"), std::vector<std::string>{"tarnwell.lock"});
}

}  // namespace
}  // namespace tw::platform

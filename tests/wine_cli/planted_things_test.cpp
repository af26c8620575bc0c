// tarnwell-cli.exe over a save folder where things were planted as an
// attacker or a broken program would: a sparse save of 1.5 GB, sets whose
// manifest nests 30,000 levels deep (enough to overflow the stack of a
// recursive printer under Wine) or holds 120 MB. Every command ends by
// itself, says what is wrong with each planted thing and goes on with the
// rest. A set folder a session is writing cannot be moved away meanwhile, so
// no link can take its place.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include "backup/backup_session.h"
#include "backup/backup_sets.h"
#include "program_run.h"
#include "tests/support/scratch_folder.h"

namespace tw::platform {
namespace {

using testing::contentOf;
using testing::copyDemoGame;
using testing::copyFile;
using testing::removeTree;
using testing::ScratchFolder;
using testing::writeFile;

void makeFolder(const std::string& path) {
    if (!CreateDirectoryW(widen(path).c_str(), nullptr))
        throw std::runtime_error("cannot make " + path);
}

// A file of `size` bytes that holds none: sparse where the file system can.
void makeSparse(const std::string& path, LONGLONG size) {
    ScopedHandle file(CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) throw std::runtime_error("cannot make " + path);
    DWORD returned = 0;
    DeviceIoControl(file.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = size;
    if (!SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) || !SetEndOfFile(file.get()))
        throw std::runtime_error("cannot size " + path);
}

TEST(PlantedThings, ASparseSaveAndDeepOrHugeManifestsLeaveTheToolStanding) {
    const std::string demo = besideThisTest("demo");
    if (!isDirectory(demo + "\\game")) GTEST_SKIP() << "no demo data beside the test";
    ScratchFolder scratch;
    const std::string game = scratch / "game", saves = scratch / "saves";
    copyDemoGame(demo, game);
    makeFolder(saves);
    copyFile(demo + "\\saves\\SAVEDATA_000.n14", saves + "\\SAVEDATA_000.n14");
    makeSparse(saves + "\\HUGE.n14", LONGLONG{3} << 29);
    const auto cli = [&](std::vector<std::string> arguments) {
        return runProgram(besideThisTest("tarnwell-cli.exe"), arguments, scratch);
    };

    ProgramRun run = cli({"sync", "--game", game, "--saves", saves, "--codec",
                          besideThisTest("lwcodec.dll"), "--yes"});
    EXPECT_EQ(run.exitCode, 1u) << run.err;
    EXPECT_NE(run.err.find(saves + "\\HUGE.n14（失败）：无法读取文件：" + saves + "\\HUGE.n14"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("文件有 1610612736 字节，超过了 Tarnwell 接受的上限"),
              std::string::npos);
    EXPECT_NE(run.err.find(saves + "\\SAVEDATA_000.n14：已同步"), std::string::npos) << run.err;

    const std::string backups = saves + "\\Tarnwell-backups";
    makeFolder(backups + "\\29990101-000000Z");
    writeFile(backups + "\\29990101-000000Z\\manifest.json",
              "{\"format\": " + std::string(30000, '[') + std::string(30000, ']') + "}");
    makeFolder(backups + "\\29990102-000000Z");
    makeSparse(backups + "\\29990102-000000Z\\manifest.json", LONGLONG{120} << 20);

    run = cli({"backups", "--saves", saves});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_NE(run.out.find("清单的嵌套超过了 64 层"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("文件有 125829120 字节，超过了 Tarnwell 接受的上限 16777216 字节"),
              std::string::npos)
        << run.out;
    // The newest set cannot be read: a restore without --from refuses,
    // naming it, rather than take an older one unasked.
    run = cli({"restore", "--saves", saves, "--dry-run"});
    EXPECT_EQ(run.exitCode, 4u) << run.err;
    EXPECT_NE((run.out + run.err).find("29990102-000000Z"), std::string::npos)
        << run.out << run.err;
    // The genuine set, named, is read whole and restored.
    std::string genuine;
    for (const std::string& name : tw::platform::testing::namesIn(backups + "\\"))
        if (name.size() == 16 && name[8] == '-' && name.rfind("2999", 0) != 0) genuine = name;
    ASSERT_FALSE(genuine.empty());
    run = cli({"restore", "--saves", saves, "--from", genuine, "--dry-run"});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_NE((run.out + run.err).find(saves + "\\SAVEDATA_000.n14：可以恢复"), std::string::npos)
        << run.out << run.err;
    run = cli({"restore", "--saves", saves, "--from", genuine, "--yes"});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(contentOf(saves + "\\SAVEDATA_000.n14"),
              contentOf(demo + "\\saves\\SAVEDATA_000.n14"));
}

// The set folder of a session that has kept a save, and the backup folder
// above it, are held: another program's rename or removal of either is
// refused, so neither can be swapped for a junction or a link to a folder
// outside. The session goes on into its own set, and nothing lands outside.
TEST(PlantedThings, ASetFolderBeingWrittenCannotBeSwappedForALink) {
    ScratchFolder scratch;
    const std::string saves = scratch / "saves", outside = scratch / "outside";
    makeFolder(saves);
    makeFolder(outside);
    writeFile(outside + "\\keep.txt", "k");
    const std::vector<std::string> names = {"SAVEDATA_000.n14", "SAVEDATA_001.n14"};
    for (const std::string& name : names) writeFile(saves + "\\" + name, "old " + name);
    const std::string rewritten = "new";
    const std::span<const uint8_t> newParts[] = {
        {reinterpret_cast<const uint8_t*>(rewritten.data()), rewritten.size()}};
    backup::BackupSession session(saves);
    const auto keep = [&](const std::string& name) {
        const std::string path = saves + "\\" + name;
        const std::string old = contentOf(path);
        backup::SaveToKeep save{path,
                                {reinterpret_cast<const uint8_t*>(old.data()), old.size()},
                                fileStatus(path),
                                newParts,
                                "SCENARIO\\sceda03.n14",
                                {},
                                {}};
        return session.keep(save);
    };

    (void)keep(names[0]);
    const std::string set = session.setPath();
    ASSERT_FALSE(set.empty());
    const std::string backups = saves + "\\" + backup::kBackupFolderName;
    const std::wstring moved = widen(scratch / "moved");
    for (const std::string& held : {set, backups}) {
        EXPECT_FALSE(MoveFileExW(widen(held).c_str(), moved.c_str(), 0)) << held << " was moved";
        EXPECT_FALSE(RemoveDirectoryW(widen(held).c_str())) << held << " was removed";
    }
    (void)keep(names[1]);

    EXPECT_EQ(session.setPath(), set);
    const backup::Manifest manifest = backup::ReadManifest(set);
    ASSERT_EQ(manifest.saves.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(manifest.saves[i].file, names[i]);
        EXPECT_EQ(contentOf(set + "\\" + manifest.saves[i].copy), "old " + names[i]);
    }
    EXPECT_EQ(testing::namesIn(outside + "\\"), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(contentOf(outside + "\\keep.txt"), "k");
}

}  // namespace
}  // namespace tw::platform

// Two services that keep newer play from being overwritten, through the
// portable interface only, so that the same cases run natively and, cross-
// built, under Wine against the Windows layer:
// - the last look of an atomic replacement runs with the new content written
//   and flushed beside the file, and a "no" leaves the file as it was with no
//   temporary file behind;
// - a lock file is held by one lock at a time, tells the refused one who
//   holds it, and is free again once its holder lets go, whatever the file
//   still says.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "platform/platform.h"
#include "tests/support/temp_folder.h"

namespace tw::platform {
namespace {

using Bytes = std::vector<uint8_t>;
// Larger than any file these tests read whole.
constexpr uint64_t kLargestTestFile = uint64_t{1} << 24;

// A new folder in the temporary folder, removed with its files at the end,
// whose files are listed through the platform layer.
class Folder : public tw::testing::TempFolder {
  public:
    Folder() : TempFolder("tw-last-look-") {}
    // The files in the folder (not "." and "..").
    std::vector<DirectoryEntry> entries() const {
        std::vector<DirectoryEntry> found = findFiles(file("*"));
        std::erase_if(found,
                      [](const DirectoryEntry& e) { return e.name == "." || e.name == ".."; });
        return found;
    }
};

void write(const std::string& path, const Bytes& bytes) {
    const std::array<std::span<const uint8_t>, 1> parts = {std::span<const uint8_t>(bytes)};
    replaceFileAtomically(path, parts, FileStatus{});
}

TEST(LastLook, RunsWithTheNewContentOnDiskAndANoLeavesTheFileAlone) {
    Folder folder;
    const std::string save = folder.file("save.n14");
    const Bytes old(3000, 0x11), fresh(5000, 0x22);
    write(save, old);
    const std::array<std::span<const uint8_t>, 1> parts = {std::span<const uint8_t>(fresh)};

    for (const bool answer : {false, true}) {
        SCOPED_TRACE(answer ? "yes" : "no");
        int looks = 0;
        const bool replaced = replaceFileAtomically(save, parts, fileStatus(save), [&] {
                                  ++looks;
                                  // The save is still the old one, and beside it lies the new
                                  // content, whole: only the rename is left.
                                  EXPECT_EQ(readWholeFile(save, kLargestTestFile), old);
                                  std::size_t besides = 0;
                                  for (const DirectoryEntry& e : folder.entries()) {
                                      if (e.isDirectory || e.name == "save.n14") continue;
                                      ++besides;
                                      EXPECT_EQ(readWholeFile(e.fullPath, kLargestTestFile), fresh)
                                          << e.name;
                                  }
                                  EXPECT_EQ(besides, 1u);
                                  return answer;
                              }).replaced;
        EXPECT_EQ(replaced, answer);
        EXPECT_EQ(looks, 1);
        EXPECT_EQ(readWholeFile(save, kLargestTestFile), answer ? fresh : old);
        const std::vector<DirectoryEntry> left = folder.entries();
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].name, "save.n14");
    }
}

TEST(LastLook, AnErrorInTheLookLeavesNoTemporaryFile) {
    Folder folder;
    const std::string save = folder.file("save.n14");
    const Bytes old(100, 1), fresh(200, 2);
    write(save, old);
    const std::array<std::span<const uint8_t>, 1> parts = {std::span<const uint8_t>(fresh)};
    EXPECT_THROW(replaceFileAtomically(
                     save, parts, FileStatus{},
                     []() -> bool { throw FileError(FileOperation::Read, "save.n14", 5); }),
                 FileError);
    EXPECT_EQ(readWholeFile(save, kLargestTestFile), old);
    EXPECT_EQ(folder.entries().size(), 1u);
}

TEST(FolderLockFile, OneHolderAtATimeAndTheRefusedOneIsToldWho) {
    Folder folder;
    const std::string path = folder.file("tarnwell.lock");
    // A file left by a holder that ended long ago: its text counts for nothing.
    write(path, Bytes{'o', 'l', 'd', '\n', '1', '\n', '2', '\n'});

    const LockHolder first{"Tarnwell.exe", 4242, 1765711805};
    LockHolder seen;
    std::unique_ptr<FileLock> held = tryLockFile(path, first, seen);
    ASSERT_NE(held, nullptr);

    LockHolder holder;
    EXPECT_EQ(tryLockFile(path, {"tarnwell-cli.exe", 7, 8}, holder), nullptr);
    EXPECT_EQ(holder.program, first.program);
    EXPECT_EQ(holder.processId, first.processId);
    EXPECT_EQ(holder.since, first.since);

    held.reset();
    LockHolder none;
    const std::unique_ptr<FileLock> next = tryLockFile(path, {"tarnwell-cli.exe", 7, 8}, none);
    EXPECT_NE(next, nullptr);
    EXPECT_TRUE(none.program.empty());
}

// The lock file is another file's second name (a hard link to a file
// outside the save folder): refused with its reason, and the other file
// keeps its bytes. One of its own name that holds more than a record (a
// file left there by anything) is written over at its start, never cut.
TEST(FolderLockFile, AFileOfSeveralNamesIsRefusedAndNoneIsTruncated) {
    Folder folder;
    const Bytes theirs(1000, 'o');
    write(folder.file("outside"), theirs);
    std::filesystem::create_hard_link(folder.file("outside"), folder.file("tarnwell.lock"));
    LockHolder holder;
    try {
        (void)tryLockFile(folder.file("tarnwell.lock"), {"Tarnwell.exe", 1, 2}, holder);
        ADD_FAILURE() << "a lock file of two names was taken";
    } catch (const FileError& error) {
        EXPECT_NE(texts::English(error.detail()).find("has more than one name"), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(readWholeFile(folder.file("outside"), kLargestTestFile), theirs);

    removeFile(folder.file("tarnwell.lock"));
    write(folder.file("tarnwell.lock"), theirs);
    const LockHolder self{"Tarnwell.exe", 4242, 1765711805};
    {
        const std::unique_ptr<FileLock> held =
            tryLockFile(folder.file("tarnwell.lock"), self, holder);
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(fileStatus(folder.file("tarnwell.lock")).size, theirs.size());
    }
    const Bytes record = readWholeFile(folder.file("tarnwell.lock"), kLargestTestFile);
    ASSERT_EQ(record.size(), theirs.size());
    const std::string text(record.begin(), record.begin() + kLockRecordLength);
    EXPECT_EQ(parseLockHolder(text).processId, self.processId);
    EXPECT_EQ(Bytes(record.begin() + kLockRecordLength, record.end()),
              Bytes(theirs.begin() + kLockRecordLength, theirs.end()));
}

TEST(FolderLockFile, TheHolderTextReadsBackOrNotAtAll) {
    const LockHolder holder{"Tarnwell.exe", 4242, 1765711805};
    const LockHolder back = parseLockHolder(lockHolderText(holder));
    EXPECT_EQ(back.program, holder.program);
    EXPECT_EQ(back.processId, holder.processId);
    EXPECT_EQ(back.since, holder.since);
    for (const char* text : {"", "Tarnwell.exe\n", "Tarnwell.exe\n4242\n", "Tarnwell.exe\n42x\n1\n",
                             "\n1\n2\n", "Tarnwell.exe\n1\n2\nmore\n"})
        EXPECT_TRUE(parseLockHolder(text).program.empty()) << text;
}

}  // namespace
}  // namespace tw::platform

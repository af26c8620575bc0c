// A write-back removes the temporary files that an interrupted write-back left
// beside the saves, but not one that another run still holds open (a write in
// progress), nor any other file.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>

#include "platform/platform.h"
#include "platform/win32/wide.h"
#include "tests/support/scratch_folder.h"

namespace tw::platform {
namespace {

using testing::contentOf;
using testing::namesIn;
using testing::ScratchFolder;
using testing::writeFile;

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AbandonedTemporaryFilesWin32, AReplaceRemovesOnlyAbandonedOnes) {
    ScratchFolder folder;
    const std::string save = folder / "save.n14";
    writeFile(save, "old save");
    const std::string filler = "left by an earlier run";
    const char* abandoned[] = {"~tw00000.tmp", "~twabcde.tmp", "~tw1f2e3.tmp"};
    // Near misses: other lengths, letters that are no hexadecimal digit, other
    // case, other extensions, the POSIX build's name, and a longer name that
    // merely starts like ours.
    const char* others[] = {"~tw1234.tmp",     "~tw123456.tmp",    "~twxyzab.tmp",  "~twFACED.tmp",
                            "~tw12345.TMP",    "~tw12345.tmp.n14", "a~tw12345.tmp", "~tw12345.tmpx",
                            ".~tw-AbC123.tmp", "~tw12345 (2).tmp", "~tw12345.n14"};
    for (const char* name : abandoned) writeFile(folder / name, filler);
    for (const char* name : others) writeFile(folder / name, filler);
    // A folder with a temporary file's name is left alone too.
    ASSERT_TRUE(CreateDirectoryW(widen(folder / "~tw0f0f0.tmp").c_str(), nullptr));

    // One that another write-back is still writing: open for writing without
    // any sharing, as the write-back opens its own.
    const std::string busy = folder / "~twb0b0b.tmp";
    writeFile(busy, filler);
    HANDLE held = CreateFileW(widen(busy).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    const std::string content = "new save content";
    const std::array<std::span<const uint8_t>, 1> parts = {
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(content.data()), content.size())};
    replaceFileAtomically(save, parts, fileStatus(save));
    EXPECT_EQ(contentOf(save), content);

    for (const char* name : abandoned) {
        EXPECT_FALSE(pathExists(folder / name)) << name;
    }
    for (const char* name : others) EXPECT_EQ(contentOf(folder / name), filler) << name;
    EXPECT_TRUE(isDirectory(folder / "~tw0f0f0.tmp"));
    ASSERT_TRUE(CloseHandle(held));
    EXPECT_EQ(contentOf(busy), filler);

    // Once its writer is gone, the next replace removes it.
    replaceFileAtomically(save, parts, fileStatus(save));
    EXPECT_FALSE(pathExists(busy));
    std::vector<std::string> expected(std::begin(others), std::end(others));
    expected.push_back("save.n14");
    expected.push_back("~tw0f0f0.tmp");
    EXPECT_EQ(sorted(namesIn(folder.path())), sorted(expected));
}

}  // namespace
}  // namespace tw::platform

// A write-back removes the temporary files that an interrupted write-back left
// beside the saves, but not one that another run is still writing (it holds a
// lock on it), nor any other file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <set>

#include "cli_process.h"
#include "platform/platform.h"

namespace tw::reliability {
namespace {

TEST(AbandonedTemporaryFiles, AWriteBackRemovesOnlyAbandonedOnes) {
    ScratchFolder folder;
    const fs::path save = folder.path() / "SAVEDATA_000.n14";
    writeFile(save, Bytes(600, 0x41));
    const Bytes filler(100, 0x7A);
    const char* abandoned[] = {".~tw-AbC123.tmp", ".~tw-zzzzzz.tmp"};
    const char* others[] = {".~tw-short.tmp", ".~tw-AbC123.tmp.n14", "x.~tw-AbC123.tmp",
                            "~tw12345.tmp"};
    for (const char* name : abandoned) writeFile(folder.path() / name, filler);
    for (const char* name : others) writeFile(folder.path() / name, filler);
    // A folder with a temporary file's name is left alone too.
    fs::create_directory(folder.path() / ".~tw-folder.tmp");

    // One that another write-back is still writing: open and locked.
    const fs::path busy = folder.path() / ".~tw-busy00.tmp";
    writeFile(busy, filler);
    const int held = ::open(busy.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    const Bytes content(700, 0x42);
    const std::array<std::span<const uint8_t>, 1> parts = {std::span<const uint8_t>(content)};
    platform::replaceFileAtomically(save.string(), parts, platform::fileStatus(save.string()));
    EXPECT_EQ(readFile(save), content);

    for (const char* name : abandoned) EXPECT_FALSE(fs::exists(folder.path() / name)) << name;
    for (const char* name : others) EXPECT_EQ(readFile(folder.path() / name), filler) << name;
    EXPECT_TRUE(fs::is_directory(folder.path() / ".~tw-folder.tmp"));
    EXPECT_EQ(readFile(busy), filler);

    // Once its writer is gone, the next write-back removes it.
    ::close(held);
    platform::replaceFileAtomically(save.string(), parts, platform::fileStatus(save.string()));
    EXPECT_FALSE(fs::exists(busy));
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(folder.path())) left.insert(e.path().filename());
    std::set<std::string> expected(std::begin(others), std::end(others));
    expected.insert({"SAVEDATA_000.n14", ".~tw-folder.tmp"});
    EXPECT_EQ(left, expected);
}

}  // namespace
}  // namespace tw::reliability

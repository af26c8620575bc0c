// Directory search on Windows: entries as FindFirstFileW / FindNextFileW
// return them.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/wide.h"
#include "tests/support/scratch_folder.h"

namespace tw::platform {
namespace {

using testing::ScratchFolder;
using testing::writeFile;

// What the system itself returns for a pattern, name and directory flag.
std::vector<std::pair<std::string, bool>> systemOrder(const std::string& pattern) {
    std::vector<std::pair<std::string, bool>> entries;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(widen(pattern).c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return entries;
    do {
        entries.emplace_back(narrow(data.cFileName),
                             (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    } while (FindNextFileW(search, &data));
    FindClose(search);
    return entries;
}

TEST(FindFilesWin32, ListsInSystemOrderWithFullPathsAndFlagsFolders) {
    ScratchFolder folder;
    for (const char* name : {"c.n14", "A.N14", "b.n14", "notes.txt", "z.n14.bak"}) {
        writeFile(folder / name, name);
    }
    ASSERT_TRUE(CreateDirectoryW(widen(folder / "old.n14").c_str(), nullptr));

    const std::string pattern = folder.path() + "*.n14";
    const auto entries = findFiles(pattern);
    const auto expected = systemOrder(pattern);
    ASSERT_EQ(entries.size(), expected.size());
    ASSERT_EQ(entries.size(), 4u);  // three saves and the folder, any case
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, expected[i].first);
        EXPECT_EQ(entries[i].isDirectory, expected[i].second) << entries[i].name;
        EXPECT_EQ(entries[i].fullPath, folder.path() + entries[i].name);
        EXPECT_EQ(entries[i].isDirectory, entries[i].name == "old.n14");
    }

    // "." and ".." come back too, flagged as folders, so a caller can skip them.
    for (const auto& entry : findFiles(folder.path() + "*")) {
        if (entry.name == "." || entry.name == "..") {
            EXPECT_TRUE(entry.isDirectory);
        }
    }
}

TEST(FindFilesWin32, FullPathKeepsTheFolderAsSpelled) {
    ScratchFolder folder;
    writeFile(folder / "s.n14", "s");
    // A folder given with forward slashes and a doubled separator still
    // searches; the entry's path is that folder text plus the name.
    std::string slashed = folder.path();
    for (auto& c : slashed) c = c == '\\' ? '/' : c;
    const auto entries = findFiles(slashed + "\\*.n14");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].fullPath, slashed + "\\s.n14");
    EXPECT_TRUE(pathExists(entries[0].fullPath));
}

TEST(FindFilesWin32, NothingFoundGivesAnEmptyList) {
    ScratchFolder folder;
    writeFile(folder / "save.txt", "x");
    const struct {
        const char* what;
        std::string pattern;
    } cases[] = {
        {"no match", folder.path() + "*.n14"},
        {"missing folder", folder.path() + "missing\\*.n14"},
        {"over-long pattern", folder.path() + std::string(40'000, 'x') + "\\*.n14"},
        {"invalid characters", folder.path() + "a<>|\"\\*.n14"},
    };
    for (const auto& c : cases) EXPECT_TRUE(findFiles(c.pattern).empty()) << c.what;
}

}  // namespace
}  // namespace tw::platform

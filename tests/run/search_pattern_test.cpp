#include <gtest/gtest.h>

#include "run/synchronisation_run.h"

namespace tw::sync {
namespace {

struct PatternCase {
    const char* folder;
    char separator;
    const char* pattern;
};

TEST(BuildSearchPattern, AddsTheSeparatorOnlyWhenTheFolderDoesNotEndInIt) {
    const PatternCase cases[] = {
        {"D:\\saves", '\\', "D:\\saves\\*.n14"},
        {"D:\\saves\\", '\\', "D:\\saves\\*.n14"},
        // A slash is not the Windows separator: a backslash is still added.
        {"D:/saves/", '\\', "D:/saves/\\*.n14"},
        {"D:/saves", '\\', "D:/saves\\*.n14"},
        {"", '\\', "\\*.n14"},
        {"/home/player/saves", '/', "/home/player/saves/*.n14"},
        {"/home/player/saves/", '/', "/home/player/saves/*.n14"},
        {"C:\\saves\\", '/', "C:\\saves\\/*.n14"},
        {"", '/', "/*.n14"},
        // The folder text is taken as it is: nothing trimmed.
        {" saves ", '/', " saves /*.n14"},
        {"saves//", '/', "saves//*.n14"},
    };
    for (const PatternCase& c : cases) {
        EXPECT_EQ(BuildSearchPattern(c.folder, c.separator), c.pattern)
            << "folder \"" << c.folder << "\" separator '" << c.separator << "'";
    }
}

// The run takes a search result only by its long name: the Windows search
// also matches short 8.3 names, which end in ".N14" for a player's copies
// such as "a.n14.bak".
TEST(IsSaveFileName, TakesOnlyLongNamesEndingInN14) {
    const struct {
        const char* name;
        bool save;
    } cases[] = {
        {"SAVEDATA_000.n14", true},
        {"X.N14", true},
        {"slot.N14", true},
        {".n14", true},
        {"存档.n14", true},
        {"a.n14.bak", false},
        {"slot1.n14old", false},
        {"a.n1", false},
        {"n14", false},
        {"a.n14 ", false},
        {"a_n14", false},
        {"", false},
        {"SAVEDATA_000.bak", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsSaveFileName(c.name), c.save) << c.name;
}

}  // namespace
}  // namespace tw::sync

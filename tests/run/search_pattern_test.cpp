#include <gtest/gtest.h>

#include "sync/synchronisation_run.h"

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

}  // namespace
}  // namespace tw::sync
